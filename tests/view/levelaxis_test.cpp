// The level axis fitted to the readings shown: its margin, its step and
// ends, and a current range kept while it still fits.
#include "view/levelaxis.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "tests/support/readings_table.h"

namespace quellix::test {
namespace {

// The level a worked reading's text shows.
double levelOf(std::string_view hex) { return std::stod(std::string(workedReading(hex)->level)); }

struct AxisCase {
    const char* name;
    double min, max;
    AxisRange current;
    AxisRange expected;  // worked out by hand from the rule
};
void PrintTo(const AxisCase& c, std::ostream* os) { *os << c.name; }

class LevelAxis : public testing::TestWithParam<AxisCase> {};

TEST_P(LevelAxis, HoldsTheReadingsWithAMarginAndKeepsAFittingRange) {
    const AxisCase& c = GetParam();
    const AxisRange range = fitLevelAxis(c.min, c.max, c.current);
    EXPECT_NEAR(range.low, c.expected.low, 1e-9);
    EXPECT_NEAR(range.high, c.expected.high, 1e-9);
    EXPECT_NEAR(range.step, c.expected.step, 1e-12);
}

// Margin a tenth of the spread, half a dB at least; a step of 1, 2 or 5
// times a power of ten at or above a sixth of the range with its margins;
// the ends rounded out to the step. E.g. the whole scale, -82.5 to 110.6:
// margin 19.31, -101.81 to 129.91, a sixth 38.62, step 50, -150 to 150.
INSTANTIATE_TEST_SUITE_P(
    Cases, LevelAxis,
    testing::Values(AxisCase{"ASteadyLevel", 14.14, 14.14, {}, {13.6, 14.8, 0.2}},
                    AxisCase{"TheWholeScale", levelOf("0000"), levelOf("03FF"), {}, {-150.0, 150.0, 50.0}},
                    AxisCase{"ExponentLevels", levelOf("FF0B"), levelOf("FFFF"), {}, {12230.0, 12290.0, 10.0}},
                    AxisCase{"AFittingRangeStays", 10.0, 20.0, {8.0, 22.0, 2.0}, {8.0, 22.0, 2.0}},
                    AxisCase{"AReadingAboveTheRange", 10.0, 30.0, {8.0, 22.0, 2.0}, {5.0, 35.0, 5.0}},
                    AxisCase{"AReadingJustInsideTheHalfMargin", 10.0, 20.0, {9.5, 20.5, 1.0}, {9.5, 20.5, 1.0}},
                    AxisCase{"AReadingInTheHalfMargin", 10.0, 20.0, {9.6, 20.5, 1.0}, {8.0, 22.0, 2.0}},
                    AxisCase{"ARangeFarTooWide", 10.0, 11.0, {-100.0, 200.0, 50.0}, {9.5, 11.5, 0.5}}),
    [](const testing::TestParamInfo<AxisCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quellix::test
