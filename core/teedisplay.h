// Two displays written as one, so that the decoder fills the window's field
// model and, beside it, a display that only watches the lines (the
// recording display).
#pragma once

#include <cstdint>
#include <string>

#include "core/decoder.h"

namespace quellix {

// Writes two displays as one: the first holds the line being assembled and
// answers read errors (the window's model); the second only watches (the
// recording display).
class TeeDisplay final : public Display {
public:
    TeeDisplay(Display& first, Display& second) : first_(first), second_(second) {}

    void clearLine() override;
    void appendLine(std::uint8_t b) override;
    void line(std::string& out) const override;
    void lineCompleted(const DecodedLine& line) override;
    void passEnded() override;
    void readError() override;

private:
    Display& first_;
    Display& second_;
};

}  // namespace quellix
