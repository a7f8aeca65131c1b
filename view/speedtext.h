// The speed-text rule: how the text of the chosen speed entry becomes the bit
// rate handed to the serial component. Plain C++ so that tools, tests and a
// fuzzer can use it without the window.
#pragma once

#include <cstdint>
#include <string_view>

namespace quellix {

// The bit rate used when the text is not a number.
inline constexpr std::int32_t kDefaultSpeed = 9600;

// Reads text as a signed 32-bit integer and returns it, or kDefaultSpeed for
// any text that is not exactly one number.
//
// Accepted: leading blanks (spaces and tabs), then either an optional sign and
// decimal digits, or a hexadecimal number introduced by "$", "x", "X", "0x" or
// "0X". A sign goes with decimal numbers only: "-$10" is not a number, since a
// negative hexadecimal speed has no use and accepting it would only hide typing
// mistakes. A hexadecimal number must also fit the signed range, so "$FFFFFFFF"
// is out of range rather than -1.
//
// Refused (kDefaultSpeed): an empty text, blanks only, a prefix or sign without
// digits, any character after the number (a trailing blank included), and a
// value outside -2147483648..2147483647.
std::int32_t speedFromText(std::string_view text);

}  // namespace quellix
