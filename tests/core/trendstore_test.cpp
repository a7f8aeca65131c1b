// The trend's history: the statistics of a span in the level's own text
// format (lines without a reading left out, the exponent form from 1E4 up),
// the bound of an hour however fast lines come, the points of a span with
// their gaps and extremes, and the level axis.
#include "core/trendstore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/decoder.h"
#include "tests/support/readings_table.h"

namespace quellix::test {
namespace {

using namespace std::chrono_literals;
using Clock = TrendStore::Clock;

const Clock::time_point kOrigin{std::chrono::hours(1000)};

// The level the window shows for a hex field (a 20-byte line's).
float levelOfHex(const char* hex) { return levelOf(voltsOf(parseReading(hex))); }

// A line every 100 ms from the origin: a hex field, or "-" for a line
// without a reading.
void feed(TrendStore& store, const std::vector<std::string>& lines, Clock::time_point from = kOrigin) {
    Clock::time_point at = from;
    for (const std::string& line : lines) {
        if (line == "-") {
            store.addWithoutReading(at);
        } else {
            store.add(at, levelOfHex(line.c_str()));
        }
        at += 100ms;
    }
}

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

// Many readings of nearly one level: the spread stays exact where a sum of
// squares would lose it to the level's size.
TEST(TrendStore, SpreadOfALargeSteadyLevelKeepsItsPrecision) {
    TrendStore store(kOrigin);
    for (int i = 0; i < 36000; ++i) store.add(kOrigin + 100ms * i, 12284.0F + (i % 2 == 0 ? 0.25F : -0.25F));
    const TrendStats stats = store.stats(kOrigin + 3600s, 60min);
    EXPECT_EQ(stats.readings, 36000u);
    EXPECT_NEAR(stats.mean, 12284.0, 1e-9);
    EXPECT_NEAR(stats.stddev, 0.25, 1e-9);
}

// Readings back to back share a tenth of a second; the statistics still
// count every one of them.
TEST(TrendStore, ReadingsFasterThanATenthEachCount) {
    TrendStore store(kOrigin);
    for (int i = 0; i < 100; ++i) store.add(kOrigin + 11ms * i, i % 2 == 0 ? -10.0F : 10.0F);
    const TrendStats stats = store.stats(kOrigin + 1100ms, 1min);
    EXPECT_EQ(stats.readings, 100u);
    EXPECT_EQ(stats.min, -10.0F);
    EXPECT_EQ(stats.max, 10.0F);
    EXPECT_NEAR(stats.mean, 0.0, 1e-12);
    EXPECT_NEAR(stats.stddev, 10.0, 1e-12);
    EXPECT_LE(store.slotsInUse(), 12u);
}

struct SpanCase {
    std::chrono::minutes span;
    std::uint64_t readings;
};
void PrintTo(const SpanCase& c, std::ostream* os) { *os << c.span.count() << " min"; }

class Spans : public testing::TestWithParam<SpanCase> {};

// Two hours at 0.1 s, with a minute at the line rate in between, hold no
// more than an hour of slots; each span counts only its own readings.
TEST_P(Spans, HoldAnHourAtMostAndCountTheirOwn) {
    TrendStore store(kOrigin);
    Clock::time_point at = kOrigin;
    for (int i = 0; i < 72000; ++i, at += 100ms) {
        store.add(at, static_cast<float>(i % 100));
        if (i == 30000) {
            for (int j = 0; j < 5400; ++j) store.add(at + 11ms * (j % 9), 1.0F);
        }
    }
    EXPECT_LE(store.slotsInUse(), TrendStore::kSlots);
    const TrendStats stats = store.stats(at, GetParam().span);
    EXPECT_EQ(stats.readings, GetParam().readings);
    EXPECT_EQ(stats.last, 99.0F);
}

INSTANTIATE_TEST_SUITE_P(OneTenAndSixtyMinutes, Spans,
                         testing::Values(SpanCase{1min, 600}, SpanCase{10min, 6000}, SpanCase{60min, 36000}));

// A reading more than an hour older than the newest has no slot left.
TEST(TrendStore, AReadingFromBeforeTheLastHourIsNotKept) {
    TrendStore store(kOrigin);
    store.add(kOrigin + 2h, 1.0F);
    store.add(kOrigin + 30min, 5.0F);
    const TrendStats stats = store.stats(kOrigin + 2h, 60min);
    EXPECT_EQ(stats.readings, 1u);
    EXPECT_EQ(stats.max, 1.0F);
}

TEST(TrendStore, ClearForgetsEverything) {
    TrendStore store(kOrigin);
    feed(store, {"0200", "-", "0300"});
    const auto before = store.version();
    store.clear();
    EXPECT_NE(store.version(), before);
    EXPECT_EQ(store.slotsInUse(), 0u);
    const TrendStats stats = store.stats(kOrigin + 1s, 1min);
    EXPECT_EQ(stats.readings, 0u);
    EXPECT_EQ(stats.withoutReading, 0u);
}

std::size_t gaps(const std::vector<TrendPoint>& points) {
    return static_cast<std::size_t>(
        std::count_if(points.begin(), points.end(), [](const TrendPoint& p) { return std::isnan(p.level); }));
}

// Readings are plotted at their time before the end of the view; a line
// without a reading, or a break, leaves a gap before the next reading, never
// a point at 0 or at the level of reading 0.
TEST(TrendPoints, GapsWhereLinesCarryNoReading) {
    TrendStore store(kOrigin);
    feed(store, {"0200", "0201", "-", "0300", "0301"});
    store.breakLine();
    store.add(kOrigin + 500ms, levelOfHex("03FF"));
    std::vector<TrendPoint> points;
    store.points(kOrigin + 600ms, 1min, 1000, points);
    ASSERT_EQ(points.size(), 7u);
    EXPECT_EQ(gaps(points), 2u);
    EXPECT_TRUE(std::isnan(points[2].level));
    EXPECT_TRUE(std::isnan(points[5].level));
    EXPECT_NEAR(points[0].seconds, -0.55, 1e-9);
    EXPECT_NEAR(points[6].seconds, -0.05, 1e-9);
    EXPECT_EQ(points[6].level, levelOfHex("03FF"));
    for (const TrendPoint& p : points) {
        if (!std::isnan(p.level)) {
            EXPECT_GT(p.level, 0.0);
        }
        EXPECT_LE(p.seconds, 0.0);
        EXPECT_GE(p.seconds, -60.0);
    }
}

// An hour at 0.1 s in 700 columns: two points a column at most, and a
// single high reading among them still shows.
TEST(TrendPoints, AFullHourFitsTheColumnsAndKeepsItsExtremes) {
    TrendStore store(kOrigin);
    for (int i = 0; i < 36000; ++i) store.add(kOrigin + 100ms * i, i == 17777 ? 99.0F : static_cast<float>(i % 7));
    std::vector<TrendPoint> points;
    store.points(kOrigin + 3600s, 60min, 700, points);
    EXPECT_LE(points.size(), 2u * 700u);
    EXPECT_GE(points.size(), 700u);
    EXPECT_EQ(gaps(points), 0u);
    const auto highest = std::max_element(points.begin(), points.end(),
                                          [](const TrendPoint& a, const TrendPoint& b) { return a.level < b.level; });
    EXPECT_EQ(highest->level, 99.0);
    EXPECT_NEAR(highest->seconds, -(3600.0 - 1777.7), 6.0);
    EXPECT_TRUE(std::is_sorted(points.begin(), points.end(),
                               [](const TrendPoint& a, const TrendPoint& b) { return a.seconds < b.seconds; }));
}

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
