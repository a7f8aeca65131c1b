// A recording session of quellix-log: the component with the window's stored
// settings polls the device at the interval, its monitor thread decodes the
// replies into the recorder, and the session's own thread polls, keeps the
// status line, loses and finds the device again, and stops at the duration,
// the count or a stop request.
//
// Threads: whichever thread makes a row (the monitor for a reply, the
// session's for a missing poll or a gap) makes its texts once and hands it,
// under the instrument's lock so the rows stay in order, to the sinks
// (output/sink.h): the instrument's file sink, whose writer thread writes
// it, and the broker's when publishing. None writes on the row's thread, so
// no monitor waits for the disk or the network. The session's thread is
// woken by the monitor only when the count is reached, and by a file sink
// when its file failed.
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
#include "output/filesink.h"
#include "output/sink.h"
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

using quellix::InstrumentState;

struct SessionHooks {
    const StopRequest* stop = nullptr;  // the session ends as soon as this is asked for
    // Says one line (without its newline) to the user, e.g. on standard error.
    std::function<void(const std::string&)> say;
    StatusLine* status = nullptr;  // may be absent
    std::chrono::milliseconds reopenEvery{1000};
    // Another sink of every instrument's rows and states beside its file, e.g.
    // the broker's; may be absent.
    RowSink* listener = nullptr;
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
    int end();
    bool finished(Clock::time_point now);
    void wait(Clock::time_point now);
    std::optional<Clock::time_point> nextWake(Clock::time_point now) const;
    void takeRow(Instrument& in, const Row& row);
    bool startFiles(const std::vector<Output*>& outs);
    int reportFiles();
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
    // Before the instruments, whose recorders hand rows to them. The writer
    // thread is shared by every output's sink.
    FileWriter writer_;
    std::vector<std::unique_ptr<FileSink>> files_;  // one per output, in the order of first use
    std::vector<std::unique_ptr<Instrument>> instruments_;
    std::size_t failed_ = 0;  // the instrument whose first opening failed
    bool draining_ = false;
    Clock::time_point drainUntil_{};
    bool stopRequested_ = false;
    // Several instruments writing to one output share its sink, each JSON
    // line with its instrument's name.
    bool sharedOut_ = false;
    std::atomic<bool> writeFailed_{false};
};

}  // namespace quellix::logtool
