/*
 * Passes each completed line, stamped with the current time, to the window's queue and then to the
 * attached ledger. The queue's lock is released before the feed's is taken.
 */
#include "core/readingfeed.h"

#include <utility>

namespace quellix {

Reading readingOf(const DecodedLine& line, const Stamp& at) {
    Reading r;
    r.at = at;
    r.length = line.length;
    // Otherwise reading stays empty and both figures stay 0.
    if (line.carriesReading) {
        r.reading = line.reading;
        r.volts = line.volts;
        r.level = line.level;
    }
    return r;
}

ReadingQueue::ReadingQueue(std::size_t capacity) : capacity_(capacity) {}

bool ReadingQueue::push(const Reading& reading) {
    std::lock_guard lock(mutex_);
    // When full, the newest reading is lost, not the oldest: with capacity 2 and two waiting, a
    // third only raises dropped_.
    if (waiting_.size() >= capacity_) {
        ++dropped_;
        return false;
    }
    waiting_.push_back(reading);
    return true;
}

std::uint64_t ReadingQueue::take(std::vector<Reading>& out) {
    // Emptied before the swap, or the reader's old readings would be queued again.
    out.clear();
    std::lock_guard lock(mutex_);
    // The emptied buffer goes back to the writer with its room kept.
    std::swap(out, waiting_);
    return std::exchange(dropped_, 0);
}

void ReadingFeed::attach(SharedReplyLedger* ledger) {
    std::lock_guard lock(mutex_);
    ledger_ = ledger;
}

void ReadingFeed::lineCompleted(const CompletedLine& line) {
    queue_.push(readingOf(line.decoded, Stamp::now()));
    std::lock_guard lock(mutex_);
    if (ledger_ != nullptr) ledger_->lineCompleted(line);
}

std::uint64_t ReadingFeed::latestPoll() {
    std::lock_guard lock(mutex_);
    return ledger_ != nullptr ? ledger_->latestPoll() : 0;
}

}  // namespace quellix
