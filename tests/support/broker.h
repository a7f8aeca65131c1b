// A private MQTT broker for tests and benches: mosquitto started on a free
// loopback port with a configuration in a temporary folder of its own,
// stopped by its process id (never the machine's service, never port 1883),
// and a subscriber that keeps what it receives.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace quellix::test {

// A TCP port on 127.0.0.1 that nothing listens on just now (the system's
// choice, so never 1883 unless free and chosen, which is refused).
int freeLoopbackPort();

class PrivateBroker {
public:
    // Starts mosquitto with a listener on a free loopback port, anonymous
    // clients allowed unless extra says otherwise, persistence in its folder
    // (so a restart keeps sessions and retained messages), and the extra
    // configuration lines after it. Throws std::runtime_error when it does
    // not come up within ten seconds.
    explicit PrivateBroker(std::string extra = {});
    ~PrivateBroker();
    PrivateBroker(const PrivateBroker&) = delete;
    PrivateBroker& operator=(const PrivateBroker&) = delete;

    int port() const { return port_; }
    const std::filesystem::path& dir() const { return dir_; }
    bool running() const { return pid_ > 0; }
    // Ends it (SIGTERM, so it saves its sessions; SIGKILL after five seconds)
    // and waits for it.
    void stop();
    // Starts it again on the same port with the same configuration.
    void start();
    // Stops it where it is (SIGSTOP): connections stay open, nothing is
    // read or acknowledged, as with a broker that hangs.
    void freeze();
    // Ends it at once (SIGKILL, frozen or not): what it had not read is
    // lost with it, as in a crash.
    void crash();
    // Its log so far, for a failing test's message.
    std::string log() const;

private:
    std::filesystem::path dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// A message as a subscriber got it.
struct Received {
    std::string topic;
    std::string payload;
    bool retained = false;
};

class Subscriber {
public:
    // Subscribes to topic (wildcards allowed) at QoS 1 on 127.0.0.1:port,
    // anew on every connection. persistent: a session the broker keeps while
    // the subscriber is away (fixed client id, no clean start), so nothing
    // published meanwhile is missed. Throws when it cannot start.
    Subscriber(int port, const std::string& topic, const std::string& id, bool persistent = true);
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    std::vector<Received> received() const;
    // Waits until done(received) holds or the limit passes; whether it holds.
    bool waitFor(const std::function<bool(const std::vector<Received>&)>& done, std::chrono::milliseconds limit);
    // Whether it is subscribed on a live connection now.
    bool subscribed() const;

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);

    std::string topic_;
    mosquitto* mosq_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> received_;
    bool subscribed_ = false;
};

}  // namespace quellix::test
