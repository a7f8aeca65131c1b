#include "publish/pendingqueue.h"

#include <utility>

namespace quellix::publish {

void PendingQueue::push(Message message) {
    messages_.push_back(std::move(message));
    if (messages_.size() > bound_ && handed_ < messages_.size() - 1) {
        messages_.erase(messages_.begin() + static_cast<std::ptrdiff_t>(handed_));
        ++dropped_;
    }
}

Message* PendingQueue::next(std::size_t window) {
    if (handed_ >= window || handed_ >= messages_.size()) return nullptr;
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
        return true;
    }
    return false;
}

}  // namespace quellix::publish
