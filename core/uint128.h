// An unsigned 128-bit integer for the exact rounding of the number formats.
//
// Compilers for 64-bit targets have one built in, and the formats use it
// there. Compilers for 32-bit targets (32-bit Windows) have none; UInt128
// stands in for it with the same arithmetic, modulo 2^128, and the same
// results. Only what the formats need is offered: construction from a 64-bit
// value, the four operations with remainder, shifts, bitwise and and or, and
// comparisons.
#pragma once

#include <compare>
#include <cstdint>

namespace quellix {

class UInt128 {
public:
    constexpr UInt128() = default;
    // Implicit, as the built-in type converts from narrower integers.
    constexpr UInt128(std::uint64_t low) : low_(low) {}  // NOLINT(google-explicit-constructor)
    static constexpr UInt128 from(std::uint64_t high, std::uint64_t low) {
        UInt128 r;
        r.high_ = high;
        r.low_ = low;
        return r;
    }

    constexpr std::uint64_t high() const { return high_; }
    constexpr std::uint64_t low() const { return low_; }
    // The low 64 bits, as a conversion of the built-in type gives them.
    constexpr explicit operator std::uint64_t() const { return low_; }

    friend constexpr bool operator==(UInt128 a, UInt128 b) = default;
    friend constexpr std::strong_ordering operator<=>(UInt128 a, UInt128 b) {
        if (a.high_ != b.high_) return a.high_ <=> b.high_;
        return a.low_ <=> b.low_;
    }

    friend constexpr UInt128 operator+(UInt128 a, UInt128 b) {
        const std::uint64_t low = a.low_ + b.low_;
        return from(a.high_ + b.high_ + (low < a.low_ ? 1 : 0), low);
    }
    friend constexpr UInt128 operator-(UInt128 a, UInt128 b) {
        return from(a.high_ - b.high_ - (a.low_ < b.low_ ? 1 : 0), a.low_ - b.low_);
    }
    friend constexpr UInt128 operator*(UInt128 a, UInt128 b) {
        UInt128 r = wideProduct(a.low_, b.low_);
        r.high_ += a.low_ * b.high_ + a.high_ * b.low_;
        return r;
    }
    friend constexpr UInt128 operator/(UInt128 a, UInt128 b) {
        UInt128 remainder;
        return divide(a, b, remainder);
    }
    friend constexpr UInt128 operator%(UInt128 a, UInt128 b) {
        UInt128 remainder;
        divide(a, b, remainder);
        return remainder;
    }
    friend constexpr UInt128 operator&(UInt128 a, UInt128 b) { return from(a.high_ & b.high_, a.low_ & b.low_); }
    friend constexpr UInt128 operator|(UInt128 a, UInt128 b) { return from(a.high_ | b.high_, a.low_ | b.low_); }

    // Shifts by 128 or more give 0 (the built-in type leaves them undefined).
    friend constexpr UInt128 operator<<(UInt128 a, int n) {
        if (n <= 0) return a;
        if (n >= 128) return {};
        if (n >= 64) return from(a.low_ << (n - 64), 0);
        return from((a.high_ << n) | (a.low_ >> (64 - n)), a.low_ << n);
    }
    friend constexpr UInt128 operator>>(UInt128 a, int n) {
        if (n <= 0) return a;
        if (n >= 128) return {};
        if (n >= 64) return {a.high_ >> (n - 64)};
        return from(a.high_ >> n, (a.low_ >> n) | (a.high_ << (64 - n)));
    }

    constexpr UInt128& operator*=(UInt128 b) { return *this = *this * b; }

private:
    // The full product of two 64-bit values, from their 32-bit halves.
    static constexpr UInt128 wideProduct(std::uint64_t a, std::uint64_t b) {
        const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
        const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
        return from(p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu));
    }

    static constexpr int bitLength(UInt128 x) {
        int n = 0;
        while (x != UInt128{}) {
            x = x >> 1;
            ++n;
        }
        return n;
    }

    // Long division, one bit at a time from the top of the dividend: slow,
    // but the formats divide this wide only for figures far outside the
    // readings' range. A zero divisor gives zero.
    static constexpr UInt128 divide(UInt128 a, UInt128 b, UInt128& remainder) {
        remainder = {};
        if (b == UInt128{}) return {};
        if (a.high_ == 0 && b.high_ == 0) {
            remainder = a.low_ % b.low_;
            return a.low_ / b.low_;
        }
        UInt128 quotient;
        for (int bit = bitLength(a) - 1; bit >= 0; --bit) {
            remainder = (remainder << 1) | ((a >> bit) & UInt128{1});
            quotient = quotient << 1;
            if (remainder >= b) {
                remainder = remainder - b;
                quotient = quotient | UInt128{1};
            }
        }
        return quotient;
    }

    std::uint64_t high_ = 0;
    std::uint64_t low_ = 0;
};

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 uint128;
#else
using uint128 = UInt128;
#endif

}  // namespace quellix
