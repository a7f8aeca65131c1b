/*
 * Keeps level readings in a ring of tenth-of-a-second slots and works out statistics and plot
 * points over a span. add() and addWithoutReading() reach their slot through slotFor(), which
 * empties a place when time comes round to it again. stats() and points() read through held(),
 * which checks that a place still belongs to the index asked for. newest_ marks the end of the
 * hour held, and pendingBreak_ carries a break over to the next reading kept.
 */
#include "core/trendstore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quellix {

namespace {

using Clock = TrendStore::Clock;

constexpr double kSlotSeconds = std::chrono::duration<double>(TrendStore::kSlot).count();

// Adds the count, mean and squared deviations of b to a (the pairwise form
// of the running mean, which keeps its precision where the sum of squares
// would cancel: levels near 100 dBm that vary by a hundredth).
void combine(std::uint64_t& n, double& mean, double& m2, std::uint64_t nb, double meanB, double m2b) {
    // Two empty groups would otherwise divide zero by zero.
    if (nb == 0) return;
    const std::uint64_t total = n + nb;
    const double delta = meanB - mean;
    mean += delta * static_cast<double>(nb) / static_cast<double>(total);
    // Needs delta and n from before the merge, so n is set last. Adding 12 to a single reading of
    // 10 gives delta 2, mean 11 and m2 4 * 1 * 1 / 2 = 2.
    m2 += m2b + delta * delta * static_cast<double>(n) * static_cast<double>(nb) / static_cast<double>(total);
    n = total;
}

}  // namespace

TrendStore::TrendStore(Clock::time_point origin) : origin_(origin), slots_(kSlots) {}

std::int64_t TrendStore::slotOf(Clock::time_point at) const {
    // Keeps the index from going negative, so a span reaching back past origin_ starts at slot 0.
    if (at < origin_) return 0;
    return static_cast<std::int64_t>((at - origin_) / kSlot);
}

// The slot a line at this time goes into, emptied first when it held an
// older tenth of a second; nullptr for a time more than an hour before the
// newest slot.
TrendStore::Slot* TrendStore::slotFor(Clock::time_point at) {
    const std::int64_t index = slotOf(at);
    // Indexes 36,000 apart share a place, so an older line would wipe a newer slot: with newest_
    // at 36,005, index 5 is refused and 6 still fits.
    if (newest_ >= 0 && index <= newest_ - static_cast<std::int64_t>(kSlots)) return nullptr;
    Slot& slot = slots_[static_cast<std::size_t>(index) % kSlots];
    if (slot.index != index) {
        slot = Slot{};
        slot.index = index;
    }
    newest_ = std::max(newest_, index);
    return &slot;
}

const TrendStore::Slot* TrendStore::held(std::int64_t index) const {
    if (index < 0) return nullptr;
    const Slot& slot = slots_[static_cast<std::size_t>(index) % kSlots];
    // A stretch without lines leaves old slots in place; the index tells whether this one is from
    // the tenth asked for or an earlier round.
    return slot.index == index ? &slot : nullptr;
}

void TrendStore::add(Clock::time_point at, float level) {
    Slot* slot = slotFor(at);
    // A refused reading leaves pendingBreak_ set for the next one that is kept.
    if (slot == nullptr) return;
    if (slot->count == 0) {
        slot->breakBefore = pendingBreak_;
        // Starts from the level itself, as the zeros of an empty slot would pass for a reading in
        // the extremes.
        slot->first = slot->min = slot->max = level;
    }
    pendingBreak_ = false;
    std::uint64_t n = slot->count;
    combine(n, slot->mean, slot->m2, 1, level, 0.0);
    slot->count = static_cast<std::uint32_t>(n);
    slot->min = std::min(slot->min, level);
    slot->max = std::max(slot->max, level);
    slot->last = level;
    ++version_;
}

void TrendStore::addWithoutReading(Clock::time_point at) {
    if (Slot* slot = slotFor(at)) ++slot->without;
    pendingBreak_ = true;
    ++version_;
}

void TrendStore::breakLine() { pendingBreak_ = true; }

void TrendStore::clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    newest_ = -1;
    pendingBreak_ = false;
    ++version_;
}

std::size_t TrendStore::slotsInUse() const {
    return static_cast<std::size_t>(std::count_if(slots_.begin(), slots_.end(), [this](const Slot& s) {
        return s.index >= 0 && s.index > newest_ - static_cast<std::int64_t>(kSlots);
    }));
}

TrendStats TrendStore::stats(Clock::time_point end, Clock::duration span) const {
    TrendStats stats;
    // An end 10.05 s after origin_ and a span of 1 s cover slots 90 to 100, eleven in all. With
    // nothing stored newest_ is -1 and the loop below does not run.
    const std::int64_t last = std::min(slotOf(end), newest_);
    const std::int64_t first = std::max(slotOf(end - span), newest_ - static_cast<std::int64_t>(kSlots) + 1);
    double m2 = 0.0;
    for (std::int64_t i = std::max<std::int64_t>(first, 0); i <= last; ++i) {
        const Slot* slot = held(i);
        if (slot == nullptr) continue;
        stats.withoutReading += slot->without;
        if (slot->count == 0) continue;
        if (stats.readings == 0) {
            stats.min = slot->min;
            stats.max = slot->max;
        }
        stats.min = std::min(stats.min, slot->min);
        stats.max = std::max(stats.max, slot->max);
        stats.last = slot->last;
        combine(stats.readings, stats.mean, m2, slot->count, slot->mean, slot->m2);
    }
    if (stats.readings > 0) stats.stddev = std::sqrt(m2 / static_cast<double>(stats.readings));
    return stats;
}

double TrendStore::secondsOf(std::int64_t index, Clock::time_point end) const {
    // Negative for a slot that begins before end: slot 90 with end at 10.05 s gives 9.0 - 10.05 =
    // -1.05.
    return static_cast<double>(index) * kSlotSeconds - std::chrono::duration<double>(end - origin_).count();
}

void TrendStore::points(Clock::time_point end, Clock::duration span, int columns, std::vector<TrendPoint>& out) const {
    out.clear();
    const std::int64_t endSlot = slotOf(end);
    const std::int64_t firstSlot = slotOf(end - span);
    const std::int64_t spanSlots = endSlot - firstSlot + 1;
    // Rounded up so that the columns suffice: 601 slots on 300 columns give (601 + 299) / 300 = 3
    // slots each, filling 201.
    const std::int64_t perColumn =
        std::max<std::int64_t>(1, (spanSlots + std::max(columns, 1) - 1) / std::max(columns, 1));
    const std::int64_t oldest = std::max<std::int64_t>(0, newest_ - static_cast<std::int64_t>(kSlots) + 1);
    constexpr double gap = std::numeric_limits<double>::quiet_NaN();
    for (std::int64_t lo = firstSlot; lo <= endSlot; lo += perColumn) {
        const std::int64_t hi = std::min(lo + perColumn, endSlot + 1);  // exclusive
        const double x = secondsOf(lo, end) + static_cast<double>(hi - lo) * kSlotSeconds / 2.0;
        bool any = false;
        float first = 0.0F, low = 0.0F, high = 0.0F, lastLevel = 0.0F;
        bool breakBefore = false;
        for (std::int64_t i = std::max(lo, oldest); i < hi && i <= newest_; ++i) {
            const Slot* slot = held(i);
            if (slot == nullptr || slot->count == 0) continue;
            if (!any) {
                any = true;
                first = slot->first;
                low = slot->min;
                high = slot->max;
                breakBefore = slot->breakBefore;
            }
            low = std::min(low, slot->min);
            high = std::max(high, slot->max);
            lastLevel = slot->last;
        }
        if (!any) continue;
        // A gap needs an earlier point to part from, so none opens the plot.
        if (breakBefore && !out.empty() && !std::isnan(out.back().level)) out.push_back({x, gap});
        // The line enters the column near its first level and leaves near
        // its last: the extremes in that order join the neighbours best.
        const bool rising = first <= lastLevel;
        for (const float level : {rising ? low : high, rising ? high : low}) {
            if (out.empty() || out.back().seconds != x || out.back().level != level) out.push_back({x, level});
        }
    }
}

}  // namespace quellix
