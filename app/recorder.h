// Recording a measurement: which poll each completed line answers, which
// polls went unanswered, when the device was away, and the running totals.
//
// The device's replies carry no poll number the tool may rely on, so a line
// is matched to a poll by the order of events:
//  - A line whose first byte came while poll n was the latest answers poll
//    n if n has no reply yet; when it completes only after poll n+1 went
//    out it is late.
//  - A poll with no byte of a reply by the time the next poll goes out is
//    in doubt: its reply may have been dropped, or may only not have been
//    read yet (a busy machine can leave the reading thread waiting for more
//    than a sampling period). The first line that completes after that is
//    held back until it is clear which poll it answers: a second line before
//    the next poll means the first was the doubtful poll's, late, and the
//    second the latest poll's; otherwise the held line is the latest poll's
//    and the doubtful poll is missing, stamped with the time the next poll
//    went out.
//  - Any other line answers the latest poll if that has no reply yet (the
//    line a CR LF device begins with its LF before the next poll, say), and
//    otherwise no poll.
// Every poll thus ends as exactly one of answered or missing, and missing
// means "no reply before the next poll". A reply that takes longer than two
// sampling periods to be read is taken for a later poll's; at the intervals
// the tool offers the device answers within milliseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/memory_io.h"
#include "app/record.h"

namespace quellix {

// What the decoder's fields say about a completed line.
struct CompletedLine {
    std::string_view line;  // the bytes kept (at most the decoder's bound)
    std::size_t length = 0; // the true length
    std::string_view hex;   // the hex field
};

// A time the device was away.
struct Gap {
    std::chrono::system_clock::time_point wall{};
    std::chrono::steady_clock::duration elapsed{};
    std::chrono::steady_clock::duration length{};
};

struct Tally {
    std::uint64_t polls = 0;      // polls sent
    std::uint64_t replies = 0;    // lines that answered a poll, late ones included
    std::uint64_t late = 0;       // of them, completed after the next poll went out
    std::uint64_t missing = 0;    // polls without a reply
    std::uint64_t noReading = 0;  // completed lines without a reading
    std::uint64_t extra = 0;      // lines with a reading that answered no poll
    std::uint64_t gaps = 0;
    std::chrono::steady_clock::duration away{};
    bool awaitingReply = false;   // the latest poll has no reply yet
    std::string lastLevel;        // of the last reading, full stop as separator
};

// The bookkeeping alone: events in, rows out through the sink, in the order
// of the events. Not thread-safe; SharedRecorder wraps it for a port's
// monitor thread and the thread that polls.
class Recorder {
public:
    using Sink = std::function<void(Row&&)>;

    Recorder(const Stamp& start, Sink sink);

    void pollSent(const Stamp& at);
    // The poll announced last did not go out because the port failed: it is
    // taken back, and the device is lost.
    void pollFailed(const Stamp& at);
    void lineStarted();
    // The decoder dropped the line in progress (a quiet gap, a new start).
    void lineAbandoned(const Stamp& at);
    void lineCompleted(const CompletedLine& line, const Stamp& at);
    // The port failed: polls without a reply are missing, and the time away
    // begins. Nothing until back() may answer anything.
    void lost(const Stamp& at);
    // The port is open again: the time away ends as one gap row.
    void back(const Stamp& at);
    // The recording ends: a reply still pending for an earlier poll is
    // missing, and a time away still going on is written as its gap. The
    // latest poll without a reply is not missing: no next poll went out.
    void finish(const Stamp& at);

    const Tally& tally() const { return tally_; }
    // The first gaps, each with its time; a device that comes and goes all
    // night must not make the list grow without bound.
    static constexpr std::size_t kGapsKept = 20;
    const std::vector<Gap>& firstGaps() const { return firstGaps_; }
    bool away() const { return away_; }

private:
    void missing(std::uint64_t poll, const Stamp& at);
    void settlePrevious(const Stamp& at);
    void settleDoubt();
    void emitLine(Row&& row, std::uint64_t poll, bool late);
    Row lineRow(const CompletedLine& line, const Stamp& at) const;
    Row rowAt(Status status, const Stamp& at) const;
    void gapUntil(const Stamp& at);

    Stamp start_;
    Sink sink_;
    Tally tally_;
    std::vector<Gap> firstGaps_;
    std::uint64_t latest_ = 0;          // 0: no poll yet
    bool latestAnswered_ = true;
    std::optional<std::uint64_t> pending_;  // answered by the line in progress, late
    std::optional<std::uint64_t> doubtful_; // had no byte by the next poll
    Stamp doubtfulAt_{};                     // when that next poll went out
    std::optional<Row> held_;                // the doubtful poll's reply, or the latest's
    bool inLine_ = false;
    std::uint64_t lineStartedAt_ = 0;   // the latest poll when the line began
    bool away_ = false;
    Stamp lostAt_{};
};

// What a display hears of the lines the decoder assembles.
class LineEvents {
public:
    virtual ~LineEvents() = default;
    virtual void lineStarted() = 0;
    virtual void lineAbandoned() = 0;
    virtual void lineCompleted(const CompletedLine& line) = 0;
};

// The decoder's display for a recording: keeps the fields as a memory
// display does and reports the first byte, the end and the loss of each line.
class RecordingDisplay final : public MemoryDisplay {
public:
    explicit RecordingDisplay(LineEvents& events) : events_(events) {}

    void clearLine() override;
    void appendLine(std::uint8_t b) override;
    void setField(Field f, std::string_view text) override;

private:
    LineEvents& events_;
    bool started_ = false;    // the line field has a byte of the current line
    bool completed_ = false;  // the line was reported complete; the decoder clears it next
};

// The recorder shared by the thread that polls and the port's monitor
// thread, which runs the decoder. Each event is stamped under the lock, so
// stamps rise in the order of the rows, and each row goes to the sink at
// once, on the thread of the event that made it (the monitor, for a reply),
// still under the lock, so rows reach the sink in order. Handing each reply
// to another thread instead would wake that thread once more per reading.
class SharedRecorder final : public LineEvents {
public:
    using RowSink = std::function<void(const Row&)>;

    explicit SharedRecorder(const Stamp& start);

    // From now on rows go to sink; rows made before it was set go first.
    // The sink must not call back into the recorder.
    void setSink(RowSink sink);

    void pollSent();
    void pollFailed();
    void lost();
    void back();
    void finish();

    void lineStarted() override;
    void lineAbandoned() override;
    void lineCompleted(const CompletedLine& line) override;

    Tally tally() const;
    std::vector<Gap> firstGaps() const;

private:
    void take(Row&& row);
    template <class F>
    void locked(F f);

    mutable std::mutex mutex_;
    RowSink sink_;
    std::vector<Row> held_;  // rows made before there was a sink
    Recorder recorder_;
};

}  // namespace quellix
