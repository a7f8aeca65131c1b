/*
 * Keeps the state of a trend plot and works out its axes, tick labels and redraw timing without
 * drawing anything. Changing the span or the pause invalidates the picture; redraw then takes the
 * statistics for the span, refits the level axis and records the end time and store version it
 * used. The points come from that same end time, so redraw has to run before them for curve and
 * figures to agree. The cost of past paints sets how soon the next redraw may come.
 */
#include "view/trendpanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quellix {

namespace {

// Ticks of the time axis for each span, in its unit: every 10 s, every
// minute, every 10 minutes.
constexpr std::array<double, 3> kTimeTicks{10.0, 1.0, 10.0};

}  // namespace

int axisDecimals(double step) {
    // The small 1e-9 keeps rounding in log10 from adding a digit: a step of 0.1 gives 1 decimal,
    // 0.05 gives 2.
    return step >= 1.0 ? 0 : std::min(3, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

std::vector<double> axisTicks(double low, double high, double step) {
    std::vector<double> ticks;
    // Written as negated comparisons so that a NaN also yields no ticks.
    if (!(step > 0.0) || !(high >= low)) return ticks;
    // A tick a hair outside the range by rounding still belongs to it.
    const double slack = step * 1e-9;
    // k * step + 0.0: a tick at zero from below is 0, not -0.
    for (double k = std::ceil((low - slack) / step); k * step <= high + slack; k += 1.0)
        ticks.push_back(k * step + 0.0);
    return ticks;
}

std::string axisLabel(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string suggestedPictureFile(const std::string& stamp) { return "quellix-trend-" + stamp + ".png"; }

std::string pictureErrorText(const std::string& file) { return "The picture cannot be saved to " + file + "."; }

void TrendPanel::setSpan(int index) {
    span_ = std::clamp(index, 0, static_cast<int>(kSpans.size()) - 1);
    invalidate();
}

TimeAxis TrendPanel::timeAxis() const {
    TimeAxis axis;
    const bool minutes = span_ > 0;
    axis.unitSeconds = minutes ? 60.0 : 1.0;
    axis.low = -std::chrono::duration<double>(spanDuration()).count() / axis.unitSeconds;
    axis.step = kTimeTicks[static_cast<std::size_t>(span_)];
    axis.title = std::string(minutes ? "minutes" : "seconds") + " before " + (paused_ ? pausedClock_ : "now");
    return axis;
}

void TrendPanel::setPaused(bool paused, Clock::time_point now, std::string wallClock) {
    // Pausing again while already paused keeps the first moment and its clock text.
    if (paused && !paused_) {
        pausedAt_ = now;
        pausedClock_ = std::move(wallClock);
    }
    paused_ = paused;
    invalidate();
}

bool TrendPanel::holdAxis(double low, double high) {
    fitted_ = false;
    if (!(low < high)) return false;
    range_ = {low, high, axisStep(low, high)};
    return true;
}

TrendFigures TrendPanel::redraw(Clock::time_point now, char separator) {
    TrendFigures figures;
    const Clock::time_point end = this->end(now);
    figures.stats = store_.stats(end, spanDuration());
    figures.texts = trendTexts(figures.stats, separator);
    figures.counts = countsText(figures.stats);
    // With no readings in the span the previous range stays, as it does after holdAxis has fixed
    // one.
    if (fitted_ && figures.stats.readings > 0) range_ = fitLevelAxis(figures.stats.min, figures.stats.max, range_);
    drawnVersion_ = store_.version();
    drawnEnd_ = end;
    lastRedraw_ = now;
    return figures;
}

void TrendPanel::points(int columns, std::vector<TrendPoint>& out) const {
    store_.points(drawnEnd_, spanDuration(), columns, out);
}

bool TrendPanel::due(Clock::time_point now, int columns) const {
    if (paused_ || now - lastRedraw_ < redrawSpacing()) return false;
    if (store_.version() != drawnVersion_) return true;
    // Without new readings the curve still moves left, so a redraw is due once it has shifted by
    // one column: 600 s over 300 columns makes 2 s.
    return now - drawnEnd_ >= spanDuration() / std::max(columns, 1);
}

// Smoothed over the last few redraws so one slow paint does not stall the view.
void TrendPanel::noteDrawCost(std::chrono::nanoseconds cost) {
    // Zero means nothing measured yet, so the first cost counts in full; later, 20 ms followed by
    // 40 ms gives 25 ms.
    drawCost_ = drawCost_.count() == 0 ? cost : (drawCost_ * 3 + cost) / 4;
}

std::chrono::nanoseconds TrendPanel::redrawSpacing() const {
    // Dividing by the share spaces redraws so that painting takes about that part of the time,
    // within the two limits below.
    const auto byCost =
        std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(drawCost_.count()) / kDrawShare));
    return std::clamp<std::chrono::nanoseconds>(byCost, kRedraw, kLongestSpacing);
}

}  // namespace quellix
