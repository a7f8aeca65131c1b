// An instrument that another program (quellix-log) records and publishes on
// an MQTT broker, as a window's session sees it: the rows as they were
// published, and the instrument's state as its statuses and the connection
// tell it. The session decodes each row's line through the same decoder as
// a local device's reply, so the fields, the trend and the stale and lost
// rules are the very same; the subscription itself lives in the publish
// layer (publish/remoteinstrument.cpp) and reaches the session only through
// these interfaces, so a build that cannot speak MQTT has no remote
// instruments and nothing else changes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "output/rows.h"

namespace quellix {

// What the session shows of a remote instrument beside its figures.
//  Connecting  no connection to the broker yet (or again, after it went)
//  Online      the recorder is connected and the instrument's device answers
//  Lost        the recorder says its device is away (unplugged, off)
//  Offline     the recorder ended, or died (its last will), or the
//              instrument is not (or no longer) published there
//  BrokerAway  the connection to the broker was lost; trying again
enum class RemoteState { Connecting, Online, Lost, Offline, BrokerAway };

// Told from the subscription's own thread, never the view's; neither may wait.
class RemoteEvents {
public:
    virtual ~RemoteEvents() = default;
    // One published row, in the order published. A row delivered twice (a
    // broker that restarts, QoS 1) is told once: the subscription drops a
    // row whose run and seq it has seen.
    virtual void remoteRow(const Row& row) = 0;
    // The state changed; detail says why for the user (the broker's
    // refusal, the system's reason), empty when there is nothing to add.
    virtual void remoteState(RemoteState state, const std::string& detail) = 0;
};

// An open subscription. Destroying it ends it and joins its thread, never
// waiting for the broker longer than a short slice; no event comes after.
class RemoteLink {
public:
    virtual ~RemoteLink() = default;
};

// Opens the instrument a URL names, mqtt[s]://[USER@]HOST[:PORT]/PREFIX/NAME
// (the last level is the instrument's name, the levels before it the
// recorder's prefix). Returns at once: the connection is made, and made
// again, on the link's thread. Null, with why in error, when the URL is
// wrong or the client cannot be made.
using RemoteOpener =
    std::function<std::unique_ptr<RemoteLink>(const std::string& url, RemoteEvents& events, std::string& error)>;

// Whether what the user typed in the port box names a remote instrument:
// it begins with mqtt:// or mqtts:// (in any case).
bool isRemoteName(std::string_view portText);

// This build's opener, for a window: empty when the build cannot speak
// MQTT (a Windows build made without its MQTT library). The login's
// password, when the URL names a user, is read from the file that
// QUELLIX_MQTT_PASSWORD_FILE names, and mqtts:// trusts the authorities in
// the file QUELLIX_MQTT_CA_FILE names, else the system's: a window takes no
// secret on its command line or in its port box, which others can see.
RemoteOpener remoteOpener();

}  // namespace quellix
