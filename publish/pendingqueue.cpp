#include "publish/pendingqueue.h"

#include <algorithm>
#include <utility>

#include "publish/spool.h"

namespace quellix::publish {

PendingQueue::PendingQueue(std::size_t bound, std::shared_ptr<Spool> spool)
    : bound_(bound < 1 ? 1 : bound), spool_(std::move(spool)) {}

PendingQueue::~PendingQueue() = default;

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

// To disk first; to memory too while memory holds every message not yet
// sent and has room, so a connected publisher never reads back what it has
// just written.
void PendingQueue::spool(Message message) {
    const bool keep = spool_->unread() == 0 && messages_.size() < kSpoolWindow;
    const std::optional<std::uint64_t> number = spool_->append(message);
    if (number && keep) {
        spool_->markRead();
        message.seq = *number;
        messages_.push_back(std::move(message));
    }
    while (const std::optional<std::uint64_t> end = spool_->dropBeyondLimit()) dropBefore(*end);
}

// The spool dropped what it had below end: those held here and not handed
// out go too (the library's cannot be taken back).
void PendingQueue::dropBefore(std::uint64_t end) {
    const auto from = messages_.begin() + static_cast<std::ptrdiff_t>(handed_);
    const auto to = std::find_if(from, messages_.end(), [end](const Message& m) { return m.seq >= end; });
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
        messages_.erase(messages_.begin() + static_cast<std::ptrdiff_t>(i));
        --handed_;
        ++acknowledged_;
        // Everything before the oldest still held is acknowledged (or
        // dropped); out of order, the later ones wait for it.
        if (spool_) spool_->acknowledge(messages_.empty() ? spool_->nextUnread() : messages_.front().seq);
        return true;
    }
    return false;
}

std::size_t PendingQueue::size() const { return messages_.size() + (spool_ ? spool_->unread() : 0); }

std::uint64_t PendingQueue::dropped() const { return dropped_ + (spool_ ? spool_->dropped() : 0); }

}  // namespace quellix::publish
