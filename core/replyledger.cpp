#include "core/replyledger.h"

#include <algorithm>
#include <utility>

#include "core/decoder.h"
#include "core/numfmt.h"

namespace quellix {

using protocol::kReplyLength;

ReplyLedger::ReplyLedger(const Stamp& start, Sink sink, Duration lagAllowance, Duration byteTime)
    : start_(start), sink_(std::move(sink)), lag_(lagAllowance), byteTime_(byteTime) {}

Row ReplyLedger::rowAt(Status status, const Stamp& at) const {
    Row row;
    row.status = status;
    row.wall = at.wall;
    row.elapsed = at.mono - start_.mono;
    return row;
}

// Every row leaves through here, in the order it is written, and is
// numbered then: a line's row is made before the rows of the polls settled
// ahead of it.
void ReplyLedger::handOut(Row&& row) {
    row.run = start_.wall;
    row.seq = ++written_;
    sink_(std::move(row));
}

void ReplyLedger::missing(std::uint64_t poll, const Stamp& at) {
    Row row = rowAt(Status::Missing, at);
    row.poll = poll;
    ++tally_.missing;
    handOut(std::move(row));
}

Row ReplyLedger::lineRow(const CompletedLine& line, const Stamp& at) const {
    const DecodedLine& decoded = line.decoded;
    Row row = rowAt(Status::Ok, at);
    row.line.emplace(decoded.text);
    row.length = decoded.length;
    if (decoded.carriesReading) {
        // Files always take a full stop, whatever the user's locale says.
        row.hex = decoded.hex;
        row.reading = decoded.reading;
        row.volts = formatGeneral(decoded.volts, '.').str();
        row.level = formatFixed(decoded.level, '.').str();
        row.levelValue = decoded.level;
    }
    return row;
}

// Writes a line's row as the answer to poll (nullptr: to none); next is the
// poll sent after it, if any, which makes a line completed after it late.
void ReplyLedger::answer(Row&& row, const Waiting* poll, const Waiting* next) {
    const bool reading = row.reading.has_value();
    const bool late = next != nullptr && row.elapsed >= next->sent.mono - start_.mono;
    row.poll = poll != nullptr ? poll->poll : 0;
    row.status = !reading ? Status::NoReading : poll == nullptr ? Status::Extra : late ? Status::Late : Status::Ok;
    if (reading) tally_.lastLevel = row.level;
    tally_.replies += poll != nullptr ? 1 : 0;
    tally_.late += poll != nullptr && late ? 1 : 0;
    tally_.noReading += reading ? 0 : 1;
    tally_.extra += reading && poll == nullptr ? 1 : 0;
    handOut(std::move(row));
}

// As many lines as polls waiting: they pair up in order.
void ReplyLedger::pairUp() {
    if (lines_.empty() || lines_.size() != polls_.size()) return;
    while (!lines_.empty()) {
        answer(std::move(lines_.front().row), &polls_[0], polls_.size() > 1 ? &polls_[1] : nullptr);
        lines_.pop_front();
        polls_.pop_front();
    }
}

// The oldest poll waiting is settled without waiting for more lines: the
// first line waiting is its reply if it cannot be the next poll's;
// otherwise it had none, and the lines waiting are later polls' replies.
void ReplyLedger::dropOldest() {
    if (!lines_.empty() && !couldAnswer(lines_.front(), polls_[1])) {
        answer(std::move(lines_.front().row), &polls_[0], &polls_[1]);
        lines_.pop_front();
    } else {
        missing(polls_[0].poll, polls_[1].sent);
    }
    polls_.pop_front();
    pairUp();
}

// A reply begins after its poll went out, and takes at least the time its
// own bytes (at most 20 and the CR; bytes in front of it left earlier) need
// to cross the line.
bool ReplyLedger::couldAnswer(const Line& line, const Waiting& poll) const {
    const auto crossing =
        byteTime_ * static_cast<long>(std::min<std::size_t>(line.row.length.value_or(0), kReplyLength) + 1);
    return line.latestAtReply >= poll.poll && line.row.elapsed >= poll.sent.mono - start_.mono + crossing;
}

void ReplyLedger::settleOverdue(const Stamp& at) {
    while (polls_.size() >= 2 && lines_.size() < polls_.size() && at.mono - polls_[1].sent.mono >= lag_) dropOldest();
}

// Nothing more will come: the lag allowance is not waited for.
void ReplyLedger::settleAll(const Stamp& at, bool keepLatest) {
    while (polls_.size() >= 2 && lines_.size() < polls_.size()) dropOldest();
    if (!keepLatest && !polls_.empty()) {
        missing(polls_[0].poll, at);
        polls_.pop_front();
    }
}

// The figures that follow the queues.
void ReplyLedger::refresh() {
    tally_.awaitingReply = !polls_.empty();
    tally_.linesWaiting = lines_.size();
}

void ReplyLedger::pollSent(const Stamp& at) {
    settleOverdue(at);
    ++latest_;
    ++tally_.polls;
    polls_.push_back({latest_, at});
    refresh();
}

void ReplyLedger::pollFailed(const Stamp& at) {
    if (!polls_.empty() && polls_.back().poll == latest_) {
        polls_.pop_back();
        --latest_;
        --tally_.polls;
    }
    lost(at);
    refresh();
}

void ReplyLedger::lineCompleted(const CompletedLine& line, const Stamp& at) {
    settleOverdue(at);
    Line waiting{lineRow(line, at), line.latestAtReply};
    // A line from before every poll waiting (the late reply of a poll given
    // up as missing, or one nobody asked for) answers none.
    if (polls_.empty() || waiting.latestAtReply < polls_.front().poll) {
        answer(std::move(waiting.row), nullptr, nullptr);
    } else {
        lines_.push_back(std::move(waiting));
        pairUp();
    }
    refresh();
}

void ReplyLedger::tick(const Stamp& at) {
    settleOverdue(at);
    refresh();
}

void ReplyLedger::lost(const Stamp& at) {
    if (away_) return;
    settleAll(at, false);
    refresh();
    away_ = true;
    lostAt_ = at;
}

void ReplyLedger::gapUntil(const Stamp& at) {
    Row row = rowAt(Status::Gap, lostAt_);
    row.away = at.mono - lostAt_.mono;
    ++tally_.gaps;
    tally_.away += *row.away;
    if (firstGaps_.size() < kGapsKept) firstGaps_.push_back({row.wall, row.elapsed, *row.away});
    away_ = false;
    handOut(std::move(row));
}

void ReplyLedger::back(const Stamp& at) {
    if (away_) gapUntil(at);
}

void ReplyLedger::finish(const Stamp& at) {
    settleAll(at, true);
    refresh();
    if (away_) gapUntil(at);
}

}  // namespace quellix
