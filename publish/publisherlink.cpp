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

constexpr int kQos = 1;

}  // namespace

// The client with its callbacks, login, TLS files and last will, made on
// the caller's thread before the connection thread exists, which then owns
// it; false, with the reason, when the library refuses them.
bool Publisher::prepare(std::string& reason) {
    if (mosq_ != nullptr) return true;
    const std::string id = "quellix-log-" + hostName() + "-" + std::to_string(host::processId());
    const mqtt::Login login{config_.password, config_.caFile, config_.certFile, config_.keyFile};
    mosq_ = mqtt::makeClient(id, this, config_.broker, login, reason);
    if (mosq_ == nullptr) return false;
    mosquitto_connect_callback_set(mosq_, onConnect);
    mosquitto_disconnect_callback_set(mosq_, onDisconnect);
    mosquitto_publish_callback_set(mosq_, onPublish);
    mosquitto_message_callback_set(mosq_, onMessage);
    mosquitto_log_callback_set(mosq_, onLog);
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
    const int rc = mosquitto_connect_async(mosq_, b.host.c_str(), b.port, mqtt::kKeepAliveSeconds);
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
    const int rc = mosquitto_loop(mosq_, mqtt::kHandshakeSliceMs, 1);
    const int savedErrno = errno;
    if (connected_) {
        link.phase = Phase::Up;
        link.delay.connected();
        ++attempts_;
        refusal_.clear();
        said_.clear();
        return;
    }
    if (rc != MOSQ_ERR_SUCCESS || answer_) {
        failed(link, failureOf(rc, savedErrno));
    } else if (std::chrono::steady_clock::now() >= link.deadline) {
        failed(link, mqtt::noAnswerText(config_.broker, config_.answerWithin));
    }
}

// Why an attempt failed, as the user is told it: the broker's refusal, the
// TLS layer's first error, or the system's.
std::string Publisher::failureOf(int rc, int savedErrno) const {
    return mqtt::failureText(config_.broker, {rc, savedErrno, answer_, error_});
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
    link.nextAttempt = std::chrono::steady_clock::now() + link.delay.failed();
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
