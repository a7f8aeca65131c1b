// The statistics of a span in the level's own text format: lines without a
// reading left out, the exponent form from 1E4 up, the user's separator, and
// the placeholder when the span holds no reading.
#include "view/trendtexts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/trend_feed.h"

namespace quellix::test {
namespace {

using namespace std::chrono_literals;
using Clock = TrendStore::Clock;

const Clock::time_point kOrigin = kTrendOrigin;

struct StatsCase {
    const char* name;
    std::vector<std::string> lines;
    char separator;
    TrendTexts texts;
    std::uint64_t readings;
    std::uint64_t without;
};
// Named in test listings and failures by its case, not as raw bytes.
void PrintTo(const StatsCase& c, std::ostream* os) { *os << c.name; }

class Statistics : public testing::TestWithParam<StatsCase> {};

TEST_P(Statistics, InTheLevelsTextFormat) {
    const StatsCase& c = GetParam();
    TrendStore store(kOrigin);
    feed(store, c.lines);
    const TrendStats stats = store.stats(kOrigin + 100ms * static_cast<int>(c.lines.size()), 1min);
    const TrendTexts texts = trendTexts(stats, c.separator);
    EXPECT_EQ(texts.last, c.texts.last);
    EXPECT_EQ(texts.min, c.texts.min);
    EXPECT_EQ(texts.max, c.texts.max);
    EXPECT_EQ(texts.mean, c.texts.mean);
    EXPECT_EQ(texts.stddev, c.texts.stddev);
    EXPECT_EQ(stats.readings, c.readings);
    EXPECT_EQ(stats.withoutReading, c.without);
}

// Levels: 0000 -82.48, 0100 -34.17, 0200 14.14, 0201 14.33, 0300 62.45,
// 03FF 110.57, FF0B 12238.6, FFFF 12284.6. The mean and the spread (divided
// by the count) are worked out from those single-precision levels.
INSTANTIATE_TEST_SUITE_P(
    Tables, Statistics,
    testing::Values(
        StatsCase{"OneReading", {"03FF"}, '.', {"110.6", "110.6", "110.6", "110.6", "0.0"}, 1, 0},
        StatsCase{
            "LowestAndHighestOfTheScale", {"0000", "03FF"}, '.', {"110.6", "-82.5", "110.6", "14.0", "96.5"}, 2, 0},
        StatsCase{"LinesWithoutAReadingAreLeftOut",
                  {"0200", "-", "0200", "-", "-", "0201"},
                  '.',
                  {"14.3", "14.1", "14.3", "14.2", "0.1"},
                  3,
                  3},
        StatsCase{"LastIsTheLastReadingNotTheLastLine",
                  {"0200", "0300", "0100", "03FF", "0000", "-"},
                  '.',
                  {"-82.5", "-82.5", "110.6", "14.1", "68.3"},
                  5,
                  1},
        StatsCase{"ExponentForms", {"FF0B", "FFFF"}, '.', {"1.228E4", "1.224E4", "1.228E4", "1.226E4", "23.0"}, 2, 0},
        StatsCase{
            "ThousandsKeepFourDigits", {"FFFF", "0000"}, '.', {"-82.5", "-82.5", "1.228E4", "6101.0", "6184.0"}, 2, 0},
        StatsCase{"TheUsersSeparator", {"0000", "03FF"}, ',', {"110,6", "-82,5", "110,6", "14,0", "96,5"}, 2, 0},
        StatsCase{"NoReadingAtAll", {"-", "-"}, '.', {"_", "_", "_", "_", "_"}, 0, 2},
        StatsCase{"NoLineAtAll", {}, '.', {"_", "_", "_", "_", "_"}, 0, 0}),
    [](const testing::TestParamInfo<StatsCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quellix::test
