// The Home Assistant discovery messages, in-process: the topics and keys
// its MQTT discovery documents for a sensor, read with a JSON library.
//
// What a configuration must have, from
// https://www.home-assistant.io/integrations/mqtt/ (discovery topic
// <discovery_prefix>/<component>/[<node_id>/]<object_id>/config, ids of
// [a-zA-Z0-9_-]; a device needs identifiers, via_device names another
// device's identifier), https://www.home-assistant.io/integrations/sensor.mqtt/
// (state_topic required; availability entries with topic, payload_available,
// payload_not_available, value_template) and
// https://www.home-assistant.io/integrations/sensor/ (the units each device
// class takes).
#include "publish/discovery.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>

namespace quellix::publish {
namespace {

using nlohmann::json;

const std::regex kTopic("([^+#]+)/(sensor|binary_sensor)/([a-zA-Z0-9_-]+/)?[a-zA-Z0-9_-]+/config");

// The units Home Assistant accepts for each device class used here.
const std::map<std::string, std::set<std::string>> kUnitsOfClass = {
    {"signal_strength", {"dB", "dBm"}},
    {"voltage", {"V", "mV", "µV", "kV", "MV"}},
};

TEST(Discovery, EachSensorHasTheKeysADiscoveredSensorNeeds) {
    const auto messages = instrumentDiscovery("homeassistant", "quellix/bench3", "tank1", "9.9");
    ASSERT_EQ(messages.size(), 3u);
    struct Expected {
        const char* member;  // in the value template
        const char* unit;    // "" for none
        const char* deviceClass;
    };
    const Expected expected[] = {
        {"level_value", "dBm", "signal_strength"}, {"volts", "V", "voltage"}, {"reading", "", ""}};
    std::set<std::string> uniqueIds;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(messages[i].payload);
        EXPECT_TRUE(std::regex_match(messages[i].topic, kTopic)) << messages[i].topic;
        EXPECT_TRUE(messages[i].topic.starts_with("homeassistant/sensor/")) << messages[i].topic;
        const json c = json::parse(messages[i].payload);
        EXPECT_EQ(c["state_topic"], "quellix/bench3/tank1/reading");
        EXPECT_EQ(c["value_template"], std::string("{{ value_json.") + expected[i].member + " }}");
        EXPECT_EQ(c.value("unit_of_measurement", ""), expected[i].unit);
        EXPECT_EQ(c.value("device_class", ""), expected[i].deviceClass);
        if (c.contains("device_class")) {
            EXPECT_TRUE(kUnitsOfClass.at(c["device_class"]).count(c["unit_of_measurement"]));
        }
        EXPECT_EQ(c["state_class"], "measurement");
        ASSERT_TRUE(c["unique_id"].is_string());
        uniqueIds.insert(c["unique_id"]);
        // Available while the recorder and the instrument both are.
        EXPECT_EQ(c["availability_mode"], "all");
        ASSERT_EQ(c["availability"].size(), 2u);
        EXPECT_EQ(c["availability"][0]["topic"], "quellix/bench3/status");
        EXPECT_EQ(c["availability"][1]["topic"], "quellix/bench3/tank1/status");
        for (const json& a : c["availability"]) {
            EXPECT_EQ(a["payload_available"], "online");
            EXPECT_EQ(a["payload_not_available"], "offline");
        }
        // One device for the instrument, routed through the bench's.
        const json& device = c["device"];
        ASSERT_EQ(device["identifiers"].size(), 1u);
        EXPECT_EQ(device["via_device"], "quellix-quellix_2Fbench3");
        EXPECT_NE(device["identifiers"][0], device["via_device"]);
        EXPECT_EQ(c["origin"]["name"], "quellix-log");
        EXPECT_EQ(c["origin"]["sw_version"], "9.9");
    }
    EXPECT_EQ(uniqueIds.size(), 3u);
}

// The instrument's own status says lost while its device is away: the
// sensors must then be unavailable, as they are once it says offline. The
// template is the one form used here; it is checked by its text.
TEST(Discovery, AnInstrumentThatIsLostIsUnavailable) {
    const auto messages = instrumentDiscovery("homeassistant", "lab", "t1", "1");
    const json a = json::parse(messages[0].payload)["availability"][1];
    EXPECT_EQ(a["value_template"], "{{ 'online' if value == 'online' else 'offline' }}");
}

// The bench is the device every instrument names as its via_device.
TEST(Discovery, TheBenchIsADeviceWithItsRecordersStatus) {
    const RetainedMessage bench = benchDiscovery("ha", "quellix/bench3", "1.2");
    EXPECT_EQ(bench.topic, "ha/binary_sensor/quellix_2Fbench3/recorder/config");
    EXPECT_TRUE(std::regex_match(bench.topic, kTopic));
    const json c = json::parse(bench.payload);
    EXPECT_EQ(c["state_topic"], "quellix/bench3/status");
    EXPECT_EQ(c["payload_on"], "online");
    EXPECT_EQ(c["payload_off"], "offline");
    EXPECT_EQ(c["device_class"], "connectivity");
    ASSERT_TRUE(c["unique_id"].is_string());
    const json instrument = json::parse(instrumentDiscovery("ha", "quellix/bench3", "tank1", "1.2")[0].payload);
    EXPECT_EQ(c["device"]["identifiers"][0], instrument["device"]["via_device"]);
}

// The topics to clear an instrument's configurations are those they went
// to, worked out from the names alone, the same on every run.
TEST(Discovery, TopicsToClearAreTheTopicsPublished) {
    const auto messages = instrumentDiscovery("homeassistant", "quellix/bench3", "tank.1", "1");
    const auto topics = instrumentDiscoveryTopics("homeassistant", "quellix/bench3", "tank.1");
    ASSERT_EQ(topics.size(), messages.size());
    for (std::size_t i = 0; i < topics.size(); ++i) EXPECT_EQ(topics[i], messages[i].topic);
    EXPECT_EQ(topics, instrumentDiscoveryTopics("homeassistant", "quellix/bench3", "tank.1"));
    EXPECT_EQ(topics[0], "homeassistant/sensor/quellix_2Fbench3/tank_2E1-level/config");
}

// Names that a plain replacement of the odd characters would merge keep
// ids, topics and unique ids of their own.
TEST(Discovery, DifferentNamesNeverShareAnId) {
    struct Case {
        const char* text;
        const char* id;
    };
    for (const Case& c : {Case{"tank1", "tank1"}, Case{"tank_1", "tank__1"}, Case{"tank.1", "tank_2E1"},
                          Case{"quellix/bench3", "quellix_2Fbench3"}, Case{"quellix_2Fbench3", "quellix__2Fbench3"},
                          Case{"a-b", "a-b"}, Case{"é", "_C3_A9"}}) {
        EXPECT_EQ(discoveryId(c.text), c.id) << c.text;
    }
    std::set<std::string> topics, ids;
    for (const auto& [bench, name] : {std::pair{"lab/a", "t1"}, std::pair{"lab_a", "t1"}, std::pair{"lab", "a_t1"},
                                      std::pair{"lab", "a.t1"}, std::pair{"lab", "a_2Et1"}}) {
        for (const RetainedMessage& m : instrumentDiscovery("homeassistant", bench, name, "1")) {
            EXPECT_TRUE(topics.insert(m.topic).second) << m.topic;
            EXPECT_TRUE(ids.insert(json::parse(m.payload)["unique_id"]).second) << m.payload;
        }
    }
}

TEST(Discovery, OptionValue) {
    struct Case {
        const char* text;
        bool ok;
        const char* prefix;
    };
    for (const Case& c : {Case{"homeassistant", true, "homeassistant"}, Case{"homeassistant=ha/lab", true, "ha/lab"},
                          Case{"homeassistant=", false, ""}, Case{"homeassistant=a/+/b", false, ""},
                          Case{"homeassistant=a//b", false, ""}, Case{"HomeAssistant", false, ""},
                          Case{"openhab", false, ""}, Case{"", false, ""}}) {
        std::string prefix, error;
        EXPECT_EQ(parseDiscovery(c.text, prefix, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(prefix, c.prefix) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

}  // namespace
}  // namespace quellix::publish
