#include "app/recorder.h"

#include <charconv>
#include <utility>

#include "app/decoder.h"
#include "app/numfmt.h"

namespace quellix {

namespace {

// A line carries a reading exactly when it is 20 bytes long.
constexpr std::size_t kReplyLength = 20;

}  // namespace

Recorder::Recorder(const Stamp& start, Sink sink) : start_(start), sink_(std::move(sink)) {}

Row Recorder::rowAt(Status status, const Stamp& at) const {
    Row row;
    row.status = status;
    row.wall = at.wall;
    row.elapsed = at.mono - start_.mono;
    return row;
}

void Recorder::missing(std::uint64_t poll, const Stamp& at) {
    Row row = rowAt(Status::Missing, at);
    row.poll = poll;
    ++tally_.missing;
    sink_(std::move(row));
}

// The poll in doubt is settled by the next poll or the end: it had no reply,
// and a line held back answers the latest poll.
void Recorder::settleDoubt() {
    if (!doubtful_) return;
    missing(*doubtful_, doubtfulAt_);
    doubtful_.reset();
    if (held_) {
        latestAnswered_ = true;
        tally_.awaitingReply = false;
        emitLine(*std::exchange(held_, std::nullopt), latest_, false);
    }
}

// The latest poll is about to stop being the latest: with a reply on its
// way, that reply will be late; without one, the poll is in doubt.
void Recorder::settlePrevious(const Stamp& at) {
    if (pending_) missing(*pending_, at);
    pending_.reset();
    settleDoubt();
    if (latest_ == 0 || latestAnswered_) return;
    if (inLine_ && lineStartedAt_ == latest_) {
        pending_ = latest_;
    } else {
        doubtful_ = latest_;
        doubtfulAt_ = at;
    }
}

void Recorder::pollSent(const Stamp& at) {
    settlePrevious(at);
    ++latest_;
    latestAnswered_ = false;
    ++tally_.polls;
    tally_.awaitingReply = true;
}

void Recorder::pollFailed(const Stamp& at) {
    // A line that completed meanwhile already took the poll as sent.
    if (latest_ != 0 && !latestAnswered_) {
        --latest_;
        --tally_.polls;
        latestAnswered_ = true;
        tally_.awaitingReply = false;
    }
    lost(at);
}

void Recorder::lineStarted() {
    inLine_ = true;
    lineStartedAt_ = latest_;
}

void Recorder::lineAbandoned(const Stamp& at) {
    inLine_ = false;
    if (pending_) missing(*pending_, at);
    pending_.reset();
}

Row Recorder::lineRow(const CompletedLine& line, const Stamp& at) const {
    Row row = rowAt(Status::Ok, at);
    row.line.emplace(line.line);
    row.length = line.length;
    if (line.length == kReplyLength) {
        // The figures are worked out again from the hex field rather than
        // taken from the decoder's texts, which follow the user's locale.
        row.hex = line.hex;
        row.reading = parseReading(line.hex);
        const float volts = voltsOf(*row.reading);
        row.volts = formatGeneral(volts, '.').str();
        row.level = formatFixed(levelOf(volts), '.').str();
    }
    return row;
}

// Writes a line's row as the answer to poll (0: none).
void Recorder::emitLine(Row&& row, std::uint64_t poll, bool late) {
    const bool reading = row.reading.has_value();
    row.poll = poll;
    row.status = !reading ? Status::NoReading : poll == 0 ? Status::Extra : late ? Status::Late : Status::Ok;
    if (reading) tally_.lastLevel = row.level;
    tally_.replies += poll != 0 ? 1 : 0;
    tally_.late += late ? 1 : 0;
    tally_.noReading += reading ? 0 : 1;
    tally_.extra += reading && poll == 0 ? 1 : 0;
    sink_(std::move(row));
}

void Recorder::lineCompleted(const CompletedLine& line, const Stamp& at) {
    Row row = lineRow(line, at);
    const bool startedForPending = pending_ && inLine_ && lineStartedAt_ == *pending_;
    inLine_ = false;
    if (startedForPending) {
        emitLine(std::move(row), *std::exchange(pending_, std::nullopt), true);
    } else if (doubtful_ && !latestAnswered_ && !held_) {
        held_ = std::move(row);
    } else if (doubtful_ && held_) {
        // Two lines since the next poll went out: the first was late.
        emitLine(*std::exchange(held_, std::nullopt), *std::exchange(doubtful_, std::nullopt), true);
        latestAnswered_ = true;
        tally_.awaitingReply = false;
        emitLine(std::move(row), latest_, false);
    } else if (latest_ != 0 && !latestAnswered_) {
        latestAnswered_ = true;
        tally_.awaitingReply = false;
        emitLine(std::move(row), latest_, false);
    } else {
        emitLine(std::move(row), 0, false);
    }
}

void Recorder::lost(const Stamp& at) {
    if (away_) return;
    if (pending_) missing(*pending_, at);
    pending_.reset();
    settleDoubt();
    if (latest_ != 0 && !latestAnswered_) missing(latest_, at);
    latestAnswered_ = true;
    tally_.awaitingReply = false;
    inLine_ = false;
    away_ = true;
    lostAt_ = at;
}

void Recorder::gapUntil(const Stamp& at) {
    Row row = rowAt(Status::Gap, lostAt_);
    row.away = at.mono - lostAt_.mono;
    ++tally_.gaps;
    tally_.away += *row.away;
    if (firstGaps_.size() < kGapsKept) firstGaps_.push_back({row.wall, row.elapsed, *row.away});
    away_ = false;
    sink_(std::move(row));
}

void Recorder::back(const Stamp& at) {
    if (away_) gapUntil(at);
}

void Recorder::finish(const Stamp& at) {
    if (pending_) missing(*pending_, at);
    pending_.reset();
    settleDoubt();
    if (away_) gapUntil(at);
}

void RecordingDisplay::clearLine() {
    if (started_ && !completed_) events_.lineAbandoned();
    started_ = false;
    completed_ = false;
    MemoryDisplay::clearLine();
}

void RecordingDisplay::appendLine(std::uint8_t b) {
    if (!started_ && b != 0) {
        started_ = true;
        events_.lineStarted();
    }
    MemoryDisplay::appendLine(b);
}

// The level is the last field a completed line writes, after the last line,
// its length and the hex field.
void RecordingDisplay::setField(Field f, std::string_view text) {
    MemoryDisplay::setField(f, text);
    if (f != Field::Level) return;
    const std::string& length = field(Field::Length);
    CompletedLine line{field(Field::LastLine), 0, field(Field::Hex)};
    std::from_chars(length.data(), length.data() + length.size(), line.length);
    completed_ = true;
    events_.lineCompleted(line);
}

SharedRecorder::SharedRecorder(const Stamp& start) : recorder_(start, [this](Row&& row) { take(std::move(row)); }) {}

// Called by the recorder, under the lock.
void SharedRecorder::take(Row&& row) {
    if (sink_) {
        sink_(row);
    } else {
        held_.push_back(std::move(row));
    }
}

void SharedRecorder::setSink(RowSink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
    for (const Row& row : held_) sink_(row);
    held_.clear();
}

// Runs f on the recorder under the lock, with the stamp taken there.
template <class F>
void SharedRecorder::locked(F f) {
    std::lock_guard lock(mutex_);
    f(recorder_);
}

void SharedRecorder::pollSent() {
    locked([](Recorder& r) { r.pollSent(Stamp::now()); });
}

void SharedRecorder::pollFailed() {
    locked([](Recorder& r) { r.pollFailed(Stamp::now()); });
}

void SharedRecorder::lost() {
    locked([](Recorder& r) { r.lost(Stamp::now()); });
}

void SharedRecorder::back() {
    locked([](Recorder& r) { r.back(Stamp::now()); });
}

void SharedRecorder::finish() {
    locked([](Recorder& r) { r.finish(Stamp::now()); });
}

void SharedRecorder::lineStarted() {
    locked([](Recorder& r) { r.lineStarted(); });
}

void SharedRecorder::lineAbandoned() {
    locked([](Recorder& r) { r.lineAbandoned(Stamp::now()); });
}

void SharedRecorder::lineCompleted(const CompletedLine& line) {
    locked([&line](Recorder& r) { r.lineCompleted(line, Stamp::now()); });
}

Tally SharedRecorder::tally() const {
    std::lock_guard lock(mutex_);
    return recorder_.tally();
}

std::vector<Gap> SharedRecorder::firstGaps() const {
    std::lock_guard lock(mutex_);
    return recorder_.firstGaps();
}

}  // namespace quellix
