// The general and fixed number formats, and the separator they write.
#include "core/numfmt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/decoder.h"

namespace quellix::test {
namespace {

struct Case {
    float value;
    const char* text;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << std::hexfloat << c.value << " -> " << c.text; }

class GeneralFormat : public ::testing::TestWithParam<Case> {};

TEST_P(GeneralFormat, WritesTheExactValueRoundedTo15Digits) {
    EXPECT_EQ(formatGeneral(GetParam().value, '.').view(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, GeneralFormat,
                         ::testing::Values(Case{0.0f, "0"}, Case{-0.0f, "0"}, Case{5.0f, "5"}, Case{10.0f, "10"},
                                           Case{320.0f, "320"}, Case{-2.5f, "-2.5"}, Case{0.5f, "0.5"},
                                           // A tie at the 16th digit goes up; half to even would end in ...312.
                                           Case{319.1153564453125f, "319.115356445313"},
                                           Case{-319.1153564453125f, "-319.115356445313"},
                                           // Digits beyond the exact value are never invented: 2^-13 has 13 digits.
                                           Case{0x1p-13f, "0.0001220703125"},
                                           // Just below 0.0001 after rounding: the exponent form.
                                           Case{1e-4f, "9.99999974737875E-5"}, Case{1.234e-5f, "1.23399995572981E-5"},
                                           Case{0x1p-20f, "9.5367431640625E-7"}, Case{-0x1p-20f, "-9.5367431640625E-7"},
                                           // The largest plain figure, and the first that needs an exponent.
                                           Case{999999986991104.0f, "999999986991104"},
                                           Case{0x1p50f, "1.12589990684262E15"}, Case{0x1p60f, "1.15292150460685E18"},
                                           Case{std::numeric_limits<float>::max(), "3.40282346638529E38"},
                                           Case{std::numeric_limits<float>::denorm_min(), "1.40129846432482E-45"},
                                           Case{std::numeric_limits<float>::min(), "1.17549435082229E-38"},
                                           Case{std::numeric_limits<float>::quiet_NaN(), "NAN"},
                                           Case{std::numeric_limits<float>::infinity(), "INF"},
                                           Case{-std::numeric_limits<float>::infinity(), "-INF"}));

class FixedFormat : public ::testing::TestWithParam<Case> {};

TEST_P(FixedFormat, WritesOneDecimalWithAtMostFourDigits) {
    EXPECT_EQ(formatFixed(GetParam().value, '.').view(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FixedFormat,
    ::testing::Values(Case{110.6f, "110.6"}, Case{-82.48f, "-82.5"}, Case{0.0f, "0.0"}, Case{-0.0f, "0.0"},
                      // Exact halves go away from zero.
                      Case{0.25f, "0.3"}, Case{-0.25f, "-0.3"}, Case{2468.5f, "2469.0"}, Case{1234.5f, "1235.0"},
                      Case{1234.56f, "1235.0"}, Case{-1234.56f, "-1235.0"}, Case{9999.49f, "9999.0"},
                      // What rounds to zero carries no sign.
                      Case{-0.04f, "0.0"}, Case{-0.05f, "-0.1"}, Case{1e-30f, "0.0"},
                      Case{std::numeric_limits<float>::denorm_min(), "0.0"},
                      Case{-std::numeric_limits<float>::denorm_min(), "0.0"},
                      // Rounding up to the next power of ten.
                      Case{999.96f, "1000.0"}, Case{9999.5f, "1E4"}, Case{99999.5f, "1E5"}, Case{12000.0f, "1.2E4"},
                      Case{12284.62f, "1.228E4"}, Case{-12284.62f, "-1.228E4"}, Case{10000.0f, "1E4"},
                      Case{std::numeric_limits<float>::max(), "3.403E38"}));

TEST(NumberFormats, UseTheSeparatorGiven) {
    EXPECT_EQ(formatGeneral(4.88758563995361f, ',').view(), "4,88758563995361");
    EXPECT_EQ(formatGeneral(0x1p50f, ',').view(), "1,12589990684262E15");
    EXPECT_EQ(formatGeneral(10.0f, ',').view(), "10");
    EXPECT_EQ(formatFixed(-82.48f, ',').view(), "-82,5");
    EXPECT_EQ(formatFixed(12284.62f, ',').view(), "1,228E4");
    EXPECT_EQ(formatFixed(2468.5f, ',').view(), "2469,0");
}

// The fast integer rounding against the value's complete decimal expansion,
// over floats spread across the whole range and the floats on either side of
// every power of ten, where the decimal exponent is easiest to get wrong.
TEST(NumberFormats, FastRoundingMatchesTheFullExpansion) {
    std::vector<float> values;
    for (std::uint32_t bits = 1; bits < 0x7F800000u; bits += 7919) {
        values.push_back(std::bit_cast<float>(bits));
    }
    for (int e = -45; e <= 38; ++e) {
        const auto power = static_cast<float>(std::pow(10.0L, e));
        for (float v : {std::nextafter(power, 0.0f), power, std::nextafter(power, 1e38f)}) {
            if (v > 0.0f) {
                values.push_back(v);
            }
        }
    }
    for (float v : values) {
        for (int precision : {4, 15}) {
            const auto fast = detail::roundFast(v, precision);
            // All but the tiniest floats, and so every figure of the reading
            // scale, must take the fast path.
            if (v >= 1e-28f) {
                ASSERT_TRUE(fast.has_value()) << std::hexfloat << v;
            }
            if (fast) {
                ASSERT_EQ(*fast, detail::roundExact(v, precision)) << std::hexfloat << v << ' ' << precision;
            }
        }
    }
}

// The digits the general format writes for every figure of the reading scale
// (volts and level) are those of its full decimal expansion rounded to 15
// digits.
TEST(NumberFormats, EveryReadingWritesTheDigitsOfItsFullExpansion) {
    const auto written = [](std::string_view text) {
        std::string digits;
        for (char c : text.substr(0, text.find('E'))) {
            if (c >= '0' && c <= '9') {
                digits += c;
            }
        }
        // The zeros that only place the point (0.00123, 320) are not digits
        // of the figure.
        digits.erase(digits.find_last_not_of('0') + 1);
        return digits.erase(0, digits.find_first_not_of('0'));
    };
    const auto expanded = [](float value) {
        std::string digits = std::to_string(detail::roundExact(value, 15).digits);
        return digits.erase(digits.find_last_not_of('0') + 1);
    };
    for (std::int32_t reading = 1; reading <= 0xFFFF; ++reading) {
        const float volts = voltsOf(reading);
        const float level = levelOf(volts);
        ASSERT_EQ(written(formatGeneral(volts, '.').view()), expanded(volts)) << reading;
        ASSERT_EQ(written(formatGeneral(level, '.').view()), expanded(level)) << reading;
    }
}

TEST(NumberFormats, ExactRoundingCarriesIntoTheNextDigit) {
    EXPECT_EQ(detail::roundExact(9999.5f, 4), (detail::Decimal{1000, 1}));
    EXPECT_EQ(detail::roundExact(9999.49f, 4), (detail::Decimal{9999, 0}));
    EXPECT_EQ(detail::roundExact(std::numeric_limits<float>::denorm_min(), 15),
              (detail::Decimal{140129846432482, -59}));
}

// The monitor thread formats figures while the window thread may reload the
// separator; the thread sanitizer checks that the two do not race.
TEST(NumberFormats, SeparatorReloadsWhileAnotherThreadFormats) {
    reloadDecimalSeparator();
    const char expected = decimalSeparator();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            const auto text = formatFixed(-82.48f);
            ASSERT_EQ(text.size, 5u);
            ASSERT_EQ(text.chars[3], expected);
        }
    });
    for (int i = 0; i < 200; ++i) {
        reloadDecimalSeparator();
    }
    done = true;
    reader.join();
}

}  // namespace
}  // namespace quellix::test
