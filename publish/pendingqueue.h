// The messages a publisher has not yet had acknowledged, in the order they
// were made: the first of them handed to the client library (each with the
// library's message id), the rest waiting their turn. Bounded: past the
// bound the oldest waiting message goes, and is counted. Not thread-safe;
// the publisher guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace quellix::publish {

struct Message {
    std::string topic;
    std::string payload;
    bool retain = false;
    int mid = 0;  // the library's id once handed to it
};

class PendingQueue {
public:
    explicit PendingQueue(std::size_t bound) : bound_(bound < 1 ? 1 : bound) {}

    // Keeps the message; when the queue is then beyond its bound, drops the
    // oldest that has not been handed out (one handed out cannot be taken
    // back from the library).
    void push(Message message);
    // The oldest message not yet handed out, when fewer than window are out
    // unacknowledged; null otherwise.
    Message* next(std::size_t window);
    // The message next() gave has been handed out with this id.
    void handed(int mid);
    // The library has the broker's acknowledgement for mid; false when no
    // message handed out has that id.
    bool acknowledged(int mid);

    std::size_t size() const { return messages_.size(); }
    std::size_t out() const { return handed_; }
    std::uint64_t dropped() const { return dropped_; }
    std::uint64_t acknowledgedCount() const { return acknowledged_; }
    bool empty() const { return messages_.empty(); }

private:
    std::size_t bound_;
    std::deque<Message> messages_;
    std::size_t handed_ = 0;  // the first handed_ messages are out
    std::uint64_t dropped_ = 0;
    std::uint64_t acknowledged_ = 0;
};

}  // namespace quellix::publish
