// The recording's rows as text: CSV and JSON lines, the local time with its
// offset, seconds, the escaping of lines.
#include "output/rows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/system.h"

namespace quellix::test {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Sets the time zone for one test and puts the old one back.
class TimeZone {
public:
    explicit TimeZone(const char* zone) : old_(test::environment("TZ")) {
        test::setEnvironment("TZ", zone);
        test::reloadTimeZone();
    }
    ~TimeZone() {
        if (old_) {
            test::setEnvironment("TZ", *old_);
        } else {
            test::unsetEnvironment("TZ");
        }
        test::reloadTimeZone();
    }

private:
    std::optional<std::string> old_;
};

system_clock::time_point atMs(long long ms) { return system_clock::time_point(milliseconds(ms)); }

struct LocalTimeCase {
    const char* zone;
    long long ms;  // since 1970-01-01 00:00 UTC
    const char* text;
};

class LocalTimes : public testing::TestWithParam<LocalTimeCase> {};

TEST_P(LocalTimes, IsoWithMillisecondsAndOffset) {
    const LocalTimeCase& c = GetParam();
    TimeZone zone(c.zone);
    std::string text;
    appendLocalTime(text, atMs(c.ms));
    EXPECT_EQ(text, c.text);
}

// Zone strings count hours west of UTC, so "ABC-1:30" is 1 h 30 east. Names
// of three letters and no daylight saving: the form the C libraries of both
// POSIX and Windows read alike.
INSTANTIATE_TEST_SUITE_P(Zones, LocalTimes,
                         testing::Values(LocalTimeCase{"UTC0", 0, "1970-01-01T00:00:00.000+00:00"},
                                         LocalTimeCase{"UTC0", 1741922524512, "2025-03-14T03:22:04.512+00:00"},
                                         LocalTimeCase{"ABC-1:30", 1741922524007, "2025-03-14T04:52:04.007+01:30"},
                                         LocalTimeCase{"ABC3:30", 1741922524999, "2025-03-13T23:52:04.999-03:30"},
                                         // Before 1970 the milliseconds still count up within the second.
                                         LocalTimeCase{"UTC0", -1, "1969-12-31T23:59:59.999+00:00"}));

TEST(Seconds, ThreeDecimalsWhateverTheDuration) {
    struct Case {
        steady_clock::duration d;
        const char* text;
    };
    for (const Case& c : {Case{0ms, "0.000"}, Case{5ms, "0.005"}, Case{1234567us, "1.234"}, Case{100s, "100.000"},
                          Case{-1500ms, "-1.500"}, Case{hours(8) + 1ms, "28800.001"}}) {
        std::string text;
        appendSeconds(text, c.d);
        EXPECT_EQ(text, c.text);
    }
}

TEST(Escaping, KeepsEveryRowOnOneReadableLine) {
    struct Case {
        std::string bytes;
        const char* text;
    };
    for (const Case& c : {Case{"000001,00:00:0003FFV", "000001,00:00:0003FFV"}, Case{"a\\b", "a\\\\b"},
                          Case{"\ttab\n", "\\x09tab\\x0A"},
                          Case{std::string("\0\x7F\x80\xFF", 4), "\\x00\\x7F\\x80\\xFF"}, Case{"~ ", "~ "}}) {
        std::string text;
        appendEscaped(text, c.bytes);
        EXPECT_EQ(text, c.text);
    }
}

// The rows a recording writes, one of each kind.
Row reply() {
    Row row;
    row.wall = atMs(1741922524512);
    row.elapsed = 1234ms;
    row.poll = 12;
    row.line = "000012,00:00:01FF0BV";
    row.length = 20;
    row.hex = "FF0B";
    row.reading = 65291;
    row.volts = "319.115356445313";
    row.level = "1.224E4";
    row.levelValue = 12238.576171875F;
    row.run = atMs(1741922523278);
    row.seq = 12;
    return row;
}

Row oddLine() {
    Row row = reply();
    row.status = Status::NoReading;
    row.line = "\"q\",\\\n";
    row.length = 5;
    row.hex.clear();
    row.reading.reset();
    row.volts.clear();
    row.level.clear();
    row.levelValue.reset();
    row.seq = 13;
    return row;
}

Row missing() {
    Row row;
    row.status = Status::Missing;
    row.wall = atMs(1741922524612);
    row.elapsed = 1334ms;
    row.poll = 13;
    row.run = atMs(1741922523278);
    row.seq = 14;
    return row;
}

Row gap() {
    Row row;
    row.status = Status::Gap;
    row.wall = atMs(1741922525000);
    row.elapsed = 1722ms;
    row.away = 41300ms;
    row.run = atMs(1741922523278);
    row.seq = 15;
    return row;
}

TEST(Csv, HeaderAndOneRowOfEachKind) {
    TimeZone zone("UTC0");
    std::string text(csvHeader());
    for (const Row& row : {reply(), oddLine(), missing(), gap()}) appendRow(text, row, Format::Csv);
    EXPECT_EQ(
        text,
        "time,elapsed_s,poll,line,length,hex,reading,volts,level,status,away_s\n"
        "2025-03-14T03:22:04.512+00:00,1.234,12,\"000012,00:00:01FF0BV\",20,FF0B,65291,319.115356445313,1.224E4,ok,\n"
        "2025-03-14T03:22:04.512+00:00,1.234,12,\"\"\"q\"\",\\\\\\x0A\",5,,,,,no-reading,\n"
        "2025-03-14T03:22:04.612+00:00,1.334,13,,,,,,,missing,\n"
        "2025-03-14T03:22:05.000+00:00,1.722,,,,,,,,gap,41.300\n");
}

// The CSV's columns as they are, then the members for machines. hex is null
// wherever reading is, so a line without a reading has no empty hex.
TEST(Jsonl, OneObjectALineWithNumbersAsTheyAreWritten) {
    TimeZone zone("UTC0");
    std::string text;
    for (const Row& row : {reply(), oddLine(), missing(), gap()}) appendRow(text, row, Format::Jsonl);
    EXPECT_EQ(text,
              "{\"time\":\"2025-03-14T03:22:04.512+00:00\",\"elapsed_s\":1.234,\"poll\":12,"
              "\"line\":\"000012,00:00:01FF0BV\",\"length\":20,\"hex\":\"FF0B\",\"reading\":65291,"
              "\"volts\":319.115356445313,\"level\":1.224E4,\"status\":\"ok\",\"away_s\":null,"
              "\"epoch_ms\":1741922524512,\"run\":1741922523278,\"seq\":12,\"level_value\":12238.576171875,"
              "\"level_unit\":\"dBm\",\"volts_unit\":\"V\"}\n"
              "{\"time\":\"2025-03-14T03:22:04.512+00:00\",\"elapsed_s\":1.234,\"poll\":12,"
              "\"line\":\"\\\"q\\\",\\\\\\\\\\\\x0A\",\"length\":5,\"hex\":null,\"reading\":null,"
              "\"volts\":null,\"level\":null,\"status\":\"no-reading\",\"away_s\":null,"
              "\"epoch_ms\":1741922524512,\"run\":1741922523278,\"seq\":13,\"level_value\":null,"
              "\"level_unit\":\"dBm\",\"volts_unit\":\"V\"}\n"
              "{\"time\":\"2025-03-14T03:22:04.612+00:00\",\"elapsed_s\":1.334,\"poll\":13,\"line\":null,"
              "\"length\":null,\"hex\":null,\"reading\":null,\"volts\":null,\"level\":null,\"status\":\"missing\","
              "\"away_s\":null,\"epoch_ms\":1741922524612,\"run\":1741922523278,\"seq\":14,\"level_value\":null,"
              "\"level_unit\":\"dBm\",\"volts_unit\":\"V\"}\n"
              "{\"time\":\"2025-03-14T03:22:05.000+00:00\",\"elapsed_s\":1.722,\"poll\":null,\"line\":null,"
              "\"length\":null,\"hex\":null,\"reading\":null,\"volts\":null,\"level\":null,\"status\":\"gap\","
              "\"away_s\":41.300,\"epoch_ms\":1741922525000,\"run\":1741922523278,\"seq\":15,\"level_value\":null,"
              "\"level_unit\":\"dBm\",\"volts_unit\":\"V\"}\n");
}

// A row made outside a recording has no run and no number.
TEST(Jsonl, RowOutsideARecordingHasNullRunAndSeq) {
    Row row = missing();
    row.seq = 0;
    std::string text;
    appendJsonObject(text, row);
    EXPECT_NE(text.find(",\"run\":null,\"seq\":null,"), std::string::npos) << text;
}

// The level's full figure: the shortest text that a reader of doubles takes
// back as exactly the single-precision value (not the float's own shortest
// text, 0.1 for 0.100000001490116119384765625, which a double reader takes
// for another number).
TEST(ExactFloat, ReadsBackAsTheSameDouble) {
    struct Case {
        float value;
        const char* text;
    };
    for (const Case& c :
         {Case{0.1F, "0.10000000149011612"}, Case{14.139451F, "14.139451026916504"}, Case{-82.48F, "-82.4800033569336"},
          Case{2468.5F, "2468.5"}, Case{0.0F, "0"}, Case{12284.621F, "12284.62109375"}}) {
        std::string text;
        appendExactFloat(text, c.value);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), static_cast<double>(c.value)) << text;
    }
}

TEST(EpochMilliseconds, WholeMillisecondsRoundedDownAsTheIsoText) {
    struct Case {
        system_clock::time_point wall;
        const char* text;
    };
    for (const Case& c :
         {Case{atMs(0), "0"}, Case{atMs(1741922524512) + 999us, "1741922524512"}, Case{atMs(-1) + 500us, "-1"}}) {
        std::string text;
        appendEpochMilliseconds(text, c.wall);
        EXPECT_EQ(text, c.text);
    }
}

// A line's awkward bytes in each format: in CSV a bare quote or a comma
// makes the field quoted with the quote doubled, CR and LF are escaped so the
// row stays one line; in JSON the quote and the escaping's backslash are
// escaped.
struct LineCase {
    const char* name;
    std::string line;
    const char* csv;   // the line's field
    const char* json;  // the line's string
};

class LineFields : public testing::TestWithParam<LineCase> {};

TEST_P(LineFields, QuotedInCsvAndEscapedInJson) {
    TimeZone zone("UTC0");
    Row row = oddLine();
    row.line = GetParam().line;
    std::string csv;
    appendRow(csv, row, Format::Csv);
    EXPECT_EQ(csv, std::string("2025-03-14T03:22:04.512+00:00,1.234,12,") + GetParam().csv + ",5,,,,,no-reading,\n");
    std::string json;
    appendRow(json, row, Format::Jsonl);
    EXPECT_NE(json.find(std::string(",\"line\":") + GetParam().json + ",\"length\":5,"), std::string::npos) << json;
    EXPECT_EQ(json.find('\n'), json.size() - 1) << json;
}

INSTANTIATE_TEST_SUITE_P(Rows, LineFields,
                         testing::Values(LineCase{"Plain", "000012,00:00:01FF0BV", "\"000012,00:00:01FF0BV\"",
                                                  "\"000012,00:00:01FF0BV\""},
                                         LineCase{"BareQuote", "ab\"cd", "\"ab\"\"cd\"", "\"ab\\\"cd\""},
                                         LineCase{"QuotesAtBothEnds", "\"x\"", "\"\"\"x\"\"\"", "\"\\\"x\\\"\""},
                                         LineCase{"Comma", "a,b", "\"a,b\"", "\"a,b\""},
                                         LineCase{"CrLf", "a\r\nb", "a\\x0D\\x0Ab", "\"a\\\\x0D\\\\x0Ab\""},
                                         LineCase{"QuoteCommaAndCrLf", "\"1,2\"\r\n", "\"\"\"1,2\"\"\\x0D\\x0A\"",
                                                  "\"\\\"1,2\\\"\\\\x0D\\\\x0A\""}),
                         [](const testing::TestParamInfo<LineCase>& p) { return std::string(p.param.name); });

// Fields written as they are handed over: a CR or an LF in one still leaves
// one CSV field, and a quote or a control byte in a name one JSON string.
TEST(Csv, AFieldWithCrOrLfIsQuoted) {
    TimeZone zone("UTC0");
    Row row = reply();
    row.volts = "1\r2";
    row.level = "3\n4";
    std::string text;
    appendRow(text, row, Format::Csv);
    EXPECT_NE(text.find(",65291,\"1\r2\",\"3\n4\",ok,\n"), std::string::npos) << text;
}

TEST(Jsonl, NameWithQuoteAndControlBytesIsEscaped) {
    TimeZone zone("UTC0");
    std::string text;
    appendRow(text, missing(), Format::Jsonl, "a\"b\\c\x01\n");
    EXPECT_EQ(text.rfind("{\"name\":\"a\\\"b\\\\c\\u0001\\u000a\",\"time\":", 0), 0u) << text;
}

TEST(Formats, OnlyTheTwoNames) {
    Format f = Format::Csv;
    EXPECT_TRUE(parseFormat("jsonl", f));
    EXPECT_EQ(f, Format::Jsonl);
    EXPECT_TRUE(parseFormat("csv", f));
    EXPECT_EQ(f, Format::Csv);
    for (const char* bad : {"", "CSV", "json", "csv ", "tsv"}) EXPECT_FALSE(parseFormat(bad, f)) << bad;
}

}  // namespace
}  // namespace quellix::test
