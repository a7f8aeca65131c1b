// Recording a measurement: which poll each completed line answers, which
// polls went unanswered, when the device was away, and the running totals.
//
// The device answers polls in order, one line each, but may drop one, and
// its replies carry no poll number the tool may rely on. The line the
// decoder completes is matched to a poll by counting:
//  - Polls without a line yet, and lines not yet given a poll, are kept in
//    order. As soon as there are as many lines as such polls, they pair up,
//    first with first. In the usual case that is one poll and its reply, at
//    once.
//  - A reply cannot begin before its poll went out. A line whose reply part
//    (its last 20 bytes; bytes in front, an LF or junk, are left over from
//    earlier) began while poll n was the latest answers n or an earlier
//    poll, and one that completed sooner after poll n than a reply takes to
//    cross the line answers an earlier poll than n.
//  - A poll is missing once the next poll has been out for the lag allowance
//    (one second) and the lines still do not add up: its reply was dropped,
//    and the lines waiting are later polls' replies, unless the first of
//    them can only be this poll's by the rule above. Waiting that long,
//    rather than deciding when the next poll goes out, keeps a busy machine
//    that reads a reply late (a reading thread can wait for its turn longer
//    than a sampling period) from taking the reply for the next poll's and
//    shifting every number after it.
//  - A reply that completed after the next poll went out is late.
//  - A line when no poll is waiting answers none.
// Every poll thus ends as exactly one of answered or missing. Rows are
// written as soon as their poll is clear: at once in the usual case, up to
// the lag allowance later around a dropped reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decoder.h"
#include "output/rows.h"

namespace quellix {

// A line the decoder completed, and which poll it could answer.
struct CompletedLine {
    static constexpr std::uint64_t kUnknown = UINT64_MAX;

    DecodedLine decoded;
    // The latest poll when the reply part of the line began to arrive.
    std::uint64_t latestAtReply = kUnknown;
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
    bool awaitingReply = false;      // a poll is still without its line
    std::uint64_t linesWaiting = 0;  // lines completed, their poll not yet clear
    std::string lastLevel;           // of the last reading, full stop as separator
};

// The bookkeeping alone: events in, rows out through the sink, in the order
// of the polls. Not thread-safe; SharedReplyLedger (core/sharedreplyledger.h)
// wraps it for a port's monitor thread and the thread that polls.
// The time one byte takes on the line at bps: ten bits (start, eight data,
// stop). The ledger's judgement of when a reply began is made in it.
inline std::chrono::nanoseconds byteTimeAt(std::int32_t bps) {
    return std::chrono::nanoseconds(10'000'000'000LL / (bps < 1 ? 1 : bps));
}

class ReplyLedger {
public:
    using Sink = std::function<void(Row&&)>;
    using Duration = std::chrono::steady_clock::duration;

    static constexpr Duration kLagAllowance = std::chrono::seconds(1);

    // byteTime: how long one byte takes on the line (10 bits at the speed),
    // or zero when not known.
    ReplyLedger(const Stamp& start, Sink sink, Duration lagAllowance = kLagAllowance, Duration byteTime = {});

    void pollSent(const Stamp& at);
    // The poll announced last did not go out because the port failed: it is
    // taken back, and the device is lost.
    void pollFailed(const Stamp& at);
    void lineCompleted(const CompletedLine& line, const Stamp& at);
    // Lets time pass: a poll whose next poll has been out for the lag
    // allowance is settled. Call it now and then (once a second will do)
    // when polls are far apart.
    void tick(const Stamp& at);
    // The port failed: the lines waiting answer the first polls waiting, the
    // other polls are missing, and the time away begins.
    void lost(const Stamp& at);
    // The port is open again: the time away ends as one gap row.
    void back(const Stamp& at);
    // The recording ends: as lost(), except that the latest poll without a
    // reply is not missing (no next poll went out), and a time away still
    // going on is written as its gap.
    void finish(const Stamp& at);

    const Tally& tally() const { return tally_; }
    std::uint64_t latestPoll() const { return latest_; }
    // The first gaps, each with its time; a device that comes and goes all
    // night must not make the list grow without bound.
    static constexpr std::size_t kGapsKept = 20;
    const std::vector<Gap>& firstGaps() const { return firstGaps_; }
    bool away() const { return away_; }

private:
    struct Waiting {
        std::uint64_t poll;
        Stamp sent;
    };
    struct Line {
        Row row;
        std::uint64_t latestAtReply;  // it answers this poll or an earlier one
    };

    void handOut(Row&& row);
    void settleOverdue(const Stamp& at);
    void refresh();
    void pairUp();
    void answer(Row&& row, const Waiting* poll, const Waiting* next);
    void missing(std::uint64_t poll, const Stamp& at);
    void settleAll(const Stamp& at, bool keepLatest);
    void dropOldest();
    bool couldAnswer(const Line& line, const Waiting& poll) const;
    Row lineRow(const CompletedLine& line, const Stamp& at) const;
    Row rowAt(Status status, const Stamp& at) const;
    void gapUntil(const Stamp& at);

    Stamp start_;
    Sink sink_;
    Duration lag_;
    Duration byteTime_;
    Tally tally_;
    std::vector<Gap> firstGaps_;
    std::uint64_t latest_ = 0;   // 0: no poll yet
    std::uint64_t written_ = 0;  // rows given to the sink
    std::deque<Waiting> polls_;  // without a line, in order
    std::deque<Line> lines_;     // without a poll, in order
    bool away_ = false;
    Stamp lostAt_{};
};

}  // namespace quellix
