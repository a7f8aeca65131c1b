// The stand-in for the built-in 128-bit integer: the same results as the
// built-in type where the compiler has one, and the identities of division
// everywhere.
#include "core/uint128.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace quellix {
namespace {

using U = UInt128;

// Operands that reach every carry and borrow: small values, values around
// the 64-bit boundary, wide values with few and with many bits set.
std::vector<U> edgeValues() {
    std::vector<U> v = {U{0},
                        U{1},
                        U{2},
                        U{10},
                        U{0xFFFFFFFFu},
                        U{0x100000000u},
                        U{~0ull},
                        U::from(1, 0),
                        U::from(1, ~0ull),
                        U::from(~0ull, 0),
                        U::from(~0ull, ~0ull),
                        U::from(0x8000000000000000u, 0),
                        U::from(0x123456789ABCDEFu, 0xFEDCBA9876543210u)};
    // The default-free seed of 7 makes the generator repeat its sequence, so two calls in one run
    // return the same list and a failure comes back on the next run.
    std::mt19937_64 random(7);
    for (int i = 0; i < 40; ++i) {
        const int width = static_cast<int>(random() % 128) + 1;
        // Width lies in 1 to 128, so the shift stays in 0 to 127 and keeps the top width bits of
        // the random value. Width 1 shifts by 127 and leaves 0 or 1; width 128 shifts by nothing.
        // Without the shift nearly all the random operands would be close to 128 bits wide.
        v.push_back(U::from(random(), random()) >> (128 - width));
    }
    return v;
}

TEST(UInt128, DivisionLeavesARemainderBelowTheDivisorThatRebuildsTheDividend) {
    for (const U& a : edgeValues()) {
        for (const U& b : edgeValues()) {
            // Zero is among the operands and has no quotient, so it serves only as a dividend.
            if (b == U{0}) continue;
            const U q = a / b, r = a % b;
            EXPECT_LT(r, b);
            // Rebuilding the dividend needs no reference type, so this check also works where the
            // built-in comparison is skipped.
            EXPECT_EQ(q * b + r, a) << a.high() << ":" << a.low() << " / " << b.high() << ":" << b.low();
        }
    }
}

TEST(UInt128, KnownValues) {
    // (2^64 - 1)^2 is 2^128 - 2^65 + 1, hence a high half of 2^64 - 2 and a low half of 1.
    EXPECT_EQ(U{~0ull} * U{~0ull}, U::from(0xFFFFFFFFFFFFFFFEu, 1));
    EXPECT_EQ(U::from(0, ~0ull) + U{1}, U::from(1, 0));
    EXPECT_EQ(U::from(1, 0) - U{1}, U{~0ull});
    EXPECT_EQ(U{0} - U{1}, U::from(~0ull, ~0ull));  // modulo 2^128
    EXPECT_EQ(U{1} << 127, U::from(0x8000000000000000u, 0));
    EXPECT_EQ(U::from(0x8000000000000000u, 0) >> 127, U{1});
    // A shift by the full width is undefined for the built-in type, so zero is pinned here and the
    // comparison below stops short of 128.
    EXPECT_EQ(U{1} << 128, U{0});
    EXPECT_EQ(U::from(3, 5) >> 64, U{3});
    // 5^55, the largest power of five the number formats keep, fills all 128 bits.
    U p = 1;
    for (int i = 0; i < 55; ++i) p *= U{5};
    EXPECT_EQ(p, U::from(0xD0CF4B50CFE20765u, 0xFFF4B4E3F741CF6Du));
    EXPECT_EQ(p % U{5}, U{0});
    EXPECT_EQ(p / U::from(0xD0CF4B50CFE20765u, 0xFFF4B4E3F741CF6Du), U{1});
    // 2^128 - 1 is (2^32 - 1) * (2^96 + 2^64 + 2^32 + 1), which puts 2^32 + 1 in each half.
    EXPECT_EQ(U::from(~0ull, ~0ull) / U{0xFFFFFFFFu}, U::from(0x100000001u, 0x100000001u));
}

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 Native;

// The high half is widened before the shift, because shifting a 64-bit value by 64 is undefined.
Native native(U x) { return (Native{x.high()} << 64) | x.low(); }

TEST(UInt128, MatchesTheBuiltInType) {
    const auto values = edgeValues();
    for (const U& a : values) {
        for (const U& b : values) {
            const Native na = native(a), nb = native(b);
            EXPECT_EQ(native(a + b), na + nb);
            EXPECT_EQ(native(a - b), na - nb);
            EXPECT_EQ(native(a * b), na * nb);
            EXPECT_EQ(native(a & b), na & nb);
            EXPECT_EQ(native(a | b), na | nb);
            EXPECT_EQ(a < b, na < nb);
            EXPECT_EQ(a == b, na == nb);
            if (nb != 0) {
                EXPECT_EQ(native(a / b), na / nb);
                EXPECT_EQ(native(a % b), na % nb);
            }
        }
        // Steps of 7 pass through 0, 63, 70 and 126, on both sides of the 64-bit boundary.
        for (int n = 0; n < 128; n += 7) {
            EXPECT_EQ(native(a << n), native(a) << n);
            EXPECT_EQ(native(a >> n), native(a) >> n);
        }
        EXPECT_EQ(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(native(a)));
    }
}
#else
TEST(UInt128, MatchesTheBuiltInType) {
    GTEST_SKIP() << "this compiler has no built-in 128-bit integer to compare with; the identities above still hold";
}
#endif

}  // namespace
}  // namespace quellix
