// The texts the window's result fields show for a completed line: the line,
// its length, the hex field and the three figures, written with a decimal
// separator the caller chooses (the user's, for the window; a full stop for
// files). Formatting lives here, where a line is shown, and not in the
// decoder, which hands on numbers.
#pragma once

#include <array>
#include <string_view>

#include "app/decoder.h"
#include "app/numfmt.h"

namespace quellix {

class LineTexts {
public:
    LineTexts(const DecodedLine& line, char separator);

    // Good while the line given to the constructor is.
    std::string_view operator[](Field f) const noexcept;

private:
    std::string_view text_;
    std::string_view hex_;
    std::array<char, 24> length_{};
    std::size_t lengthSize_ = 0;
    std::array<char, 16> reading_{};
    std::size_t readingSize_ = 0;
    NumberText volts_;
    NumberText level_;
};

}  // namespace quellix
