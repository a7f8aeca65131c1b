// The level's recent history for the trend view: every reading of the last
// hour, summed up per tenth of a second, and what is asked of it (the
// statistics over a span, the points of a span to plot). How the view writes
// and scales them is the view layer's (view/trendtexts.h, view/levelaxis.h).
//
// A tenth of a second is the fastest sampling rate, so at that rate every
// reading keeps its own slot; replies back to back at the line rate share
// slots, which keep their count, mean, spread, extremes and their first and
// last level. The store therefore never holds more than an hour of slots,
// 36,000, however fast lines come, and the statistics over a span are exact.
// Plain C++, used on the window's thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quellix {

// What the readings of a span say; the figures are valid when readings > 0.
struct TrendStats {
    std::uint64_t readings = 0;
    std::uint64_t withoutReading = 0;  // lines that carried none
    float last = 0.0F;
    float min = 0.0F;
    float max = 0.0F;
    double mean = 0.0;
    double stddev = 0.0;  // of the readings themselves (divided by their count)
};

// A point to plot: seconds before the end of the view, and the level; a
// level that is not a number breaks the line there.
struct TrendPoint {
    double seconds = 0.0;
    double level = 0.0;
};

class TrendStore {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr Clock::duration kSlot = std::chrono::milliseconds(100);
    static constexpr Clock::duration kLongestSpan = std::chrono::minutes(60);
    static constexpr std::size_t kSlots = 36000;  // kLongestSpan / kSlot

    // Slots count from origin on; nothing before it is kept.
    explicit TrendStore(Clock::time_point origin = Clock::now());

    void add(Clock::time_point at, float level);
    // A line without a reading: counted, and the plot leaves a gap there.
    void addWithoutReading(Clock::time_point at);
    // The next reading is not joined to the one before (a new measurement,
    // a silence, readings lost on the way).
    void breakLine();
    void clear();

    // Changes with every reading, line and clear.
    std::uint64_t version() const { return version_; }
    // The slots that hold something; never more than kSlots.
    std::size_t slotsInUse() const;

    // Over the span that ends at end: the tenths of a second from the one
    // that holds end - span to the one that holds end.
    TrendStats stats(Clock::time_point end, Clock::duration span) const;
    // The span's readings as points, for a plot columns wide: a column gives
    // its lowest and highest level (once when they are one), the one nearer
    // its first reading first, so a line drawn through them shows every
    // extreme while the points stay at two a column at most, however many
    // readings the column covers. A gap left by a
    // line without a reading, a silence or a break is a point whose level is
    // not a number, before the first reading after it.
    void points(Clock::time_point end, Clock::duration span, int columns, std::vector<TrendPoint>& out) const;

private:
    struct Slot {
        std::int64_t index = -1;  // which tenth of a second; -1: empty
        std::uint32_t count = 0;
        std::uint32_t without = 0;
        float first = 0.0F, last = 0.0F, min = 0.0F, max = 0.0F;
        double mean = 0.0, m2 = 0.0;  // running mean and sum of squared deviations
        bool breakBefore = false;     // its first reading is not joined to the one before
    };

    std::int64_t slotOf(Clock::time_point at) const;
    Slot* slotFor(Clock::time_point at);
    const Slot* held(std::int64_t index) const;
    double secondsOf(std::int64_t index, Clock::time_point end) const;

    Clock::time_point origin_;
    std::vector<Slot> slots_;
    std::int64_t newest_ = -1;
    bool pendingBreak_ = false;
    std::uint64_t version_ = 0;
};

}  // namespace quellix
