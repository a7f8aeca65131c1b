// The JSON object of a row (a JSON line, and the payload the broker gets)
// as a program reads it: rows of every kind made by the recorder from
// decoded lines, parsed by a JSON library, with the members a machine
// needs (the time as a number, the units, the level at full precision, the
// run and the row's number) on every row.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/decoder.h"
#include "core/memorysource.h"
#include "core/replyledger.h"
#include "tests/support/memorydisplay.h"
#include "tests/support/readings_table.h"

namespace quellix::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The recording starts at this wall-clock time (2026-12-17T20:40:36.063Z).
constexpr long long kStartMs = 1'797'540'036'063;

Stamp at(int ms) {
    return {std::chrono::system_clock::time_point(std::chrono::milliseconds(kStartMs + ms)),
            std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms))};
}

// A line as the decoder completes it from the bytes the device sent.
class Decoded final : public MemoryDisplay {
public:
    explicit Decoded(const std::string& line) {
        MemorySource source(line + "\r");
        receive(source, *this);
    }
    void lineCompleted(const DecodedLine& line) override {
        text_ = line.text;
        hex_ = line.hex;
        value_ = line;
        value_.text = text_;
        value_.hex = hex_;
    }
    CompletedLine completed() const { return CompletedLine{value_}; }

private:
    std::string text_, hex_;
    DecodedLine value_;
};

std::string reply(const std::string& field) { return "000001,00:00:00" + field + "V"; }

// The objects of the rows, parsed back; a text that is not JSON fails.
std::vector<json> parsed(const std::vector<Row>& rows) {
    std::vector<json> out;
    for (const Row& row : rows) {
        std::string text;
        appendJsonObject(text, row, "tank1");
        out.push_back(json::parse(text));
    }
    return out;
}

// The members every row has, the CSV's columns first, as subscribers
// already read them.
const std::set<std::string> kMembers = {"name",     "time",    "elapsed_s", "poll",        "line",       "length",
                                        "hex",      "reading", "volts",     "level",       "status",     "away_s",
                                        "epoch_ms", "run",     "seq",       "level_value", "level_unit", "volts_unit"};

// One row of each kind: a reply, a line when no poll waits (it answers
// none), a short line, a poll whose reply never came, the time the device
// was unplugged, and a reply once it is back.
TEST(Payload, EveryKindOfRowHasEveryMemberAndItsNumber) {
    std::vector<Row> rows;
    ReplyLedger r(at(0), [&](Row&& row) { rows.push_back(std::move(row)); });
    r.pollSent(at(0));
    r.lineCompleted(Decoded(reply("0200")).completed(), at(15));
    r.lineCompleted(Decoded(reply("03FF")).completed(), at(50));
    r.pollSent(at(100));
    r.lineCompleted(Decoded("12345").completed(), at(115));
    r.pollSent(at(200));
    r.lost(at(1300));
    r.back(at(2300));
    r.pollSent(at(2400));
    r.lineCompleted(Decoded(reply("FFFF")).completed(), at(2415));
    r.finish(at(2500));

    struct Expected {
        const char* status;
        json poll, hex, levelValue;
        long long atMs;
    };
    const std::vector<Expected> expected = {
        {"ok", 1, "0200", 14.13945102691650390625, 15}, {"extra", nullptr, "03FF", 110.5701904296875, 50},
        {"no-reading", 2, nullptr, nullptr, 115},       {"missing", 3, nullptr, nullptr, 1300},
        {"gap", nullptr, nullptr, nullptr, 1300},       {"ok", 4, "FFFF", 12284.62109375, 2415},
    };
    const std::vector<json> got = parsed(rows);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const json& o = got[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(o.dump());
        std::set<std::string> members;
        for (const auto& item : o.items()) members.insert(item.key());
        EXPECT_EQ(members, kMembers);
        EXPECT_EQ(o["status"], e.status);
        EXPECT_EQ(o["poll"], e.poll);
        EXPECT_EQ(o["hex"], e.hex);
        EXPECT_EQ(o["level_value"], e.levelValue);
        // The reading's members are all there or all null together.
        EXPECT_EQ(o["reading"].is_null(), e.hex.is_null());
        EXPECT_EQ(o["level"].is_null(), e.hex.is_null());
        EXPECT_EQ(o["epoch_ms"], kStartMs + e.atMs);
        EXPECT_EQ(o["run"], kStartMs);
        EXPECT_EQ(o["seq"], i + 1);
        EXPECT_EQ(o["level_unit"], "dBm");
        EXPECT_EQ(o["volts_unit"], "V");
    }
    EXPECT_EQ(got[4]["away_s"], 1.0);
}

// Each recorder numbers its own rows from 1; two runs differ in their start.
TEST(Payload, RunAndNumberTellARepeatFromTheNextRow) {
    std::vector<Row> first, second;
    ReplyLedger a(at(0), [&](Row&& row) { first.push_back(std::move(row)); });
    ReplyLedger b(at(60'000), [&](Row&& row) { second.push_back(std::move(row)); });
    for (int i = 0; i < 3; ++i) {
        a.pollSent(at(i * 100));
        a.lineCompleted(Decoded(reply("0001")).completed(), at(i * 100 + 15));
        b.pollSent(at(60'000 + i * 100));
        b.lineCompleted(Decoded(reply("0001")).completed(), at(60'000 + i * 100 + 15));
    }
    std::set<std::pair<long long, long long>> keys;
    for (const auto* rows : {&first, &second}) {
        for (const json& o : parsed(*rows)) keys.insert({o["run"].get<long long>(), o["seq"].get<long long>()});
    }
    EXPECT_EQ(keys, (std::set<std::pair<long long, long long>>{{kStartMs, 1},
                                                               {kStartMs, 2},
                                                               {kStartMs, 3},
                                                               {kStartMs + 60'000, 1},
                                                               {kStartMs + 60'000, 2},
                                                               {kStartMs + 60'000, 3}}));
}

// The single-precision level of each worked reading, as its exact decimal
// expansion (worked out apart from this code): what level_value must give a
// reader of doubles, where the display's text keeps 4 significant digits.
struct ExactLevel {
    const char* hex;
    double level;
};
constexpr ExactLevel kExactLevels[] = {
    {"0000", -82.48000335693359375},
    {"0001", -82.291290283203125},
    {"0002", -82.10257720947265625},
    {"0064", -63.609012603759765625},
    {"01B5", -0.013784299604594707489013671875},
    {"0200", 14.13945102691650390625},
    {"03FF", 110.5701904296875},
    {"34CE", 2468.5},
    {"D0B1", 9999.3447265625},
    {"D0B3", 9999.7216796875},
    {"FF0B", 12238.576171875},
    {"FFFF", 12284.62109375},
};

TEST(Payload, LevelValueIsTheExactLevelBesideTheDisplayText) {
    for (const ExactLevel& e : kExactLevels) {
        SCOPED_TRACE(e.hex);
        std::vector<Row> rows;
        ReplyLedger r(at(0), [&](Row&& row) { rows.push_back(std::move(row)); });
        r.pollSent(at(0));
        r.lineCompleted(Decoded(reply(e.hex)).completed(), at(15));
        ASSERT_EQ(rows.size(), 1u);
        std::string text;
        appendJsonObject(text, rows[0]);
        const json o = json::parse(text);
        ASSERT_TRUE(o["level_value"].is_number_float()) << text;
        EXPECT_EQ(o["level_value"].get<double>(), e.level);
        // The display's text stays as it was, beside it.
        const WorkedReading* w = workedReading(e.hex);
        ASSERT_NE(w, nullptr);
        EXPECT_NE(text.find(",\"level\":" + std::string(w->level) + ","), std::string::npos) << text;
    }
}

// Every reading the field can carry: the level read back from the JSON is
// the decoder's figure, to the last bit.
TEST(Payload, LevelValueOfEveryReadingReadsBackUnchanged) {
    int wrong = 0;
    for (int value = 0; value <= 0xFFFF; ++value) {
        char field[5];
        std::snprintf(field, sizeof field, "%04X", value);
        const CompletedLine line = Decoded(reply(field)).completed();
        Row row;
        row.reading = line.decoded.reading;
        row.levelValue = line.decoded.level;
        std::string text;
        appendJsonObject(text, row);
        const double back = json::parse(text)["level_value"].get<double>();
        if (back != static_cast<double>(line.decoded.level) && ++wrong <= 5) ADD_FAILURE() << field << ": " << text;
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace quellix::test
