// A byte source and a display that live in memory, for the offline decoder,
// tests and benchmarks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "app/decoder.h"

namespace quellix {

// Hands out a fixed run of bytes, one at a time; never fails.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}

    std::int32_t inqueuecount() override;
    bool readchar(std::uint8_t& b) override;

    std::size_t remaining() const noexcept { return bytes_.size() - next_; }

private:
    std::string bytes_;
    std::size_t next_ = 0;
};

// Keeps every field as a string. Counts the read-error messages and terminal
// activations instead of showing anything, so it never blocks.
class MemoryDisplay : public Display {
public:
    explicit MemoryDisplay(std::size_t lineCapacity = 64) { line_.reserve(lineCapacity); }

    void clearLine() override { line_.clear(); }
    void appendLine(std::uint8_t b) override;
    void line(std::string& out) const override { out.assign(line_); }
    void setField(Field f, std::string_view text) override;
    void activateTerminal() override { ++activations_; }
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
