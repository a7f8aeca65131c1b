// Publishes quellix-log's rows to an MQTT broker through libmosquitto.
//
// One owner: the publisher's connection thread connects, publishes, reads
// what the broker sends back, reconnects and destroys the client; no other
// thread calls the library (it runs in its non-threaded mode) once the
// thread has started (prepare() makes the client before it does). The
// connection never holds up the caller: launch() returns at once, and the
// name lookup, the TCP and TLS handshakes and the CONNECT happen on the
// connection thread, without blocking (the socket is watched in slices of
// 50 ms, so rows and the end are taken meanwhile), each attempt abandoned
// after answerWithin and tried again after a delay that grows. The threads
// that make rows and states hand them over through one small inbox under
// the publisher's one lock, and wake the connection thread through a
// Sleeper (platform/waiting.h), which it sleeps on beside the broker's
// socket. A row's thread wakes it only when no wake-up is pending already,
// so the rows of tens of instruments that come at the same moment cost it
// one wake-up, not one each. The same lock guards what the connection
// thread reports back (whether it is connected, a refusal, the counts),
// which start(), stop(), refusal() and counts() read.
//
// Topics under the prefix P:
//   P/NAME/reading  one JSON object per row (the JSON line and "name"),
//                   QoS 1, not retained, in the order of the rows
//   P/NAME/status   retained: online, lost (device away), offline (ended);
//                   cleared (empty) for a NAME no longer configured
//   P/status        retained: online while connected; offline when the
//                   recorder ended, or, as the connection's last will,
//                   when it died without ending. A subscriber takes
//                   P/NAME/status as current only while P/status is online.
// Rows wait in a bounded queue until the broker acknowledges them, so a
// broker that goes away and comes back gets them all, in order (each once as
// far as QoS 1 allows: the run and seq members tell a repeat). With a spool
// the queue is on disk, and survives a restart of the program as well.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "output/rows.h"
#include "platform/waiting.h"
#include "publish/brokerurl.h"
#include "publish/mqttclient.h"
#include "publish/pendingqueue.h"

struct mosquitto;

namespace quellix::publish {

struct PublisherConfig {
    Broker broker;
    std::optional<std::string> password;
    std::string caFile;  // mqtts: empty trusts the system's authorities
    std::string certFile;
    std::string keyFile;
    // Rows kept for a broker that is away; beyond it the oldest go.
    std::size_t queueBound = 36'000;
    // Where rows not yet acknowledged are kept instead, so they survive a
    // restart; the queue then holds only the next few in memory and the
    // spool's limit on disk replaces queueBound. Null: memory only.
    std::shared_ptr<Spool> spool;
    // How long a connection may take, from the attempt to the broker's
    // answer (the name looked up, the TCP and TLS handshakes, the CONNECT
    // answered), before it is abandoned and tried again later; and how long
    // start() waits for the first one.
    std::chrono::milliseconds answerWithin{10'000};
    // The first retry after a failed or lost connection, doubled at each
    // failure up to the longest.
    std::chrono::milliseconds firstRetry{1'000};
    std::chrono::milliseconds longestRetry{5'000};
    // Whether the user asked to stop meanwhile: start()'s wait for the
    // answer ends then (polled every 20 ms; may be empty).
    std::function<bool()> stopAsked;
    // The instruments configured now. When given, each connection learns the
    // retained P/NAME/status the broker holds and clears (an empty retained
    // message) those of names not among them, with the topics alsoClear
    // gives for such a name (e.g. a dashboard's discovery topics).
    std::vector<std::string> instruments;
    std::function<std::vector<std::string>(std::string_view name)> alsoClear;
    // Says one line to the user; called on the connection thread too.
    std::function<void(const std::string&)> say;
};

// This machine's name, for the default prefix and the client's id.
std::string hostName();

class Publisher {
public:
    enum class Start { Connected, Trying, Refused };

    explicit Publisher(PublisherConfig config);
    // Stops as stop() does, without waiting for the broker.
    ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // The topics' prefix, the URL's or the default.
    const std::string& prefix() const { return prefix_; }

    // Makes the client (login, TLS files, last will) without reaching the
    // broker; false, with the reason, when the TLS files cannot be used.
    // Done once, before launch(); start() does it itself.
    bool prepare(std::string& reason);
    // Starts the connection thread and returns at once: the name lookup,
    // the connection and every retry happen on it, each bounded by
    // answerWithin, so nothing the broker does can hold up the caller.
    void launch();
    // launch() (after prepare()), then waits for the first connection's
    // outcome, at most answerWithin. Refused, with the broker's or the TLS
    // layer's reason, when the credentials or the certificate are not
    // accepted, or the TLS files cannot be used (the thread is ended);
    // Trying when the broker cannot be reached yet (the thread goes on
    // trying, and rows wait meanwhile).
    Start start(std::string& reason);
    // The broker's refusal (credentials, certificate) when its latest
    // answer was one and no connection has been accepted since; empty
    // otherwise.
    std::string refusal() const;

    // A row of the instrument called name, and its state ("online", "lost",
    // "offline"). Any thread; they only hand it over and return at once.
    void reading(std::string_view name, const Row& row);
    // The same from the row's texts, made once for the file and the broker.
    void reading(std::string_view name, const RowTexts& texts);
    void status(std::string_view name, std::string_view state);
    // A retained message of the recorder's own, such as a discovery
    // configuration (an empty payload clears the topic): it goes in line
    // with the rows, so before every row handed over after it.
    void retained(std::string topic, std::string payload);

    // Ends: P/status offline, then what the broker acknowledges within the
    // time, then a clean disconnection. Says what was left undelivered.
    void stop(std::chrono::milliseconds within);

    struct Counts {
        std::uint64_t acknowledged = 0;  // rows the broker took
        std::uint64_t waiting = 0;       // rows not yet acknowledged
        std::uint64_t dropped = 0;       // rows dropped beyond the bound
    };
    Counts counts() const;

private:
    // Where the connection thread stands with the broker.
    enum class Phase { Away, Connecting, Up };
    // What the connection thread last told the other threads.
    struct Report {
        int attempts = 0;     // connections tried and settled (made or failed)
        std::string refusal;  // see refusal()
        bool connected = false;
        bool drained = false;  // the ending was seen, and every message acknowledged
        Counts counts;
    };
    // The connection's state between attempts.
    struct Link {
        Phase phase = Phase::Away;
        std::chrono::steady_clock::time_point nextAttempt{};
        std::chrono::steady_clock::time_point deadline{};  // of the attempt in progress
        mqtt::RetryDelay delay{std::chrono::milliseconds(1'000), std::chrono::milliseconds(5'000)};
    };
    // What the other threads hand the connection thread.
    struct Inbox {
        std::deque<Message> rows;
        std::vector<std::pair<std::string, std::string>> states;
        std::uint64_t dropped = 0;  // rows dropped here beyond the bound
        bool ending = false;
        bool quit = false;
    };

    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onLog(mosquitto*, void* self, int level, const char* text);
    static void onMessage(mosquitto*, void* self, const struct mosquitto_message* message);

    void handOver(Message message);
    void wake(std::unique_lock<std::mutex>& lock);
    void end();

    // The connection thread's own.
    void serve();
    void step(Link& link);
    void attempt(Link& link);
    void handshake(Link& link);
    void failed(Link& link, const std::string& reason);
    std::string failureOf(int rc, int savedErrno) const;
    void clearStale();
    bool take();
    void admit(std::deque<Message>& rows, std::uint64_t droppedBefore);
    void sendWaiting();
    void publishNow(const std::string& topic, std::string_view payload, bool retain);
    void announce();
    bool turn();
    void pause(std::chrono::milliseconds d);
    void report();
    void say(const std::string& text) const;

    PublisherConfig config_;
    std::string prefix_;
    std::thread thread_;
    logtool::Sleeper sleeper_;  // the connection thread's wait, beside the socket

    // The one lock: the inbox, the wake-up pending and the report.
    mutable std::mutex mutex_;
    std::condition_variable changed_;  // the report changed
    Inbox inbox_;
    bool woken_ = false;  // a wake-up is on its way to the connection thread
    Report report_;

    // The connection thread's alone (the callbacks run on it, inside its
    // calls into the library), so no lock.
    mosquitto* mosq_ = nullptr;
    PendingQueue queue_;
    std::map<std::string, std::string, std::less<>> states_;  // each instrument's last
    std::set<int> statusOut_;                                 // status messages not yet acknowledged
    std::optional<int> answer_;                               // the broker's answer to the attempt in progress
    std::string error_;                                       // the library's first error in it, e.g. from TLS
    std::string refusal_;                                     // see refusal()
    std::string said_;                                        // the latest failure said, so a retry's is said once
    int attempts_ = 0;
    bool connected_ = false;
    bool everConnected_ = false;
    std::vector<std::string> stale_;  // retained statuses of names no longer configured
    bool resending_ = false;          // rows handed out before a reconnection go first
    bool announce_ = false;           // a new connection's statuses are to be published
    bool ending_ = false;
    std::uint64_t inboxDropped_ = 0;  // the inbox's drops, as last taken
    std::uint64_t droppedSaid_ = 0;
};

}  // namespace quellix::publish
