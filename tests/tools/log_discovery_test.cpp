// quellix-log with Home Assistant discovery, against a private broker and
// simulated instruments, read as Home Assistant reads it: the retained
// configurations under the discovery prefix, and each sensor's state topic
// and value template applied to the rows that were really published.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "device/simulator.h"
#include "tests/support/broker.h"
#include "tests/tools/log_support.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;
using quellix::test::PrivateBroker;
using quellix::test::Received;
using quellix::test::Subscriber;

// What Home Assistant does with the value template of each sensor here,
// "{{ value_json.KEY }}": the member KEY of the payload read as JSON. Any
// other template is not one this test knows how to apply.
std::optional<json> applyTemplate(const std::string& templ, const json& payload) {
    static const std::regex kSimple(R"(\{\{ value_json\.([A-Za-z_][A-Za-z0-9_]*) \}\})");
    std::smatch m;
    if (!std::regex_match(templ, m, kSimple)) return std::nullopt;
    return payload.contains(m[1].str()) ? payload[m[1].str()] : json();
}

// The figures each instrument's device sends, and what each sensor must
// show for them: the level the exact single-precision value, the volts
// and the reading as the file has them.
struct Instrument {
    const char* name;
    std::int64_t reading;
    double level, volts;
};
constexpr Instrument kInstruments[] = {
    {"tank1", 0x0200, 14.13945102691650390625, 2.50244379043579},
    {"tank2", 0xFFFF, 12284.62109375, 320.307922363281},
};

class LogDiscovery : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/quellix-log-discovery-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override {
        sims_.clear();
        fs::remove_all(dir_);
    }

    std::string device(const std::string& name, std::int64_t reading) {
        quellix::device::Config c;
        c.link = (dir_ / name).string();
        c.signal.level = reading;
        c.signal.amplitude = 0;
        sims_.push_back(std::make_unique<quellix::device::Simulator>(c));
        sims_.back()->start();
        return c.link;
    }

    fs::path dir_;
    std::vector<std::unique_ptr<quellix::device::Simulator>> sims_;
};

TEST_F(LogDiscovery, DiscoveredSensorsReadTheirFiguresOutOfThePublishedRows) {
    PrivateBroker broker;
    Subscriber all(broker.port(), "#", "everything");
    std::vector<std::string> args = {"--interval",  "0.1",
                                     "--duration",  "1.5",
                                     "--out",       (dir_ / "{name}.csv").string(),
                                     "--publish",   "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/lab/b1",
                                     "--discovery", "homeassistant=ha"};
    for (const Instrument& i : kInstruments)
        args.insert(args.end(), {"--port", std::string(i.name) + "=" + device(i.name, i.reading)});
    quellix::test::LogProcess program(QUELLIX_LOG, dir_, args, {});
    ASSERT_EQ(program.exitStatus(30s), 0) << program.err();
    ASSERT_TRUE(all.waitFor(
        [](const std::vector<Received>& r) {
            return !r.empty() && r.back().topic == "lab/b1/status" && r.back().payload == "offline";
        },
        10s));
    const std::vector<Received> during = all.received();

    // What Home Assistant finds when it subscribes later: the retained
    // configurations, the bench's and three for each instrument.
    Subscriber later(broker.port(), "ha/#", "home-assistant", false);
    ASSERT_TRUE(later.waitFor([](const std::vector<Received>& r) { return r.size() >= 7; }, 10s));
    std::map<std::string, json> configs;
    for (const Received& r : later.received()) {
        EXPECT_TRUE(r.retained) << r.topic;
        configs[r.topic] = json::parse(r.payload);
    }
    ASSERT_EQ(configs.size(), 7u);
    EXPECT_EQ(configs.at("ha/binary_sensor/lab_2Fb1/recorder/config")["state_topic"], "lab/b1/status");

    // The last retained state of each topic, as Home Assistant would find it.
    std::map<std::string, std::string> retained;
    std::set<std::pair<std::string, std::string>> states;
    std::size_t firstRow = during.size();
    for (std::size_t k = 0; k < during.size(); ++k) {
        if (during[k].topic.ends_with("/status")) {
            retained[during[k].topic] = during[k].payload;
            states.insert({during[k].topic, during[k].payload});
        }
        if (during[k].topic.ends_with("/reading") && firstRow == during.size()) firstRow = k;
    }
    // The configurations come before any row, so no row goes unseen.
    for (std::size_t k = firstRow; k < during.size(); ++k) EXPECT_FALSE(during[k].topic.starts_with("ha/"));

    for (const Instrument& inst : kInstruments) {
        SCOPED_TRACE(inst.name);
        int shown = 0;
        for (const char* object : {"level", "volts", "reading"}) {
            const std::string topic = std::string("ha/sensor/lab_2Fb1/") + inst.name + "-" + object + "/config";
            ASSERT_TRUE(configs.count(topic)) << topic;
            const json& c = configs.at(topic);
            for (const json& a : c["availability"]) {
                // Available while recording; at the end every status says
                // offline, and the sensor is unavailable.
                const std::string on = a["topic"];
                EXPECT_TRUE(states.count({on, a["payload_available"]})) << a.dump();
                EXPECT_EQ(retained[on], a["payload_not_available"]) << a.dump();
            }
            for (const Received& r : during) {
                if (r.topic != c["state_topic"]) continue;
                const json row = json::parse(r.payload);
                if (row["status"] != "ok" && row["status"] != "late") continue;
                const std::optional<json> value = applyTemplate(c["value_template"], row);
                ASSERT_TRUE(value) << c["value_template"];
                const std::string what = object;
                const json expected = what == "level"   ? json(inst.level)
                                      : what == "volts" ? json(inst.volts)
                                                        : json(inst.reading);
                EXPECT_EQ(*value, expected) << r.payload;
                // The unit the sensor declares is the one the row names.
                if (what != "reading") {
                    EXPECT_EQ(c["unit_of_measurement"], row[what + "_unit"]);
                }
                ++shown;
            }
        }
        // 1.5 s at 0.1 s: about 15 rows, each read by the three sensors.
        EXPECT_GE(shown, 3 * 5);
    }
}

}  // namespace
