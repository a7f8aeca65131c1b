/*
 * Runs a private mosquitto process on a loopback port and provides an MQTT client that records
 * what it receives. The broker's port and folder last as long as the object, so a start after a
 * stop or crash uses the same configuration and adds to the same log. Its process id steers each
 * lifecycle call: above zero there is a child to signal and reap. On the client side the library's
 * thread changes the state under a mutex and wakes waitFor through a condition variable.
 */
#include "tests/support/broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quellix::test {

namespace {

using namespace std::chrono_literals;

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A completed connect is the proof that something listens; the connection is closed again at once
// without any MQTT exchange.
bool accepting(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const sockaddr_in a = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

std::string mosquittoProgram() {
    for (const char* path : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto", "/usr/local/sbin/mosquitto"}) {
        if (::access(path, X_OK) == 0) return path;
    }
    throw std::runtime_error("no mosquitto program: scripts/setup installs it");
}

// The library must be initialised before its other calls, and just once even if subscribers are
// made from several threads.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

int freeLoopbackPort() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        // Port 0 lets the kernel choose a free port; getsockname then writes the chosen number
        // into the same structure.
        sockaddr_in a = loopback(0);
        socklen_t size = sizeof a;
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                           ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0;
        ::close(fd);
        const int port = ntohs(a.sin_port);
        // The two standard MQTT ports are turned down and another try is made.
        if (bound && port != 1883 && port != 8883) return port;
    }
    throw std::runtime_error("no free loopback port");
}

PrivateBroker::PrivateBroker(std::string extra) {
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char name[] = "/tmp/quellix-broker-XXXXXX";
    if (::mkdtemp(name) == nullptr) throw std::runtime_error("cannot make the broker's folder");
    dir_ = name;
    port_ = freeLoopbackPort();
    std::ofstream conf(dir_ / "mosquitto.conf");
    // Started by root, mosquitto would become the user "mosquitto", who
    // cannot read this folder: it stays whoever started it.
    const passwd* me = ::getpwuid(::geteuid());
    // The allow_anonymous line is added only if the extra text doesn't mention that setting. The
    // two zeros mean no limit. Logging goes to stderr, which start() sends to broker.log.
    conf << "listener " << port_ << " 127.0.0.1\n"
         << "user " << (me != nullptr ? me->pw_name : "root") << "\n"
         << (extra.find("allow_anonymous") == std::string::npos ? "allow_anonymous true\n" : "") << "persistence true\n"
         << "persistence_location " << dir_.string() << "/\n"
         << "max_queued_messages 0\n"
         << "max_inflight_messages 0\n"
         << "log_dest stderr\n"
         << extra << "\n";
    // Closing writes out the buffer; mosquitto must find the full configuration when it starts.
    conf.close();
    try {
        start();
    } catch (...) {
        // No destructor runs for a broker that never was: its folder goes here.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        throw;
    }
}

PrivateBroker::~PrivateBroker() {
    // The process has to end first, since it still uses the folder.
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void PrivateBroker::start() {
    if (pid_ > 0) return;
    const std::string program = mosquittoProgram();
    const std::string conf = (dir_ / "mosquitto.conf").string();
    const std::string logPath = (dir_ / "broker.log").string();
    std::vector<std::string> args = {program, "-c", conf};
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must stay unchanged until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // This must follow the opening of descriptor 1: stderr becomes a copy of the log file, not of
    // the caller's stdout.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start mosquitto");
    }
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!accepting(port_)) {
        int status = 0;
        // This call also reaps the ended child, so the id is dropped; stop() must not signal a
        // number the system may reuse.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("mosquitto ended at its start:\n" + log());
        }
        if (std::chrono::steady_clock::now() > end) {
            // A throw out of the constructor runs no destructor, so the process has to be ended
            // here.
            stop();
            throw std::runtime_error("mosquitto did not come up:\n" + log());
        }
        std::this_thread::sleep_for(20ms);
    }
}

// Asks politely, then kills after 5 seconds. A frozen process takes that second path, as SIGTERM
// stays pending while it is stopped but SIGKILL still works.
void PrivateBroker::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + 5s;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
}

// The process stays alive and keeps its port, and the kernel may still complete connections, but
// nothing answers on them. The id is kept so that stop() can end it.
void PrivateBroker::freeze() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

// SIGKILL leaves the broker no chance to save its state. The blocking wait ensures the process is
// gone before start() can be called again.
void PrivateBroker::crash() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string PrivateBroker::log() const {
    std::ifstream in(dir_ / "broker.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Subscriber::Subscriber(int port, const std::string& topic, const std::string& id, bool persistent) : topic_(topic) {
    initialiseOnce();
    // The library's flag means "clean session", hence the negation. Passing this object lets the
    // static callbacks find it.
    mosq_ = mosquitto_new(id.c_str(), !persistent, this);
    if (mosq_ == nullptr) throw std::runtime_error("cannot make a subscriber");
    mosquitto_connect_callback_set(mosq_, onConnect);
    mosquitto_disconnect_callback_set(mosq_, onDisconnect);
    mosquitto_subscribe_callback_set(mosq_, onSubscribe);
    mosquitto_message_callback_set(mosq_, onMessage);
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS || mosquitto_loop_start(mosq_) != 0) {
        mosquitto_destroy(mosq_);
        throw std::runtime_error("the subscriber cannot connect");
    }
    // Waits for the broker's acknowledgement, so a message published afterwards is not missed. The
    // test reads the field directly because waitFor holds the mutex; calling subscribed() would
    // lock it twice.
    if (!waitFor([this](const std::vector<Received>&) { return subscribed_; }, 10s))
        throw std::runtime_error("the subscriber did not get its subscription");
}

// Disconnecting lets the network thread end, the stop call then joins it, and only then may the
// client it used be destroyed.
Subscriber::~Subscriber() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
}

std::vector<Received> Subscriber::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool Subscriber::subscribed() const {
    std::lock_guard lock(mutex_);
    return subscribed_;
}

bool Subscriber::waitFor(const std::function<bool(const std::vector<Received>&)>& done,
                         std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The condition runs with the mutex held, so it must use the list it is given and not call
    // received(). On time-out its last result is returned.
    return changed_.wait_for(lock, limit, [&] { return done(received_); });
}

void Subscriber::onConnect(mosquitto* mosq, void* self, int rc) {
    auto* s = static_cast<Subscriber*>(self);
    // Subscribing here, not in the constructor, repeats the subscription after each automatic
    // reconnect.
    if (rc == 0) mosquitto_subscribe(mosq, nullptr, s->topic_.c_str(), 1);
}

void Subscriber::onDisconnect(mosquitto*, void* self, int) {
    auto* s = static_cast<Subscriber*>(self);
    std::lock_guard lock(s->mutex_);
    s->subscribed_ = false;
    s->changed_.notify_all();
}

void Subscriber::onSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* s = static_cast<Subscriber*>(self);
    std::lock_guard lock(s->mutex_);
    s->subscribed_ = true;
    s->changed_.notify_all();
}

void Subscriber::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* s = static_cast<Subscriber*>(self);
    Received r;
    r.topic = message->topic;
    // The payload is copied by length, as it may hold zero bytes and the library frees the message
    // after the callback.
    r.payload.assign(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
    r.retained = message->retain;
    std::lock_guard lock(s->mutex_);
    s->received_.push_back(std::move(r));
    s->changed_.notify_all();
}

}  // namespace quellix::test
