// Lines fed into a trend store a tenth of a second apart, for the store's
// own tests and for those of the texts and figures made from it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/decoder.h"
#include "core/trendstore.h"

namespace quellix::test {

// Far from the clock's epoch, so a span before it is still a valid time.
inline const TrendStore::Clock::time_point kTrendOrigin{std::chrono::hours(1000)};

// The level the window shows for a hex field (a 20-byte line's).
inline float levelOfHex(const char* hex) { return levelOf(voltsOf(parseReading(hex))); }

// A line every 100 ms from `from`: a hex field, or "-" for a line without a
// reading.
inline void feed(TrendStore& store, const std::vector<std::string>& lines,
                 TrendStore::Clock::time_point from = kTrendOrigin) {
    TrendStore::Clock::time_point at = from;
    for (const std::string& line : lines) {
        if (line == "-") {
            store.addWithoutReading(at);
        } else {
            store.add(at, levelOfHex(line.c_str()));
        }
        at += std::chrono::milliseconds(100);
    }
}

}  // namespace quellix::test
