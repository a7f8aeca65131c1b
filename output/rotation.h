// When a recording's file gives way to the next one, and what the next one
// is called: a new file each day or hour, named with the date from the
// output's pattern ({date}), and a new one whenever a file would grow past
// a size, numbered before the extension (rows.csv, rows.1.csv, rows.2.csv).
//
// The period of a row is the local time of the row itself, as its time
// column shows it, not the moment it is written: a file named for a day
// holds the rows stamped that day even when the writer catches up late.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quellix {

enum class RotationPeriod { None, Hourly, Daily };

struct Rotation {
    RotationPeriod period = RotationPeriod::None;
    std::uint64_t maxBytes = 0;  // 0: no limit

    bool active() const { return period != RotationPeriod::None || maxBytes > 0; }
    bool operator==(const Rotation&) const = default;
};

// What the output's pattern holds for the period's stamp.
inline constexpr std::string_view kDateField = "{date}";

// "daily", "hourly", a size ("500k", "100M", "2G": bytes, or kibi-, mebi-
// or gibibytes), or a period and a size joined by a comma ("daily,100M").
// False for anything else, a size below 1 kB included: a file must hold
// more than its header.
bool parseRotation(std::string_view text, Rotation& rotation);

// A period of the local clock: its stamp in file names (2026-12-18 for a
// day, 2026-12-18T14 for an hour) and the moment the next one begins. With
// no period the stamp is empty and the period never ends.
struct Period {
    std::string stamp;
    std::chrono::system_clock::time_point end = std::chrono::system_clock::time_point::max();
};

Period periodOf(RotationPeriod period, std::chrono::system_clock::time_point wall);

// The name of a file of the pattern: each {date} replaced by the stamp, and
// from the second file of a period on (index 1, 2, ...) the index put before
// the extension of the name's last part: rows.csv, rows.1.csv; rows, rows.1.
std::string rotatedName(std::string_view pattern, std::string_view stamp, unsigned index);

}  // namespace quellix
