// What a window's session does with a remote instrument's rows and states,
// on the subscription's thread: each row's line goes through a decoder of
// its own into the session's display (the field model and the readings'
// feed), exactly as a local reply's bytes would, and into the recording
// while one copies; the state, and the sampling interval the rows' polls
// show, are kept for the view's thread, which a wake-up tells.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "core/decoder.h"
#include "core/filerecording.h"
#include "publish/remotesource.h"

namespace quellix {

class RemoteInput final : public RemoteEvents {
public:
    // What the view's thread reads of the instrument.
    struct Seen {
        RemoteState state = RemoteState::Connecting;
        std::string detail;
        // The recorder's sampling interval as its polls show it (100, 1000
        // or 10000 ms); 0 until two polls of one run have been seen.
        int samplingMs = 0;
    };

    // display: where lines decode to; recording: where rows are copied
    // while it copies; changed: posts a wake-up to the view (any thread,
    // must not wait). All three outlive every link this input serves.
    RemoteInput(Display& display, FileRecording& recording, std::function<void()> changed);

    void remoteRow(const Row& row) override;
    void remoteState(RemoteState state, const std::string& detail) override;

    Seen seen() const;
    // Forgets the last instrument, before a link opens (no thread runs then).
    void reset();

    // The interval the polls of two rows of one run show, rounded to the
    // nearest the recorder polls at; 0 when they show none.
    static int samplingBetween(std::uint64_t pollBefore, std::chrono::system_clock::time_point before,
                               std::uint64_t poll, std::chrono::system_clock::time_point at);

private:
    void notePoll(const Row& row);

    Display& display_;
    FileRecording& recording_;
    std::function<void()> changed_;
    LineDecoder decoder_;
    // The last polled row, for the interval (subscription thread only).
    std::chrono::system_clock::time_point lastRun_{};
    std::chrono::system_clock::time_point lastPolledAt_{};
    std::uint64_t lastPoll_ = 0;

    mutable std::mutex mutex_;
    Seen seen_;
};

}  // namespace quellix
