// Where quellix-log publishes: an MQTT broker named by a URL,
// mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://... for TLS. Plain C++, so
// the command line is checked the same on every system.
#pragma once

#include <string>
#include <string_view>

namespace quellix::publish {

struct Broker {
    bool tls = false;
    std::string user;  // empty: none
    std::string host;  // a name, or an address (IPv6 without its brackets)
    int port = 1883;
    // The topics' first levels, without a slash at either end; empty: the
    // default, quellix/<this host's name>.
    std::string prefix;
};

inline constexpr int kMqttPort = 1883;
inline constexpr int kMqttsPort = 8883;

// Reads url into broker; false with what is wrong in error. A password in
// the URL is refused: every user of the machine sees the command line.
bool parseBrokerUrl(std::string_view url, Broker& broker, std::string& error);

// Where the broker is, for messages: host:port, an IPv6 address in brackets.
std::string brokerAddress(const Broker& broker);

// The prefix when the URL gives none.
std::string defaultPrefix(std::string_view hostName);

// Whether text may stand in a topic as levels of its own: no wildcard
// (+, #), no empty level, no NUL.
bool plainTopicLevels(std::string_view text);

}  // namespace quellix::publish
