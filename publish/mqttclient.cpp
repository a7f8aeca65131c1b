/*
 * Builds a configured libmosquitto client, puts failed attempts into words, works out retry delays
 * and drains a connection's socket. Nothing here connects: the caller takes the client from
 * makeClient, makes the attempt itself and gathers what went wrong in a Failure, which failureText
 * words and refused classifies. Only the library's one-time initialisation is shared between
 * clients.
 */
#include "publish/mqttclient.h"

#include <mosquitto.h>
#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/host.h"

namespace quellix::publish::mqtt {

namespace {

// The library's own limit of messages in flight (20 unless told): above the
// publisher's window of rows and its statuses, so a row is never held back
// by it.
constexpr int kSendMaximum = 1100;

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// Why the library would not take the TLS settings. One built without TLS
// (the Windows builds') refuses them all, before anything is sent in the
// clear.
std::string tlsRefused(int rc, const std::string& filesFrom) {
    if (rc == MOSQ_ERR_NOT_SUPPORTED) {
        return "mqtts://: this build speaks plain MQTT only (its MQTT library has no TLS); use mqtt://";
    }
    return "the TLS files (" + filesFrom + ") cannot be used: " + std::string(mosquitto_strerror(rc));
}

std::string secondsText(std::chrono::milliseconds d) {
    // Rounded to the nearest tenth, with a zero tenth left out: 1250 ms makes 13 tenths and reads
    // 1.3, while 10000 ms makes 100 and reads 10.
    const auto tenths = (d.count() + 50) / 100;
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "");
}

}  // namespace

mosquitto* makeClient(const std::string& id, void* self, const Broker& b, const Login& login, std::string& reason) {
    initialiseOnce();
    mosquitto* mosq = mosquitto_new(id.c_str(), true, self);
    if (mosq == nullptr) {
        reason = "cannot make an MQTT client";
        return nullptr;
    }
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_int_option(mosq, MOSQ_OPT_SEND_MAXIMUM, kSendMaximum);
    // A password goes with a user name; without one the broker sees none.
    if (!b.user.empty()) {
        mosquitto_username_pw_set(mosq, b.user.c_str(), login.password ? login.password->c_str() : nullptr);
    }
    // The library takes null for a file not given; an empty string would be taken as a path.
    const auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    int rc = MOSQ_ERR_SUCCESS;
    if (b.tls) {
        if (login.caFile.empty()) mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        rc = mosquitto_tls_set(mosq, orNull(login.caFile), nullptr, orNull(login.certFile), orNull(login.keyFile),
                               nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        reason = tlsRefused(rc, login.filesFrom);
        // The caller gets only null, so the client must be freed here; on success it is the
        // caller's to destroy.
        mosquitto_destroy(mosq);
        return nullptr;
    }
    return mosq;
}

std::string failureText(const Broker& broker, const Failure& f) {
    const std::string at = brokerAddress(broker);
    // The most telling cause wins: the broker's code, then the library's error line, then the
    // result code. Code 0 means accepted, so it falls through to the others.
    if (f.answer && *f.answer != 0)
        return "the broker at " + at + " refused the connection: " + mosquitto_connack_string(*f.answer);
    if (!f.libraryError.empty()) return "the connection to the broker at " + at + " failed: " + f.libraryError;
    std::string why;
    if (f.rc == MOSQ_ERR_ERRNO && f.savedErrno != 0) {
        why = host::networkErrorText(f.savedErrno);
    } else if (f.rc == MOSQ_ERR_SUCCESS) {
        why = "the connection was closed before the broker answered";
    } else {
        why = mosquitto_strerror(f.rc);
    }
    return "cannot reach the broker at " + at + " (" + why + ")";
}

std::string noAnswerText(const Broker& broker, std::chrono::milliseconds within) {
    return "no answer from the broker at " + brokerAddress(broker) + " within " + secondsText(within) + " s";
}

bool refused(const Failure& f) { return (f.answer && *f.answer != 0) || !f.libraryError.empty(); }

// With a first delay of 1000 ms and a longest of 5000, successive failures give 1000, 2000, 4000,
// 5000 and then 5000 until connected() resets it.
std::chrono::milliseconds RetryDelay::failed() {
    const auto now = next_;
    next_ = std::min(next_ * 2, longest_);
    return now;
}

int readAll(mosquitto* mosq, logtool::Sleeper& sleeper, int fd) {
    // The cap returns the thread to its caller when a broker keeps sending without a pause; the
    // rest waits for the next call.
    constexpr int kMostRounds = 64;
    int rc = MOSQ_ERR_SUCCESS;
    for (int round = 0; round < kMostRounds && rc == MOSQ_ERR_SUCCESS; ++round) {
        errno = 0;
        rc = mosquitto_loop_read(mosq, 1);
        if (!sleeper.watch(fd, false, std::chrono::milliseconds(0)).readable) break;
    }
    return rc;
}

}  // namespace quellix::publish::mqtt
