// A remote instrument without a broker: a published row read back into the
// row it was written from, byte for byte, and what is no such row refused;
// the URL that names the instrument.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "publish/remotesource.h"
#include "publish/remoteurl.h"
#include "publish/rowpayload.h"

namespace quellix::publish {
namespace {

using namespace std::chrono_literals;

std::chrono::system_clock::time_point at(std::chrono::milliseconds sinceEpoch) {
    return std::chrono::system_clock::time_point(sinceEpoch);
}

Row readingRow(Status status) {
    Row r;
    r.status = status;
    r.wall = at(1'742'000'000'123ms) + 456us;  // below the millisecond: not in the payload
    r.elapsed = 12'345ms;
    r.poll = 7;
    r.line = "000001,00:00:000200V";
    r.length = 20;
    r.hex = "0200";
    r.reading = 512;
    r.volts = "2.50244379043579";
    r.level = "14.1";
    r.levelValue = 14.100000381469727f;
    r.run = at(1'741'999'000'000ms);
    r.seq = 42;
    return r;
}

// Rows of every kind, with what the formats write in unusual shapes.
std::vector<Row> tableOfRows() {
    std::vector<Row> rows;
    for (Status s : {Status::Ok, Status::Late, Status::Extra}) rows.push_back(readingRow(s));
    Row big = readingRow(Status::Ok);
    big.level = "1.04E4";
    big.volts = "1.234E-5";
    big.reading = -2'147'483'647 - 1;
    big.levelValue = 10'400.5f;
    rows.push_back(big);
    Row whole = readingRow(Status::Ok);
    whole.volts = "5";
    whole.level = "0.0";
    whole.elapsed = -500ms;  // a clock set back
    rows.push_back(whole);
    Row noReading;
    noReading.status = Status::NoReading;
    noReading.wall = at(1'742'000'001'000ms);
    noReading.line = std::string("a\\b\x01\x7F\xFF,\"q\"\n", 11);
    noReading.length = 11;
    noReading.hex = "\\x";  // escaped on the way out as any field is
    rows.push_back(noReading);
    Row missing;
    missing.status = Status::Missing;
    missing.wall = at(-1'500ms);  // before 1970
    missing.poll = 8;
    missing.run = at(1ms);
    missing.seq = 1;
    rows.push_back(missing);
    Row gap;
    gap.status = Status::Gap;
    gap.wall = at(1'742'000'002'000ms);
    gap.away = 3'600'250ms;
    gap.line = "";
    rows.push_back(gap);
    return rows;
}

std::string jsonOf(const Row& row, std::string_view name = {}) {
    std::string out;
    appendJsonObject(out, row, name);
    return out;
}

TEST(RowPayload, ReadsBackTheVeryBytesOfEveryRow) {
    for (const Row& row : tableOfRows()) {
        const std::string payload = jsonOf(row, "bench 1");
        Row back;
        std::string reason, name;
        ASSERT_TRUE(parseRowPayload(payload, back, reason, &name)) << reason << "\n" << payload;
        EXPECT_EQ(jsonOf(back, "bench 1"), payload);
        EXPECT_EQ(name, "bench 1");
        EXPECT_EQ(back.line, row.line) << payload;
        EXPECT_EQ(back.volts, row.volts);
        EXPECT_EQ(back.level, row.level);
        EXPECT_EQ(back.seq, row.seq);
        EXPECT_EQ(back.run, row.run);
        EXPECT_EQ(back.away, row.away);
        EXPECT_EQ(back.levelValue, row.levelValue);
        EXPECT_EQ(back.wall, std::chrono::floor<std::chrono::milliseconds>(row.wall));
    }
}

TEST(RowPayload, TakesMembersInAnyOrderAndPassesOverUnknownOnes) {
    Row back;
    std::string reason;
    ASSERT_TRUE(parseRowPayload(R"( {"extra":[1,{"a":2}],"seq":3,"epoch_ms":1000,"status":"late","poll":null,
                                   "volts":1.50E+2,"line":"A\\\\\\x0D"} )",
                                back, reason))
        << reason;
    EXPECT_EQ(back.status, Status::Late);
    EXPECT_EQ(back.wall, at(1000ms));
    EXPECT_EQ(back.poll, 0u);
    EXPECT_EQ(back.seq, 3u);
    EXPECT_EQ(back.volts, "1.50E+2");
    EXPECT_EQ(back.line, std::string("A\\\r"));
}

TEST(RowPayload, RefusesWhatIsNoRow) {
    const std::string ok = R"("status":"ok","epoch_ms":1)";
    const std::vector<std::string> cases = {
        "",
        "not json",
        "[" + ok + "]",
        "{" + ok + "} trailing",
        "\"a text\"",
        "{" + ok + ",\"volts\":\"2.5\"}",
        "{" + ok + ",\"poll\":-1}",
        "{" + ok + ",\"seq\":1.5}",
        "{" + ok + ",\"reading\":2147483648}",
        "{" + ok + ",\"line\":\"\\\\q\"}",
        "{" + ok + ",\"line\":\"\\\\x4\"}",
        "{" + ok + ",\"hex\":\"\\\\xZZ\"}",
        "{" + ok + ",\"line\":5}",
        "{" + ok + ",\"line\":{\"a\":1}}",
        R"({"status":"ok","epoch_ms":true})",
        "{" + ok + ",\"elapsed_s\":\"1\"}",
        R"({"status":"ok"})",
        R"({"status":"fine","epoch_ms":1})",
        R"({"status":null,"epoch_ms":1})",
        R"({"status":"ok","epoch_ms":"1"})",
    };
    for (const std::string& text : cases) {
        Row row;
        row.seq = 99;
        std::string reason;
        EXPECT_FALSE(parseRowPayload(text, row, reason)) << text;
        EXPECT_FALSE(reason.empty()) << text;
        EXPECT_EQ(row.seq, 99u) << "a refused payload changed the row: " << text;
    }
}

TEST(RemoteUrl, ReadsTheBrokerThePrefixAndTheName) {
    struct Case {
        std::string url;
        bool tls;
        std::string user, host;
        int port;
        std::string prefix, name;
    };
    const std::vector<Case> cases = {
        {"mqtt://broker/quellix/bench1/a", false, "", "broker", 1883, "quellix/bench1", "a"},
        {"mqtts://lab@broker.example:9000/lab/dB-1/", true, "lab", "broker.example", 9000, "lab", "dB-1"},
        {"mqtts://broker/p/q/r/name", true, "", "broker", 8883, "p/q/r", "name"},
        {"MQTT://[::1]:1884/p/n", false, "", "::1", 1884, "p", "n"},
    };
    for (const Case& c : cases) {
        RemoteAddress a;
        std::string error;
        ASSERT_TRUE(parseRemoteUrl(c.url, a, error)) << c.url << ": " << error;
        EXPECT_EQ(a.broker.tls, c.tls) << c.url;
        EXPECT_EQ(a.broker.user, c.user) << c.url;
        EXPECT_EQ(a.broker.host, c.host) << c.url;
        EXPECT_EQ(a.broker.port, c.port) << c.url;
        EXPECT_EQ(a.broker.prefix, c.prefix) << c.url;
        EXPECT_EQ(a.name, c.name) << c.url;
    }
    RemoteAddress a;
    std::string error;
    ASSERT_TRUE(parseRemoteUrl("mqtt://h/quellix/bench1/a", a, error));
    EXPECT_EQ(readingTopic(a), "quellix/bench1/a/reading");
    EXPECT_EQ(instrumentStatusTopic(a), "quellix/bench1/a/status");
    EXPECT_EQ(recorderStatusTopic(a), "quellix/bench1/status");
}

TEST(RemoteUrl, RefusesWhatNamesNoInstrument) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"mqtt://broker", "names no instrument"},
        {"mqtt://broker/", "names no instrument"},
        {"mqtt://broker/a", "names no prefix"},
        {"mqtt://broker/p/+", "no plain topic"},
        {"mqtt://broker/#", "no plain topic"},
        {"mqtt://broker/p//a", "no plain topic"},
        {"mqtt://lab:secret@broker/p/a", "QUELLIX_MQTT_PASSWORD_FILE"},
        {"http://broker/p/a", "is not mqtt://"},
        {"/dev/ttyUSB0", "is not mqtt://"},
        {"mqtt://broker:0/p/a", "port"},
    };
    for (const auto& [url, why] : cases) {
        RemoteAddress a;
        std::string error;
        EXPECT_FALSE(parseRemoteUrl(url, a, error)) << url;
        EXPECT_NE(error.find(why), std::string::npos) << url << ": " << error;
    }
}

TEST(RemoteUrl, TellsARemoteNameFromAPort) {
    for (const char* text : {"mqtt://h/p/a", "MQTTS://h/p/a", "Mqtt://"}) EXPECT_TRUE(isRemoteName(text)) << text;
    for (const char* text : {"/dev/ttyUSB0", "COM3", "mqtt:/h/p/a", "mqtt", "", " mqtt://h/p/a"})
        EXPECT_FALSE(isRemoteName(text)) << text;
}

}  // namespace
}  // namespace quellix::publish
