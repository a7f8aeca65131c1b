// The texts the window's result fields show for a completed line: the line,
// its length, the hex field and the three figures, written with a decimal
// separator the caller chooses (the user's, for the window; a full stop for
// files). Formatting lives here, where a line is shown, and not in the
// decoder, which hands on numbers.
#pragma once

#include <array>
#include <string_view>

#include "core/decoder.h"
#include "core/numfmt.h"

namespace quellix {

class LineTexts {
public:
    LineTexts(const DecodedLine& line, char separator);

    // Good while the line given to the constructor is.
    std::string_view operator[](Field f) const noexcept {
        switch (f) {
        case Field::LastLine: return text_;
        case Field::Length: return {length_.data(), lengthSize_};
        case Field::Hex: return hex_;
        case Field::Reading: return {reading_.data(), readingSize_};
        case Field::Volts: return volts_.view();
        case Field::Level: return level_.view();
        }
        return {};
    }

private:
    std::string_view text_;
    std::string_view hex_;
    // Written by the constructor before they are read: left uninitialised,
    // as a line's texts are made for every line a device sends.
    std::array<char, 24> length_;
    std::size_t lengthSize_ = 0;
    std::array<char, 16> reading_;
    std::size_t readingSize_ = 0;
    NumberText volts_;
    NumberText level_;
};

}  // namespace quellix
