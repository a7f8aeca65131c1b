// A byte source and a display that live in memory, for the offline decoder,
// tests and benchmarks.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "core/decoder.h"

namespace quellix {

// Hands out a fixed run of bytes, one at a time; never fails.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}

    // Inline, with appendLine below, so that the decoder's typed form can
    // take a byte without a call.
    std::int32_t inqueuecount() override {
        // A count can say no more than the largest 32-bit value; the rest
        // follows once that much has been read.
        constexpr auto most = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
        return static_cast<std::int32_t>(std::min(remaining(), most));
    }
    bool readchar(std::uint8_t& b) override {
        if (next_ == bytes_.size()) {
            return false;
        }
        b = static_cast<std::uint8_t>(bytes_[next_++]);
        return true;
    }

    std::size_t remaining() const noexcept { return bytes_.size() - next_; }

private:
    std::string bytes_;
    std::size_t next_ = 0;
};

// Keeps every field as a string, as the window shows it (the user's decimal
// separator). Counts the read-error messages and the ends of notifications
// instead of showing anything, so it never blocks.
class MemoryDisplay : public Display {
public:
    explicit MemoryDisplay(std::size_t lineCapacity = 64) { line_.reserve(lineCapacity); }

    void clearLine() override { line_.clear(); }
    void appendLine(std::uint8_t b) override {
        // The line field is zero-terminated text: a zero byte cannot become part of it.
        if (b != 0) {
            line_.push_back(static_cast<char>(b));
        }
    }
    void line(std::string& out) const override { out.assign(line_); }
    void lineCompleted(const DecodedLine& line) override;
    void passEnded() override { ++activations_; }
    void readError() override { ++readErrors_; }

    const std::string& lineText() const noexcept { return line_; }
    const std::string& field(Field f) const noexcept { return fields_[index(f)]; }
    int activations() const noexcept { return activations_; }
    int readErrors() const noexcept { return readErrors_; }

private:
    static std::size_t index(Field f) noexcept { return static_cast<std::size_t>(f); }

    std::string line_;
    std::array<std::string, 6> fields_;
    int activations_ = 0;
    int readErrors_ = 0;
};

}  // namespace quellix
