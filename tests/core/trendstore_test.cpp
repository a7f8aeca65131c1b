// The trend's history: the statistics of a span kept exact at any rate, the
// bound of an hour however fast lines come, and the points of a span with
// their gaps and extremes. The statistics in the level's text format are
// tested with the view's texts (tests/view/trendtexts_test.cpp).
#include "core/trendstore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>
#include <vector>

#include "tests/support/trend_feed.h"

namespace quellix::test {
namespace {

using namespace std::chrono_literals;
using Clock = TrendStore::Clock;

const Clock::time_point kOrigin = kTrendOrigin;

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

}  // namespace
}  // namespace quellix::test
