// The texts the window shows beyond its stored description, in one place for
// every view of the measurement (the Qt window on Linux, the native one on
// Windows), so that both say the same thing in the same words. UTF-8; a view
// converts them to its toolkit's strings.
#pragma once

#include <string>
#include <string_view>

#include "publish/remotesource.h"

namespace quellix::windowtexts {

// Caption of every message box the window shows.
inline constexpr std::string_view kApplicationTitle = "Quellix";
// The messages every user of the tool knows: a Start that could not open the
// port, and a byte the port would not hand over.
inline constexpr std::string_view kOpenError = "回線オープンエラー";
inline constexpr std::string_view kReadError = "データ読込みエラー";

// The caption: the stored one, and what the window does beyond showing
// figures, always in the same order so both can show at once:
// "Quellix V0.15 - recording - device lost".
// A remote instrument's view says so first, short enough for the caption
// of the small window: "Quellix V0.15 - view only: quellix/bench3/tank1 -
// recorder offline".
std::string caption(std::string_view base, bool recording, bool deviceLost, std::string_view viewing = {});

// What the caption says of a remote instrument: that nothing goes to the
// device, the instrument (its recorder's prefix and its name) and its state
// beyond online (detail: why, when known).
std::string viewing(std::string_view instrument, RemoteState state, std::string_view detail);

// The port box's tooltip for a remote instrument's URL.
inline constexpr std::string_view kRemoteTip =
    "An instrument another program records, shown from its broker: nothing is sent to it";

// A remote instrument's URL in a build that cannot speak MQTT.
inline constexpr std::string_view kNoRemoteInstruments =
    "this build cannot show an instrument from a broker (it was made without its MQTT library)";

// The level figure's tooltip while the figures are stale; since: the local
// time of the last line (HH:MM:SS).
std::string staleTip(std::string_view since);

// The context menu: its entries, and the record entry while a recording runs
// (fileName: the file's name without its folder).
inline constexpr std::string_view kTrendEntry = "Trend window";
inline constexpr std::string_view kRecordEntry = "Record to file…";
inline constexpr std::string_view kStopRecordEntry = "Stop recording";
std::string recordingEntry(std::string_view fileName);

// The Save dialog's title, and the file it suggests (stamp: local time as
// yyyyMMdd-HHmmss).
inline constexpr std::string_view kRecordDialogTitle = "Record to file";
std::string suggestedRecordFile(std::string_view stamp);

// A recording that could not start, or had to stop (why: the system's
// reason; file: where the rows written so far are, as the user names it).
std::string recordCannotStart(std::string_view why);
std::string recordStopped(std::string_view why, std::string_view file);

}  // namespace quellix::windowtexts
