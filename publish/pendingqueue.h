// The messages a publisher has not yet had acknowledged, in the order they
// were made: the first of them handed to the client library (each with the
// library's message id), the rest waiting their turn. Bounded: past the
// bound the oldest waiting message goes, and is counted. Not thread-safe;
// the publisher guards it.
//
// With a spool (publish/spool.h) messages the broker has not taken within
// a second, or beyond a window of them, are written to disk, and memory
// holds only that window, read back from the spool as the earlier ones are
// acknowledged: a restart finds the rest there, and the bound is the
// spool's, on disk. A broker that keeps up costs the disk nothing; the
// messages still in memory at the end (destruction) are written too, so a
// stop loses none and a crash at most the last second's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace quellix::publish {

class Spool;

struct Message {
    std::string topic;
    std::string payload;
    bool retain = false;
    int mid = 0;                                   // the library's id once handed to it
    std::uint64_t seq = 0;                         // its number in the spool; 0 while in memory alone
    std::chrono::steady_clock::time_point made{};  // when the queue took it
};

class PendingQueue {
public:
    // Messages held in memory at most with a spool: enough to keep a
    // connection busy between two readings from the disk.
    static constexpr std::size_t kSpoolWindow = 1000;

    // spillAfter: how long a message may wait in memory alone before it,
    // and every one after it, is written to the spool.
    explicit PendingQueue(std::size_t bound, std::shared_ptr<Spool> spool = nullptr,
                          std::chrono::milliseconds spillAfter = std::chrono::seconds(1));
    ~PendingQueue();
    PendingQueue(const PendingQueue&) = delete;
    PendingQueue& operator=(const PendingQueue&) = delete;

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

    std::size_t size() const;
    // The messages in memory (all of them without a spool).
    std::size_t held() const { return messages_.size(); }
    std::size_t out() const { return handed_; }
    std::uint64_t dropped() const;
    std::uint64_t acknowledgedCount() const { return acknowledged_; }
    bool empty() const { return size() == 0; }

private:
    void spool(Message message);
    bool spill();
    void dropBefore(std::uint64_t end);

    std::size_t bound_;
    std::shared_ptr<Spool> spool_;
    std::chrono::milliseconds spillAfter_;
    // The last unspooled_ messages are in memory alone. Only while the spool
    // has nothing unread: what is on disk is always older than they are.
    std::size_t unspooled_ = 0;
    std::deque<Message> messages_;
    std::size_t handed_ = 0;  // the first handed_ messages are out
    std::uint64_t dropped_ = 0;
    std::uint64_t acknowledged_ = 0;
};

}  // namespace quellix::publish
