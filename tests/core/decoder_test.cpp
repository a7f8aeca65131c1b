// The reading decoder, driven through in-memory and scripted sources.
#include "core/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/memorysource.h"
#include "tests/support/memorydisplay.h"

namespace quellix::test {
namespace {

using namespace std::string_literals;

// Decodes bytes as one notification on the given display.
void notify(MemoryDisplay& display, std::string bytes) {
    MemorySource source(std::move(bytes));
    receive(source, display);
    EXPECT_EQ(source.remaining(), 0u);
}

MemoryDisplay decode(std::string bytes) {
    MemoryDisplay display;
    notify(display, std::move(bytes));
    return display;
}

// The six result fields, in the order a completed line writes them.
struct Row {
    std::string lastLine, length, hex, reading, volts, level;
    friend bool operator==(const Row&, const Row&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Row& r) {
        return os << '[' << r.lastLine << '|' << r.length << '|' << r.hex << '|' << r.reading << '|' << r.volts << '|'
                  << r.level << ']';
    }
};

Row fieldsOf(const MemoryDisplay& d) {
    return {d.field(Field::LastLine), d.field(Field::Length), d.field(Field::Hex),
            d.field(Field::Reading),  d.field(Field::Volts),  d.field(Field::Level)};
}

std::string reply(const std::string& hex) { return "ABCDEFGHIJKLMNO" + hex + "Z"; }

// ---------------------------------------------------------------------------
// Every worked value, through the whole decoder, in upper and lower case.

struct WorkedValue {
    const char* hex;
    const char* reading;
    const char* volts;
    const char* level;
};

std::ostream& operator<<(std::ostream& os, const WorkedValue& v) { return os << v.hex; }

class WorkedValues : public ::testing::TestWithParam<WorkedValue> {};

std::string lowerCase(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

TEST_P(WorkedValues, ReplyGivesReadingVoltsAndLevel) {
    const WorkedValue& v = GetParam();
    for (const std::string& hex : {std::string(v.hex), lowerCase(v.hex)}) {
        SCOPED_TRACE(hex);
        const MemoryDisplay d = decode(reply(hex) + "\r");
        EXPECT_EQ(fieldsOf(d), (Row{reply(hex), "20", hex, v.reading, v.volts, v.level}));
        EXPECT_EQ(d.lineText(), "");
        EXPECT_EQ(d.activations(), 1);
        EXPECT_EQ(d.readErrors(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(AllRows, WorkedValues,
                         ::testing::Values(WorkedValue{"0000", "0", "0", "-82.5"},
                                           WorkedValue{"0001", "1", "0.0048875855281949", "-82.3"},
                                           WorkedValue{"0002", "2", "0.00977517105638981", "-82.1"},
                                           WorkedValue{"0003", "3", "0.0146627565845847", "-81.9"},
                                           WorkedValue{"0064", "100", "0.488758563995361", "-63.6"},
                                           WorkedValue{"01B5", "437", "2.13587498664856", "0.0"},
                                           WorkedValue{"01FF", "511", "2.49755620956421", "14.0"},
                                           WorkedValue{"0200", "512", "2.50244379043579", "14.1"},
                                           WorkedValue{"0201", "513", "2.50733137130737", "14.3"},
                                           WorkedValue{"03E8", "1000", "4.88758563995361", "106.2"},
                                           WorkedValue{"03FE", "1022", "4.99511241912842", "110.4"},
                                           WorkedValue{"03FF", "1023", "5", "110.6"},
                                           WorkedValue{"07FE", "2046", "10", "303.6"},
                                           WorkedValue{"0FFF", "4095", "20.0146636962891", "690.3"},
                                           WorkedValue{"34CE", "13518", "66.0703811645508", "2469.0"},
                                           WorkedValue{"8000", "32768", "160.156402587891", "6101.0"},
                                           WorkedValue{"D0B1", "53425", "261.119262695313", "9999.0"},
                                           WorkedValue{"D0B3", "53427", "261.129028320313", "1E4"},
                                           WorkedValue{"FF0B", "65291", "319.115356445313", "1.224E4"},
                                           WorkedValue{"FFFF", "65535", "320.307922363281", "1.228E4"}));

// The rows whose text depends on rounding an exact half away from zero.
TEST(Scale, ExactHalvesLieWhereTheRoundingMatters) {
    EXPECT_EQ(levelOf(voltsOf(0x34CE)), 2468.5f);
    EXPECT_EQ(voltsOf(0xFF0B), 319.1153564453125f);
}

// Double precision from the single-precision volts lands on the same
// single-precision level for every reading, which cross-checks the extended
// computation over the whole range.
TEST(Scale, LevelAgreesWithDoublePrecisionForEveryReading) {
    for (std::int32_t reading = 0; reading <= 0xFFFF; ++reading) {
        const float volts = voltsOf(reading);
        ASSERT_EQ(levelOf(volts), static_cast<float>(static_cast<double>(volts) / 0.0259 - 82.48)) << reading;
    }
}

// ---------------------------------------------------------------------------
// The hex parse rule.

TEST(ParseReading, StopsAtTheFirstCharacterThatIsNotAHexDigit) {
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"03FF", 1023}, {"03ff", 1023}, {"FFFF", 65535}, {"ffff", 65535}, {"12G4", 0x12}, {"1F2 ", 0x1F2}, {"03g5", 3},
        {" 123", 0},    {"-123", 0},    {"+123", 0},     {"", 0},         {"0x12", 0},    {"aBcD", 0xABCD}};
    for (const auto& [field, reading] : cases) {
        EXPECT_EQ(parseReading(field), reading) << '"' << field << '"';
    }
}

// ---------------------------------------------------------------------------
// How lines are assembled and completed.

TEST(Decoder, NineteenByteFirstLineCarriesNoReading) {
    const std::string line = reply("03F");  // 19 bytes
    const MemoryDisplay d = decode(line + "\r");
    EXPECT_EQ(fieldsOf(d), (Row{line, "19", "", "0", "0", "-82.5"}));
}

TEST(Decoder, ShortLineKeepsTheHexFieldOfTheNotification) {
    const MemoryDisplay d = decode(reply("03FF") + "\r" + "12345\r");
    EXPECT_EQ(fieldsOf(d), (Row{"12345", "5", "03FF", "1023", "5", "110.6"}));
}

TEST(Decoder, HexFieldIsNotKeptFromOneNotificationToTheNext) {
    MemoryDisplay d;
    notify(d, reply("03FF") + "\r");
    notify(d, "12345\r");
    EXPECT_EQ(fieldsOf(d), (Row{"12345", "5", "", "0", "0", "-82.5"}));
}

TEST(Decoder, BytesAfterTheLastCarriageReturnStayInTheLineField) {
    const MemoryDisplay d = decode(reply("0200") + "\rABC");
    EXPECT_EQ(d.lineText(), "ABC");
    EXPECT_EQ(d.field(Field::LastLine), reply("0200"));
    EXPECT_EQ(d.field(Field::Level), "14.1");
}

TEST(Decoder, CommasAndLineFeedsBelongToTheLine) {
    // After CR LF the next reply starts with the LF, which shifts it: 19 of
    // its own bytes plus the LF make 20, and the hex digits move up by one.
    const std::string next = "\nBCDEFGHIJKLMNO03FFZ";
    const MemoryDisplay d = decode("1,2,3\r"s + next + "\r");
    EXPECT_EQ(fieldsOf(d), (Row{next, "20", "03FF", "1023", "5", "110.6"}));

    const MemoryDisplay e = decode("1,2,3\r\n");
    EXPECT_EQ(e.field(Field::LastLine), "1,2,3");
    EXPECT_EQ(e.field(Field::Length), "5");
    EXPECT_EQ(e.lineText(), "\n");
}

TEST(Decoder, MalformedHexDigitsGiveTheValueBeforeThem) {
    const MemoryDisplay d = decode(reply("03g5") + "\r");
    EXPECT_EQ(d.field(Field::Hex), "03g5");
    EXPECT_EQ(d.field(Field::Reading), "3");
    EXPECT_EQ(d.field(Field::Volts), "0.0146627565845847");
}

TEST(Decoder, EmptyQueueOnlyClearsTheLineFieldAndNamesTheTerminal) {
    MemoryDisplay d;
    notify(d, reply("03FF") + "\rtyped");
    const Row before = fieldsOf(d);
    notify(d, "");
    EXPECT_EQ(fieldsOf(d), before);
    EXPECT_EQ(d.lineText(), "");
    EXPECT_EQ(d.activations(), 2);
    EXPECT_EQ(d.readErrors(), 0);
}

TEST(Decoder, ZeroByteLeavesTheLineUnchanged) {
    const MemoryDisplay d = decode("AB\0C\r"s);
    EXPECT_EQ(d.field(Field::LastLine), "ABC");
    EXPECT_EQ(d.field(Field::Length), "3");
}

TEST(Decoder, EveryOtherByteIsKeptExactly) {
    std::string line;
    for (int b = 1; b < 256; ++b) {
        if (b != 0x0D) {
            line.push_back(static_cast<char>(b));
        }
    }
    const MemoryDisplay d = decode(line + "\r");
    EXPECT_EQ(d.field(Field::LastLine), line);
    EXPECT_EQ(d.field(Field::Length), std::to_string(line.size()));
}

// ---------------------------------------------------------------------------
// Lines across notifications, as adapters hand replies over in pieces.

// A decoder on a clock the test moves by hand.
class Carried : public ::testing::Test {
protected:
    LineDecoder::Clock::time_point now{std::chrono::seconds(1000)};
    LineDecoder decoder{[this] { return now; }};
    MemoryDisplay display;

    void deliver(std::string bytes) {
        MemorySource source(std::move(bytes));
        decoder.receive(source, display);
        EXPECT_EQ(source.remaining(), 0u);
    }
    void wait(std::chrono::milliseconds ms) { now += ms; }
};

TEST_F(Carried, ReplySplitAtAnyByteDecodes) {
    const std::string sent = reply("FF0B") + "\r";
    for (std::size_t at = 0; at <= sent.size(); ++at) {
        SCOPED_TRACE(at);
        deliver(sent.substr(0, at));
        wait(std::chrono::milliseconds(16));
        deliver(sent.substr(at));
        EXPECT_EQ(fieldsOf(display), (Row{reply("FF0B"), "20", "FF0B", "65291", "319.115356445313", "1.224E4"}));
        EXPECT_EQ(display.lineText(), "");
        wait(std::chrono::seconds(1));
    }
}

TEST_F(Carried, ReplyByteByByteDecodes) {
    for (const char c : reply("03FF") + "\r") {
        deliver(std::string(1, c));
        wait(std::chrono::milliseconds(4));
    }
    EXPECT_EQ(fieldsOf(display), (Row{reply("03FF"), "20", "03FF", "1023", "5", "110.6"}));
    EXPECT_EQ(display.activations(), 21);
}

TEST_F(Carried, PiecesOfSeveralRepliesDecodeInOrder) {
    // Three replies in pieces that straddle their CRs, as a 16 ms tick cuts them.
    const std::string stream = reply("0001") + "\r" + reply("0200") + "\r" + reply("FFFF") + "\r";
    std::vector<std::string> levels;
    for (std::size_t at = 0; at < stream.size(); at += 13) {
        deliver(stream.substr(at, 13));
        levels.push_back(display.field(Field::Level));
        wait(std::chrono::milliseconds(16));
    }
    EXPECT_EQ(levels, (std::vector<std::string>{"", "-82.3", "-82.3", "14.1", "1.228E4"}));
    EXPECT_EQ(fieldsOf(display), (Row{reply("FFFF"), "20", "FFFF", "65535", "320.307922363281", "1.228E4"}));
}

// A partial line is kept while its bytes could still be on their way, and
// dropped once it has been quiet for longer than the gap: the next reply
// then decodes whole instead of being joined to the leftover.
TEST_F(Carried, PartialLineIsDroppedOnlyAfterTheQuietGap) {
    struct Case {
        std::chrono::milliseconds pause;
        bool joined;
    };
    for (const Case c : {Case{std::chrono::milliseconds(1), true}, Case{std::chrono::milliseconds(255), true},
                         Case{std::chrono::milliseconds(500), true}, Case{std::chrono::milliseconds(501), false},
                         Case{std::chrono::seconds(10), false}}) {
        SCOPED_TRACE(c.pause.count());
        decoder.reset(display);
        deliver("leftover");
        wait(c.pause);
        deliver(reply("03FF") + "\r");
        EXPECT_EQ(display.field(Field::LastLine), c.joined ? "leftover" + reply("03FF") : reply("03FF"));
        EXPECT_EQ(display.field(Field::Reading), c.joined ? "0" : "1023");
    }
}

TEST_F(Carried, QuietGapCountsFromTheLastByteNotTheFirst) {
    deliver("AB");
    for (int i = 0; i < 5; ++i) {
        wait(std::chrono::milliseconds(400));
        deliver("C");
    }
    wait(std::chrono::milliseconds(400));
    deliver("\r");
    EXPECT_EQ(display.field(Field::LastLine), "ABCCCCC");
}

TEST_F(Carried, EmptyNotificationDoesNotKeepALineAlive) {
    deliver("ABC");
    wait(std::chrono::milliseconds(400));
    deliver("");
    EXPECT_EQ(display.lineText(), "ABC");
    wait(std::chrono::milliseconds(400));
    deliver("D\r");
    EXPECT_EQ(display.field(Field::LastLine), "D");
}

TEST_F(Carried, TypedTextJoinsOnlyAFreshLine) {
    // Text the user put in the line field belongs to the line being
    // assembled, until the field has been quiet for the gap.
    deliver("AB");
    display.appendLine('x');
    deliver("C\r");
    EXPECT_EQ(display.field(Field::LastLine), "ABxC");
    display.appendLine('y');
    wait(std::chrono::seconds(2));
    deliver(reply("0200") + "\r");
    EXPECT_EQ(display.field(Field::LastLine), reply("0200"));
}

TEST_F(Carried, ResetForgetsTheLine) {
    deliver("ABC");
    decoder.reset(display);
    EXPECT_EQ(display.lineText(), "");
    deliver(reply("03FF") + "\r");
    EXPECT_EQ(display.field(Field::Length), "20");
    EXPECT_EQ(display.field(Field::Reading), "1023");
}

// A device streaming without CR: the line held stops at the bound, the
// line still completes with its true length and no reading, and the next
// reply decodes as if nothing had happened.
TEST_F(Carried, OverlongLineIsBoundedAndKeepsItsTrueLength) {
    struct Case {
        std::size_t length;
        std::size_t chunk;
    };
    for (const Case c : {Case{LineDecoder::kMaxLine, 4096}, Case{LineDecoder::kMaxLine + 1, 4096}, Case{100'000, 4096},
                         Case{1 << 20, 65536}, Case{30'000, 1}}) {
        SCOPED_TRACE(c.length);
        decoder.reset(display);
        std::string line(c.length, 'x');
        line.replace(15, 4, "03FF");
        std::size_t longestHeld = 0;
        for (std::size_t at = 0; at < line.size(); at += c.chunk) {
            deliver(line.substr(at, c.chunk));
            longestHeld = std::max(longestHeld, display.lineText().size());
        }
        EXPECT_LE(longestHeld, LineDecoder::kMaxLine);
        deliver("\r");
        EXPECT_EQ(display.field(Field::Length), std::to_string(c.length));
        EXPECT_EQ(display.field(Field::LastLine), line.substr(0, LineDecoder::kMaxLine));
        EXPECT_EQ(display.field(Field::Hex), "");
        EXPECT_EQ(display.field(Field::Reading), "0");
        deliver(reply("0200") + "\r");
        EXPECT_EQ(fieldsOf(display), (Row{reply("0200"), "20", "0200", "512", "2.50244379043579", "14.1"}));
    }
}

TEST_F(Carried, OverlongLineCutByTheGapStartsAFreshBound) {
    deliver(std::string(LineDecoder::kMaxLine + 50, 'x'));
    wait(std::chrono::seconds(1));
    deliver(reply("0001") + "\r");
    EXPECT_EQ(display.field(Field::Length), "20");
    EXPECT_EQ(display.field(Field::Reading), "1");
}

TEST(Decoder, LineCutShorterThanAReplyCarriesNoReading) {
    // With a bound below a reply's length, a reply cut at the bound has the
    // reply's true length but not its hex digits.
    LineDecoder decoder(LineDecoder::Clock::now, LineDecoder::kQuietGap, 8);
    MemorySource source(reply("03FF") + "\r");
    MemoryDisplay display;
    decoder.receive(source, display);
    EXPECT_EQ(fieldsOf(display), (Row{"ABCDEFGH", "20", "", "0", "0", "-82.5"}));
}

TEST(Decoder, OneStreamKeepsTheWholeInputAsOneNotification) {
    // The offline decoder reads a capture at once; no clock is involved.
    const MemoryDisplay d = decode("junk\r" + reply("03FF") + "\r" + "tail");
    EXPECT_EQ(d.field(Field::LastLine), reply("03FF"));
    EXPECT_EQ(d.lineText(), "tail");
}

// ---------------------------------------------------------------------------
// The order of the writes, and failures of the source.

// Logs every call the decoder makes on the display, in order.
class RecordingDisplay : public MemoryDisplay {
public:
    std::vector<std::string> log;

    void clearLine() override {
        log.push_back("clear");
        MemoryDisplay::clearLine();
    }
    // A completed line logs its six texts as the window shows them.
    void lineCompleted(const DecodedLine& line) override {
        static const char* const names[] = {"last", "length", "hex", "reading", "volts", "level"};
        MemoryDisplay::lineCompleted(line);
        for (int f = 0; f < 6; ++f) log.push_back(std::string(names[f]) + "=" + field(static_cast<Field>(f)));
    }
    void passEnded() override {
        log.push_back("terminal");
        MemoryDisplay::passEnded();
    }
    void readError() override {
        log.push_back("error");
        MemoryDisplay::readError();
    }
};

TEST(Decoder, CompletedLineWritesEachFieldOnceInOrder) {
    RecordingDisplay d;
    MemorySource source(reply("03FF") + "\r");
    receive(source, d);
    const std::vector<std::string> expected = {
        "clear",   "last=" + reply("03FF"), "length=20", "hex=03FF", "reading=1023",
        "volts=5", "level=110.6",           "clear",     "terminal"};
    EXPECT_EQ(d.log, expected);
}

// A source that follows a script: each step is a byte or a failed read.
// Its count is the steps left, or a fixed value when one is set.
class ScriptedSource : public ByteSource {
public:
    std::deque<std::optional<std::uint8_t>> steps;
    std::optional<std::int32_t> fixedCount;
    int reads = 0;

    explicit ScriptedSource(std::vector<std::optional<std::uint8_t>> script) : steps(script.begin(), script.end()) {}

    std::int32_t inqueuecount() override { return fixedCount ? *fixedCount : static_cast<std::int32_t>(steps.size()); }
    bool readchar(std::uint8_t& b) override {
        ++reads;
        if (steps.empty()) {
            return false;
        }
        const auto step = steps.front();
        steps.pop_front();
        if (step) {
            b = *step;
        }
        return step.has_value();
    }
};

std::vector<std::optional<std::uint8_t>> script(std::string_view bytes) { return {bytes.begin(), bytes.end()}; }

constexpr std::nullopt_t kFail = std::nullopt;

TEST(Decoder, FailedReadIsReportedAndSkipped) {
    // A failed read after a letter must not repeat the letter, and one after
    // a CR must not complete an empty line.
    auto steps = script("AB");
    steps.insert(steps.end(), {kFail, 'C', '\r', kFail});
    ScriptedSource source(steps);
    RecordingDisplay d;
    receive(source, d);
    EXPECT_EQ(d.readErrors(), 2);
    EXPECT_EQ(d.field(Field::LastLine), "ABC");
    EXPECT_EQ(std::count(d.log.begin(), d.log.end(), "length=3"), 1);
    EXPECT_EQ(d.log.back(), "terminal");
    EXPECT_EQ(d.log[d.log.size() - 2], "error");
}

TEST(Decoder, FailedFirstReadAppendsNothing) {
    ScriptedSource source({kFail, '\r'});
    MemoryDisplay d;
    receive(source, d);
    EXPECT_EQ(d.readErrors(), 1);
    EXPECT_EQ(d.field(Field::Length), "0");
}

TEST(Decoder, SourceThatIsNotOpenEndsThePassWithOneMessage) {
    for (const std::int32_t count : {-1, -2, std::numeric_limits<std::int32_t>::min()}) {
        ScriptedSource source(script("ABC\r"));
        source.fixedCount = count;
        RecordingDisplay d;
        receive(source, d);
        EXPECT_EQ(d.log, (std::vector<std::string>{"clear", "error", "terminal"})) << count;
        EXPECT_EQ(source.reads, 0);
    }
}

// ---------------------------------------------------------------------------
// The typed form over final types against the form through the interfaces.

// A source played from a script: '!' is a read that fails, '#' a source that
// has closed (a negative count from then on), any other character a byte.
class PlayedSource final : public ByteSource {
public:
    explicit PlayedSource(std::string script) : script_(std::move(script)) {}

    std::int32_t inqueuecount() override {
        if (next_ < script_.size() && script_[next_] == '#') {
            return -1;
        }
        return static_cast<std::int32_t>(script_.size() - next_);
    }
    bool readchar(std::uint8_t& b) override {
        if (next_ == script_.size() || script_[next_] == '#') {
            return false;
        }
        const char c = script_[next_++];
        if (c == '!') {
            return false;
        }
        b = static_cast<std::uint8_t>(c);
        return true;
    }

private:
    std::string script_;
    std::size_t next_ = 0;
};

// Logs every call the decoder makes on the display, the line's bytes too.
class CallLog final : public MemoryDisplay {
public:
    std::vector<std::string> calls;

    void clearLine() override {
        calls.push_back("clear");
        MemoryDisplay::clearLine();
    }
    void appendLine(std::uint8_t b) override {
        calls.push_back("append " + std::to_string(b));
        MemoryDisplay::appendLine(b);
    }
    void lineCompleted(const DecodedLine& line) override {
        MemoryDisplay::lineCompleted(line);
        for (int f = 0; f < 6; ++f) calls.push_back(std::to_string(f) + "=" + field(static_cast<Field>(f)));
    }
    void passEnded() override {
        calls.push_back("terminal");
        MemoryDisplay::passEnded();
    }
    void readError() override {
        calls.push_back("error");
        MemoryDisplay::readError();
    }
};

struct Notifications {
    const char* name;
    std::vector<std::string> scripts;  // one a notification, 10 ms apart
};

std::ostream& operator<<(std::ostream& os, const Notifications& n) { return os << n.name; }

class TypedForm : public ::testing::TestWithParam<Notifications> {
protected:
    // Plays the notifications on a fresh decoder with a line bound of 24 and
    // returns what the display saw.
    template <typename Pass>
    static std::vector<std::string> play(const std::vector<std::string>& scripts, Pass pass) {
        LineDecoder::Clock::time_point now{std::chrono::seconds(1000)};
        LineDecoder decoder([&now] { return now; }, LineDecoder::kQuietGap, 24);
        CallLog display;
        for (const std::string& script : scripts) {
            PlayedSource source(script);
            pass(decoder, source, display);
            now += std::chrono::milliseconds(10);
        }
        display.calls.push_back("line=" + display.lineText());
        return display.calls;
    }
};

TEST_P(TypedForm, MakesTheSameCallsAsTheInterfaces) {
    const auto& scripts = GetParam().scripts;
    const auto throughInterfaces =
        play(scripts, [](LineDecoder& d, ByteSource& s, Display& out) { d.receive(s, out); });
    const auto typed = play(scripts, [](LineDecoder& d, PlayedSource& s, CallLog& out) { d.receiveTyped(s, out); });
    EXPECT_EQ(typed, throughInterfaces);
    // The script's bytes reached the display: the comparison is not between
    // two empty logs.
    EXPECT_GT(throughInterfaces.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, TypedForm,
    ::testing::Values(Notifications{"Replies", {reply("03FF") + "\r" + reply("ff0b") + "\rshort\r"}},
                      Notifications{"FailedReads", {"AB!C\r!", "!\r" + reply("0200") + "!\r"}},
                      Notifications{"ClosedAtOnce", {"#ABC\r"}}, Notifications{"ClosedInThePass", {"AB\rCD#EF\r"}},
                      Notifications{"ZeroBytes", {"A\0B\r\0"s + reply("0001") + "\r"}},
                      Notifications{
                          "OverTheBound",
                          {reply("0300") + "abcdefghij\r" + std::string(24, 'x'), "yz\r" + reply("0300") + "\r"}},
                      Notifications{"CarriedAcrossNotifications", {"ABCDEFGHIJ", "KLMNO03", "", "FFZ\rtail"}},
                      Notifications{"EmptyQueue", {"", ""}}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace quellix::test
