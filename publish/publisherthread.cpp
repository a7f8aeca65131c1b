// The publisher's connection thread: the one owner of the client library,
// here its rounds while connected (publisherlink.cpp makes the connection).
// Everything here runs on it, the library's callbacks included (the library
// calls them inside this thread's calls into it, never on a thread of its
// own in its non-threaded mode), so the state it keeps needs no lock; only
// the inbox and the report, shared with the other threads, are taken under
// mutex_, and never while the library is called.
#include <mosquitto.h>
#include <algorithm>
#include <cerrno>
#include <mutex>

#include "publish/publisher.h"

namespace quellix::publish {

namespace {

using namespace std::chrono_literals;

// Rows handed to the library at once, unacknowledged: enough to keep the
// connection busy, few enough that the queue, not the library, holds the
// rest while the broker is away.
constexpr std::size_t kWindow = 100;
// After reading what the broker sent, the thread waits this long before it
// looks at the socket again, so the acknowledgements of tens of
// instruments' rows are read a batch at a time, not each on a wake-up of
// its own. Rows do not wait for it: a row's wake-up ends the pause.
constexpr auto kReadEvery = 50ms;
// The longest wait on the socket, for the keep-alive's sake.
constexpr auto kLookEvery = 1000ms;
constexpr int kQos = 1;

// Whether mosquitto_publish() kept the message: it numbers it before it
// sends it, and keeps it when sending fails.
bool heldByLibrary(int rc, int mid) { return mid != 0 && rc != MOSQ_ERR_NOMEM; }

}  // namespace

// The thread's life: each round takes what the other threads handed over,
// sends what may go, tells them how it stands and then, as the connection
// stands, waits on its socket, carries its handshake on, or waits for the
// next attempt (the first at once); at the end a clean disconnection and
// the client destroyed.
void Publisher::serve() {
    Link link{.delay = mqtt::RetryDelay(config_.firstRetry, config_.longestRetry)};
    link.nextAttempt = std::chrono::steady_clock::now();
    while (take()) {
        sendWaiting();
        report();
        step(link);
    }
    if (connected_) mosquitto_disconnect(mosq_);
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    connected_ = false;
    report();
}

void Publisher::step(Link& link) {
    switch (link.phase) {
    case Phase::Up:
        if (turn()) return;
        // Whatever ended the connection, no row is handed to the library
        // until the broker answers again.
        connected_ = false;
        link.phase = Phase::Away;
        link.nextAttempt = std::chrono::steady_clock::now() + link.delay.current();
        return;
    case Phase::Connecting: handshake(link); return;
    case Phase::Away: attempt(link); return;
    }
}

// Takes what the other threads handed over: rows join the queue, states
// are kept (and published while connected), and the ending publishes
// P/status offline. False once the thread is to end; the rows handed over
// before that still join the queue, so a spool keeps them for the next run.
bool Publisher::take() {
    Inbox in;
    {
        std::lock_guard lock(mutex_);
        woken_ = false;
        in.rows.swap(inbox_.rows);
        // Counted as waiting until the next report counts them in the queue.
        report_.counts.waiting += in.rows.size();
        in.states.swap(inbox_.states);
        in.dropped = inbox_.dropped;
        in.ending = inbox_.ending;
        in.quit = inbox_.quit;
    }
    admit(in.rows, in.dropped);
    if (in.quit) return false;
    // A new connection's statuses first, so none of these nor the ending's
    // offline is followed by an older one.
    announce();
    for (auto& [name, state] : in.states) {
        if (connected_) publishNow(prefix_ + "/" + name + "/status", state, true);
        states_.insert_or_assign(std::move(name), std::move(state));
    }
    if (in.ending && !ending_) {
        ending_ = true;
        sendWaiting();
        if (connected_) publishNow(prefix_ + "/status", "offline", true);
    }
    return true;
}

// The rows that arrived join the queue, in their order.
void Publisher::admit(std::deque<Message>& rows, std::uint64_t droppedBefore) {
    for (Message& m : rows) queue_.push(std::move(m));
    inboxDropped_ = droppedBefore;
    // Said when the dropping begins and then at every further thousand, so
    // a long outage is neither silent nor a flood.
    const std::uint64_t dropped = queue_.dropped() + inboxDropped_;
    if (dropped > droppedSaid_ && (droppedSaid_ == 0 || dropped >= droppedSaid_ + 1000)) {
        droppedSaid_ = dropped;
        say("the broker has been away too long: " + std::to_string(droppedSaid_) +
            " oldest rows dropped from its queue so far");
    }
}

// Hands the library the rows it may have, in order, while the connection
// is up; a reconnection resends those it has itself.
void Publisher::sendWaiting() {
    if (!connected_) return;
    // After a reconnection the library first resends the rows it already
    // had; newer rows wait until those are acknowledged, or a subscriber
    // would see a row overtaken by the one after it.
    if (resending_) {
        if (queue_.out() > 0) return;
        resending_ = false;
    }
    while (const Message* m = queue_.next(kWindow)) {
        int mid = 0;
        const int rc = mosquitto_publish(mosq_, &mid, m->topic.c_str(), static_cast<int>(m->payload.size()),
                                         m->payload.data(), kQos, m->retain);
        // A message with its id is the library's, even when writing it
        // failed (the connection is going): it sends it again on the next
        // connection. Without one it is still the queue's, tried again at
        // the next round.
        if (!heldByLibrary(rc, mid)) return;
        queue_.handed(mid);
        if (rc != MOSQ_ERR_SUCCESS) return;
    }
}

// A status, outside the rows' queue (only the latest counts, and every
// connection publishes them anew).
void Publisher::publishNow(const std::string& topic, std::string_view payload, bool retain) {
    int mid = 0;
    const int rc =
        mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), kQos, retain);
    if (heldByLibrary(rc, mid)) statusOut_.insert(mid);
}

// A new connection's statuses, published after reading, outside the
// library's callbacks: a message published inside one has the library
// write to its internal socket pair, which this client never reads; once
// that is full, the failed write ends the library's reading after every
// packet. So the callbacks only take note.
void Publisher::announce() {
    if (!announce_ || !connected_) return;
    announce_ = false;
    publishNow(prefix_ + "/status", "online", true);
    for (const auto& [name, state] : states_) publishNow(prefix_ + "/" + name + "/status", state, true);
    // The broker then sends the retained statuses it holds; onMessage notes
    // those of names no longer configured.
    if (!config_.instruments.empty()) {
        const std::string statuses = prefix_ + "/+/status";
        mosquitto_subscribe(mosq_, nullptr, statuses.c_str(), kQos);
    }
}

// One wait on the socket (at most a second, for the keep-alive) and what
// it brought: the broker's packets read, the rows their acknowledgements
// let go sent, what is left to write written. False when the connection
// ended.
bool Publisher::turn() {
    const int fd = mosquitto_socket(mosq_);
    if (fd < 0) return false;
    const logtool::SocketReady ready = sleeper_.watch(fd, mosquitto_want_write(mosq_), kLookEvery);
    int rc = ready.readable ? mqtt::readAll(mosq_, sleeper_, fd) : MOSQ_ERR_SUCCESS;
    if (rc == MOSQ_ERR_SUCCESS) {
        announce();
        clearStale();
        sendWaiting();
        if (mosquitto_want_write(mosq_)) rc = mosquitto_loop_write(mosq_, 1);
    }
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(mosq_);
    if (rc != MOSQ_ERR_SUCCESS) return false;
    if (ready.readable) {
        report();
        pause(kReadEvery);
    }
    return true;
}

// Sleeps for at most d, unless something was handed over meanwhile (its
// wake-up may have been used up by a wait on the socket).
void Publisher::pause(std::chrono::milliseconds d) {
    {
        std::lock_guard lock(mutex_);
        if (woken_) return;
    }
    sleeper_.sleep(nullptr, d);
}

// Tells the other threads how it stands.
void Publisher::report() {
    {
        std::lock_guard lock(mutex_);
        report_.attempts = attempts_;
        report_.refusal = refusal_;
        report_.connected = connected_;
        report_.drained = ending_ && queue_.empty() && statusOut_.empty();
        report_.counts = {queue_.acknowledgedCount(), queue_.size(), queue_.dropped()};
    }
    changed_.notify_all();
}

}  // namespace quellix::publish
