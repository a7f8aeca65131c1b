// What the trend window shows and when, without a toolkit: the span, the
// pause, the level axis fitted or held, the statistics and their texts, the
// time axis, and the pace of its redraws. Each trend window (the Qt one,
// quellix.exe's) keeps one over the session's trend store and only puts
// what it says into its controls and onto its plot. On the window's thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/trendstore.h"
#include "view/levelaxis.h"
#include "view/trendtexts.h"

namespace quellix {

// The time axis of a span: seconds for the shortest, minutes for the
// others, counted back from the end of the view.
struct TimeAxis {
    double low = 0.0;          // in its unit; the axis ends at 0
    double step = 0.0;         // between ticks, in its unit
    double unitSeconds = 1.0;  // 1 or 60
    std::string title;         // "seconds before now", "minutes before 12:00:00"
};

// What a redraw puts beside the plot.
struct TrendFigures {
    TrendStats stats;
    TrendTexts texts;    // as the window writes its level
    std::string counts;  // "12 readings, 1 lines without"
};

// The decimals a level axis's labels need for its tick step (0 to 3).
int axisDecimals(double step);
// The axis's labels at whole multiples of the step within [low, high].
std::vector<double> axisTicks(double low, double high, double step);
// A level as the axis labels it.
std::string axisLabel(double value, int decimals);
// The file a picture of the trend is offered as, stamped yyyyMMdd-HHmmss.
std::string suggestedPictureFile(const std::string& stamp);
// Why nothing was saved, naming the file as the system writes it.
std::string pictureErrorText(const std::string& file);

class TrendPanel {
public:
    using Clock = TrendStore::Clock;

    // The spans offered, in the order of the span list.
    static constexpr std::array<std::chrono::minutes, 3> kSpans{std::chrono::minutes(1), std::chrono::minutes(10),
                                                                std::chrono::minutes(60)};
    // The shortest time between two redraws.
    static constexpr std::chrono::milliseconds kRedraw{100};
    // The share of a core the trend's drawing may take while readings come
    // in: redraws are spaced by what the last ones cost, so a slow machine
    // or a long span redraws less often rather than costing more.
    static constexpr double kDrawShare = 0.0015;
    // However slow the drawing, the view is never older than this.
    static constexpr std::chrono::seconds kLongestSpacing{5};
    // The whole scale of the device, for a view that has no reading yet.
    static constexpr AxisRange kWholeScale{-90.0, 120.0, 30.0};
    // The level axis a user may hold: the scale with room on both sides.
    static constexpr double kLowestLevel = -200.0;
    static constexpr double kHighestLevel = 20000.0;

    // store: what is shown; it outlives the panel.
    explicit TrendPanel(TrendStore& store) : store_(store) {}

    TrendStore& store() { return store_; }

    // 0, 1 or 2: an index of kSpans, clamped.
    void setSpan(int index);
    int span() const { return span_; }
    Clock::duration spanDuration() const { return kSpans[static_cast<std::size_t>(span_)]; }
    TimeAxis timeAxis() const;

    // Paused, the view ends at the moment of the pause, which the time
    // axis names by the wall clock's text given.
    void setPaused(bool paused, Clock::time_point now, std::string wallClock);
    bool paused() const { return paused_; }
    Clock::time_point end(Clock::time_point now) const { return paused_ ? pausedAt_ : now; }

    // The level axis follows the readings, or holds [low, high]; a range
    // the wrong way round is not taken (false) and the axis stays as it was.
    void fitAxis() { fitted_ = true; }
    bool holdAxis(double low, double high);
    bool fitted() const { return fitted_; }
    const AxisRange& range() const { return range_; }

    // The figures of the view ending at end(now), and the axis fitted to
    // them; the redraw is noted as done then.
    TrendFigures redraw(Clock::time_point now, char separator);
    // The points of the last redraw's view, for a plot columns wide.
    void points(int columns, std::vector<TrendPoint>& out) const;
    // Whether the view should be redrawn now for a plot columns wide: new
    // readings, or time enough for it to scroll by a column; and time
    // enough since the last redraw for its cost.
    bool due(Clock::time_point now, int columns) const;
    // The next redraw is due whatever the store says (a wider plot).
    void invalidate() { drawnVersion_ = UINT64_MAX; }
    // What a redraw and the paint that shows it cost of the window thread's
    // time lately (smoothed), and so the time kept between two redraws.
    void noteDrawCost(std::chrono::nanoseconds cost);
    std::chrono::nanoseconds drawCost() const { return drawCost_; }
    std::chrono::nanoseconds redrawSpacing() const;
    Clock::time_point lastRedraw() const { return lastRedraw_; }

private:
    TrendStore& store_;
    int span_ = 0;
    bool paused_ = false;
    Clock::time_point pausedAt_{};
    std::string pausedClock_;
    bool fitted_ = true;
    AxisRange range_ = kWholeScale;
    std::uint64_t drawnVersion_ = UINT64_MAX;
    Clock::time_point drawnEnd_{};
    Clock::time_point lastRedraw_{};
    std::chrono::nanoseconds drawCost_{0};
};

}  // namespace quellix
