// Readings for the trend window's statistics, with the texts both windows
// must show beside the plot, worked out apart from the code (exact sums of
// the single-precision levels, rounded half away from zero into the level's
// fixed format). The Qt window's test and quellix.exe's both go through
// this table, so the two windows show the same figures for the same
// readings. None of the figures lies near a rounding tie. A full stop as
// the separator.
#pragma once

#include <array>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace quellix::test {

struct TrendCase {
    std::string_view name;
    std::vector<float> levels;  // in the order they come, a tenth of a second apart
    int withoutReading;         // lines without a reading after them
    std::string_view last, min, max, mean, stddev, counts;
};

inline const std::array<TrendCase, 6> kTrendCases{{
    {"Steady", std::vector<float>(10, 14.1F), 0, "14.1", "14.1", "14.1", "14.1", "0.0", "10 readings, 0 lines without"},
    {"Ramp",
     {-82.5F, -63.6F, 0.0F, 14.0F, 14.1F, 14.3F, 106.2F, 110.4F, 110.6F},
     0,
     "110.6",
     "-82.5",
     "110.6",
     "24.8",
     "68.0",
     "9 readings, 0 lines without"},
    // The exponent forms and the whole figures from 1000 up.
    {"WideWithExponents",
     {690.3F, 2469.0F, 6101.0F, 9999.0F, 12240.0F, 12280.0F},
     2,
     "1.228E4",
     "690.3",
     "1.228E4",
     "7297.0",
     "4563.0",
     "6 readings, 2 lines without"},
    // Rounds to zero from below: no sign.
    {"OneReadingNearZero", {-0.04F}, 1, "0.0", "0.0", "0.0", "0.0", "0.0", "1 readings, 1 lines without"},
    // A spread of a tenth near a hundred keeps its precision.
    {"SmallSpreadNearHundred",
     {100.0F, 100.1F, 99.9F, 100.0F},
     0,
     "100.0",
     "99.9",
     "100.1",
     "100.0",
     "0.1",
     "4 readings, 0 lines without"},
    {"Negative",
     {-90.0F, -70.0F, -80.0F, -84.0F},
     0,
     "-84.0",
     "-90.0",
     "-70.0",
     "-81.0",
     "7.3",
     "4 readings, 0 lines without"},
}};

}  // namespace quellix::test
