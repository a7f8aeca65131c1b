/*
 * Converts with localtime_r into the caller's own storage and copies tm_gmtoff.
 */
#include "platform/localtime.h"

namespace quellix {

LocalTime localTime(std::time_t t) {
    LocalTime local;
    localtime_r(&t, &local.fields);
    local.offsetSeconds = local.fields.tm_gmtoff;
    return local;
}

}  // namespace quellix
