// Publishes quellix-log's rows to an MQTT broker through libmosquitto. The
// thread that makes a row sends it at once, itself, or leaves it to the
// thread that has the library at that moment; a thread of the
// publisher's own reads what the broker sends back (acknowledgements, in
// batches), finishes what a full socket left unsent, and reconnects (the
// library's own thread gives up for good on some errors, a failed name
// lookup among them). Handing each row to that thread instead would wake it
// twice a row, which at tens of instruments costs more than the rest of
// the row's work.
//
// Topics under the prefix P:
//   P/NAME/reading  one JSON object per row (the JSON line and "name"),
//                   QoS 1, not retained, in the order of the rows
//   P/NAME/status   retained: online, lost (device away), offline (ended)
//   P/status        retained: online while connected; offline when the
//                   recorder ended, or, as the connection's last will,
//                   when it died without ending. A subscriber takes
//                   P/NAME/status as current only while P/status is online.
// Rows wait in a bounded queue until the broker acknowledges them, so a
// broker that goes away and comes back gets them all, in order (each once as
// far as QoS 1 allows: the poll number tells a repeat).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "output/rows.h"
#include "publish/brokerurl.h"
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
    // How long start() waits for the broker's answer before going on
    // without it (the library keeps trying).
    std::chrono::milliseconds answerWithin{10'000};
    // Whether the user asked to stop meanwhile: the wait for the answer
    // ends then (polled every 20 ms; may be empty).
    std::function<bool()> stopAsked;
    // Says one line to the user; called on the library's thread too.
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

    // Connects. Refused, with the broker's or the TLS layer's reason, when
    // the credentials or the certificate are not accepted, or the TLS files
    // cannot be used; Trying when the broker cannot be reached yet (the
    // library goes on trying, and rows wait meanwhile).
    Start start(std::string& reason);

    // A row of the instrument called name, and its state ("online", "lost",
    // "offline"). Any thread; they return at once.
    void reading(std::string_view name, const Row& row);
    void status(std::string_view name, std::string_view state);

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
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onLog(mosquitto*, void* self, int level, const char* text);

    void connected(int rc);
    void disconnected(int rc);
    void published(int mid);
    void sendWaiting();
    void flush();
    void admitArrived();
    void publishNow(const std::string& topic, std::string_view payload, bool retain);
    void say(const std::string& text) const;
    bool makeClient(std::string& reason);
    Start awaitAnswer(std::string& reason);
    void end();
    void serve(bool up);
    bool turn();
    int readAll(int fd);
    void afterReading();

    PublisherConfig config_;
    std::string prefix_;
    mosquitto* mosq_ = nullptr;
    std::thread thread_;
    int wake_ = -1;  // wakes the connection's thread from its wait on the socket

    // Every call into the library holds this, so the connection's thread and
    // the rows' threads never use the socket (or a TLS session) at once.
    // Taken before mutex_: the library calls back into the publisher.
    std::mutex netMutex_;
    // Rows just made, not yet in the queue: a row's thread only adds its
    // row here, and whichever thread holds netMutex_ moves them on and
    // sends them, so the rows' threads never wait for each other's sending.
    mutable std::mutex arrivedMutex_;
    std::vector<Message> arrived_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    PendingQueue queue_;
    std::map<std::string, std::string, std::less<>> states_;  // each instrument's last
    std::set<int> statusOut_;                                 // status messages not yet acknowledged
    std::optional<int> answer_;                               // the broker's answer to the latest connection
    bool connected_ = false;
    bool everConnected_ = false;
    bool resending_ = false;  // rows handed out before a reconnection go first
    bool announce_ = false;   // a new connection's statuses are to be published
    bool ending_ = false;
    bool quit_ = false;                // the connection's thread is to end
    bool closedBeforeAnswer_ = false;  // the first connection ended unanswered
    std::atomic<bool> errorLogged_{false};
    std::atomic<bool> sayConnects_{false};  // once start() has said how it went
    // The library's latest error, e.g. from TLS. Its own lock: the library
    // logs from inside calls made under mutex_.
    mutable std::mutex logMutex_;
    std::string lastError_;
    std::uint64_t droppedSaid_ = 0;
};

}  // namespace quellix::publish
