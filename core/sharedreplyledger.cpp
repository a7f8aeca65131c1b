/*
 * Puts a mutex around one ReplyLedger. Each event runs on the ledger under the lock, and the rows
 * it settles come back through take() before the lock is released. They go straight to the sink,
 * or wait in held_ until setSink() passes them on.
 */
#include "core/sharedreplyledger.h"

#include <utility>

namespace quellix {

SharedReplyLedger::SharedReplyLedger(const Stamp& start, ReplyLedger::Duration lagAllowance,
                                     ReplyLedger::Duration byteTime)
    : ledger_(
          start, [this](Row&& row) { take(std::move(row)); }, lagAllowance, byteTime) {}

// Called by the ledger, under the lock.
void SharedReplyLedger::take(Row&& row) {
    if (sink_) {
        sink_(row);
    } else {
        held_.push_back(std::move(row));
    }
}

void SharedReplyLedger::setSink(RowSink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
    // Still under the lock, so no event can settle a new row and slip it in ahead of the held
    // ones.
    for (const Row& row : held_) sink_(row);
    held_.clear();
}

// Runs f on the ledger under the lock, with the stamp taken there.
template <class F>
void SharedReplyLedger::locked(F f) {
    std::lock_guard lock(mutex_);
    f(ledger_);
}

void SharedReplyLedger::pollSent() {
    locked([](ReplyLedger& r) { r.pollSent(Stamp::now()); });
}

bool SharedReplyLedger::pollSentBelow(std::uint64_t count) {
    std::lock_guard lock(mutex_);
    const Tally& t = ledger_.tally();
    // With count 10, nine replies and one line waiting stop the polling. A missing poll adds
    // nothing here, so a further one can go out in its place.
    if (t.replies + t.linesWaiting >= count) return false;
    ledger_.pollSent(Stamp::now());
    return true;
}

void SharedReplyLedger::pollFailed() {
    locked([](ReplyLedger& r) { r.pollFailed(Stamp::now()); });
}

void SharedReplyLedger::lost() {
    locked([](ReplyLedger& r) { r.lost(Stamp::now()); });
}

void SharedReplyLedger::back() {
    locked([](ReplyLedger& r) { r.back(Stamp::now()); });
}

void SharedReplyLedger::finish() {
    locked([](ReplyLedger& r) { r.finish(Stamp::now()); });
}

void SharedReplyLedger::tick() {
    locked([](ReplyLedger& r) { r.tick(Stamp::now()); });
}

void SharedReplyLedger::lineCompleted(const CompletedLine& line) {
    locked([&line](ReplyLedger& r) { r.lineCompleted(line, Stamp::now()); });
}

std::uint64_t SharedReplyLedger::latestPoll() {
    std::lock_guard lock(mutex_);
    return ledger_.latestPoll();
}

Tally SharedReplyLedger::tally() const {
    // The ledger returns a reference; the copy is made before the lock goes, so the caller's
    // figures belong together.
    std::lock_guard lock(mutex_);
    return ledger_.tally();
}

std::vector<Gap> SharedReplyLedger::firstGaps() const {
    std::lock_guard lock(mutex_);
    return ledger_.firstGaps();
}

}  // namespace quellix
