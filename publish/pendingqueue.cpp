#include "publish/pendingqueue.h"

#include <algorithm>
#include <utility>

#include "publish/spool.h"

namespace quellix::publish {

PendingQueue::PendingQueue(std::size_t bound, std::shared_ptr<Spool> spool, std::chrono::milliseconds spillAfter)
    : bound_(bound < 1 ? 1 : bound), spool_(std::move(spool)), spillAfter_(spillAfter) {}

// What was in memory alone goes to the spool, for the next run.
PendingQueue::~PendingQueue() {
    if (spool_) spill();
}

void PendingQueue::push(Message message) {
    if (spool_) {
        spool(std::move(message));
        return;
    }
    messages_.push_back(std::move(message));
    if (messages_.size() > bound_ && handed_ < messages_.size() - 1) {
        messages_.erase(messages_.begin() + static_cast<std::ptrdiff_t>(handed_));
        ++dropped_;
    }
}

// In memory alone while memory holds every message not yet sent and has
// room; otherwise to disk, after what memory held alone (so the disk keeps
// the order). A disk that refuses drops the new message, counted. Once the
// oldest held alone has waited too long, all of them go to disk too.
void PendingQueue::spool(Message message) {
    const auto now = std::chrono::steady_clock::now();
    message.seq = 0;
    message.made = now;
    if (spool_->unread() == 0 && messages_.size() < kSpoolWindow) {
        messages_.push_back(std::move(message));
        ++unspooled_;
    } else if (!spill() || !spool_->append(message)) {
        ++dropped_;
    }
    if (unspooled_ > 0 && now - messages_[messages_.size() - unspooled_].made >= spillAfter_) spill();
    while (const std::optional<std::uint64_t> end = spool_->dropBeyondLimit()) dropBefore(*end);
}

// Writes the messages held in memory alone to the spool, oldest first, and
// keeps them in memory as read; false when the disk refused one (it and
// those after it stay in memory alone).
bool PendingQueue::spill() {
    for (std::size_t i = messages_.size() - unspooled_; i < messages_.size(); ++i, --unspooled_) {
        const std::optional<std::uint64_t> number = spool_->append(messages_[i]);
        if (!number) return false;
        messages_[i].seq = *number;
        spool_->markRead();
    }
    return true;
}

// The spool dropped what it had below end: those held here and not handed
// out go too (the library's cannot be taken back).
void PendingQueue::dropBefore(std::uint64_t end) {
    const auto from = messages_.begin() + static_cast<std::ptrdiff_t>(handed_);
    const auto to = std::find_if(from, messages_.end(), [end](const Message& m) { return m.seq == 0 || m.seq >= end; });
    dropped_ += static_cast<std::uint64_t>(to - from);
    messages_.erase(from, to);
}

Message* PendingQueue::next(std::size_t window) {
    if (handed_ >= window) return nullptr;
    if (spool_ && handed_ >= messages_.size()) {
        Message m;
        while (messages_.size() < kSpoolWindow && spool_->read(m)) messages_.push_back(std::move(m));
    }
    if (handed_ >= messages_.size()) return nullptr;
    return &messages_[handed_];
}

void PendingQueue::handed(int mid) { messages_[handed_++].mid = mid; }

bool PendingQueue::acknowledged(int mid) {
    // Acknowledgements come in order, so the first is nearly always it.
    for (std::size_t i = 0; i < handed_; ++i) {
        if (messages_[i].mid != mid) continue;
        if (messages_[i].seq == 0 && spool_) --unspooled_;
        messages_.erase(messages_.begin() + static_cast<std::ptrdiff_t>(i));
        --handed_;
        ++acknowledged_;
        // Everything before the oldest still held is acknowledged (or
        // dropped); out of order, the later ones wait for it. Held in
        // memory alone, it is newer than all on disk.
        if (spool_) {
            const bool onDisk = !messages_.empty() && messages_.front().seq != 0;
            spool_->acknowledge(onDisk ? messages_.front().seq : spool_->nextUnread());
        }
        return true;
    }
    return false;
}

std::size_t PendingQueue::size() const {
    return messages_.size() + (spool_ ? static_cast<std::size_t>(spool_->unread()) : 0);
}

std::uint64_t PendingQueue::dropped() const { return dropped_ + (spool_ ? spool_->dropped() : 0); }

}  // namespace quellix::publish
