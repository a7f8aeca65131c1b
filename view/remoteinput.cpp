#include "view/remoteinput.h"

#include <array>
#include <cmath>
#include <utility>

#include "core/memorysource.h"
#include "protocol/protocol.h"

namespace quellix {

RemoteInput::RemoteInput(Display& display, FileRecording& recording, std::function<void()> changed)
    : display_(display), recording_(recording), changed_(std::move(changed)) {}

// A row with a line is the reply as the recorder's port received it: its
// bytes and the CR that ended it, in one pass, so the decoder completes it
// at once and its figures are the ones a local device's reply would show.
// Rows without a line (a poll unanswered, a time away) show nothing, as
// nothing arrived; the copy takes every row.
void RemoteInput::remoteRow(const Row& row) {
    if (row.line) {
        MemorySource source(*row.line + static_cast<char>(protocol::kCarriageReturn));
        decoder_.receive(source, display_);
    }
    recording_.copy(row);
    notePoll(row);
}

void RemoteInput::remoteState(RemoteState state, const std::string& detail) {
    {
        const std::lock_guard lock(mutex_);
        if (seen_.state == state && seen_.detail == detail) return;
        seen_.state = state;
        seen_.detail = detail;
    }
    changed_();
}

RemoteInput::Seen RemoteInput::seen() const {
    const std::lock_guard lock(mutex_);
    return seen_;
}

void RemoteInput::reset() {
    decoder_.reset(display_);
    lastRun_ = {};
    lastPoll_ = 0;
    const std::lock_guard lock(mutex_);
    seen_ = {};
}

// The figures turn stale after the silence the recorder's own interval
// allows, not the window's, which the view of a remote instrument leaves
// alone.
void RemoteInput::notePoll(const Row& row) {
    if (row.poll == 0) return;
    const int ms = row.run == lastRun_ ? samplingBetween(lastPoll_, lastPolledAt_, row.poll, row.wall) : 0;
    lastRun_ = row.run;
    lastPoll_ = row.poll;
    lastPolledAt_ = row.wall;
    if (ms == 0) return;
    {
        const std::lock_guard lock(mutex_);
        if (seen_.samplingMs == ms) return;
        seen_.samplingMs = ms;
    }
    changed_();
}

int RemoteInput::samplingBetween(std::uint64_t pollBefore, std::chrono::system_clock::time_point before,
                                 std::uint64_t poll, std::chrono::system_clock::time_point at) {
    if (pollBefore == 0 || poll <= pollBefore || at <= before) return 0;
    const double each =
        std::chrono::duration<double, std::milli>(at - before).count() / static_cast<double>(poll - pollBefore);
    constexpr std::array<int, 3> kIntervals{100, 1000, 10000};
    int nearest = kIntervals[0];
    for (const int ms : kIntervals) {
        if (std::abs(std::log(each / ms)) < std::abs(std::log(each / nearest))) nearest = ms;
    }
    return nearest;
}

}  // namespace quellix
