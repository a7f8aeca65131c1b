// A remote instrument's subscription: its thread, the connection it makes
// and makes again, and the statuses and rows it reads into events. The
// library's callbacks run inside this thread's calls into it (its
// non-threaded mode), so what they touch needs no lock; they only take note
// or tell, and the subscription is sent outside them (a packet sent inside
// one goes through the library's internal wake-up pipe, which this client,
// watching its socket itself, never reads).
#include "publish/remoteinstrument.h"

#include <mosquitto.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>
#include <utility>

#include "platform/host.h"
#include "platform/waiting.h"
#include "publish/mqttclient.h"
#include "publish/rowpayload.h"

namespace quellix::publish {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kQos = 1;
// The longest wait on the socket, for the keep-alive's sake.
constexpr auto kLookEvery = 1000ms;

// The runs whose latest seq is kept: a recorder restarted this often while
// watched is no loss, the oldest run's repeats being long over.
constexpr std::size_t kRunsKept = 8;

std::string clientId() {
    static std::atomic<unsigned> next{0};
    return "quellix-view-" + host::name() + "-" + std::to_string(host::processId()) + "-" + std::to_string(++next);
}

// What the recorder's statuses say: P/NAME/status is current only while
// P/status is online.
std::pair<RemoteState, std::string> stateOf(const std::string& recorder, const std::string& instrument) {
    if (recorder == "offline") return {RemoteState::Offline, {}};
    if (recorder != "online") return {RemoteState::Offline, "not published"};
    if (instrument == "online") return {RemoteState::Online, {}};
    if (instrument == "lost") return {RemoteState::Lost, {}};
    if (instrument == "offline") return {RemoteState::Offline, {}};
    return {RemoteState::Offline, "not published"};
}

class Subscription final : public RemoteInstrument {
public:
    Subscription(RemoteConfig config, RemoteEvents& events)
        : config_(std::move(config)),
          events_(events),
          reading_(readingTopic(config_.address)),
          instrumentStatus_(instrumentStatusTopic(config_.address)),
          recorderStatus_(recorderStatusTopic(config_.address)),
          delay_(config_.firstRetry, config_.longestRetry) {}

    ~Subscription() override {
        if (thread_.joinable()) {
            quit_ = true;
            sleeper_.wake();
            thread_.join();
        }
        if (mosq_ != nullptr) mosquitto_destroy(mosq_);
    }

    bool start(std::string& error);
    std::uint64_t skipped() const override { return skipped_; }

private:
    enum class Phase { Away, Connecting, Up };

    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void onLog(mosquitto*, void* self, int level, const char* text);

    void serve();
    void step();
    void attempt();
    void handshake();
    void subscribe();
    void turn();
    void failed(const std::string& text);
    void lost(int rc, int savedErrno);
    void row(std::string_view payload);
    void settle();
    void tell(RemoteState state, const std::string& detail);

    RemoteConfig config_;
    RemoteEvents& events_;
    const std::string reading_, instrumentStatus_, recorderStatus_;
    logtool::Sleeper sleeper_;  // the thread's wait, beside the socket; the end wakes it
    std::atomic<bool> quit_{false};
    std::atomic<std::uint64_t> skipped_{0};
    std::thread thread_;

    // The thread's alone (the callbacks run on it), so no lock.
    mosquitto* mosq_ = nullptr;
    Phase phase_ = Phase::Away;
    Clock::time_point nextAttempt_{}, deadline_{};
    mqtt::RetryDelay delay_;
    std::optional<int> answer_;  // the broker's answer to the attempt in progress
    std::string error_;          // the library's first error in it, e.g. from TLS
    bool connected_ = false;
    bool everUp_ = false;
    int subscribeMid_ = 0;
    bool subscribed_ = false;  // the broker acknowledged this connection's subscription
    Clock::time_point subscribedAt_{};
    std::string denied_;                             // the broker granted it not
    std::string recorder_, instrument_;              // the retained statuses of this connection; empty: none
    std::map<std::int64_t, std::uint64_t> lastSeq_;  // by run, as milliseconds
    std::optional<std::pair<RemoteState, std::string>> told_;
};

bool Subscription::start(std::string& error) {
    const mqtt::Login login{config_.password, config_.caFile, {}, {}, "QUELLIX_MQTT_CA_FILE"};
    mosq_ = mqtt::makeClient(clientId(), this, config_.address.broker, login, error);
    if (mosq_ == nullptr) return false;
    mosquitto_connect_callback_set(mosq_, onConnect);
    mosquitto_disconnect_callback_set(mosq_, onDisconnect);
    mosquitto_subscribe_callback_set(mosq_, onSubscribe);
    mosquitto_message_callback_set(mosq_, onMessage);
    mosquitto_log_callback_set(mosq_, onLog);
    thread_ = std::thread([this] { serve(); });
    return true;
}

void Subscription::serve() {
    tell(RemoteState::Connecting, {});
    nextAttempt_ = Clock::now();
    while (!quit_) step();
    if (connected_) mosquitto_disconnect(mosq_);
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
}

void Subscription::step() {
    switch (phase_) {
    case Phase::Away: attempt(); return;
    case Phase::Connecting: handshake(); return;
    case Phase::Up: turn(); return;
    }
}

// A new attempt when its time has come, else a sleep until then that the
// end cuts short.
void Subscription::attempt() {
    const auto now = Clock::now();
    if (now < nextAttempt_) {
        sleeper_.sleep(nullptr, std::chrono::ceil<std::chrono::milliseconds>(nextAttempt_ - now));
        return;
    }
    answer_.reset();
    error_.clear();
    const Broker& b = config_.address.broker;
    errno = 0;
    const int rc = mosquitto_connect_async(mosq_, b.host.c_str(), b.port, mqtt::kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        failed(mqtt::failureText(b, {rc, errno, answer_, error_}));
        return;
    }
    phase_ = Phase::Connecting;
    deadline_ = now + config_.answerWithin;
}

// One slice of the connection in progress: made once the broker accepts;
// failed when it refuses, the connection fails, or no answer comes in time.
void Subscription::handshake() {
    errno = 0;
    const int rc = mosquitto_loop(mosq_, mqtt::kHandshakeSliceMs, 1);
    const int savedErrno = errno;
    if (connected_) {
        phase_ = Phase::Up;
        everUp_ = true;
        delay_.connected();
        subscribe();
    } else if (rc != MOSQ_ERR_SUCCESS || answer_) {
        failed(mqtt::failureText(config_.address.broker, {rc, savedErrno, answer_, error_}));
    } else if (Clock::now() >= deadline_) {
        failed(mqtt::noAnswerText(config_.address.broker, config_.answerWithin));
    }
}

// The three topics at once, so the broker's one acknowledgement comes
// before the retained statuses it then sends.
void Subscription::subscribe() {
    subscribed_ = false;
    denied_.clear();
    recorder_.clear();
    instrument_.clear();
    std::array<char*, 3> topics{const_cast<char*>(reading_.c_str()), const_cast<char*>(instrumentStatus_.c_str()),
                                const_cast<char*>(recorderStatus_.c_str())};
    errno = 0;
    const int rc = mosquitto_subscribe_multiple(mosq_, &subscribeMid_, static_cast<int>(topics.size()), topics.data(),
                                                kQos, 0, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) lost(rc, errno);
}

// One wait on the socket (at most a second, for the keep-alive) and what it
// brought, read whole before the state is settled, so statuses that come
// together are told as one change.
void Subscription::turn() {
    const int fd = mosquitto_socket(mosq_);
    if (fd < 0) {
        lost(MOSQ_ERR_NO_CONN, 0);
        return;
    }
    const auto graceLeft = subscribedAt_ + config_.retainedWithin - Clock::now();
    const auto limit = subscribed_ && recorder_.empty() && graceLeft > 0ms
                           ? std::chrono::ceil<std::chrono::milliseconds>(graceLeft)
                           : std::chrono::milliseconds(kLookEvery);
    const logtool::SocketReady ready = sleeper_.watch(fd, mosquitto_want_write(mosq_), limit);
    errno = 0;
    int rc = ready.readable ? mqtt::readAll(mosq_, sleeper_, fd) : MOSQ_ERR_SUCCESS;
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_want_write(mosq_)) rc = mosquitto_loop_write(mosq_, 1);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(mosq_);
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(rc, errno);
        return;
    }
    settle();
}

// The attempt is over; the next comes after a delay that doubles. Before
// any connection the state stays Connecting, with why (a refused login,
// an unreachable host); after one it stays BrokerAway.
void Subscription::failed(const std::string& text) {
    phase_ = Phase::Away;
    connected_ = false;
    nextAttempt_ = Clock::now() + delay_.failed();
    tell(everUp_ ? RemoteState::BrokerAway : RemoteState::Connecting, text);
}

// The connection that was up has gone: tried again after the first delay.
void Subscription::lost(int rc, int savedErrno) {
    if (connected_) mosquitto_disconnect(mosq_);
    const std::string why = rc == MOSQ_ERR_ERRNO && savedErrno != 0 ? host::networkErrorText(savedErrno)
                                                                    : std::string(mosquitto_strerror(rc));
    phase_ = Phase::Away;
    connected_ = false;
    nextAttempt_ = Clock::now() + delay_.current();
    tell(RemoteState::BrokerAway, "lost the broker at " + brokerAddress(config_.address.broker) + " (" + why + ")");
}

// A published row, told unless it is one already told: the rows of a run
// come in their order, so one at or below the latest seq of its run is a
// repeat (a broker's redelivery after a restart).
void Subscription::row(std::string_view payload) {
    Row r;
    std::string reason;
    if (!parseRowPayload(payload, r, reason)) {
        ++skipped_;
        return;
    }
    if (r.seq != 0) {
        const auto run = std::chrono::duration_cast<std::chrono::milliseconds>(r.run.time_since_epoch()).count();
        const auto [it, fresh] = lastSeq_.try_emplace(run, r.seq);
        if (!fresh && r.seq <= it->second) return;
        it->second = r.seq;
        if (lastSeq_.size() > kRunsKept) lastSeq_.erase(lastSeq_.begin());
    }
    events_.remoteRow(r);
}

// The state the statuses of this connection make, once the broker has
// acknowledged the subscription (the retained statuses follow it).
void Subscription::settle() {
    if (!subscribed_) return;
    if (recorder_.empty() && Clock::now() < subscribedAt_ + config_.retainedWithin) return;
    if (!denied_.empty()) {
        tell(RemoteState::Offline, denied_);
        return;
    }
    const auto [state, detail] = stateOf(recorder_, instrument_);
    tell(state, detail);
}

void Subscription::tell(RemoteState state, const std::string& detail) {
    if (told_ && told_->first == state && told_->second == detail) return;
    told_.emplace(state, detail);
    events_.remoteState(state, detail);
}

void Subscription::onConnect(mosquitto*, void* self, int rc) {
    auto* s = static_cast<Subscription*>(self);
    s->answer_ = rc;
    if (rc == 0) s->connected_ = true;
}

void Subscription::onDisconnect(mosquitto*, void* self, int) { static_cast<Subscription*>(self)->connected_ = false; }

void Subscription::onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted) {
    auto* s = static_cast<Subscription*>(self);
    if (mid != s->subscribeMid_) return;
    s->subscribed_ = true;
    s->subscribedAt_ = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (granted[i] > kQos) s->denied_ = "the broker does not let this login read the instrument's topics";
    }
}

void Subscription::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* s = static_cast<Subscription*>(self);
    if (message->topic == nullptr) return;
    const std::string_view topic(message->topic);
    const std::string_view payload(static_cast<const char*>(message->payload),
                                   message->payloadlen > 0 ? static_cast<std::size_t>(message->payloadlen) : 0);
    if (topic == s->reading_) {
        s->row(payload);
    } else if (topic == s->instrumentStatus_) {
        s->instrument_ = payload;
    } else if (topic == s->recorderStatus_) {
        s->recorder_ = payload;
    }
}

void Subscription::onLog(mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || text == nullptr) return;
    auto* s = static_cast<Subscription*>(self);
    if (s->error_.empty()) s->error_ = text;
}

}  // namespace

std::unique_ptr<RemoteInstrument> RemoteInstrument::open(RemoteConfig config, RemoteEvents& events,
                                                         std::string& error) {
    auto link = std::make_unique<Subscription>(std::move(config), events);
    if (!link->start(error)) return nullptr;
    return link;
}

std::optional<std::string> passwordFromEnvironment(std::string& error) {
    const char* path = std::getenv("QUELLIX_MQTT_PASSWORD_FILE");
    if (path == nullptr || *path == '\0') {
        // The variable quellix-log takes its password from, too.
        const char* password = std::getenv("QUELLIX_MQTT_PASSWORD");
        return password != nullptr ? std::optional<std::string>(password) : std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    std::string line;
    if (!file || !std::getline(file, line)) {
        error = "cannot read the password file that QUELLIX_MQTT_PASSWORD_FILE names";
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace quellix::publish

namespace quellix {

// Parses the URL, takes the login's secrets from the environment and opens
// the link; nothing here waits for the broker.
RemoteOpener remoteOpener() {
    return [](const std::string& url, RemoteEvents& events, std::string& error) -> std::unique_ptr<RemoteLink> {
        publish::RemoteConfig config;
        if (!publish::parseRemoteUrl(url, config.address, error)) {
            error = url + " " + error;
            return nullptr;
        }
        if (!config.address.broker.user.empty()) {
            std::string unread;
            config.password = publish::passwordFromEnvironment(unread);
            if (!unread.empty()) {
                error = unread;
                return nullptr;
            }
        }
        const char* ca = std::getenv("QUELLIX_MQTT_CA_FILE");
        if (config.address.broker.tls && ca != nullptr) config.caFile = ca;
        return publish::RemoteInstrument::open(std::move(config), events, error);
    };
}

}  // namespace quellix
