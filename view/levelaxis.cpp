#include "view/levelaxis.h"

#include <algorithm>
#include <cmath>

namespace quellix {

namespace {

// The level axis's margin: a tenth of the readings' spread, but never less
// than this many dB, so a steady level still shows on a readable scale.
constexpr double kLeastMargin = 0.5;
// About this many steps between the ticks of the level axis.
constexpr double kTicks = 6.0;

// A step of 1, 2 or 5 times a power of ten, the nearest at or above rough.
double niceStep(double rough) {
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= rough) return m * power;
    }
    return 10.0 * power;
}

}  // namespace

double axisStep(double low, double high) { return niceStep(std::max(high - low, 1e-6) / kTicks); }

AxisRange fitLevelAxis(double min, double max, const AxisRange& current) {
    const double margin = std::max(kLeastMargin, (max - min) / 10.0);
    const double low = min - margin;
    const double high = max + margin;
    const bool holds =
        current.high > current.low && current.low <= min - margin / 2 && current.high >= max + margin / 2;
    if (holds && current.high - current.low <= 3.0 * (high - low)) return current;
    const double step = axisStep(low, high);
    return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

}  // namespace quellix
