// A remote instrument's subscription (remotesource.h says what it tells),
// with its timing open to tests. Built only where libmosquitto is.
//
// One thread of the link's own owns the client library, in its non-threaded
// mode, from the first connection to the client's end; the library's
// callbacks, and so every event, come on it. It connects as the publisher
// does (mqttclient.h): without blocking, each attempt abandoned after
// answerWithin, the next after a delay that doubles from firstRetry up to
// longestRetry, a refused login tried again the same way. Each connection
// has a clean session and subscribes at QoS 1 to P/NAME/reading,
// P/NAME/status and P/status. The state told follows the statuses the
// recorder publishes and the connection; a row is told once per run and
// seq. Destroying the link wakes the thread, which disconnects and ends
// within one slice of the library, and joins it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "publish/remotesource.h"
#include "publish/remoteurl.h"

namespace quellix::publish {

struct RemoteConfig {
    RemoteAddress address;
    std::optional<std::string> password;  // for the URL's user
    std::string caFile;                   // mqtts: empty trusts the system's authorities
    std::chrono::milliseconds answerWithin{10'000};
    std::chrono::milliseconds firstRetry{500};
    std::chrono::milliseconds longestRetry{5'000};
    // How long after the subscription's acknowledgement the recorder's
    // retained status may still come (the broker sends it right after, not
    // always in the same read) before the instrument is told to be not
    // published: so a published one is not shown offline for a moment at
    // every connection.
    std::chrono::milliseconds retainedWithin{250};
};

class RemoteInstrument : public RemoteLink {
public:
    // The link, its thread started; null, with why in error, when the
    // client cannot be made (TLS files the library refuses).
    static std::unique_ptr<RemoteInstrument> open(RemoteConfig config, RemoteEvents& events, std::string& error);
    ~RemoteInstrument() override = default;

    // Payloads on the reading topic that were no row, skipped.
    virtual std::uint64_t skipped() const = 0;

protected:
    RemoteInstrument() = default;
};

// The password file QUELLIX_MQTT_PASSWORD_FILE names, its first line
// without the line's end; nullopt, with why in error, when it cannot be
// read. Without that variable, QUELLIX_MQTT_PASSWORD's value (quellix-log's
// too); nullopt and no error when neither is set.
std::optional<std::string> passwordFromEnvironment(std::string& error);

}  // namespace quellix::publish
