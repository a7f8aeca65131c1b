// What the publisher and a remote instrument's subscription share of their
// connection to a broker: the client made (the library initialised once,
// MQTT 3.1.1, the login, the TLS files), each attempt's limits, and why an
// attempt failed as the user is told it. Both drive the same non-blocking
// pattern on a thread of their own: mosquitto_connect_async, the handshake
// carried on in slices of kHandshakeSliceMs, an attempt left unanswered
// abandoned after its time, and the next one after a delay that doubles.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/waiting.h"
#include "publish/brokerurl.h"

struct mosquitto;

namespace quellix::publish::mqtt {

constexpr int kKeepAliveSeconds = 30;
// The longest a connection thread spends in the library at a time while a
// connection is being made: how soon it takes work, and an end, meanwhile.
constexpr int kHandshakeSliceMs = 50;

struct Login {
    std::optional<std::string> password;  // sent only with the URL's user
    std::string caFile;                   // mqtts: empty trusts the system's authorities
    std::string certFile;
    std::string keyFile;
    // Where the user names the TLS files, for a refusal of them.
    std::string filesFrom = "--ca-file, --cert, --key";
};

// A client with the login and, for mqtts, the TLS files; its callbacks get
// self. Null, with the reason, when the library refuses them.
mosquitto* makeClient(const std::string& id, void* self, const Broker& broker, const Login& login, std::string& reason);

// What the library and the system told of a failed attempt.
struct Failure {
    int rc = 0;                 // the library's result of the call that failed
    int savedErrno = 0;         // errno right after it
    std::optional<int> answer;  // the broker's CONNACK code, if it answered
    std::string libraryError;   // the library's first error line (TLS)
};

// Why an attempt failed, for the user: the broker's refusal, the TLS
// layer's first error, or the system's.
std::string failureText(const Broker& broker, const Failure& failure);
// An attempt the broker left unanswered for within.
std::string noAnswerText(const Broker& broker, std::chrono::milliseconds within);
// Whether the failure is a refusal of the credentials or the certificate.
bool refused(const Failure& failure);

// Every packet the broker has sent on fd (reading also carries a TLS
// handshake on): the library reads until a read finds nothing more, which
// it tells by errno, so one left over from an earlier call would end it
// after the first packet; errno is cleared before each read, and the
// socket looked at again through sleeper. The library's result.
int readAll(mosquitto* mosq, logtool::Sleeper& sleeper, int fd);

// The delay before the next attempt: first after a connection, doubled at
// each failure up to longest.
class RetryDelay {
public:
    RetryDelay(std::chrono::milliseconds first, std::chrono::milliseconds longest)
        : first_(first), longest_(longest), next_(first) {}
    // The delay to wait now; the next one doubles.
    std::chrono::milliseconds failed();
    // The delay after a connection that was made and then lost.
    std::chrono::milliseconds current() const { return next_; }
    void connected() { next_ = first_; }

private:
    std::chrono::milliseconds first_, longest_, next_;
};

}  // namespace quellix::publish::mqtt
