// The trend window's toolkit-free half: the time axis of each span and its
// title while paused, the level axis fitted or held, the axis's ticks and
// labels, and when a redraw is due.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "view/trendpanel.h"

namespace {

using namespace std::chrono_literals;
using quellix::TrendPanel;
using quellix::TrendStore;
using Clock = TrendPanel::Clock;

struct SpanCase {
    int index;
    double low, step, unit;
    const char* title;
};

TEST(TrendPanel, EachSpansTimeAxisInItsUnit) {
    const std::vector<SpanCase> cases{{0, -60.0, 10.0, 1.0, "seconds before now"},
                                      {1, -10.0, 1.0, 60.0, "minutes before now"},
                                      {2, -60.0, 10.0, 60.0, "minutes before now"},
                                      {7, -60.0, 10.0, 60.0, "minutes before now"},  // clamped to the last
                                      {-1, -60.0, 10.0, 1.0, "seconds before now"}};
    TrendStore store;
    TrendPanel panel(store);
    for (const SpanCase& c : cases) {
        panel.setSpan(c.index);
        const quellix::TimeAxis axis = panel.timeAxis();
        EXPECT_EQ(axis.low, c.low) << c.index;
        EXPECT_EQ(axis.step, c.step) << c.index;
        EXPECT_EQ(axis.unitSeconds, c.unit) << c.index;
        EXPECT_EQ(axis.title, c.title) << c.index;
    }
}

// Paused, the view ends at the pause and the axis names its moment; readings
// after it change neither the figures nor make a redraw due.
TEST(TrendPanel, PauseHoldsTheView) {
    const auto start = Clock::now();
    TrendStore store(start);
    TrendPanel panel(store);
    store.add(start + 1s, 10.0F);
    panel.setPaused(true, start + 2s, "12:34:56");
    EXPECT_EQ(panel.timeAxis().title, "seconds before 12:34:56");
    EXPECT_EQ(panel.redraw(start + 2s, '.').texts.last, "10.0");
    store.add(start + 3s, 20.0F);
    EXPECT_FALSE(panel.due(start + 10s, 600));
    const quellix::TrendFigures held = panel.redraw(start + 10s, '.');
    EXPECT_EQ(held.texts.last, "10.0");
    EXPECT_EQ(held.stats.readings, 1U);
    // A second pause keeps the first moment; going on shows the new reading.
    panel.setPaused(true, start + 11s, "12:35:05");
    EXPECT_EQ(panel.timeAxis().title, "seconds before 12:34:56");
    panel.setPaused(false, start + 12s, "");
    EXPECT_TRUE(panel.due(start + 12s, 600));
    EXPECT_EQ(panel.redraw(start + 12s, ',').texts.last, "20,0");
}

TEST(TrendPanel, RedrawIsDueForNewReadingsOrAColumnsTime) {
    const auto start = Clock::now();
    TrendStore store(start);
    TrendPanel panel(store);
    panel.redraw(start, '.');
    // Within the least spacing nothing is due, whatever changed.
    store.add(start + 50ms, 1.0F);
    EXPECT_FALSE(panel.due(start + 50ms, 600));
    EXPECT_TRUE(panel.due(start + 100ms, 600));
    panel.redraw(start + 100ms, '.');
    // Nothing new: due once the plot has scrolled by a column (60 s / 600).
    EXPECT_FALSE(panel.due(start + 150ms, 600));
    EXPECT_TRUE(panel.due(start + 200ms, 600));
    // A slow paint spaces the redraws out, up to the longest spacing.
    panel.noteDrawCost(1ms);
    EXPECT_EQ(panel.redrawSpacing(), std::chrono::nanoseconds(666666666));  // 1 ms / 0.15 %
    panel.noteDrawCost(1s);
    EXPECT_EQ(panel.redrawSpacing(), TrendPanel::kLongestSpacing);
}

TEST(TrendPanel, TheLevelAxisFollowsTheReadingsOrHoldsTheUsersRange) {
    const auto start = Clock::now();
    TrendStore store(start);
    TrendPanel panel(store);
    EXPECT_EQ(panel.redraw(start, '.').texts.last, "_");
    EXPECT_EQ(panel.range(), TrendPanel::kWholeScale);  // nothing to fit yet
    store.add(start, 10.0F);
    store.add(start + 100ms, 12.0F);
    panel.redraw(start + 200ms, '.');
    EXPECT_LE(panel.range().low, 10.0);
    EXPECT_GE(panel.range().high, 12.0);
    EXPECT_LT(panel.range().high - panel.range().low, 10.0);
    EXPECT_TRUE(panel.holdAxis(-5.0, 5.0));
    store.add(start + 300ms, 50.0F);
    panel.redraw(start + 400ms, '.');
    EXPECT_EQ(panel.range(), (quellix::AxisRange{-5.0, 5.0, 2.0}));
    // The wrong way round is not taken; the held range stays.
    EXPECT_FALSE(panel.holdAxis(5.0, 5.0));
    EXPECT_FALSE(panel.fitted());
    EXPECT_EQ(panel.range().low, -5.0);
    panel.fitAxis();
    panel.redraw(start + 500ms, '.');
    EXPECT_GE(panel.range().high, 50.0);
}

struct TickCase {
    double low, high, step;
    std::vector<std::string> labels;
};

TEST(TrendPanel, AxisTicksAtWholeStepsLabelledWithTheDecimalsTheyNeed) {
    const std::vector<TickCase> cases{
        {-90.0, 120.0, 30.0, {"-90", "-60", "-30", "0", "30", "60", "90", "120"}},
        {9.5, 10.5, 0.2, {"9.6", "9.8", "10.0", "10.2", "10.4"}},
        {-0.1, 0.1, 0.05, {"-0.10", "-0.05", "0.00", "0.05", "0.10"}},
        {0.0, 0.003, 0.001, {"0.000", "0.001", "0.002", "0.003"}},
        {1.0, 0.0, 1.0, {}},  // the wrong way round: none
    };
    for (const TickCase& c : cases) {
        std::vector<std::string> labels;
        const int decimals = quellix::axisDecimals(c.step);
        for (const double t : quellix::axisTicks(c.low, c.high, c.step))
            labels.push_back(quellix::axisLabel(t, decimals));
        EXPECT_EQ(labels, c.labels) << c.low << ".." << c.high;
    }
}

TEST(TrendPanel, PictureFileAndItsError) {
    EXPECT_EQ(quellix::suggestedPictureFile("20261218-081500"), "quellix-trend-20261218-081500.png");
    EXPECT_EQ(quellix::pictureErrorText("C:\\x.png"), "The picture cannot be saved to C:\\x.png.");
}

}  // namespace
