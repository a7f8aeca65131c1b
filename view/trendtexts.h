// The statistics of a trend span as the window writes a level, for the
// figures beside the plot.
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

}  // namespace quellix
