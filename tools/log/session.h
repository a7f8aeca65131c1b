// A recording session of quellix-log: the component with the window's stored
// settings polls the device at the interval, its monitor thread decodes the
// replies into the recorder, and the session's own thread writes the rows,
// keeps the status line, loses and finds the device again, and stops at the
// duration, the count or a stop request.
//
// Threads: the monitor runs the decoder and the recorder's bookkeeping and
// writes each reply's row itself, one write() of about a hundred bytes into
// the system's file cache, which returns at once; handing the row to the
// session's thread instead would wake that thread once more per reading,
// which on a virtual machine costs more than the rest of the reading's
// work. The session's thread writes the rows it makes itself (missing
// polls, gaps) under the same lock, so the rows stay in order, and is woken
// by the monitor only when the count is reached or a write failed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decoder.h"
#include "core/measurement.h"
#include "core/replyledger.h"
#include "platform/waiting.h"
#include "serial/rs232c.h"
#include "tools/log/options.h"
#include "tools/log/output.h"
#include "tools/log/statusline.h"

namespace quellix::logtool {

// A port as the user named it and, when it differs, the path it maps to:
// "com1 (/dev/ttyUSB0)".
std::string portDescription(std::string_view name, std::string_view path);

// The message for a port that cannot be opened at the start: what was tried
// and, when the component knows it, why it failed in words a user can act on
// ("permission denied: add your user to the dialout group").
std::string openFailureMessage(std::string_view name, std::string_view path, const Trs232cerror& error = {});

struct SessionHooks {
    const StopRequest* stop = nullptr;  // the session ends as soon as this is asked for
    // Says one line (without its newline) to the user, e.g. on standard error.
    std::function<void(const std::string&)> say;
    StatusLine* status = nullptr;  // may be absent
    std::chrono::milliseconds reopenEvery{1000};
};

class Session {
public:
    using Clock = std::chrono::steady_clock;

    Session(const Options& options, std::string_view settings, SessionHooks hooks);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The first opening of the port.
    bool openPort();
    // Where the port name resolved when it was opened.
    const std::string& portPath() const { return path_; }
    // Why the first opening failed.
    Trs232cerror openError() const { return port_.port().lasterror(); }
    // Records into out until the end; the exit status (0, or 1 when out
    // could not be written).
    int run(Output& out);
    // The closing summary, several lines, each without the program's name.
    std::vector<std::string> summary() const;
    Tally tally() const { return recorder_.tally(); }

private:
    enum class State { Recording, Away, Draining };

    void step(Clock::time_point now);
    void pollNow(Clock::time_point now);
    void lose(Clock::time_point now, bool pollFailed);
    void tryReopen(Clock::time_point now);
    bool finished(Clock::time_point now);
    void wait(Clock::time_point now);
    std::optional<Clock::time_point> nextWake(Clock::time_point now) const;
    void writeRow(const Row& row);
    void wake();
    void say(const std::string& text);
    std::string stampedNow() const;

    Options options_;
    SessionHooks hooks_;
    Stamp start_;
    Sleeper sleeper_;
    SharedReplyLedger recorder_;
    RecordingDisplay display_{recorder_};
    // After the recorder and its display, so its monitor ends before they go.
    Measurement port_;
    std::string path_;
    State state_ = State::Recording;
    Clock::time_point nextPoll_{};
    Clock::time_point nextReopen_{};
    Clock::time_point drainUntil_{};
    Clock::time_point lostAt_{};
    bool stopRequested_ = false;
    // Written by whichever thread writes rows (under the recorder's lock);
    // the error text is set before the flag.
    Output* out_ = nullptr;
    std::string text_;
    std::uint64_t rowsWritten_ = 0;
    std::atomic<std::uint64_t> replies_{0};
    std::atomic<bool> writeFailed_{false};
    std::string writeError_;
};

}  // namespace quellix::logtool
