// The statistics of a trend span as the window writes them beside the plot:
// the figures as it writes a level, and how many lines the span holds.
#pragma once

#include <string>

#include "core/trendstore.h"

namespace quellix {

// The statistics as the window writes a level: the fixed format with the
// separator given, "_" for each figure when the span has no reading, as the
// level figure shows before its first reading.
struct TrendTexts {
    std::string last, min, max, mean, stddev;
};
TrendTexts trendTexts(const TrendStats& stats, char separator);

// How many lines the span holds: "12 readings, 1 lines without".
std::string countsText(const TrendStats& stats);

}  // namespace quellix
