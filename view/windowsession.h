// What a window does with a measurement, without a toolkit: one session that
// owns the measurement, the field model, the readings' path (queue, feed,
// trend store) and a recording from the window, and keeps the rules both
// windows follow: the fields follow the model at most every 100 ms and at
// once after a quiet spell, figures turn stale after the silence the
// sampling rate allows, a device is lost when its waits or its writes fail,
// and a recording starts, ticks, fails and stops with the measurement.
//
// A view (the Qt window, quellix.exe) implements SessionView and puts what
// the session tells it into its controls; it feeds the session's timers
// from timers of its own (SessionTimers) and tells it the user's actions.
// Everything here runs on the view's thread, except what the port's monitor
// and the recording's writer do, which only reaches the view through
// SessionView::wake().
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fieldmodel.h"
#include "core/filerecording.h"
#include "core/measurement.h"
#include "core/readingfeed.h"
#include "core/recordingdisplay.h"
#include "core/teedisplay.h"
#include "core/trendstore.h"
#include "publish/remotesource.h"
#include "view/remoteinput.h"

namespace quellix {

// The time as the session reads it: a steady clock for its rules, and the
// calendar's for the moment the stale figures' tip names.
class SessionClock {
public:
    virtual ~SessionClock() = default;
    virtual std::chrono::steady_clock::time_point now() const = 0;
    virtual std::chrono::system_clock::time_point wallNow() const = 0;
};

// The system's clocks.
class SystemSessionClock final : public SessionClock {
public:
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point wallNow() const override { return std::chrono::system_clock::now(); }
};

// The session's timers, each one-shot: start() (re)arms it to fire once
// after the given time, stop() disarms it. The view fires an armed timer by
// calling WindowSession::timerFired() on its thread.
enum class SessionTimer { Refresh, Silence, RecordTick };

class SessionTimers {
public:
    virtual ~SessionTimers() = default;
    virtual void start(SessionTimer timer, std::chrono::milliseconds after) = 0;
    virtual void stop(SessionTimer timer) = 0;
};

// Work the port's monitor or the recording's writer has for the view's
// thread: the view posts it and calls WindowSession::woken() from there.
enum class SessionWake { FieldsChanged, ReadErrorWaiting, RecordingFailed, RemoteChanged };

// A recording's file as the user chose it: the path the system opens and
// the name the window shows.
struct RecordFile {
    std::string path;
    std::string shown;
    // Why the chosen file cannot be recorded to (empty when it can).
    std::string unusable;
};

// What a view does for the session, on the view's thread unless said.
class SessionView {
public:
    virtual ~SessionView() = default;
    // Any thread, and must not wait: post, then call WindowSession::woken(what).
    virtual void wake(SessionWake what) = 0;
    // A text into its control; the bytes are the device's 8-bit characters.
    virtual void showLine(const std::string& bytes) = 0;
    virtual void showField(Field field, const std::string& bytes) = 0;
    // The decoder named the terminal box the window's active control.
    virtual void terminalNamed() = 0;
    // Every result figure turns grey (or back); tip: the level's tooltip,
    // empty when fresh.
    virtual void showStale(bool stale, const std::string& tip) = 0;
    // The caption, with the recording's and the lost device's suffixes.
    virtual void showCaption(const std::string& caption) = 0;
    // A recording was asked for, started or ended: a menu follows.
    virtual void recordingChanged() = 0;
    // The read error's message, while the monitor waits for its answer
    // (FieldModel::dismissReadError); closeReadError() takes it away unanswered.
    virtual void showReadError() = 0;
    virtual void closeReadError() = 0;
    // Asks the user where to record (empty path: cancelled).
    virtual RecordFile chooseRecordFile() = 0;
    // Why a recording could not start or had to stop.
    virtual void recordingError(const std::string& text) = 0;
    // A request that does nothing now (recording while idle): the view beeps.
    virtual void refused() = 0;
};

class WindowSession {
public:
    // Widgets follow the model at most this often: a change after a quiet
    // spell shows at once, a burst (a device streaming at the line rate)
    // shows its latest state ten times a second, as fast as anyone reads a
    // figure. Drawing the fields is nearly all a window's work.
    static constexpr std::chrono::milliseconds kRefresh{100};
    // How often a running measurement is looked at for a device whose
    // waits fail, and at most how late the stale figures turn grey.
    static constexpr std::chrono::milliseconds kWatch{250};
    // The recorder waits a second for a late reply; settling more often finds nothing.
    static constexpr std::chrono::milliseconds kRecordTick{1000};

    // settings: the component's stored settings (see Measurement). caption:
    // the window's stored caption, the base of its suffixes. The view, the
    // timers and the clock outlive the session.
    WindowSession(std::string_view settings, std::string caption, SessionView& view, SessionTimers& timers,
                  const SessionClock& clock);
    // Closes the port, so no notification reaches what goes after.
    ~WindowSession();
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    // Links the component's receive, open and close notifications to
    // received(), opened() and closed(); a view whose handlers carry names
    // of their own links them itself and calls those from its handlers.
    void linkHandlers();

    Measurement& measurement() { return measurement_; }
    FieldModel& fields() { return fields_; }
    TrendStore& trend() { return trend_; }
    const std::string& captionBase() const { return caption_; }

    // The stale period for a sampling interval (both ms); tests put in a shorter rule.
    void setStaleRule(std::function<int(int samplingMs)> rule) { staleRule_ = std::move(rule); }
    // The sampling interval chosen (ms): the silence is judged by it from
    // now on. True when it differs from the one in force: the view restarts
    // its sampling timer, so the next tick is one full new interval away;
    // the same interval leaves the running period alone.
    bool setSamplingInterval(int ms);
    int samplingInterval() const { return samplingMs_; }

    // How a remote instrument is opened (publish/remotesource.h); without
    // one (a build that cannot speak MQTT) a remote name does not start.
    void setRemoteOpener(RemoteOpener opener) { opener_ = std::move(opener); }

    // Start: opens the port by name at speed; false when it would not open
    // (why: measurement().port().lasterror()). A remote instrument's URL
    // (isRemoteName) opens that instead, at once, its connection made in
    // the background; false only when the URL is wrong or the build has no
    // remote instruments (why: remoteError()).
    bool start(const std::string& port, std::int32_t speed);
    // Why the last remote instrument would not open; empty after a start
    // of a port.
    const std::string& remoteError() const { return remoteError_; }
    // A remote instrument is shown: Start and Stop start and stop the view,
    // and nothing goes to the device (no poll, no typed byte).
    bool remote() const { return link_ != nullptr; }
    // What the subscription says of the instrument (its state, and why).
    RemoteInput::Seen remoteSeen() const { return remoteInput_.seen(); }
    // Stop, or the window closing: closes the port, ends a recording, and
    // the figures show as the last of a finished measurement. False when a
    // stop is already in progress (the close may serve queued work).
    bool stop();
    bool measuring() const { return measuring_; }

    // The sampling timer's tick: the poll byte, announced to a recording.
    void poll();
    // A character the user typed goes to the device as one byte while
    // measuring; one beyond a byte means nothing to the device and is only
    // shown.
    void type(char32_t c);

    void startRecording();
    void stopRecording();
    bool recording() const { return recording_.running(); }
    // A poll could not go out while recording: the file's gap has begun.
    bool recordingAway() const { return recording_.away(); }
    const std::string& recordFile() const { return recordFile_.shown; }

    bool stale() const { return stale_; }
    const std::string& staleTip() const { return staleTip_; }
    bool deviceLost() const { return lost_; }

    // The component's notifications (receive: the monitor's thread).
    void received() { measurement_.received(); }
    void opened();
    void closed();

    void timerFired(SessionTimer timer);
    void woken(SessionWake what);

private:
    void schedule();
    void refresh();
    void takeReadings();
    void lineCompleted();
    void judge();
    void watch(bool on);
    void setStale(bool stale);
    void setLost(bool lost);
    void showCaption();
    bool send(std::uint8_t b);
    void recordingFailed();
    std::chrono::milliseconds staleAfter() const;
    bool startRemote(const std::string& url);
    void remoteChanged();

    std::string caption_;
    SessionView& view_;
    SessionTimers& timers_;
    const SessionClock& clock_;
    std::function<int(int)> staleRule_ = &Measurement::staleAfter;
    int samplingMs_ = 1000;

    // The throttle.
    bool refreshArmed_ = false;
    bool refreshed_ = false;
    std::chrono::steady_clock::time_point lastRefresh_{};
    // The silence and the lost device.
    bool measuring_ = false;
    bool stopping_ = false;
    bool going_ = false;  // the session is being destroyed: the view hears nothing
    bool watching_ = false;
    bool stale_ = false;
    bool lost_ = false;
    std::chrono::steady_clock::time_point silentSince_{};
    unsigned waitsFailedAtLine_ = 0;
    std::chrono::system_clock::time_point lastLineAt_{};
    std::string staleTip_;
    // The remote instrument shown, as the caption names it (PREFIX/NAME),
    // and what the subscription last said.
    RemoteOpener opener_;
    std::string remoteShown_;
    std::string remoteError_;
    RemoteState remoteState_ = RemoteState::Connecting;
    std::string remoteDetail_;
    int remoteSamplingMs_ = 0;
    // The readings on their way to the trend.
    std::vector<Reading> taken_;
    std::chrono::steady_clock::time_point lastReadingAt_{};
    RecordFile recordFile_;

    // Everything the port's monitor writes outlives the measurement, which
    // is declared last and so closed first.
    FieldModel fields_;
    ReadingQueue readings_;
    ReadingFeed feed_{readings_};
    RecordingDisplay lineWatch_{feed_};
    TeeDisplay display_{fields_, lineWatch_};
    TrendStore trend_;
    FileRecording recording_;
    RemoteInput remoteInput_{display_, recording_, [this] { view_.wake(SessionWake::RemoteChanged); }};
    // The subscription tells remoteInput_, so it goes first: declared after it.
    std::unique_ptr<RemoteLink> link_;
    Measurement measurement_;
};

}  // namespace quellix
