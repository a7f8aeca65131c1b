/*
 * Turns a trend span's statistics into display strings, working only from the arguments and
 * keeping no state.
 */
#include "view/trendtexts.h"

#include "core/numfmt.h"

namespace quellix {

namespace {

// The narrowing to float leaves about seven significant digits.
std::string fixedText(double value, char separator) { return formatFixed(static_cast<float>(value), separator).str(); }

}  // namespace

TrendTexts trendTexts(const TrendStats& stats, char separator) {
    if (stats.readings == 0) return {"_", "_", "_", "_", "_"};
    // Filled by position, so the order must match TrendTexts' members.
    return {fixedText(stats.last, separator), fixedText(stats.min, separator), fixedText(stats.max, separator),
            fixedText(stats.mean, separator), fixedText(stats.stddev, separator)};
}

// Wording ignores number: one reading gives "1 readings".
std::string countsText(const TrendStats& stats) {
    return std::to_string(stats.readings) + " readings, " + std::to_string(stats.withoutReading) + " lines without";
}

}  // namespace quellix
