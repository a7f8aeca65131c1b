#include "view/speedtext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

struct SpeedCase {
    std::string text;
    std::int32_t expected;
};

// Names the case by its text, so a failing case reads plainly in a test list.
void PrintTo(const SpeedCase& c, std::ostream* out) {
    *out << '"';
    for (const char ch : c.text) {
        if (ch == '\t') {
            *out << "\\t";
        } else {
            *out << ch;
        }
    }
    *out << "\" -> " << c.expected;
}

class SpeedText : public testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedText, ReadsTheSpeedOrFallsBack) {
    EXPECT_EQ(quellix::speedFromText(GetParam().text), GetParam().expected) << "text \"" << GetParam().text << "\"";
}

INSTANTIATE_TEST_SUITE_P(Numbers, SpeedText,
                         testing::Values(
                             // The list entries themselves.
                             SpeedCase{"2400", 2400}, SpeedCase{"19200", 19200}, SpeedCase{"57600", 57600},
                             // Leading blanks, signs and leading zeros.
                             SpeedCase{"  19200", 19200}, SpeedCase{"\t38400", 38400}, SpeedCase{"+4800", 4800},
                             SpeedCase{"-1", -1}, SpeedCase{"000115200", 115200}, SpeedCase{"0", 0},
                             // Every hexadecimal prefix, upper and lower case digits.
                             SpeedCase{"$4B00", 19200}, SpeedCase{"x4b00", 19200}, SpeedCase{"X4B00", 19200},
                             SpeedCase{"0x4B00", 19200}, SpeedCase{"0X4b00", 19200}, SpeedCase{" $10", 16},
                             // The ends of the signed 32-bit range.
                             SpeedCase{"2147483647", 2147483647}, SpeedCase{"-2147483648", INT32_MIN},
                             SpeedCase{"$7FFFFFFF", 2147483647}, SpeedCase{"00000000002147483647", 2147483647}));

INSTANTIATE_TEST_SUITE_P(NotNumbers, SpeedText,
                         testing::Values(SpeedCase{"", 9600}, SpeedCase{"   ", 9600}, SpeedCase{"19200 ", 9600},
                                         SpeedCase{"19200bps", 9600}, SpeedCase{"19 200", 9600}, SpeedCase{"1.5", 9600},
                                         SpeedCase{"+", 9600}, SpeedCase{"-", 9600}, SpeedCase{"+-5", 9600},
                                         SpeedCase{"$", 9600}, SpeedCase{"0x", 9600}, SpeedCase{"$G", 9600},
                                         SpeedCase{"0x1G", 9600}, SpeedCase{"$ 10", 9600}, SpeedCase{"0x-1", 9600},
                                         // A sign goes with decimal numbers only.
                                         SpeedCase{"-$10", 9600}, SpeedCase{"+0x10", 9600},
                                         // Outside the signed 32-bit range, also by many digits.
                                         SpeedCase{"2147483648", 9600}, SpeedCase{"-2147483649", 9600},
                                         SpeedCase{"$80000000", 9600}, SpeedCase{"$FFFFFFFF", 9600},
                                         SpeedCase{"99999999999999999999999999", 9600},
                                         // Full-width digits are not decimal digits.
                                         SpeedCase{"１９２００", 9600}));

}  // namespace
