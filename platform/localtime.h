// The local time of a moment, with the offset from UTC in force then, as the
// system's time-zone rules give it: one file per system (localtime_posix.cpp,
// localtime_win.cpp).
#pragma once

#include <ctime>

namespace quellix {

struct LocalTime {
    std::tm fields{};
    long offsetSeconds = 0;  // east of UTC
};

LocalTime localTime(std::time_t t);

}  // namespace quellix
