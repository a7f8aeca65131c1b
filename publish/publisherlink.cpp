// The publisher's connection to the broker, on its connection thread: the
// client made, each attempt started without waiting (the name lookup and
// the TCP connection on the library's non-blocking path), the handshake
// carried on in short slices so the thread stays free to take rows and to
// end, and an attempt the broker leaves unanswered abandoned after
// answerWithin and tried again with a growing delay. Also the library's
// callbacks, and the clearing of instruments no longer configured.
#include <mosquitto.h>
#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/host.h"
#include "publish/publisher.h"

namespace quellix::publish {

namespace {

// Why the library would not take the TLS settings. One built without TLS
// (the Windows builds') refuses them all, before anything is sent in the
// clear.
std::string tlsRefused(int rc) {
    if (rc == MOSQ_ERR_NOT_SUPPORTED) {
        return "mqtts://: this build speaks plain MQTT only (its MQTT library has no TLS); use mqtt://";
    }
    return "the TLS files (--ca-file, --cert, --key) cannot be used: " + std::string(mosquitto_strerror(rc));
}

using namespace std::chrono_literals;

// The library's own limit of messages in flight (20 unless told): above the
// rows' window and the statuses, so a row is never held back by it.
constexpr int kSendMaximum = 1100;
constexpr int kKeepAliveSeconds = 30;
constexpr int kQos = 1;
// The longest the thread spends in the library at a time while a
// connection is being made: how soon it takes rows and an end meanwhile.
constexpr int kHandshakeSliceMs = 50;

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string secondsText(std::chrono::milliseconds d) {
    const auto tenths = (d.count() + 50) / 100;
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "");
}

}  // namespace

// The client with its callbacks, login, TLS files and last will, made on
// the caller's thread before the connection thread exists, which then owns
// it; false, with the reason, when the library refuses them.
bool Publisher::prepare(std::string& reason) {
    if (mosq_ != nullptr) return true;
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
    mosquitto_message_callback_set(mosq_, onMessage);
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

// While the broker is away: a new attempt when its time has come, else a
// sleep until then that rows and the end cut short.
void Publisher::attempt(Link& link) {
    const auto now = std::chrono::steady_clock::now();
    if (now < link.nextAttempt) {
        pause(std::chrono::ceil<std::chrono::milliseconds>(link.nextAttempt - now));
        return;
    }
    answer_.reset();
    error_.clear();
    const Broker& b = config_.broker;
    errno = 0;
    // Non-blocking: the connection is made on the socket, which handshake()
    // then carries on. The name is looked up here, on this thread.
    const int rc = mosquitto_connect_async(mosq_, b.host.c_str(), b.port, kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        failed(link, failureOf(rc, errno));
        return;
    }
    link.phase = Phase::Connecting;
    link.deadline = now + config_.answerWithin;
}

// One short slice of the connection in progress (the library's own loop
// carries the TCP and TLS handshakes and the CONNECT on): made once the
// broker accepts; failed when it refuses, the connection fails, or no
// answer comes in time.
void Publisher::handshake(Link& link) {
    errno = 0;
    const int rc = mosquitto_loop(mosq_, kHandshakeSliceMs, 1);
    const int savedErrno = errno;
    if (connected_) {
        link.phase = Phase::Up;
        link.delay = config_.firstRetry;
        ++attempts_;
        refusal_.clear();
        said_.clear();
        return;
    }
    if (rc != MOSQ_ERR_SUCCESS || answer_) {
        failed(link, failureOf(rc, savedErrno));
    } else if (std::chrono::steady_clock::now() >= link.deadline) {
        failed(link, "no answer from the broker at " + brokerAddress(config_.broker) + " within " +
                         secondsText(config_.answerWithin) + " s");
    }
}

// Why an attempt failed, as the user is told it: the broker's refusal, the
// TLS layer's first error, or the system's.
std::string Publisher::failureOf(int rc, int savedErrno) const {
    const std::string at = brokerAddress(config_.broker);
    if (answer_ && *answer_ != 0)
        return "the broker at " + at + " refused the connection: " + mosquitto_connack_string(*answer_);
    if (!error_.empty()) return "the connection to the broker at " + at + " failed: " + error_;
    std::string why;
    if (rc == MOSQ_ERR_ERRNO && savedErrno != 0) {
        why = host::networkErrorText(savedErrno);
    } else if (rc == MOSQ_ERR_SUCCESS) {
        why = "the connection was closed before the broker answered";
    } else {
        why = mosquitto_strerror(rc);
    }
    return "cannot reach the broker at " + at + " (" + why + ")";
}

// The attempt is over: said once for each new reason; a refusal of the
// credentials or the certificate is kept for refusal() until a connection
// is accepted; the next attempt comes after a delay that doubles up to the
// longest.
void Publisher::failed(Link& link, const std::string& text) {
    if ((answer_ && *answer_ != 0) || !error_.empty()) refusal_ = text;
    if (text != said_) {
        said_ = text;
        say(text + "; trying again, rows wait meanwhile");
    }
    ++attempts_;
    link.phase = Phase::Away;
    link.nextAttempt = std::chrono::steady_clock::now() + link.delay;
    link.delay = std::min(link.delay * 2, config_.longestRetry);
    connected_ = false;
}

// The retained statuses of instruments no longer configured, learnt at this
// connection: each cleared with the topics the hook adds for it.
void Publisher::clearStale() {
    for (const std::string& name : stale_) {
        publishNow(prefix_ + "/" + name + "/status", "", true);
        if (config_.alsoClear) {
            for (const std::string& topic : config_.alsoClear(name)) publishNow(topic, "", true);
        }
        say("cleared the retained status of " + name + ", no longer configured");
    }
    stale_.clear();
}

void Publisher::onConnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<Publisher*>(self);
    p->answer_ = rc;
    if (rc != 0) return;
    p->connected_ = true;
    p->say("connected to the broker at " + brokerAddress(p->config_.broker) + (p->everConnected_ ? " again; " : "; ") +
           std::to_string(p->queue_.size()) + " rows to deliver");
    p->everConnected_ = true;
    p->resending_ = p->queue_.out() > 0;
    p->announce_ = true;
}

void Publisher::onDisconnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<Publisher*>(self);
    const bool was = p->connected_;
    p->connected_ = false;
    // Unacknowledged statuses are published anew on the next connection.
    p->statusOut_.clear();
    if (was && rc != 0 && !p->ending_)
        p->say("lost the broker at " + brokerAddress(p->config_.broker) + "; trying again, rows wait");
}

void Publisher::onPublish(mosquitto*, void* self, int mid) {
    auto* p = static_cast<Publisher*>(self);
    if (!p->queue_.acknowledged(mid)) p->statusOut_.erase(mid);
}

// A retained P/NAME/status the broker held when this connection subscribed:
// noted when NAME is no instrument of ours (cleared after the read, outside
// the callback). Anything else (our own statuses as they pass, an empty
// one already cleared) is not.
void Publisher::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* p = static_cast<Publisher*>(self);
    if (!message->retain || message->payloadlen == 0 || message->topic == nullptr) return;
    const std::string_view topic(message->topic);
    const std::string head = p->prefix_ + "/";
    constexpr std::string_view tail = "/status";
    if (!topic.starts_with(head) || !topic.ends_with(tail) || topic.size() <= head.size() + tail.size()) return;
    const std::string name(topic.substr(head.size(), topic.size() - head.size() - tail.size()));
    const auto& known = p->config_.instruments;
    if (std::find(known.begin(), known.end(), name) != known.end()) return;
    if (std::find(p->stale_.begin(), p->stale_.end(), name) == p->stale_.end()) p->stale_.push_back(name);
}

void Publisher::onLog(mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || text == nullptr) return;
    auto* p = static_cast<Publisher*>(self);
    // The first says why; OpenSSL's further lines only say where.
    if (p->error_.empty()) p->error_ = text;
}

}  // namespace quellix::publish
