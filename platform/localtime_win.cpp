#include "platform/localtime.h"

#include <chrono>

namespace quellix {

namespace {

// The C runtime converts no time before 1970; such a time (a clock set
// wrong) is given in UTC, from the calendar alone.
LocalTime utc(std::time_t t) {
    using namespace std::chrono;
    const sys_seconds moment{seconds(t)};
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss clock{moment - day};
    LocalTime local;
    local.fields.tm_year = static_cast<int>(date.year()) - 1900;
    local.fields.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    local.fields.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    local.fields.tm_hour = static_cast<int>(clock.hours().count());
    local.fields.tm_min = static_cast<int>(clock.minutes().count());
    local.fields.tm_sec = static_cast<int>(clock.seconds().count());
    return local;
}

}  // namespace

// The C runtime has no offset field; the local fields read back as if they
// were UTC are the moment moved by the offset.
LocalTime localTime(std::time_t t) {
    LocalTime local;
    if (localtime_s(&local.fields, &t) != 0) return utc(t);
    std::tm copy = local.fields;
    local.offsetSeconds = static_cast<long>(_mkgmtime(&copy) - t);
    return local;
}

}  // namespace quellix
