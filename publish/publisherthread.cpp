// The publisher's connection thread: the one owner of the client library.
// Everything here runs on it, the library's callbacks included (the library
// calls them inside this thread's calls into it, never on a thread of its
// own in its non-threaded mode), so the state it keeps needs no lock; only
// the inbox and the report, shared with the other threads, are taken under
// mutex_, and never while the library is called.
#include <mosquitto.h>
#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/host.h"
#include "publish/publisher.h"

namespace quellix::publish {

namespace {

using namespace std::chrono_literals;

// Rows handed to the library at once, unacknowledged: enough to keep the
// connection busy, few enough that the queue, not the library, holds the
// rest while the broker is away.
constexpr std::size_t kWindow = 100;
// The library's own limit of messages in flight (20 unless told): above
// the window and the statuses, so a row is never held back by it.
constexpr int kSendMaximum = static_cast<int>(kWindow) + 1000;
// After reading what the broker sent, the thread waits this long before it
// looks at the socket again, so the acknowledgements of tens of
// instruments' rows are read a batch at a time, not each on a wake-up of
// its own. Rows do not wait for it: a row's wake-up ends the pause.
constexpr auto kReadEvery = 50ms;
// The longest wait on the socket, for the keep-alive's sake.
constexpr auto kLookEvery = 1000ms;
// A lost broker is tried again after a second, then less and less often,
// up to every five seconds.
constexpr auto kFirstRetry = std::chrono::milliseconds(1000);
constexpr auto kLongestRetry = std::chrono::milliseconds(5000);
constexpr int kKeepAliveSeconds = 30;
constexpr int kQos = 1;

// Whether mosquitto_publish() kept the message: it numbers it before it
// sends it, and keeps it when sending fails.
bool heldByLibrary(int rc, int mid) { return mid != 0 && rc != MOSQ_ERR_NOMEM; }

// Whether a failed connection means a broker not there yet (tried again),
// rather than one that cannot be used as configured.
bool worthRetrying(int rc) {
    return rc == MOSQ_ERR_ERRNO || rc == MOSQ_ERR_EAI || rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST;
}

// Why the library would not take the TLS settings. One built without TLS
// (the Windows builds') refuses them all, before anything is sent in the
// clear.
std::string tlsRefused(int rc) {
    if (rc == MOSQ_ERR_NOT_SUPPORTED) {
        return "mqtts://: this build speaks plain MQTT only (its MQTT library has no TLS); use mqtt://";
    }
    return "the TLS files (--ca-file, --cert, --key) cannot be used: " + std::string(mosquitto_strerror(rc));
}

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

// The thread's life: the client made and connected, then each round takes
// what the other threads handed over, sends what may go, tells them how it
// stands and waits on the socket (or, while the broker is away, until the
// next attempt); at the end a clean disconnection and the client destroyed.
void Publisher::serve() {
    const Opening opening = open();
    {
        std::lock_guard lock(mutex_);
        report_.opening = opening;
    }
    changed_.notify_all();
    bool up = opening.start == Start::Connected;
    auto delay = kFirstRetry;
    auto nextAttempt = std::chrono::steady_clock::now() + delay;
    while (mosq_ != nullptr && take()) {
        sendWaiting();
        report();
        if (up) {
            up = turn();
            if (!up) nextAttempt = std::chrono::steady_clock::now() + delay;
        } else {
            up = reconnect(nextAttempt, delay);
        }
        // Whatever ended the connection, no row is handed to the library
        // until the broker answers again.
        if (!up) connected_ = false;
    }
    if (mosq_ != nullptr) {
        if (connected_) mosquitto_disconnect(mosq_);
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
    connected_ = false;
    report();
}

// The first connection: Connected once the connection is made (the
// broker's answer is still to come), Trying when the broker is not there
// yet, Refused when it cannot work as configured.
Publisher::Opening Publisher::open() {
    std::string reason;
    if (!makeClient(reason)) return {Start::Refused, reason};
    const Broker& b = config_.broker;
    errno = 0;
    const int rc = mosquitto_connect(mosq_, b.host.c_str(), b.port, kKeepAliveSeconds);
    const std::string why = rc == MOSQ_ERR_ERRNO ? host::networkErrorText(errno) : mosquitto_strerror(rc);
    if (rc == MOSQ_ERR_SUCCESS) return {Start::Connected, {}};
    if (worthRetrying(rc)) {
        sayConnects_.store(true);
        return {Start::Trying, why};
    }
    if (rc == MOSQ_ERR_TLS) {
        reason = "TLS with the broker at " + brokerAddress(b) + " failed" + (error_.empty() ? "" : ": " + error_);
    } else {
        reason = "cannot connect to the broker at " + brokerAddress(b) + ": " + why;
    }
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    return {Start::Refused, reason};
}

// The client with its callbacks, login, TLS files and last will; false,
// with the reason, when the library refuses them.
bool Publisher::makeClient(std::string& reason) {
    initialiseOnce();
    const Broker& b = config_.broker;
    const std::string id = "quellix-log-" + hostName() + "-" + std::to_string(host::processId());
    mosq_ = mosquitto_new(id.c_str(), true, this);
    if (mosq_ == nullptr) {
        reason = "cannot make an MQTT client";
        return false;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_int_option(mosq_, MOSQ_OPT_SEND_MAXIMUM, kSendMaximum);
    mosquitto_connect_callback_set(mosq_, onConnect);
    mosquitto_disconnect_callback_set(mosq_, onDisconnect);
    mosquitto_publish_callback_set(mosq_, onPublish);
    mosquitto_log_callback_set(mosq_, onLog);
    // A password goes with a user name; without one the broker sees none.
    if (!b.user.empty()) {
        mosquitto_username_pw_set(mosq_, b.user.c_str(), config_.password ? config_.password->c_str() : nullptr);
    }
    const auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    int rc = MOSQ_ERR_SUCCESS;
    if (b.tls) {
        if (config_.caFile.empty()) mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        rc = mosquitto_tls_set(mosq_, orNull(config_.caFile), nullptr, orNull(config_.certFile),
                               orNull(config_.keyFile), nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        reason = tlsRefused(rc);
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
        return false;
    }
    const std::string will = prefix_ + "/status";
    mosquitto_will_set(mosq_, will.c_str(), 7, "offline", kQos, true);
    return true;
}

// Takes what the other threads handed over: rows join the queue, states
// are kept (and published while connected), and the ending publishes
// P/status offline. False once the thread is to end.
bool Publisher::take() {
    Inbox in;
    {
        std::lock_guard lock(mutex_);
        woken_ = false;
        if (inbox_.quit) return false;
        in.rows.swap(inbox_.rows);
        // Counted as waiting until the next report counts them in the queue.
        report_.counts.waiting += in.rows.size();
        in.states.swap(inbox_.states);
        in.dropped = inbox_.dropped;
        in.ending = inbox_.ending;
    }
    admit(in.rows, in.dropped);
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
}

// One wait on the socket (at most a second, for the keep-alive) and what
// it brought: the broker's packets read, the rows their acknowledgements
// let go sent, what is left to write written. False when the connection
// ended.
bool Publisher::turn() {
    const int fd = mosquitto_socket(mosq_);
    if (fd < 0) return false;
    const logtool::SocketReady ready = sleeper_.watch(fd, mosquitto_want_write(mosq_), kLookEvery);
    int rc = ready.readable ? readAll(fd) : MOSQ_ERR_SUCCESS;
    if (rc == MOSQ_ERR_SUCCESS) {
        announce();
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

// Every packet the broker sent (reading also carries a TLS handshake on).
// The library reads until a read finds nothing more, which it tells by
// errno: one left over from an earlier call would end it after the first
// packet, so errno is cleared first, and the socket looked at again.
int Publisher::readAll(int fd) {
    constexpr int kMostRounds = 64;
    int rc = MOSQ_ERR_SUCCESS;
    for (int round = 0; round < kMostRounds && rc == MOSQ_ERR_SUCCESS; ++round) {
        errno = 0;
        rc = mosquitto_loop_read(mosq_, 1);
        if (!sleeper_.watch(fd, false, 0ms).readable) break;
    }
    return rc;
}

// While the broker is away: a new attempt when its time has come, which is
// then put off by a delay that grows from one second to five; until then a
// sleep that rows and the end cut short. True when the connection is made.
bool Publisher::reconnect(std::chrono::steady_clock::time_point& nextAttempt, std::chrono::milliseconds& delay) {
    const auto now = std::chrono::steady_clock::now();
    if (now < nextAttempt) {
        pause(std::chrono::ceil<std::chrono::milliseconds>(nextAttempt - now));
        return false;
    }
    const bool up = mosquitto_reconnect(mosq_) == MOSQ_ERR_SUCCESS;
    delay = up ? kFirstRetry : std::min(delay * 2, kLongestRetry);
    nextAttempt = std::chrono::steady_clock::now() + delay;
    return up;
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
        report_.answer = answer_;
        report_.closedBeforeAnswer = closedBeforeAnswer_;
        report_.error = error_;
        report_.connected = connected_;
        report_.drained = ending_ && queue_.empty() && statusOut_.empty();
        report_.counts = {queue_.acknowledgedCount(), queue_.size(), queue_.dropped()};
    }
    changed_.notify_all();
}

void Publisher::onConnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<Publisher*>(self);
    p->answer_ = rc;
    if (rc != 0) {
        // At the start this is the caller's to report; later, the user's to know.
        if (p->everConnected_)
            p->say(std::string("the broker refused the connection: ") + mosquitto_connack_string(rc));
        return;
    }
    p->connected_ = true;
    if (p->sayConnects_.load()) {
        p->say("connected to the broker at " + brokerAddress(p->config_.broker) +
               (p->everConnected_ ? " again; " : "; ") + std::to_string(p->queue_.size()) + " rows to deliver");
    }
    p->everConnected_ = true;
    p->resending_ = p->queue_.out() > 0;
    p->announce_ = true;
}

void Publisher::onDisconnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<Publisher*>(self);
    const bool was = p->connected_;
    p->connected_ = false;
    if (!p->answer_) p->closedBeforeAnswer_ = true;
    // Unacknowledged statuses are published anew on the next connection.
    p->statusOut_.clear();
    if (was && rc != 0 && !p->ending_)
        p->say("lost the broker at " + brokerAddress(p->config_.broker) + "; trying again, rows wait");
}

void Publisher::onPublish(mosquitto*, void* self, int mid) {
    auto* p = static_cast<Publisher*>(self);
    if (!p->queue_.acknowledged(mid)) p->statusOut_.erase(mid);
}

void Publisher::onLog(mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || text == nullptr) return;
    auto* p = static_cast<Publisher*>(self);
    // The first says why; OpenSSL's further lines only say where.
    if (p->error_.empty()) p->error_ = text;
}

}  // namespace quellix::publish
