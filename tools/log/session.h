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
#include <mutex>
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

// What becomes of an instrument: its port opened (or opened again), its
// device lost, the recording over.
enum class InstrumentState { Online, Lost, Offline };

// Someone else who takes each instrument's rows and states as they happen:
// the broker's publisher. Called on the thread whose event made the row
// (a port's monitor, or the session's), under the instrument's lock, so
// each instrument's calls come in order; they must return at once.
class SessionListener {
public:
    virtual ~SessionListener() = default;
    virtual void row(std::string_view name, const Row& row) = 0;
    virtual void state(std::string_view name, InstrumentState state) = 0;
};

struct SessionHooks {
    const StopRequest* stop = nullptr;  // the session ends as soon as this is asked for
    // Says one line (without its newline) to the user, e.g. on standard error.
    std::function<void(const std::string&)> say;
    StatusLine* status = nullptr;  // may be absent
    std::chrono::milliseconds reopenEvery{1000};
    SessionListener* listener = nullptr;  // may be absent
};

// The instruments of the options, each polled on its own port through its
// own component and monitor at the same interval; the session's thread
// keeps the time for all of them, so one unplugged, silent or flooding
// changes nothing for the others.
class Session {
public:
    using Clock = std::chrono::steady_clock;

    Session(const Options& options, std::string_view settings, SessionHooks hooks);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The first opening of every port; false at the first that fails.
    bool openPort();
    // Where the port name resolved when it was opened (the one that failed,
    // or the first).
    const std::string& portPath() const;
    // Why the first opening failed.
    Trs232cerror openError() const;
    // What the user is told when the first opening failed.
    std::string openFailure() const;
    // Records into out until the end; the exit status (0, or 1 when out
    // could not be written). Several instruments share out, each row of a
    // JSON line with its name.
    int run(Output& out);
    // The same with one output per instrument, in the order of the options.
    int run(const std::vector<Output*>& outs);
    // The closing summary, several lines, each without the program's name:
    // with several instruments one line for each.
    std::vector<std::string> summary() const;
    // The tally of the first instrument, or of the one named.
    Tally tally() const;
    Tally tally(std::string_view name) const;

private:
    enum class State { Recording, Away };
    struct Instrument;

    void step(Instrument& in, Clock::time_point now);
    void pollNow(Instrument& in, Clock::time_point now);
    void lose(Instrument& in, Clock::time_point now, bool pollFailed);
    void tryReopen(Instrument& in, Clock::time_point now);
    bool begin(const std::vector<Output*>& outs);
    int end(const std::vector<Output*>& outs);
    bool finished(Clock::time_point now);
    void wait(Clock::time_point now);
    std::optional<Clock::time_point> nextWake(Clock::time_point now) const;
    void writeRow(Instrument& in, const Row& row);
    void showStatus(Clock::time_point now);
    void wake();
    void say(const std::string& text);
    std::string stampedNow() const;
    std::vector<std::string> summaryOf(const Instrument& in) const;
    std::string summaryLine(const Instrument& in) const;

    Options options_;
    SessionHooks hooks_;
    Stamp start_;
    Sleeper sleeper_;
    std::vector<std::unique_ptr<Instrument>> instruments_;
    std::size_t failed_ = 0;  // the instrument whose first opening failed
    bool draining_ = false;
    Clock::time_point drainUntil_{};
    bool stopRequested_ = false;
    // Several instruments writing to one output take turns.
    bool sharedOut_ = false;
    std::mutex outLock_;
    std::atomic<bool> writeFailed_{false};
};

}  // namespace quellix::logtool
