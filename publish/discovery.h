// Home Assistant finds sensors by MQTT discovery: a retained JSON
// configuration per sensor under a discovery prefix ("homeassistant" unless
// its user changed it), read again whenever it subscribes. quellix-log
// publishes, when asked to (--discovery), one for each figure of each
// instrument (the level in dBm, the volts, the reading), each instrument a
// device of its own routed through the bench (the recorder under its topic
// prefix), which is a device too, with a connectivity sensor on its status.
//
// Everything here is a pure function of the names, so the configurations
// are the same on every run and an instrument's topics can be worked out
// again to clear them (an empty retained message on each) once it has left
// the configuration. Plain C++ without the client library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quellix::publish {

inline constexpr std::string_view kDiscoveryDefaultPrefix = "homeassistant";

// Reads the value of --discovery: "homeassistant" or "homeassistant=PREFIX"
// (PREFIX plain topic levels). The prefix to publish under goes to prefix;
// false with what is wrong in error.
bool parseDiscovery(std::string_view text, std::string& prefix, std::string& error);

// A name as discovery takes it in a topic and an id: letters, digits and -
// as they are, _ as __, any other byte as _ and its two hexadecimal digits
// (quellix/bench3: quellix_2Fbench3). Different texts never give the same
// id, and the same text always gives the same.
std::string discoveryId(std::string_view text);

struct RetainedMessage {
    std::string topic;
    std::string payload;
};

// The bench under the recorder's topic prefix: a device with one
// connectivity sensor, on while bench/status is online.
RetainedMessage benchDiscovery(std::string_view discoveryPrefix, std::string_view bench, std::string_view version);

// The discovery topics of the instrument called name on the bench, one per
// sensor: where its configurations go, and what to clear when it is gone.
std::vector<std::string> instrumentDiscoveryTopics(std::string_view discoveryPrefix, std::string_view bench,
                                                   std::string_view name);

// The configurations of the instrument's sensors, on the topics above in the
// same order. Each reads its figure out of the instrument's JSON rows
// (bench/name/reading) with a value template, and is available while both
// the recorder (bench/status) and the instrument (bench/name/status) are
// online; a row without a reading makes it unknown until the next one.
std::vector<RetainedMessage> instrumentDiscovery(std::string_view discoveryPrefix, std::string_view bench,
                                                 std::string_view name, std::string_view version);

}  // namespace quellix::publish
