#include "publish/publisher.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace quellix::publish {

namespace {

// Rows handed to the library at once, unacknowledged: enough to keep the
// connection busy, few enough that the queue, not the library, holds the
// rest while the broker is away.
constexpr std::size_t kWindow = 100;
// The library's own limit of messages in flight (20 unless told): above
// the window and the statuses, so a row is never held back by it.
constexpr int kSendMaximum = static_cast<int>(kWindow) + 1000;
// After reading what the broker sent, the connection's thread waits this
// long before it looks again, so the acknowledgements of tens of
// instruments' rows are read a batch at a time, not each on a wake of its
// own. Rows do not wait for it: their threads send them.
constexpr auto kReadEvery = std::chrono::milliseconds(50);
constexpr int kKeepAliveSeconds = 30;
constexpr int kQos = 1;

// Whether mosquitto_publish() kept the message: it numbers it before it
// sends it, and keeps it when sending fails.
bool heldByLibrary(int rc, int mid) { return mid != 0 && rc != MOSQ_ERR_NOMEM; }

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string where(const Broker& b) {
    const bool v6 = b.host.find(':') != std::string::npos;
    return (v6 ? "[" + b.host + "]" : b.host) + ":" + std::to_string(b.port);
}

}  // namespace

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

Publisher::Publisher(PublisherConfig config)
    : config_(std::move(config)),
      prefix_(config_.broker.prefix.empty() ? defaultPrefix(hostName()) : config_.broker.prefix),
      queue_(config_.queueBound) {}

Publisher::~Publisher() { end(); }

void Publisher::say(const std::string& text) const {
    if (config_.say) config_.say(text);
}

Publisher::Start Publisher::start(std::string& reason) {
    if (!makeClient(reason)) return Start::Refused;
    const Broker& b = config_.broker;
    errno = 0;
    const int rc = mosquitto_connect(mosq_, b.host.c_str(), b.port, kKeepAliveSeconds);
    if (rc == MOSQ_ERR_TLS) {
        std::lock_guard lock(logMutex_);
        reason = "TLS with the broker at " + where(b) + " failed" + (lastError_.empty() ? "" : ": " + lastError_);
        return Start::Refused;
    }
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO && rc != MOSQ_ERR_EAI && rc != MOSQ_ERR_NO_CONN &&
        rc != MOSQ_ERR_CONN_LOST) {
        reason = "cannot connect to the broker at " + where(b) + ": " + mosquitto_strerror(rc);
        return Start::Refused;
    }
    const std::string why = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
    if (rc != MOSQ_ERR_SUCCESS) sayConnects_.store(true);
    thread_ = std::thread([this, up = rc == MOSQ_ERR_SUCCESS] { serve(up); });
    if (rc != MOSQ_ERR_SUCCESS) {
        say("cannot reach the broker at " + where(b) + " (" + why + "); trying again, rows wait meanwhile");
        return Start::Trying;
    }
    return awaitAnswer(reason);
}

// The client with its callbacks, login, TLS files and last will; false,
// with the reason, when the library refuses them.
bool Publisher::makeClient(std::string& reason) {
    initialiseOnce();
    const Broker& b = config_.broker;
    const std::string id = "quellix-log-" + hostName() + "-" + std::to_string(::getpid());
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
    if (b.tls) {
        if (config_.caFile.empty()) mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        const int rc = mosquitto_tls_set(mosq_, orNull(config_.caFile), nullptr, orNull(config_.certFile),
                                         orNull(config_.keyFile), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            reason = "the TLS files (--ca-file, --cert, --key) cannot be used: " + std::string(mosquitto_strerror(rc));
            return false;
        }
    }
    const std::string will = prefix_ + "/status";
    mosquitto_will_set(mosq_, will.c_str(), 7, "offline", kQos, true);
    // Not the library's threaded mode: a publish from any thread writes to
    // the socket itself (under netMutex_), the connection's thread reads.
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        reason = std::string("cannot make an MQTT client: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// After a connection went out: the broker's answer, a closed connection or
// an error of the TLS handshake (which the library's thread makes, and only
// logs), or none within the time allowed.
Publisher::Start Publisher::awaitAnswer(std::string& reason) {
    const Broker& b = config_.broker;
    const auto until = std::chrono::steady_clock::now() + config_.answerWithin;
    std::unique_lock lock(mutex_);
    const auto stopAsked = [this] { return config_.stopAsked && config_.stopAsked(); };
    while (!answer_ && !closedBeforeAnswer_ && !errorLogged_.load() && std::chrono::steady_clock::now() < until &&
           !stopAsked())
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    if (answer_ && *answer_ == 0) {
        sayConnects_.store(true);
        return Start::Connected;
    }
    if (answer_) {
        reason = "the broker at " + where(b) + " refused the connection: " + mosquitto_connack_string(*answer_);
    } else {
        std::lock_guard logLock(logMutex_);
        if (lastError_.empty()) {
            sayConnects_.store(true);
            lock.unlock();
            say("no answer from the broker at " + where(b) + " yet; trying again, rows wait meanwhile");
            return Start::Trying;
        }
        reason = "the connection to the broker at " + where(b) + " failed: " + lastError_;
    }
    lock.unlock();
    end();
    return Start::Refused;
}

void Publisher::reading(std::string_view name, const Row& row) {
    Message m;
    m.topic.reserve(prefix_.size() + name.size() + 10);
    m.topic.append(prefix_).append("/").append(name).append("/reading");
    appendJsonObject(m.payload, row, name);
    {
        std::lock_guard lock(arrivedMutex_);
        arrived_.push_back(std::move(m));
    }
    flush();
}

// Sends the rows that arrived, on whichever thread has the library first.
// Tens of instruments' replies come at the same moment: a thread that
// finds the library taken leaves its row to the one that has it, instead
// of waiting behind it, and that one looks again once it let go, so no row
// is left behind.
void Publisher::flush() {
    for (;;) {
        std::unique_lock net(netMutex_, std::try_to_lock);
        if (!net.owns_lock()) return;
        {
            std::lock_guard lock(mutex_);
            admitArrived();
        }
        sendWaiting();
        net.unlock();
        std::lock_guard arrivedLock(arrivedMutex_);
        if (arrived_.empty()) return;
    }
}

// Under netMutex_ and mutex_: the rows that arrived join the queue, in
// their order.
void Publisher::admitArrived() {
    std::vector<Message> rows;
    {
        std::lock_guard lock(arrivedMutex_);
        rows.swap(arrived_);
    }
    for (Message& m : rows) queue_.push(std::move(m));
    // Said when the dropping begins and then at every further thousand, so
    // a long outage is neither silent nor a flood.
    if (queue_.dropped() > droppedSaid_ && (droppedSaid_ == 0 || queue_.dropped() >= droppedSaid_ + 1000)) {
        droppedSaid_ = queue_.dropped();
        say("the broker has been away too long: " + std::to_string(droppedSaid_) +
            " oldest rows dropped from its queue so far");
    }
}

void Publisher::status(std::string_view name, std::string_view state) {
    const std::string topic = prefix_ + "/" + std::string(name) + "/status";
    std::lock_guard net(netMutex_);
    bool up = false;
    {
        std::lock_guard lock(mutex_);
        states_.insert_or_assign(std::string(name), std::string(state));
        up = connected_;
    }
    if (up) publishNow(topic, state, true);
}

// Under netMutex_, not mutex_. Hands the library the rows it may have, in
// order, while the connection is up; a reconnection resends those it has
// itself. The library is never called under mutex_: its callbacks take
// mutex_ while it holds locks of its own. A message stays where it is while
// mutex_ is let go, as only a holder of netMutex_ changes the queue.
void Publisher::sendWaiting() {
    for (;;) {
        const Message* m = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (!connected_) return;
            // After a reconnection the library first resends the rows it
            // already had; newer rows wait until those are acknowledged, or
            // a subscriber would see a row overtaken by the one after it.
            if (resending_) {
                if (queue_.out() > 0) return;
                resending_ = false;
            }
            m = queue_.next(kWindow);
        }
        if (m == nullptr) return;
        int mid = 0;
        const int rc = mosquitto_publish(mosq_, &mid, m->topic.c_str(), static_cast<int>(m->payload.size()),
                                         m->payload.data(), kQos, m->retain);
        // A message with its id is the library's, even when writing it
        // failed (the connection is going): it sends it again on the next
        // connection. Without one it is still the queue's, tried again at
        // the next row or acknowledgement.
        std::lock_guard lock(mutex_);
        if (!heldByLibrary(rc, mid)) return;
        queue_.handed(mid);
        if (rc != MOSQ_ERR_SUCCESS) return;
    }
}

// Under netMutex_, not mutex_: a status, outside the rows' queue (only the
// latest counts, and every connection publishes them anew).
void Publisher::publishNow(const std::string& topic, std::string_view payload, bool retain) {
    int mid = 0;
    const int rc =
        mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), kQos, retain);
    if (!heldByLibrary(rc, mid)) return;
    std::lock_guard lock(mutex_);
    statusOut_.insert(mid);
}

void Publisher::connected(int rc) {
    std::lock_guard lock(mutex_);
    answer_ = rc;
    changed_.notify_all();
    if (rc != 0) {
        // At the start this is the caller's to report; later, the user's to know.
        if (everConnected_) say(std::string("the broker refused the connection: ") + mosquitto_connack_string(rc));
        return;
    }
    connected_ = true;
    if (sayConnects_.load()) {
        say("connected to the broker at " + where(config_.broker) + (everConnected_ ? " again; " : "; ") +
            std::to_string(queue_.size()) + " rows to deliver");
    }
    everConnected_ = true;
    resending_ = queue_.out() > 0;
    announce_ = true;
}

// Under netMutex_, not mutex_, on the connection's thread after it read
// what the broker sent, outside the library's callbacks: a message
// published inside one has the library write to its internal socket pair,
// which this client never reads; once that is full, the failed write ends
// the library's reading after every packet. So the callbacks only take
// note, and the statuses of a new connection and the rows that the
// acknowledgements let go are published here.
void Publisher::afterReading() {
    std::vector<std::pair<std::string, std::string>> statuses;
    {
        std::lock_guard lock(mutex_);
        if (announce_ && connected_) {
            statuses.emplace_back(prefix_ + "/status", "online");
            for (const auto& [name, state] : states_) statuses.emplace_back(prefix_ + "/" + name + "/status", state);
        }
        announce_ = false;
        admitArrived();
    }
    for (const auto& [topic, state] : statuses) publishNow(topic, state, true);
    sendWaiting();
}

void Publisher::disconnected(int rc) {
    std::lock_guard lock(mutex_);
    const bool was = connected_;
    connected_ = false;
    if (!answer_) closedBeforeAnswer_ = true;
    // Unacknowledged statuses are published anew on the next connection.
    statusOut_.clear();
    changed_.notify_all();
    if (was && rc != 0 && !ending_) say("lost the broker at " + where(config_.broker) + "; trying again, rows wait");
}

void Publisher::published(int mid) {
    std::lock_guard lock(mutex_);
    if (!queue_.acknowledged(mid)) statusOut_.erase(mid);
    if (ending_) changed_.notify_all();
}

void Publisher::stop(std::chrono::milliseconds within) {
    if (mosq_ == nullptr) return;
    {
        std::lock_guard net(netMutex_);
        bool up = false;
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
            admitArrived();
            up = connected_;
        }
        sendWaiting();
        if (up) publishNow(prefix_ + "/status", "offline", true);
    }
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, within, [this] { return !connected_ || (queue_.empty() && statusOut_.empty()); });
    }
    end();
    const Counts c = counts();
    say("published " + std::to_string(c.acknowledged) + " rows to the broker at " + where(config_.broker) + " under " +
        prefix_);
    if (c.waiting > 0) say(std::to_string(c.waiting) + " rows were not delivered to the broker");
    if (c.dropped > 0) say(std::to_string(c.dropped) + " rows were dropped while the broker was away too long");
}

// The connection's own thread: waits on the socket while connected, and
// while not, makes a new attempt after a delay that grows from one second
// to five. Ends once asked to (end() sends the disconnection itself).
void Publisher::serve(bool up) {
    auto delay = std::chrono::milliseconds(1000);
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (quit_) return;
            if (!up) {
                // Whatever ended the connection, no row is to be handed to
                // the library until the broker answers again.
                connected_ = false;
                changed_.wait_for(lock, delay, [this] { return quit_; });
                if (quit_) return;
            }
        }
        if (up) {
            up = turn();
        } else {
            // Without netMutex_: connecting may take long, and no other
            // thread calls the library while not connected.
            up = mosquitto_reconnect(mosq_) == MOSQ_ERR_SUCCESS;
            delay = up ? std::chrono::milliseconds(1000) : std::min(delay * 2, std::chrono::milliseconds(5000));
        }
    }
}

// One wait on the socket (at most a second, for the keep-alive) and what
// it brought: the broker's packets read, what is left to write written.
// False when the connection ended.
bool Publisher::turn() {
    int fd = -1;
    bool write = false;
    {
        std::lock_guard net(netMutex_);
        fd = mosquitto_socket(mosq_);
        write = mosquitto_want_write(mosq_);
    }
    if (fd < 0) return false;
    pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (write ? POLLOUT : 0)), 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, 1000) < 0 && errno != EINTR) return false;
    if ((fds[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto n = ::read(wake_, &count, sizeof count);
    }
    const bool ready = fds[0].revents != 0;
    int rc = MOSQ_ERR_SUCCESS;
    {
        std::lock_guard net(netMutex_);
        if (ready) rc = readAll(fd);
        if (rc == MOSQ_ERR_SUCCESS) afterReading();
        if (rc == MOSQ_ERR_SUCCESS && mosquitto_want_write(mosq_)) rc = mosquitto_loop_write(mosq_, 1);
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(mosq_);
    }
    if (rc != MOSQ_ERR_SUCCESS) return false;
    // Rows left while this thread had the library.
    flush();
    if (ready) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kReadEvery, [this] { return quit_; });
    }
    return true;
}

// Under netMutex_: every packet the broker sent (reading also carries a
// TLS handshake on, whichever way this thread waited). The library reads
// until a read finds nothing more, which it tells by errno: one left over
// from an earlier call would end it after the first packet, so errno is
// cleared first, and the socket looked at again.
int Publisher::readAll(int fd) {
    constexpr int kMostRounds = 64;
    int rc = MOSQ_ERR_SUCCESS;
    for (int round = 0; round < kMostRounds && rc == MOSQ_ERR_SUCCESS; ++round) {
        errno = 0;
        rc = mosquitto_loop_read(mosq_, 1);
        pollfd more{fd, POLLIN, 0};
        if (::poll(&more, 1, 0) <= 0 || (more.revents & POLLIN) == 0) break;
    }
    return rc;
}

// Without mutex_ or netMutex_: the library calls back into the publisher.
void Publisher::end() {
    if (mosq_ == nullptr) return;
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
            changed_.notify_all();
        }
        {
            // Only on a connection that is up: while it is not, the
            // connection's thread may be in the library, reconnecting.
            std::lock_guard net(netMutex_);
            std::unique_lock lock(mutex_);
            const bool up = connected_;
            lock.unlock();
            if (up) mosquitto_disconnect(mosq_);
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    if (wake_ >= 0) ::close(wake_);
    wake_ = -1;
}

Publisher::Counts Publisher::counts() const {
    std::lock_guard lock(mutex_);
    std::lock_guard arrivedLock(arrivedMutex_);
    return {queue_.acknowledgedCount(), queue_.size() + arrived_.size(), queue_.dropped()};
}

void Publisher::onConnect(mosquitto*, void* self, int rc) { static_cast<Publisher*>(self)->connected(rc); }

void Publisher::onDisconnect(mosquitto*, void* self, int rc) { static_cast<Publisher*>(self)->disconnected(rc); }

void Publisher::onPublish(mosquitto*, void* self, int mid) { static_cast<Publisher*>(self)->published(mid); }

void Publisher::onLog(mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || text == nullptr) return;
    auto* p = static_cast<Publisher*>(self);
    std::lock_guard lock(p->logMutex_);
    // The first says why; OpenSSL's further lines only say where.
    if (p->lastError_.empty()) p->lastError_ = text;
    p->errorLogged_.store(true);
}

}  // namespace quellix::publish
