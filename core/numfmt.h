// The two number formats the reading fields use, and the decimal separator
// they write.
//
// Both formats start from the exact value of the single-precision figure and
// round half away from zero, so a figure that lies exactly halfway (2468.5,
// 319.1153564453125) always goes up in magnitude, whatever the C library's
// own rounding would do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellix {

// A formatted figure, held in place so that formatting allocates nothing.
struct NumberText {
    std::array<char, 32> chars{};
    std::size_t size = 0;

    std::string_view view() const noexcept { return {chars.data(), size}; }
    std::string str() const { return std::string(view()); }
};

// The general format: 15 significant digits, trailing zeros dropped, plain
// notation from 0.0001 up to below 1E15 and the exponent form outside that
// (1.234E-5, 1E15). Zero and negative zero give "0".
NumberText formatGeneral(float value, char separator);
NumberText formatGeneral(float value);

// The fixed format: one decimal, but no more than 4 significant digits, so
// from 1000 up the decimal is always 0; from 10000 up the exponent form with
// at most 4 significant digits (1.228E4). A value that rounds to zero gives
// "0.0" without a sign.
NumberText formatFixed(float value, char separator);
NumberText formatFixed(float value);

// Reads the decimal separator again from the user's numeric locale (the
// environment's LC_ALL, LC_NUMERIC or LANG; on Windows the regional settings)
// without touching the process's global locale. A separator that is not
// exactly one byte falls back to a full stop. Call it at start-up and whenever
// the settings change; until the first call the separator is a full stop.
void reloadDecimalSeparator();

// The separator in use; safe to call from any thread while another reloads.
char decimalSeparator() noexcept;

namespace detail {

// A value rounded to a number of significant digits: digits * 10^exponent,
// where digits has exactly that many decimal digits.
struct Decimal {
    std::uint64_t digits = 0;
    int exponent = 0;
    friend bool operator==(const Decimal&, const Decimal&) = default;
};

// Rounds the magnitude of a finite, non-zero value half away from zero to
// `precision` (1..18) significant digits with integer arithmetic; empty when
// the value is too small for 128-bit arithmetic.
std::optional<Decimal> roundFast(float value, int precision);

// The same rounding through the value's complete decimal expansion; slow, but
// it covers every finite, non-zero float.
Decimal roundExact(float value, int precision);

}  // namespace detail

}  // namespace quellix
