/*
 * Builds the variable texts by plain joining: each function copies its views into a new string, so
 * the result outlives the arguments, and viewing()'s result is made to be passed to caption().
 */
#include "view/windowtexts.h"

namespace quellix::windowtexts {

std::string caption(std::string_view base, bool recording, bool deviceLost, std::string_view viewing) {
    std::string text(base);
    // Here the parameter hides the function of the same name; empty means no remote part and no
    // stray separator.
    if (!viewing.empty()) text.append(" - ").append(viewing);
    if (recording) text += " - recording";
    if (deviceLost) text += " - device lost";
    return text;
}

std::string viewing(std::string_view instrument, RemoteState state, std::string_view detail) {
    std::string text = "view only: " + std::string(instrument);
    std::string_view said;
    switch (state) {
    case RemoteState::Connecting: said = "connecting"; break;
    case RemoteState::Online:
    case RemoteState::Lost: break;  // the figures, or the lost device's suffix, say it
    case RemoteState::Offline: said = "recorder offline"; break;
    case RemoteState::BrokerAway: said = "broker away"; break;
    }
    if (!said.empty()) text.append(" - ").append(said);
    // Detail only qualifies a state word: BrokerAway with "timeout" ends in " - broker away
    // (timeout)", while Online drops it.
    if (!said.empty() && !detail.empty()) text.append(" (").append(detail).append(")");
    return text;
}

std::string staleTip(std::string_view since) { return "No reading since " + std::string(since); }

std::string recordingEntry(std::string_view fileName) { return "Recording to " + std::string(fileName); }

// The stamp goes in unchanged, so it must suit a file name; Windows refuses colons.
std::string suggestedRecordFile(std::string_view stamp) { return "quellix-" + std::string(stamp) + ".csv"; }

// The full stop is added here, so why should come without one.
std::string recordCannotStart(std::string_view why) { return "The recording cannot start: " + std::string(why) + "."; }

std::string recordStopped(std::string_view why, std::string_view file) {
    return "The recording has stopped: " + std::string(why) + ". The rows written before are kept in " +
           std::string(file) + ".";
}

}  // namespace quellix::windowtexts
