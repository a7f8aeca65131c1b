// The line field kept in memory, for a display that has no field of its
// own to hold the line being assembled: the recording's display and the
// offline decoder's. What a completed line becomes is the deriving
// display's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/decoder.h"

namespace quellix {

class HeldLineDisplay : public Display {
public:
    explicit HeldLineDisplay(std::size_t lineCapacity = 64) { line_.reserve(lineCapacity); }

    // Inline, so that the decoder's typed form can append a byte without a
    // call where the deriving display is final.
    void clearLine() override { line_.clear(); }
    void appendLine(std::uint8_t b) override {
        // The line field is zero-terminated text: a zero byte cannot become part of it.
        if (b != 0) {
            line_.push_back(static_cast<char>(b));
        }
    }
    void line(std::string& out) const override { out.assign(line_); }

    const std::string& lineText() const noexcept { return line_; }

private:
    std::string line_;
};

}  // namespace quellix
