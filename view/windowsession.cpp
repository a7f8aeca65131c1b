#include "view/windowsession.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/localtime.h"
#include "protocol/protocol.h"
#include "publish/remoteurl.h"
#include "view/windowtexts.h"

namespace quellix {
namespace {

using std::chrono::milliseconds;

// "HH:mm:ss" in local time, as the stale figures' tip names the last line.
std::string clockTime(std::chrono::system_clock::time_point at) {
    const LocalTime local = localTime(std::chrono::system_clock::to_time_t(at));
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.fields.tm_hour, local.fields.tm_min, local.fields.tm_sec);
    return text;
}

}  // namespace

WindowSession::WindowSession(std::string_view settings, std::string caption, SessionView& view, SessionTimers& timers,
                             const SessionClock& clock)
    : caption_(std::move(caption)), view_(view), timers_(timers), clock_(clock), measurement_(settings) {
    // The hooks run on the monitor's thread and only post to the view.
    fields_.setChangeHook([this] { view_.wake(SessionWake::FieldsChanged); });
    fields_.setReadErrorHook([this] { view_.wake(SessionWake::ReadErrorWaiting); });
    measurement_.decodeInto(display_);
}

// The view may be going already: the port is closed without telling it.
WindowSession::~WindowSession() {
    going_ = true;
    fields_.release();
    link_.reset();
    measurement_.close();
    recording_.stop();
}

void WindowSession::linkHandlers() {
    Trs232c& port = measurement_.port();
    port.OnRXCHAR = [this](TObject*) { received(); };
    port.OnOpen = [this](TObject*) { opened(); };
    port.OnClose = [this](TObject*) { closed(); };
}

bool WindowSession::setSamplingInterval(int ms) {
    const bool changed = ms != samplingMs_;
    samplingMs_ = ms;
    // A faster rate must not find the figures stale by the slow period's old silence.
    if (watching_) {
        silentSince_ = clock_.now();
        judge();
    }
    return changed;
}

// A remote instrument's figures are judged by its recorder's interval once
// its polls show it.
milliseconds WindowSession::staleAfter() const {
    return milliseconds(staleRule_(remote() && remoteSamplingMs_ != 0 ? remoteSamplingMs_ : samplingMs_));
}

bool WindowSession::start(const std::string& port, std::int32_t speed) {
    remoteError_.clear();
    measuring_ = isRemoteName(port) ? startRemote(port) : measurement_.open(port, speed);
    return measuring_;
}

// The view starts at once, as a measurement does when its port opens: the
// silence counts from here, and the caption says what is shown and that
// nothing goes to the device.
bool WindowSession::startRemote(const std::string& url) {
    if (!opener_) {
        remoteError_ = std::string(windowtexts::kNoRemoteInstruments);
        return false;
    }
    remoteInput_.reset();
    remoteState_ = RemoteState::Connecting;
    remoteDetail_.clear();
    remoteSamplingMs_ = 0;
    link_ = opener_(url, remoteInput_, remoteError_);
    if (!link_) return false;
    // The caption names the instrument as its recorder's topics do; the
    // broker is in the port box.
    publish::RemoteAddress address;
    std::string unused;
    remoteShown_ = publish::parseRemoteUrl(url, address, unused) ? address.broker.prefix + "/" + address.name : url;
    trend_.breakLine();
    watch(true);
    showCaption();
    return true;
}

// On the view's thread, after the subscription said something new.
void WindowSession::remoteChanged() {
    if (!remote()) return;
    const RemoteInput::Seen seen = remoteInput_.seen();
    if (seen.samplingMs != 0 && seen.samplingMs != remoteSamplingMs_) {
        remoteSamplingMs_ = seen.samplingMs;
        judge();
    }
    if (seen.state == remoteState_ && seen.detail == remoteDetail_) return;
    remoteState_ = seen.state;
    remoteDetail_ = seen.detail;
    lost_ = remoteState_ == RemoteState::Lost;
    showCaption();
}

// Closes the port, first letting go of a monitor that waits for the user to
// answer a read error: close() waits for the monitor, which would otherwise
// wait for a message the view's thread can no longer serve.
bool WindowSession::stop() {
    if (stopping_) return false;
    stopping_ = true;
    fields_.release();
    view_.closeReadError();
    const bool wasRemote = remote();
    link_.reset();
    measurement_.close();
    fields_.unrelease();
    // Every reply the monitor completed is in; what is left is settled.
    stopRecording();
    watch(false);
    measuring_ = false;
    stopping_ = false;
    if (wasRemote) showCaption();
    return true;
}

// Called when the port opens, as a measurement runs exactly while it is
// open: the silence counts from here until the first line, and the first
// reading is not joined to the last measurement's.
void WindowSession::opened() {
    measurement_.opened();
    trend_.breakLine();
    watch(true);
}

void WindowSession::closed() {
    measurement_.closed();
    if (!going_) watch(false);
}

// After a stop the figures are the result of a finished measurement, not a
// stale one, and a device lost during it is forgotten.
void WindowSession::watch(bool on) {
    watching_ = on;
    if (on) {
        lastLineAt_ = clock_.wallNow();
        silentSince_ = clock_.now();
        waitsFailedAtLine_ = 0;
        timers_.start(SessionTimer::Silence, std::min(kWatch, staleAfter()));
        return;
    }
    timers_.stop(SessionTimer::Silence);
    setStale(false);
    setLost(false);
}

// A remote instrument is polled by its recorder: the view sends nothing.
void WindowSession::poll() {
    if (!measuring_ || remote()) return;
    recording_.pollAnnounced();
    recording_.pollWritten(send(protocol::kPollByte));
}

void WindowSession::type(char32_t c) {
    if (measuring_ && !remote() && c <= 0xFF) send(static_cast<std::uint8_t>(c));
}

// A failed write goes on quietly, with nothing to answer, but the caption
// says that the device is gone (unplugged, switched off, hung up):
// otherwise the window would look as if it were still measuring.
bool WindowSession::send(std::uint8_t b) {
    if (measurement_.send(b)) return true;
    setLost(true);
    return false;
}

void WindowSession::timerFired(SessionTimer timer) {
    switch (timer) {
    case SessionTimer::Refresh:
        refreshArmed_ = false;
        refresh();
        break;
    case SessionTimer::Silence: judge(); break;
    case SessionTimer::RecordTick:
        recording_.tick();
        if (recording_.running()) timers_.start(SessionTimer::RecordTick, kRecordTick);
        break;
    }
}

void WindowSession::woken(SessionWake what) {
    switch (what) {
    case SessionWake::FieldsChanged: schedule(); break;
    case SessionWake::ReadErrorWaiting:
        if (fields_.readErrorWaiting()) view_.showReadError();
        break;
    case SessionWake::RecordingFailed: recordingFailed(); break;
    case SessionWake::RemoteChanged: remoteChanged(); break;
    }
}

// A change after a quiet spell shows at once; within the period after a
// refresh it waits for the period's end.
void WindowSession::schedule() {
    if (refreshArmed_) return;
    const auto since = refreshed_ ? clock_.now() - lastRefresh_ : kRefresh;
    if (since >= kRefresh) {
        refresh();
        return;
    }
    refreshArmed_ = true;
    timers_.start(SessionTimer::Refresh, std::chrono::ceil<milliseconds>(kRefresh - since));
}

// While changes keep coming, each refresh arms the next itself, as the model
// was promised, so the monitor need not post one for every period. A
// refresh counts a line whenever one completed since the one before, even
// when every text repeats: the decoder writes all the result fields for
// every line, and the model reports each write.
void WindowSession::refresh() {
    refreshed_ = true;
    lastRefresh_ = clock_.now();
    takeReadings();
    FieldModel::Changes changes = fields_.takeAndWatch();
    if (changes.any() && !refreshArmed_) {
        refreshArmed_ = true;
        timers_.start(SessionTimer::Refresh, kRefresh);
    }
    if (changes.line) view_.showLine(*changes.line);
    if (changes.fields[static_cast<std::size_t>(Field::Length)]) lineCompleted();
    for (std::size_t i = 0; i < changes.fields.size(); ++i) {
        if (changes.fields[i]) view_.showField(static_cast<Field>(i), *changes.fields[i]);
    }
    if (changes.activateTerminal) view_.terminalNamed();
}

// The readings completed since the last refresh go into the trend. A
// reading more than the stale period after the one before (a silence, a
// stop) or after readings lost on the way is not joined to it.
void WindowSession::takeReadings() {
    if (readings_.take(taken_) > 0) trend_.breakLine();
    const auto joinLimit = staleAfter();
    for (const Reading& r : taken_) {
        if (!r.reading) {
            trend_.addWithoutReading(r.at.mono);
            continue;
        }
        if (r.at.mono - lastReadingAt_ > joinLimit) trend_.breakLine();
        trend_.add(r.at.mono, r.level);
        lastReadingAt_ = r.at.mono;
    }
}

// A line says the device is there: the figures are fresh, and only waits
// that fail from now on say it has gone again.
void WindowSession::lineCompleted() {
    lastLineAt_ = clock_.wallNow();
    silentSince_ = clock_.now();
    waitsFailedAtLine_ = measurement_.port().failedwaits();
    setStale(false);
    // A remote device is lost or back as its recorder says.
    if (!remote()) setLost(false);
}

// The monitor's waits fail once the device has gone, even when no write
// has said so (a device polled seldom, or an adapter that takes writes into
// nowhere); the silence makes the figures stale.
void WindowSession::judge() {
    if (!watching_ || !measuring_) return;
    if (measurement_.failing() && measurement_.port().failedwaits() > waitsFailedAtLine_) setLost(true);
    const auto limit = staleAfter();
    const auto silent = clock_.now() - silentSince_;
    if (!stale_ && silent >= limit) setStale(true);
    auto next = kWatch;
    if (!stale_) next = std::min(next, std::chrono::ceil<milliseconds>(limit - silent));
    timers_.start(SessionTimer::Silence, next);
}

void WindowSession::setStale(bool stale) {
    if (stale == stale_) return;
    stale_ = stale;
    staleTip_ = stale ? windowtexts::staleTip(clockTime(lastLineAt_)) : std::string();
    view_.showStale(stale, staleTip_);
}

void WindowSession::setLost(bool lost) {
    if (lost == lost_) return;
    lost_ = lost;
    showCaption();
}

void WindowSession::showCaption() {
    const std::string viewing =
        remote() ? windowtexts::viewing(remoteShown_, remoteState_, remoteDetail_) : std::string();
    view_.showCaption(windowtexts::caption(caption_, recording(), lost_, viewing));
}

// Only while measuring: a request while idle beeps, one while recording
// does nothing.
void WindowSession::startRecording() {
    view_.recordingChanged();
    if (recording() || !measuring_) {
        if (!recording()) view_.refused();
        return;
    }
    RecordFile file = view_.chooseRecordFile();
    if ((file.path.empty() && file.unusable.empty()) || !measuring_) return;
    std::string error = file.unusable;
    const auto byteTime = byteTimeAt(measurement_.port().bps);
    // Told by the writer's thread, which must not wait.
    const auto failed = [this] { view_.wake(SessionWake::RecordingFailed); };
    // A remote instrument's rows are its recorder's, copied as they come.
    const bool started =
        file.unusable.empty() && (remote() ? recording_.startCopy(file.path, failed, error)
                                           : recording_.start(file.path, feed_, failed, byteTime, error));
    if (!started) {
        view_.recordingError(windowtexts::recordCannotStart(error));
        return;
    }
    recordFile_ = std::move(file);
    timers_.start(SessionTimer::RecordTick, kRecordTick);
    showCaption();
    view_.recordingChanged();
}

void WindowSession::stopRecording() {
    if (!recording()) return;
    recording_.stop();
    timers_.stop(SessionTimer::RecordTick);
    showCaption();
    view_.recordingChanged();
}

// The recording ends at once, keeping what was written, and the user learns why.
void WindowSession::recordingFailed() {
    if (!recording() || !recording_.failed()) return;
    const std::string why = recording_.error();
    stopRecording();
    view_.recordingError(windowtexts::recordStopped(why, recordFile_.shown));
}

}  // namespace quellix
