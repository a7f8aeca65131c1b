#include "output/rotation.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "platform/localtime.h"

namespace quellix {

namespace {

using Clock = std::chrono::system_clock;

bool parseSize(std::string_view text, std::uint64_t& bytes) {
    std::uint64_t scale = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 'k':
        case 'K': scale = 1024; break;
        case 'M': scale = 1024 * 1024; break;
        case 'G': scale = 1024 * 1024 * 1024; break;
        default: break;
        }
        if (scale > 1) text.remove_suffix(1);
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
    // A terabyte of rows is years of them; beyond it the product would not fit.
    if (value == 0 || value > (std::uint64_t{1} << 40) / scale) return false;
    bytes = value * scale;
    return bytes >= 1024;
}

bool parsePart(std::string_view text, Rotation& rotation) {
    if (text == "daily" || text == "hourly") {
        if (rotation.period != RotationPeriod::None) return false;
        rotation.period = text == "daily" ? RotationPeriod::Daily : RotationPeriod::Hourly;
        return true;
    }
    return rotation.maxBytes == 0 && parseSize(text, rotation.maxBytes);
}

// The start of the next day or hour on the local clock. mktime() settles
// what the fields leave open: a day or hour that a change of the clock
// (summer time) shortens, lengthens or skips.
Clock::time_point nextStart(RotationPeriod period, std::tm fields) {
    fields.tm_min = 0;
    fields.tm_sec = 0;
    if (period == RotationPeriod::Daily) {
        fields.tm_hour = 0;
        ++fields.tm_mday;
    } else {
        ++fields.tm_hour;
    }
    fields.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&fields));
}

}  // namespace

bool parseRotation(std::string_view text, Rotation& rotation) {
    Rotation parsed;
    const std::size_t comma = text.find(',');
    if (!parsePart(text.substr(0, comma), parsed)) return false;
    if (comma != std::string_view::npos && !parsePart(text.substr(comma + 1), parsed)) return false;
    rotation = parsed;
    return true;
}

Period periodOf(RotationPeriod period, Clock::time_point wall) {
    if (period == RotationPeriod::None) return {};
    const LocalTime local = localTime(Clock::to_time_t(wall));
    const std::tm& f = local.fields;
    char stamp[32];
    if (period == RotationPeriod::Daily) {
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday);
    } else {
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour);
    }
    return {stamp, nextStart(period, f)};
}

std::string rotatedName(std::string_view pattern, std::string_view stamp, unsigned index) {
    std::string name(pattern);
    for (std::size_t at = name.find(kDateField); at != std::string::npos; at = name.find(kDateField, at + stamp.size()))
        name.replace(at, kDateField.size(), stamp);
    if (index == 0) return name;
    // The extension is the last part's: a dot in a folder's name is none.
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot <= base) dot = name.size();
    return name.insert(dot, "." + std::to_string(index));
}

}  // namespace quellix
