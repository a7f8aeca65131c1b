// The command line of quellix-sim, parsed in-process.
#include "device/options.h"
#include "device/signal.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using quellix::device::Options;

// Parses the arguments after the program name.
bool parse(std::vector<std::string> args, Options& options, std::string& error) {
    // The program name takes slot 0, as in main, and goes in before any pointer is taken, since
    // the insertion moves the strings.
    args.insert(args.begin(), "quellix-sim");
    std::vector<char*> argv;
    // The pointers refer into the strings of args, which must stay unchanged until the parser
    // returns.
    for (std::string& a : args) argv.push_back(a.data());
    // The closing null follows the convention for argv and is not counted: the count passed on
    // comes from args.
    argv.push_back(nullptr);
    return quellix::device::parseOptions(static_cast<int>(args.size()), argv.data(), options, error);
}

TEST(Options, DefaultsAreASlowSineOnAPseudoTerminalAt19200) {
    Options o;
    std::string error;
    ASSERT_TRUE(parse({}, o, error)) << error;
    EXPECT_EQ(o.config.port, "");
    EXPECT_EQ(o.config.speed, 19200);
    EXPECT_FALSE(o.config.fullSpeed);
    EXPECT_FALSE(o.config.logEpoch) << "the log counts from the start unless asked";
    EXPECT_EQ(o.config.delivery, quellix::device::Delivery::Adapter);
    EXPECT_EQ(o.config.latencyMs, 16);
    EXPECT_EQ(o.config.signal.waveform, quellix::device::Waveform::Sine);
    EXPECT_EQ(o.config.signal.level, 0x0200);
    EXPECT_EQ(o.com, "com1");
}

TEST(Options, ValuesReachTheConfiguration) {
    Options o;
    std::string error;
    // The list mixes the accepted spellings: a value as the next argument, a value after an equals
    // sign, short names and bare flags. Zero is a valid value for --delay and --hangup-pause,
    // while --period and --drop-every refuse it in the bad cases below.
    ASSERT_TRUE(parse({"--link",
                       "/tmp/x",
                       "-s",
                       "2400",
                       "--delay=0",
                       "-w",
                       "ramp",
                       "--level",
                       "0x3FF",
                       "--amplitude",
                       "10",
                       "--period",
                       "250ms",
                       "--seed",
                       "9",
                       "--split-pause",
                       "30",
                       "--crlf",
                       "--garbage",
                       "2",
                       "--length",
                       "19",
                       "--lowercase",
                       "--bad-hex",
                       "--drop-every",
                       "3",
                       "--drop-rate",
                       "0.5",
                       "--hangup-after",
                       "4",
                       "--hangup-pause",
                       "0",
                       "--com",
                       "com3",
                       "--print-ports",
                       "--log-sent",
                       "--log-epoch",
                       "--latency",
                       "4"},
                      o, error))
        << error;
    const auto& c = o.config;
    EXPECT_EQ(c.link, "/tmp/x");
    EXPECT_EQ(c.speed, 2400);
    EXPECT_EQ(c.delayMs, 0);
    EXPECT_EQ(c.signal.waveform, quellix::device::Waveform::Ramp);
    EXPECT_EQ(c.signal.level, 1023);
    EXPECT_EQ(c.signal.amplitude, 10);
    // The suffix is split off: 250ms becomes the number 250 plus the flag checked next, which
    // tells a time from a plain count.
    EXPECT_EQ(c.signal.period, 250);
    EXPECT_TRUE(c.signal.periodInTime);
    EXPECT_EQ(c.signal.seed, 9u);
    EXPECT_EQ(c.faults.splitAt, 10u) << "a pause alone splits after 10 bytes";
    EXPECT_EQ(c.faults.splitPauseMs, 30);
    EXPECT_TRUE(c.faults.crlf && c.faults.lowercase && c.faults.badHex);
    EXPECT_EQ(c.faults.garbage, 2u);
    EXPECT_EQ(c.faults.length, 19u);
    EXPECT_EQ(c.faults.dropEvery, 3u);
    EXPECT_DOUBLE_EQ(c.faults.dropRate, 0.5);
    EXPECT_EQ(c.faults.hangupAfter, 4u);
    EXPECT_EQ(c.faults.hangupPauseMs, 0);
    EXPECT_TRUE(o.printPorts && c.logSent && c.logEpoch);
    EXPECT_EQ(c.latencyMs, 4);
    EXPECT_EQ(o.com, "com3");
}

TEST(Options, PeriodUnits) {
    struct Case {
        const char* text;
        std::int64_t period;
        bool inTime;
    };
    // A bare 60 stays 60 with inTime false. Both suffixes end up in milliseconds, so 2s is stored
    // as 2000 and 150ms as 150.
    for (const Case& c : {Case{"60", 60, false}, Case{"2s", 2000, true}, Case{"150ms", 150, true}}) {
        // Fresh options for each case keep the period and its flag from carrying over from the
        // case before.
        Options o;
        std::string error;
        ASSERT_TRUE(parse({"--period", c.text}, o, error)) << error;
        EXPECT_EQ(o.config.signal.period, c.period) << c.text;
        EXPECT_EQ(o.config.signal.periodInTime, c.inTime) << c.text;
    }
}

// A list of readings replaces the signal: sent in turn, then from the first
// again; a bad item names itself.
TEST(Options, ReadingsAreSentInTurn) {
    Options o;
    std::string error;
    // Hexadecimal and decimal items may be mixed in one list; 0xFFFF is the largest value a 16-bit
    // reading holds.
    ASSERT_TRUE(parse({"--readings", "0x0000,1,0xFFFF"}, o, error)) << error;
    EXPECT_EQ(o.config.signal.waveform, quellix::device::Waveform::List);
    std::vector<std::uint16_t> sent;
    // Five requests on a list of three show the wrap: numbers 3 and 4 give the first and second
    // reading again. The last argument stays 0, so only the number changes between calls.
    for (std::uint64_t n = 0; n < 5; ++n) sent.push_back(quellix::device::readingAt(o.config.signal, n, 0));
    EXPECT_EQ(sent, (std::vector<std::uint16_t>{0, 1, 0xFFFF, 0, 1}));
    // In turn: an empty item in the middle, a value one above 16 bits, an empty item after a
    // trailing comma, and text that is no number. One bad item refuses the whole list, even when
    // the others are good.
    for (const char* bad : {"1,,2", "0x10000", "1,", "x"}) {
        Options refused;
        EXPECT_FALSE(parse({"--readings", bad}, refused, error)) << bad;
        EXPECT_NE(error.find("bad reading"), std::string::npos) << bad << ": " << error;
    }
}

struct DeliveryCase {
    std::vector<std::string> args;
    quellix::device::Delivery delivery;
    // Stated for each delivery, since the default of 16 is expected to stay in place under
    // --trickle and --whole too.
    int latencyMs;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// the struct; listings then show the arguments.
void PrintTo(const DeliveryCase& c, std::ostream* os) { *os << testing::PrintToString(c.args); }

class OptionsDelivery : public testing::TestWithParam<DeliveryCase> {};

TEST_P(OptionsDelivery, ChoosesHowTheBytesAreHandedOver) {
    Options o;
    std::string error;
    ASSERT_TRUE(parse(GetParam().args, o, error)) << error;
    EXPECT_EQ(o.config.delivery, GetParam().delivery);
    EXPECT_EQ(o.config.latencyMs, GetParam().latencyMs);
}

using quellix::device::Delivery;

// Repeating an option is no error: with --latency 4 and then 8 the last one wins, and a second
// --trickle changes nothing. 0x20 reads as 32, and 255 is the highest latency accepted.
// --full-speed leaves the delivery at Adapter, so the delivery alone does not tell whether pacing
// is on.
INSTANTIATE_TEST_SUITE_P(
    Values, OptionsDelivery,
    testing::Values(DeliveryCase{{}, Delivery::Adapter, 16}, DeliveryCase{{"--latency", "1"}, Delivery::Adapter, 1},
                    DeliveryCase{{"--latency=255"}, Delivery::Adapter, 255},
                    DeliveryCase{{"--latency", "0x20"}, Delivery::Adapter, 32},
                    DeliveryCase{{"--latency", "4", "--latency", "8"}, Delivery::Adapter, 8},
                    DeliveryCase{{"--trickle"}, Delivery::Trickle, 16},
                    DeliveryCase{{"--trickle", "--trickle"}, Delivery::Trickle, 16},
                    DeliveryCase{{"--whole"}, Delivery::Whole, 16},
                    // The fault options compose with every delivery.
                    DeliveryCase{{"--whole", "--split-at", "5", "--crlf"}, Delivery::Whole, 16},
                    DeliveryCase{{"--split-pause", "20", "--trickle", "--garbage", "3"}, Delivery::Trickle, 16},
                    DeliveryCase{{"--latency", "2", "--split-at", "12", "--drop-every", "2"}, Delivery::Adapter, 2},
                    DeliveryCase{{"--full-speed", "--split-at", "5"}, Delivery::Adapter, 16}));

struct BadCase {
    std::vector<std::string> args;
    std::string message;  // a part of the error text
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << testing::PrintToString(c.args); }

class OptionsBad : public testing::TestWithParam<BadCase> {};

// Both checks are non-fatal, so a case that is wrongly accepted also shows its error text. The
// message is searched for as a part, which lets the full wording say more than the table does.
TEST_P(OptionsBad, FailsWithAMessageNamingTheProblem) {
    Options o;
    std::string error;
    EXPECT_FALSE(parse(GetParam().args, o, error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// Several rows sit just outside a limit: latency 0 and 256 around 1 to 255, and level 0x10000 one
// above 16 bits. In -hx the letters are read one by one, so only -x is reported. Exclusions are
// named in the order given on the command line. The last row passes --latency 16, which equals the
// default, and is still refused: the check has to know that the option was given, not just compare
// its value.
INSTANTIATE_TEST_SUITE_P(
    Values, OptionsBad,
    testing::Values(BadCase{{"--bogus"}, "bad option --bogus"}, BadCase{{"--quiet", "-hx"}, "bad option -x"},
                    BadCase{{"--crlf=1"}, "bad option --crlf=1"}, BadCase{{"--link"}, "missing value for --link"},
                    BadCase{{"extra"}, "unexpected argument 'extra'"}, BadCase{{"--speed", "fast"}, "bad speed 'fast'"},
                    BadCase{{"--speed", "0"}, "bad speed"}, BadCase{{"--signal", "triangle"}, "bad signal 'triangle'"},
                    BadCase{{"--level", "0x10000"}, "bad level"}, BadCase{{"--level", "-1"}, "bad level"},
                    BadCase{{"--period", "0"}, "bad period"}, BadCase{{"--period", "5min"}, "bad period"},
                    BadCase{{"--drop-rate", "1.5"}, "bad drop rate"},
                    BadCase{{"--drop-every", "0"}, "bad drop interval"}, BadCase{{"--delay", "12x"}, "bad delay"},
                    BadCase{{"--com", "com0"}, "bad port name"},
                    BadCase{{"--port", "/dev/ttyUSB0", "--link", "/tmp/l"}, "--link is for the pseudo-terminal"},
                    BadCase{{"--port", "/dev/ttyUSB0", "--speed", "1234"}, "cannot be set on a serial device"},
                    BadCase{{"--latency", "0"}, "bad latency '0': expected a whole number from 1 to 255"},
                    BadCase{{"--latency", "256"}, "bad latency"}, BadCase{{"--latency", "16ms"}, "bad latency"},
                    BadCase{{"--latency"}, "missing value for --latency"},
                    BadCase{{"--whole=1"}, "bad option --whole=1"},
                    BadCase{{"--trickle", "--whole"}, "--trickle and --whole exclude each other"},
                    BadCase{{"--whole", "--latency", "4"}, "--whole and --latency exclude each other"},
                    BadCase{{"--latency=4", "--crlf", "--trickle"}, "--latency and --trickle exclude each other"},
                    BadCase{{"--full-speed", "--trickle"}, "--full-speed and --trickle exclude each other"},
                    BadCase{{"--latency", "16", "--full-speed"}, "--latency and --full-speed exclude each other"}));

TEST(Options, HelpNamesEveryOption) {
    Options o;
    std::string error;
    // Asking for help counts as a successful parse, so a caller has to look at the help flag
    // before using the rest of the options.
    ASSERT_TRUE(parse({"-h"}, o, error));
    EXPECT_TRUE(o.help);
    const std::string help = quellix::device::usage();
    // This list is kept by hand: a new option is checked against the help text only once its long
    // name is added here.
    for (const char* name :
         {"--port",         "--link",         "--print-ports", "--com",      "--speed",       "--full-speed",
          "--trickle",      "--whole",        "--latency",     "--delay",    "--signal",      "--level",
          "--amplitude",    "--period",       "--seed",        "--split-at", "--split-pause", "--crlf",
          "--garbage",      "--length",       "--lowercase",   "--bad-hex",  "--drop-every",  "--drop-rate",
          "--hangup-after", "--hangup-pause", "--log",         "--log-sent", "--log-epoch",   "--quiet",
          "--help",         "--readings"}) {
        // A non-fatal check lets one run report every name the help text lacks.
        EXPECT_NE(help.find(name), std::string::npos) << name;
    }
}

}  // namespace
