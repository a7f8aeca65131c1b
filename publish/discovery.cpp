/*
 * Builds the topics and JSON payloads of the discovery messages by appending to strings. An Object
 * writes its opening brace when constructed and its closing brace when destroyed, so the nesting
 * of scopes is the nesting of the JSON. One sensor table drives both the topic list and the
 * configurations, which keeps the two in the same order. Ids and discovery topics carry names
 * encoded by discoveryId, while state and status topics carry them as they are.
 */
#include "publish/discovery.h"

#include <array>

#include "output/rows.h"
#include "publish/brokerurl.h"

namespace quellix::publish {

namespace {

// Online for anything the instrument's status says but online: lost (the
// device away) and offline both make its sensors unavailable, where a plain
// comparison would leave them as they were on lost.
constexpr std::string_view kOnlineOrNot = "{{ 'online' if value == 'online' else 'offline' }}";

// One sensor of an instrument: the member of the row it shows and how.
struct Sensor {
    // Used without discoveryId, so it must hold only characters an id may have. Changing one moves
    // the topic, and instrumentDiscoveryTopics then no longer names the old one for clearing.
    std::string_view object;  // in the topic and the id
    std::string_view title;
    // Must match a member name in the JSON row, since it is pasted into the value template.
    std::string_view member;
    std::string_view unit;         // empty: none
    std::string_view deviceClass;  // empty: none
    int precision;                 // decimals shown; negative: as it comes
};

// The level at full precision, shown as the window does (one decimal); the
// volts' own text has up to 15 significant digits.
constexpr std::array<Sensor, 3> kSensors{{
    {"level", "Level", "level_value", "dBm", "signal_strength", 1},
    {"volts", "Volts", "volts", "V", "voltage", 3},
    {"reading", "Reading", "reading", "", "", -1},
}};

// A JSON object written member by member.
class Object {
public:
    explicit Object(std::string& out) : out_(out) { out_ += '{'; }
    ~Object() { out_ += '}'; }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Object& text(std::string_view name, std::string_view value) {
        key(name);
        appendJsonString(out_, value);
        return *this;
    }
    Object& number(std::string_view name, int value) {
        key(name);
        out_ += std::to_string(value);
        return *this;
    }
    // The member's name; its value is then the caller's to write.
    std::string& key(std::string_view name) {
        // The last character tells whether a member came before: after '{' none did, while a
        // finished value ends in a quote, a digit or a closing bracket and needs a comma.
        if (out_.back() != '{' && out_.back() != '[') out_ += ',';
        appendJsonString(out_, name);
        out_ += ':';
        return out_;
    }

private:
    std::string& out_;
};

// The bench's own configuration and each instrument's via_device must give this same text, or the
// instruments are not linked to the bench.
std::string benchDevice(std::string_view bench) { return "quellix-" + discoveryId(bench); }

std::string instrumentPath(std::string_view bench, std::string_view name) {
    std::string path(bench);
    path.append("/").append(name);
    return path;
}

void appendOrigin(Object& o, std::string_view version) {
    std::string& out = o.key("origin");
    Object origin(out);
    origin.text("name", "quellix-log").text("sw_version", version);
}

// Available while the recorder and the instrument both say online.
void appendAvailability(Object& o, std::string_view bench, std::string_view name) {
    std::string& out = o.key("availability");
    out += '[';
    {
        Object recorder(out);
        recorder.text("topic", std::string(bench) + "/status");
        recorder.text("payload_available", "online").text("payload_not_available", "offline");
    }
    // Written by hand: only key() adds commas, and these objects are array elements without a key.
    // The blocks close each brace before the text that follows.
    out += ',';
    {
        Object instrument(out);
        instrument.text("topic", instrumentPath(bench, name) + "/status");
        instrument.text("value_template", kOnlineOrNot);
        instrument.text("payload_available", "online").text("payload_not_available", "offline");
    }
    out += ']';
    // Home Assistant's default goes by the latest message on any of the topics, so an instrument's
    // online could hide a recorder that is offline.
    o.text("availability_mode", "all");
}

void appendInstrumentDevice(Object& o, std::string_view bench, std::string_view name) {
    std::string& out = o.key("device");
    Object device(out);
    std::string& ids = device.key("identifiers");
    ids += '[';
    // The bench is part of the identifier, so instruments of one name on two benches stay separate
    // devices: psu on quellix/bench3 gives quellix-quellix_2Fbench3_2Fpsu.
    appendJsonString(ids, "quellix-" + discoveryId(instrumentPath(bench, name)));
    ids += ']';
    device.text("name", std::string(name) + " (" + std::string(bench) + ")");
    device.text("model", "level instrument on a serial line");
    device.text("via_device", benchDevice(bench));
}

std::string sensorTopic(std::string_view discoveryPrefix, std::string_view bench, std::string_view name,
                        const Sensor& s) {
    std::string topic(discoveryPrefix);
    // Encoding turns a slash in the bench into _2F, keeping it one topic level:
    // homeassistant/sensor/quellix_2Fbench3/psu-level/config.
    topic.append("/sensor/").append(discoveryId(bench)).append("/").append(discoveryId(name));
    topic.append("-").append(s.object).append("/config");
    return topic;
}

// Written into out, which the object closes when it goes.
void appendSensorConfig(std::string& out, std::string_view bench, std::string_view name, const Sensor& s,
                        std::string_view version) {
    Object o(out);
    o.text("name", s.title);
    o.text("unique_id", "quellix-" + discoveryId(instrumentPath(bench, name)) + "-" + std::string(s.object));
    o.text("state_topic", instrumentPath(bench, name) + "/reading");
    o.text("value_template", "{{ value_json." + std::string(s.member) + " }}");
    o.number("qos", 1);
    if (!s.unit.empty()) o.text("unit_of_measurement", s.unit);
    if (!s.deviceClass.empty()) o.text("device_class", s.deviceClass);
    o.text("state_class", "measurement");
    if (s.precision >= 0) o.number("suggested_display_precision", s.precision);
    appendAvailability(o, bench, name);
    appendInstrumentDevice(o, bench, name);
    appendOrigin(o, version);
}

}  // namespace

bool parseDiscovery(std::string_view text, std::string& prefix, std::string& error) {
    // Without '=' this is npos and the whole text is compared. Only the first '=' splits;
    // "homeassistant=" leaves an empty prefix, which plainTopicLevels refuses.
    const std::size_t equals = text.find('=');
    if (text.substr(0, equals) != "homeassistant") {
        error = "is not homeassistant or homeassistant=PREFIX";
        return false;
    }
    const std::string_view given = equals == std::string_view::npos ? kDiscoveryDefaultPrefix : text.substr(equals + 1);
    if (!plainTopicLevels(given)) {
        error = "has a PREFIX that is no plain topic (no +, #, empty level or NUL)";
        return false;
    }
    prefix = given;
    return true;
}

std::string discoveryId(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string id;
    id.reserve(text.size() + 8);
    for (char c : text) {
        // Unsigned, because a negative char would give a negative index into kHex below.
        const auto b = static_cast<unsigned char>(c);
        const bool kept = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-';
        if (kept) {
            id += c;
        } else if (b == '_') {
            // Doubled so that it cannot be taken for an escape: "a/" becomes a_2F, but "a_2F"
            // becomes a__2F.
            id += "__";
        } else {
            id += '_';
            id += kHex[b >> 4];
            id += kHex[b & 0x0F];
        }
    }
    return id;
}

namespace {

// Has no availability member: the status topic is the sensor's state here, so offline shows as off
// rather than unavailable.
void appendBenchConfig(std::string& out, std::string_view bench, std::string_view version) {
    Object o(out);
    o.text("name", "Recorder");
    o.text("unique_id", benchDevice(bench) + "-recorder");
    o.text("state_topic", std::string(bench) + "/status");
    o.text("payload_on", "online").text("payload_off", "offline");
    o.number("qos", 1);
    o.text("device_class", "connectivity");
    {
        // The returned string is out itself, which device then writes to. The block closes device
        // before the origin is added; otherwise the origin would land inside it.
        o.key("device");
        Object device(out);
        std::string& ids = device.key("identifiers");
        ids += '[';
        appendJsonString(ids, benchDevice(bench));
        ids += ']';
        device.text("name", "quellix-log " + std::string(bench));
        device.text("model", "quellix-log");
    }
    appendOrigin(o, version);
}

}  // namespace

RetainedMessage benchDiscovery(std::string_view discoveryPrefix, std::string_view bench, std::string_view version) {
    RetainedMessage m;
    m.topic.append(discoveryPrefix).append("/binary_sensor/").append(discoveryId(bench)).append("/recorder/config");
    appendBenchConfig(m.payload, bench, version);
    return m;
}

std::vector<std::string> instrumentDiscoveryTopics(std::string_view discoveryPrefix, std::string_view bench,
                                                   std::string_view name) {
    std::vector<std::string> topics;
    for (const Sensor& s : kSensors) topics.push_back(sensorTopic(discoveryPrefix, bench, name, s));
    return topics;
}

std::vector<RetainedMessage> instrumentDiscovery(std::string_view discoveryPrefix, std::string_view bench,
                                                 std::string_view name, std::string_view version) {
    std::vector<RetainedMessage> messages;
    for (const Sensor& s : kSensors) {
        // This reference holds only until the next emplace_back, which may move the elements.
        RetainedMessage& m = messages.emplace_back();
        m.topic = sensorTopic(discoveryPrefix, bench, name, s);
        appendSensorConfig(m.payload, bench, name, s, version);
    }
    return messages;
}

}  // namespace quellix::publish
