// The recorder's bookkeeping: which poll each line answers, what is missing
// or late, the gaps, and the decoder's display feeding it.
#include "core/replyledger.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "core/decoder.h"
#include "core/memorysource.h"
#include "core/numfmt.h"
#include "core/recordingdisplay.h"
#include "tests/support/csv.h"
#include "tests/support/memorydisplay.h"
#include "tests/support/readings_table.h"

namespace quellix::test {
namespace {

using namespace std::chrono_literals;

Stamp at(int ms) {
    const auto d = std::chrono::milliseconds(ms);
    return {std::chrono::system_clock::time_point(d), std::chrono::steady_clock::time_point(d)};
}

// A row in short: "status poll @ms", and "+ms" away for a gap.
std::string brief(const Row& row) {
    std::ostringstream s;
    s << statusName(row.status) << ' ' << row.poll << " @"
      << std::chrono::duration_cast<std::chrono::milliseconds>(row.elapsed).count();
    if (row.away) s << " +" << std::chrono::duration_cast<std::chrono::milliseconds>(*row.away).count();
    return s.str();
}

const std::string kReply = "000001,00:00:0003FFV";

// The value the decoder hands on for one line; its views point into this.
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

// Plays a script of events on a recorder that started at 0 ms, with the lag
// allowance of one second, at 19200 bit/s (a reply crosses in 10.9 ms). Each event is one word: "p40" a poll sent at
// 40 ms, "P40" a poll whose write failed, "c20@55" a line of 20 bytes
// completed at 55 ms (any other length carries no reading; "c20@55<2": its
// reply part began while poll 2 was the latest), "t90" time passing, "l90"
// the port lost, "b90" the port back, "e90" the end.
struct Script {
    std::vector<std::string> rows;
    Tally tally;
};

Script play(const std::string& events) {
    Script out;
    std::vector<Row> rows;
    ReplyLedger r(
        at(0), [&](Row&& row) { rows.push_back(std::move(row)); }, 1s, std::chrono::nanoseconds(520'833));
    std::istringstream words(events);
    for (std::string w; words >> w;) {
        const char kind = w[0];
        const std::size_t atSign = w.find('@');
        const int ms = std::stoi(w.substr(atSign == std::string::npos ? 1 : atSign + 1));
        switch (kind) {
        case 'p': r.pollSent(at(ms)); break;
        case 'P':
            r.pollSent(at(ms));
            r.pollFailed(at(ms));
            break;
        case 't': r.tick(at(ms)); break;
        case 'l': r.lost(at(ms)); break;
        case 'b': r.back(at(ms)); break;
        case 'e': r.finish(at(ms)); break;
        case 'c': {
            const auto length = static_cast<std::size_t>(std::stoul(w.substr(1, atSign - 1)));
            // The decoder's value for such a line: 03FF is 1023, 5 V, 110.6 dBm.
            CompletedLine line{{std::string_view(kReply).substr(0, std::min(length, kReply.size())), length, "03FF",
                                length == 20, 1023, 5.0F, 110.57F}};
            if (const std::size_t lt = w.find('<'); lt != std::string::npos)
                line.latestAtReply = std::stoul(w.substr(lt + 1));
            r.lineCompleted(line, at(ms));
            break;
        }
        default: ADD_FAILURE() << "unknown event " << w;
        }
    }
    for (const Row& row : rows) out.rows.push_back(brief(row));
    out.tally = r.tally();
    return out;
}

struct Case {
    const char* name;
    const char* events;
    std::vector<std::string> rows;
    // polls, replies, late, missing, no reading, extra, gaps
    std::array<std::uint64_t, 7> counts;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class Scripts : public testing::TestWithParam<Case> {};

TEST_P(Scripts, RowsAndCounts) {
    const Case& c = GetParam();
    const Script s = play(c.events);
    EXPECT_EQ(s.rows, c.rows);
    const Tally& t = s.tally;
    EXPECT_EQ((std::array<std::uint64_t, 7>{t.polls, t.replies, t.late, t.missing, t.noReading, t.extra, t.gaps}),
              c.counts);
}

INSTANTIATE_TEST_SUITE_P(
    ReplyLedger, Scripts,
    testing::Values(
        Case{"EachPollAnswered",
             "p0 c20@15 p100 c20@115 p200 c20@215",
             {"ok 1 @15", "ok 2 @115", "ok 3 @215"},
             {3, 3, 0, 0, 0, 0, 0}},
        // The device drops the reply to poll 2. Until the next poll has been
        // out for the lag allowance the lines do not add up and wait; then
        // poll 2 is missing from when poll 3 went out, and the waiting lines
        // are the later polls' replies.
        Case{"RowsWaitWhileTheLinesDoNotAddUp",
             "p0 c20@15 p100 p200 c20@215 p300 c20@315 t1199",
             {"ok 1 @15"},
             {4, 1, 0, 0, 0, 0, 0}},
        Case{"DroppedReplyIsMissingOnceTheLagHasPassed",
             "p0 c20@15 p100 p200 c20@215 p300 c20@315 t1200",
             {"ok 1 @15", "missing 2 @200", "ok 3 @215", "ok 4 @315"},
             {4, 3, 0, 1, 0, 0, 0}},
        // At ten seconds a poll, time passing settles a dropped reply.
        Case{"FarApartPollsSettleByTime",
             "p0 c20@15 p10000 p20000 c20@20015 t21000",
             {"ok 1 @15", "missing 2 @20000", "ok 3 @20015"},
             {3, 2, 0, 1, 0, 0, 0}},
        // A busy machine reads replies after the next polls went out: they
        // still answer their own polls, late.
        Case{"ReplyReadAfterTheNextPollIsLate",
             "p0 p100 c20@150 c20@160",
             {"late 1 @150", "ok 2 @160"},
             {2, 2, 1, 0, 0, 0, 0}},
        Case{"RepliesReadTwoPeriodsLate",
             "p0 p100 p200 c20@250 c20@255 c20@260",
             {"late 1 @250", "late 2 @255", "ok 3 @260"},
             {3, 3, 2, 0, 0, 0, 0}},
        // A CR LF device begins each line after the first with the LF: 21
        // bytes, no reading, still its own poll's reply.
        Case{"CrLfLinesAnswerTheirPolls",
             "p0 c20@15 p100 c21@115 p200 c21@215",
             {"ok 1 @15", "no-reading 2 @115", "no-reading 3 @215"},
             {3, 3, 0, 0, 2, 0, 0}},
        Case{"CrLfDeviceDroppingAReply",
             "p0 c20@15 p100 p200 c21@215 t1200",
             {"ok 1 @15", "missing 2 @200", "no-reading 3 @215"},
             {3, 2, 0, 1, 1, 0, 0}},
        Case{"SecondLineForOnePollAnswersNone",
             "p0 c20@15 c20@30 c5@40",
             {"ok 1 @15", "extra 0 @30", "no-reading 0 @40"},
             {1, 1, 0, 0, 1, 1, 0}},
        Case{"LineBeforeAnyPoll", "c20@5 p100 c20@115", {"extra 0 @5", "ok 1 @115"}, {1, 1, 0, 0, 0, 1, 0}},
        // The device hangs up: the polls waiting are missing at once, one gap
        // row covers the time away, and numbering goes on.
        Case{"LostAndBack",
             "p0 c20@15 p100 l150 b2150 p2150 c20@2165",
             {"ok 1 @15", "missing 2 @150", "gap 0 @150 +2000", "ok 3 @2165"},
             {3, 2, 0, 1, 0, 0, 1}},
        // Nothing more will come: the lag allowance is not waited for, and a
        // line waiting is the reply of the latest poll it can be.
        Case{"LostWithALineWaiting",
             "p0 p100 c20@130 l150 b1150",
             {"missing 1 @100", "ok 2 @130", "gap 0 @150 +1000"},
             {2, 1, 0, 1, 0, 0, 1}},
        // A poll that could not be written was never sent: not counted, not
        // missing, and its number is used by the next poll that goes out.
        Case{"FailedPollIsTakenBack",
             "p0 c20@15 P100 b1100 p1100 c20@1115",
             {"ok 1 @15", "gap 0 @100 +1000", "ok 2 @1115"},
             {2, 2, 0, 0, 0, 0, 1}},
        Case{"FailedPollAfterAMissingOne",
             "p0 p100 P200 b1200",
             {"missing 1 @100", "missing 2 @200", "gap 0 @200 +1000"},
             {2, 0, 0, 2, 0, 0, 1}},
        Case{"LostTwiceIsOneGap", "p0 l50 l60 b1050", {"missing 1 @50", "gap 0 @50 +1000"}, {1, 0, 0, 1, 0, 0, 1}},
        // At the end the latest poll's reply may still be on its way: it is
        // not counted missing. A time away still going on is written.
        Case{"EndWithAReplyDue", "p0 c20@15 p100 e110", {"ok 1 @15"}, {2, 1, 0, 0, 0, 0, 0}},
        Case{"EndWithALineWaiting", "p0 p100 c20@130 e150", {"missing 1 @100", "ok 2 @130"}, {2, 1, 0, 1, 0, 0, 0}},
        Case{"EndWhileAway", "p0 c20@15 l50 e3050", {"ok 1 @15", "gap 0 @50 +3000"}, {1, 1, 0, 0, 0, 0, 1}},
        // A line completed sooner after the next poll than a reply takes to
        // cross the line was the reply to the poll before: the dropped reply
        // is the next one's.
        Case{"ReplyTooSoonAfterTheNextPollIsThePollsBefore",
             "p0 p100 c20@105 p200 c20@215 t1100 t1200",
             {"late 1 @105", "missing 2 @200", "ok 3 @215"},
             {3, 2, 1, 1, 0, 0, 0}},
        // A reply begun before the next poll went out but completed after it
        // is its own poll's, even when the next poll's reply is dropped.
        Case{"ReplyBegunBeforeTheNextPollIsItsPolls",
             "p0 p100 c20@130<1 p200 c20@215 t1100 t1200",
             {"late 1 @130", "missing 2 @200", "ok 3 @215"},
             {3, 2, 1, 1, 0, 0, 0}},
        // The late reply of a poll already given up answers none.
        Case{"LineFromBeforeThePollsWaitingAnswersNone",
             "p0 p100 t1100 c20@1150<1 c20@1160",
             {"missing 1 @100", "extra 0 @1150", "ok 2 @1160"},
             {2, 1, 0, 1, 0, 1, 0}},
        // A line can only answer a poll sent before it completed.
        Case{"LineAnswersOnlyAPollSentBeforeIt",
             "p0 p100 c20@150 p200 p300 t1200 t1300 c20@1400",
             {"missing 1 @100", "ok 2 @150", "missing 3 @300", "ok 4 @1400"},
             {4, 2, 0, 2, 0, 0, 0}}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST(ReplyLedger, RowOfAReplyCarriesTheLineAndFullStopFigures) {
    std::vector<Row> rows;
    ReplyLedger r(at(1000), [&](Row&& row) { rows.push_back(std::move(row)); });
    r.pollSent(at(1000));
    r.lineCompleted(Decoded("000001,00:00:00ffffV").completed(), at(1012));
    ASSERT_EQ(rows.size(), 1u);
    const Row& row = rows[0];
    EXPECT_EQ(row.line, "000001,00:00:00ffffV");
    EXPECT_EQ(row.length, 20u);
    EXPECT_EQ(row.hex, "ffff");
    EXPECT_EQ(row.reading, 65535);
    EXPECT_EQ(row.volts, "320.307922363281");
    EXPECT_EQ(row.level, "1.228E4");
    EXPECT_EQ(row.elapsed, 12ms);
    EXPECT_EQ(r.tally().lastLevel, "1.228E4");
}

TEST(ReplyLedger, AwaitingReplyFollowsTheLatestPoll) {
    ReplyLedger r(at(0), [](Row&&) {});
    EXPECT_FALSE(r.tally().awaitingReply);
    r.pollSent(at(0));
    EXPECT_TRUE(r.tally().awaitingReply);
    r.lineCompleted(Decoded(kReply).completed(), at(10));
    EXPECT_FALSE(r.tally().awaitingReply);
    r.pollSent(at(100));
    r.lost(at(120));
    EXPECT_FALSE(r.tally().awaitingReply);
}

TEST(ReplyLedger, KeepsTheFirstGapsOnly) {
    ReplyLedger r(at(0), [](Row&&) {});
    for (int i = 0; i < 50; ++i) {
        r.lost(at(i * 1000));
        r.back(at(i * 1000 + 300));
    }
    EXPECT_EQ(r.tally().gaps, 50u);
    EXPECT_EQ(r.tally().away, 15000ms);
    ASSERT_EQ(r.firstGaps().size(), ReplyLedger::kGapsKept);
    EXPECT_EQ(r.firstGaps().back().elapsed, std::chrono::milliseconds((ReplyLedger::kGapsKept - 1) * 1000));
}

// ---------------------------------------------------------------------------
// The display between the decoder and the recorder.

class EventLog final : public LineEvents {
public:
    void lineCompleted(const CompletedLine& line) override {
        events += "line:" + std::string(line.decoded.text) + ":" + std::to_string(line.decoded.length) + ":" +
                  std::string(line.decoded.hex) + "<" + std::to_string(line.latestAtReply) + " ";
    }
    std::uint64_t latestPoll() override { return latest; }
    std::string events;
    std::uint64_t latest = 0;
};

// Each piece is one notification's bytes and the latest poll meanwhile.
struct Notifications {
    const char* name;
    std::vector<std::pair<std::string, std::uint64_t>> pieces;
    int pauseMs;  // between the pieces
    std::string events;
};

class DisplayEvents : public testing::TestWithParam<Notifications> {};

TEST_P(DisplayEvents, EachLineWithTheLatestPollWhenItsReplyBegan) {
    const Notifications& n = GetParam();
    auto now = std::chrono::steady_clock::time_point{};
    LineDecoder decoder([&] { return now; });
    EventLog log;
    RecordingDisplay display(log);
    for (const auto& [bytes, latest] : n.pieces) {
        log.latest = latest;
        MemorySource source(bytes);
        decoder.receive(source, display);
        now += std::chrono::milliseconds(n.pauseMs);
    }
    EXPECT_EQ(log.events, n.events);
}

std::vector<std::pair<std::string, std::uint64_t>> byteByByte(const std::string& bytes) {
    std::vector<std::pair<std::string, std::uint64_t>> pieces;
    for (std::size_t i = 0; i < bytes.size(); ++i) pieces.emplace_back(bytes.substr(i, 1), i + 1);
    return pieces;
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, DisplayEvents,
    testing::Values(
        Notifications{"WholeReply", {{"000001,00:00:0003FFV\r", 1}}, 16, "line:000001,00:00:0003FFV:20:03FF<1 "},
        // A reply in pieces, as a USB adapter hands it over, is one line,
        // begun before the next poll went out.
        Notifications{"ReplyInPieces",
                      {{"000001,00:", 1}, {"00:0003F", 2}, {"FV\r", 2}},
                      16,
                      "line:000001,00:00:0003FFV:20:03FF<1 "},
        // The LF of a CR LF is left over from the reply before; the reply
        // part begins after it.
        Notifications{"CrLf",
                      {{"000001,00:00:0003FFV\r\n", 1}, {"000002,00:00:0003FFV\r", 2}},
                      16,
                      "line:000001,00:00:0003FFV:20:03FF<1 line:\n000002,00:00:0003FFV:21:<2 "},
        Notifications{"JunkInFront",
                      {{"000001,00:00:0003FFV\r#*?", 1}, {"000002,00:00:0003FFV\r", 2}},
                      16,
                      "line:000001,00:00:0003FFV:20:03FF<1 line:#*?000002,00:00:0003FFV:23:<2 "},
        Notifications{"EmptyLine", {{"\r", 4}}, 16, "line::0:<4 "},
        // A line over the decoder's bound keeps its true length.
        Notifications{
            "OverlongLine", {{std::string(5000, 'x') + "\r", 1}}, 16, "line:" + std::string(4096, 'x') + ":5000:<1 "},
        // Byte by byte, the latest poll rising with every byte: the reply
        // part of this 40-byte line begins at its 21st byte.
        Notifications{"ByteByByte", byteByByte(std::string(20, '#') + "000002,00:00:0003FFV\r"), 1,
                      "line:" + std::string(20, '#') + "000002,00:00:0003FFV:40:<21 "},
        // A piece cut off by a quiet gap is dropped before the next line.
        Notifications{"CutOffByAQuietGap",
                      {{"0000", 1}, {"000002,00:00:0003FFV\r", 2}},
                      600,
                      "line:000002,00:00:0003FFV:20:03FF<2 "}),
    [](const testing::TestParamInfo<Notifications>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// The figures in a recorded CSV are the texts worked out for the reading,
// exponent forms included, with a full stop, and the decoder's own texts.

// A reading field as a reply carries it, and the texts it must give.
struct Figure {
    std::string field;
    WorkedReading worked;
};
void PrintTo(const Figure& f, std::ostream* os) { *os << f.field; }

class Figures : public testing::TestWithParam<Figure> {};

TEST_P(Figures, CsvFiguresAreTheWorkedTextsAndTheDecoders) {
    const Figure& figure = GetParam();
    const std::string line = "000001,00:00:00" + figure.field + "V";
    MemoryDisplay decoded;
    MemorySource once(line + "\r");
    receive(once, decoded);
    ASSERT_EQ(decimalSeparator(), '.');

    std::vector<Row> rows;
    class Feed final : public LineEvents {
    public:
        explicit Feed(ReplyLedger& r) : r_(r) {}
        void lineCompleted(const CompletedLine& l) override { r_.lineCompleted(l, at(20)); }
        std::uint64_t latestPoll() override { return r_.latestPoll(); }

    private:
        ReplyLedger& r_;
    };
    ReplyLedger recorder(at(0), [&](Row&& row) { rows.push_back(std::move(row)); });
    Feed feed(recorder);
    RecordingDisplay display(feed);
    LineDecoder decoder;
    MemorySource source(line + "\r");
    recorder.pollSent(at(0));
    decoder.receive(source, display);
    ASSERT_EQ(rows.size(), 1u);
    std::string csv;
    appendRow(csv, rows[0], Format::Csv);
    const std::vector<std::string> f = csvFields(csv);
    ASSERT_EQ(f.size(), 11u) << csv;
    EXPECT_EQ(f[3], line);
    EXPECT_EQ(f[4], "20");
    EXPECT_EQ(f[5], figure.field);
    EXPECT_EQ(f[6], figure.worked.reading);
    EXPECT_EQ(f[7], figure.worked.volts);
    EXPECT_EQ(f[8], figure.worked.level);
    EXPECT_EQ(f[9], "ok");
    // The window shows the same texts.
    EXPECT_EQ(f[3], decoded.field(Field::LastLine));
    EXPECT_EQ(f[5], decoded.field(Field::Hex));
    EXPECT_EQ(f[6], decoded.field(Field::Reading));
    EXPECT_EQ(f[7], decoded.field(Field::Volts));
    EXPECT_EQ(f[8], decoded.field(Field::Level));
}

// Every worked reading, and fields the table has not as such: lower case,
// the first reading of the exponent form, and fields the parse stops in
// (12G4 reads as 0x12).
std::vector<Figure> figures() {
    std::vector<Figure> all;
    for (const WorkedReading& w : kWorkedReadings) all.push_back({std::string(w.hex), w});
    all.push_back({"ffff", *workedReading("FFFF")});
    all.push_back({"d0b3", *workedReading("D0B3")});
    all.push_back({"D0B2", {"D0B2", 53426, "53426", "261.124145507813", "1E4"}});
    all.push_back({"03g5", *workedReading("0003")});
    all.push_back({"12G4", {"12G4", 18, "18", "0.0879765376448631", "-79.1"}});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Readings, Figures, testing::ValuesIn(figures()),
                         [](const testing::TestParamInfo<Figure>& p) { return p.param.field; });

}  // namespace
}  // namespace quellix::test
