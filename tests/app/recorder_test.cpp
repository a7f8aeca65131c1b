// The recorder's bookkeeping: which poll each line answers, what is missing
// or late, the gaps, and the decoder's display feeding it.
#include "app/recorder.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "app/decoder.h"
#include "app/memory_io.h"
#include "app/numfmt.h"

namespace quellix {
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

// Plays a script of events on a recorder that started at 0 ms. Each event is
// one word: "p40" a poll sent at 40 ms, "P40" a poll whose write failed, "s" the
// first byte of a line, "c20@55" a line of 20 bytes completed at 55 ms (any
// other length carries no reading), "a90" the line in progress dropped,
// "l90" the port lost, "b90" the port back, "e90" the end.
struct Script {
    std::vector<std::string> rows;
    Tally tally;
};

Script play(const std::string& events) {
    Script out;
    std::vector<Row> rows;
    Recorder r(at(0), [&](Row&& row) { rows.push_back(std::move(row)); });
    std::istringstream words(events);
    for (std::string w; words >> w;) {
        const char kind = w[0];
        const std::size_t atSign = w.find('@');
        const int ms = kind == 's' ? 0 : std::stoi(w.substr(atSign == std::string::npos ? 1 : atSign + 1));
        switch (kind) {
        case 'p': r.pollSent(at(ms)); break;
        case 'P':
            r.pollSent(at(ms));
            r.pollFailed(at(ms));
            break;
        case 's': r.lineStarted(); break;
        case 'a': r.lineAbandoned(at(ms)); break;
        case 'l': r.lost(at(ms)); break;
        case 'b': r.back(at(ms)); break;
        case 'e': r.finish(at(ms)); break;
        case 'c': {
            const auto length = static_cast<std::size_t>(std::stoul(w.substr(1, atSign - 1)));
            r.lineCompleted({kReply.substr(0, std::min(length, kReply.size())), length, "03FF"}, at(ms));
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
    Recorder, Scripts,
    testing::Values(
        Case{"EachPollAnswered", "p0 s c20@15 p100 s c20@115 p200 s c20@215",
             {"ok 1 @15", "ok 2 @115", "ok 3 @215"}, {3, 3, 0, 0, 0, 0, 0}},
        // The device drops the reply to poll 2: the reply after the next poll
        // waits until it is clear whose it is; with no second line before the
        // poll after, it is poll 3's and poll 2 is missing from when poll 3
        // went out.
        Case{"DroppedReplyIsMissingFromTheNextPoll", "p0 s c20@15 p100 p200 s c20@215 p300",
             {"ok 1 @15", "missing 2 @200", "ok 3 @215"}, {4, 2, 0, 1, 0, 0, 0}},
        Case{"ReplyBegunBeforeTheNextPollIsLate", "p0 s p100 c20@105 s c20@120",
             {"late 1 @105", "ok 2 @120"}, {2, 2, 1, 0, 0, 0, 0}},
        // A busy machine reads poll 1's reply only after poll 2 went out: the
        // second line before poll 3 shows the first was late.
        Case{"ReplyReadLateIsTheDoubtfulPolls", "p0 p100 s c20@150 s c20@160 p200 s c20@215",
             {"late 1 @150", "ok 2 @160", "ok 3 @215"}, {3, 3, 1, 0, 0, 0, 0}},
        Case{"HeldLineWaitsForTheNextPoll", "p0 p100 s c20@130", {}, {2, 0, 0, 0, 0, 0, 0}},
        Case{"ReplyBegunAfterTheNextPollAnswersIt", "p0 p100 s c20@130 p200",
             {"missing 1 @100", "ok 2 @130"}, {3, 1, 0, 1, 0, 0, 0}},
        // CR LF: the LF begins the next line before the next poll; that line
        // still answers the next poll, and carries no reading (21 bytes).
        Case{"LineBegunByAnLfAnswersTheNextPoll", "p0 s c20@15 s p100 c21@115 s p200 c21@215",
             {"ok 1 @15", "no-reading 2 @115", "no-reading 3 @215"}, {3, 3, 0, 0, 2, 0, 0}},
        Case{"CrLfDeviceDroppingAReply", "p0 s c20@15 s p100 p200 c21@215 s p300",
             {"ok 1 @15", "missing 2 @200", "no-reading 3 @215"}, {4, 2, 0, 1, 1, 0, 0}},
        Case{"SecondLineForOnePollAnswersNone", "p0 s c20@15 s c20@30 s c5@40",
             {"ok 1 @15", "extra 0 @30", "no-reading 0 @40"}, {1, 1, 0, 0, 1, 1, 0}},
        Case{"LineBeforeAnyPoll", "s c20@5 p100 s c20@115", {"extra 0 @5", "ok 1 @115"}, {1, 1, 0, 0, 0, 1, 0}},
        // The decoder drops a line cut short: the poll it was answering gets
        // no reply after all.
        Case{"PendingReplyDroppedIsMissing", "p0 s p100 a700 s c20@710",
             {"missing 1 @700", "ok 2 @710"}, {2, 1, 0, 1, 0, 0, 0}},
        Case{"PendingReplyTakingTwoPeriodsIsMissing", "p0 s p100 p200 c20@250 p300",
             {"missing 1 @200", "missing 2 @200", "ok 3 @250"}, {4, 1, 0, 2, 0, 0, 0}},
        // The device hangs up: the unanswered polls are missing at once, one
        // gap row covers the time away, and numbering goes on.
        Case{"LostAndBack", "p0 s c20@15 p100 s l150 b2150 p2150 s c20@2165",
             {"ok 1 @15", "missing 2 @150", "gap 0 @150 +2000", "ok 3 @2165"}, {3, 2, 0, 1, 0, 0, 1}},
        Case{"LostWithALateReplyOnItsWay", "p0 s p100 l150 b1150",
             {"missing 1 @150", "missing 2 @150", "gap 0 @150 +1000"}, {2, 0, 0, 2, 0, 0, 1}},
        Case{"LostWithALineHeld", "p0 p100 s c20@130 l150 b1150",
             {"missing 1 @100", "ok 2 @130", "gap 0 @150 +1000"}, {2, 1, 0, 1, 0, 0, 1}},
        // A poll that could not be written was never sent: not counted, not
        // missing, and its number is used by the next poll that goes out.
        Case{"FailedPollIsTakenBack", "p0 s c20@15 P100 b1100 p1100 s c20@1115",
             {"ok 1 @15", "gap 0 @100 +1000", "ok 2 @1115"}, {2, 2, 0, 0, 0, 0, 1}},
        Case{"FailedPollAfterAMissingOne", "p0 p100 P200 b1200",
             {"missing 1 @100", "missing 2 @200", "gap 0 @200 +1000"}, {2, 0, 0, 2, 0, 0, 1}},
        Case{"LostTwiceIsOneGap", "p0 l50 l60 b1050", {"missing 1 @50", "gap 0 @50 +1000"}, {1, 0, 0, 1, 0, 0, 1}},
        // At the end the latest poll's reply may still be on its way: it is
        // not counted missing. A time away still going on is written.
        Case{"EndWithAReplyDue", "p0 s c20@15 p100 e110", {"ok 1 @15"}, {2, 1, 0, 0, 0, 0, 0}},
        Case{"EndWithALateReplyPending", "p0 s p100 e150", {"missing 1 @150"}, {2, 0, 0, 1, 0, 0, 0}},
        Case{"EndWithALineHeld", "p0 p100 s c20@130 e150", {"missing 1 @100", "ok 2 @130"}, {2, 1, 0, 1, 0, 0, 0}},
        Case{"EndWhileAway", "p0 s c20@15 l50 e3050", {"ok 1 @15", "gap 0 @50 +3000"}, {1, 1, 0, 0, 0, 0, 1}}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST(Recorder, RowOfAReplyCarriesTheLineAndFullStopFigures) {
    std::vector<Row> rows;
    Recorder r(at(1000), [&](Row&& row) { rows.push_back(std::move(row)); });
    r.pollSent(at(1000));
    r.lineStarted();
    r.lineCompleted({"000001,00:00:00ffffV", 20, "ffff"}, at(1012));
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

TEST(Recorder, AwaitingReplyFollowsTheLatestPoll) {
    Recorder r(at(0), [](Row&&) {});
    EXPECT_FALSE(r.tally().awaitingReply);
    r.pollSent(at(0));
    EXPECT_TRUE(r.tally().awaitingReply);
    r.lineStarted();
    r.lineCompleted({kReply, 20, "03FF"}, at(10));
    EXPECT_FALSE(r.tally().awaitingReply);
    r.pollSent(at(100));
    r.lost(at(120));
    EXPECT_FALSE(r.tally().awaitingReply);
}

TEST(Recorder, KeepsTheFirstGapsOnly) {
    Recorder r(at(0), [](Row&&) {});
    for (int i = 0; i < 50; ++i) {
        r.lost(at(i * 1000));
        r.back(at(i * 1000 + 300));
    }
    EXPECT_EQ(r.tally().gaps, 50u);
    EXPECT_EQ(r.tally().away, 15000ms);
    ASSERT_EQ(r.firstGaps().size(), Recorder::kGapsKept);
    EXPECT_EQ(r.firstGaps().back().elapsed, std::chrono::milliseconds((Recorder::kGapsKept - 1) * 1000));
}

// ---------------------------------------------------------------------------
// The display between the decoder and the recorder.

class EventLog final : public LineEvents {
public:
    void lineStarted() override { events += "start "; }
    void lineAbandoned() override { events += "drop "; }
    void lineCompleted(const CompletedLine& line) override {
        events += "line:" + std::string(line.line) + ":" + std::to_string(line.length) + ":" + std::string(line.hex) + " ";
    }
    std::string events;
};

struct Notifications {
    const char* name;
    std::vector<std::string> pieces;
    int pauseMs;  // between the pieces
    const char* events;
};

class DisplayEvents : public testing::TestWithParam<Notifications> {};

TEST_P(DisplayEvents, OneStartAndOneEndPerLine) {
    const Notifications& n = GetParam();
    auto now = std::chrono::steady_clock::time_point{};
    LineDecoder decoder([&] { return now; });
    EventLog log;
    RecordingDisplay display(log);
    for (const std::string& piece : n.pieces) {
        MemorySource source(piece);
        decoder.receive(source, display);
        now += std::chrono::milliseconds(n.pauseMs);
    }
    EXPECT_EQ(log.events, n.events);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, DisplayEvents,
    testing::Values(
        Notifications{"WholeReply", {"000001,00:00:0003FFV\r"}, 16, "start line:000001,00:00:0003FFV:20:03FF "},
        // A reply in pieces, as a USB adapter hands it over, is one line.
        Notifications{"ReplyInPieces", {"000001,00:", "00:0003F", "FV\r"}, 16, "start line:000001,00:00:0003FFV:20:03FF "},
        Notifications{"CrLf", {"A\r\nB\r"}, 16, "start line:A:1: start line:\nB:2: "},
        // An empty line has no first byte but is still a line.
        Notifications{"EmptyLine", {"\r"}, 16, "line::0: "},
        // A piece cut off by a quiet gap is dropped before the next line.
        Notifications{"CutOffByAQuietGap", {"0000", "000002,00:00:0003FFV\r"}, 600, "start drop start line:000002,00:00:0003FFV:20:03FF "}),
    [](const testing::TestParamInfo<Notifications>& p) { return std::string(p.param.name); });

TEST(DisplayEvents, ResetDropsTheLineInProgress) {
    LineDecoder decoder;
    EventLog log;
    RecordingDisplay display(log);
    MemorySource source("0000");
    decoder.receive(source, display);
    decoder.reset(display);
    decoder.reset(display);
    EXPECT_EQ(log.events, "start drop ");
}

// ---------------------------------------------------------------------------
// The figures in a recorded CSV are the decoder's own texts, exponent forms
// included, with a full stop.

std::vector<std::string> csvFields(const std::string& row) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        if (c == '"' && quoted && i + 1 < row.size() && row[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else if (c != '\n') {
            fields.back() += c;
        }
    }
    return fields;
}

class Figures : public testing::TestWithParam<const char*> {};

TEST_P(Figures, CsvFiguresAreTheDecodersTexts) {
    const std::string line = std::string("000001,00:00:00") + GetParam() + "V";
    MemoryDisplay decoded;
    MemorySource once(line + "\r");
    receive(once, decoded);
    ASSERT_EQ(decimalSeparator(), '.');

    std::vector<Row> rows;
    class Feed final : public LineEvents {
    public:
        explicit Feed(Recorder& r) : r_(r) {}
        void lineStarted() override { r_.lineStarted(); }
        void lineAbandoned() override { r_.lineAbandoned(at(0)); }
        void lineCompleted(const CompletedLine& l) override { r_.lineCompleted(l, at(20)); }

    private:
        Recorder& r_;
    };
    Recorder recorder(at(0), [&](Row&& row) { rows.push_back(std::move(row)); });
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
    EXPECT_EQ(f[3], decoded.field(Field::LastLine));
    EXPECT_EQ(f[4], decoded.field(Field::Length));
    EXPECT_EQ(f[5], decoded.field(Field::Hex));
    EXPECT_EQ(f[6], decoded.field(Field::Reading));
    EXPECT_EQ(f[7], decoded.field(Field::Volts));
    EXPECT_EQ(f[8], decoded.field(Field::Level));
    EXPECT_EQ(f[9], "ok");
}

// Zero, the smallest steps, the midpoint, a level that rounds to 0.0 from
// below, halves that round away from zero, the last fixed level and the
// exponent forms above it, lower case and a field the parse stops in.
INSTANTIATE_TEST_SUITE_P(Readings, Figures,
                         testing::Values("0000", "0001", "0002", "0064", "01B5", "01FF", "0200", "03E8", "03FF",
                                         "07FE", "0FFF", "34CE", "8000", "D0B1", "D0B2", "D0B3", "FF0B", "FFFF",
                                         "ffff", "d0b3", "03g5", "12G4"));

}  // namespace
}  // namespace quellix
