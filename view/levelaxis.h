// The trend plot's level axis: the range fitted to the readings shown, and
// the tick step for a range. Plain arithmetic, shared by both trend windows
// through their panel.
#pragma once

namespace quellix {

// The level axis: the range [min, max] of the readings shown, with a margin
// of a tenth of their spread (half a dB at least) on either side, its ends
// rounded out to the tick step. A current range that already holds the
// readings with some margin and is not far too wide is kept, so the axis
// does not twitch with every reading.
struct AxisRange {
    double low = 0.0;
    double high = 0.0;
    double step = 0.0;  // between ticks
    friend bool operator==(const AxisRange&, const AxisRange&) = default;
};
AxisRange fitLevelAxis(double min, double max, const AxisRange& current);

// The tick step for a range: 1, 2 or 5 times a power of ten, giving about
// six ticks.
double axisStep(double low, double high);

}  // namespace quellix
