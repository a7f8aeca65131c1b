// quellix-log's command line and status text, in-process.
#include "tools/log/options.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "tools/log/statusline.h"

namespace quellix::logtool {
namespace {

using namespace std::chrono_literals;

Options parsed(std::vector<std::string_view> args) {
    Options o;
    std::string error;
    EXPECT_TRUE(parseOptions(args, o, error)) << error;
    return o;
}

TEST(Options, DefaultsAreTheWindows) {
    const Options o = parsed({});
    EXPECT_EQ(o.port, "com1");
    EXPECT_EQ(o.speed, 19200);
    EXPECT_EQ(o.interval, 1s);
    EXPECT_FALSE(o.duration);
    EXPECT_FALSE(o.count);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.format, Format::Csv);
    EXPECT_FALSE(o.append || o.force || o.help || o.version);
}

TEST(Options, EveryOptionInBothSpellings) {
    for (const auto& args :
         {std::vector<std::string_view>{"--port", "/dev/ttyUSB0", "--speed", "2400", "--interval", "250ms",
                                        "--duration", "8h", "--count", "12", "--out", "a.csv", "--format", "jsonl",
                                        "--append"},
          std::vector<std::string_view>{"--port=/dev/ttyUSB0", "--speed=2400", "--interval=0.25", "--duration=480m",
                                        "--count=12", "--out=a.csv", "--format=jsonl", "--append"}}) {
        const Options o = parsed(args);
        EXPECT_EQ(o.port, "/dev/ttyUSB0");
        EXPECT_EQ(o.speed, 2400);
        EXPECT_EQ(o.interval, 250ms);
        EXPECT_EQ(o.duration, std::chrono::hours(8));
        EXPECT_EQ(o.count, 12u);
        EXPECT_EQ(o.out, "a.csv");
        EXPECT_EQ(o.format, Format::Jsonl);
        EXPECT_TRUE(o.append);
    }
    EXPECT_TRUE(parsed({"-h"}).help);
    EXPECT_TRUE(parsed({"--version"}).version);
    EXPECT_TRUE(parsed({"--force"}).force);
    // {date} is the rotation's to fill; {name} is filled at once.
    const Options rotated = parsed({"--out", "{name}-{date}.csv", "--rotate=daily,100M"});
    EXPECT_EQ(rotated.rotate, (Rotation{RotationPeriod::Daily, 100 * 1024 * 1024}));
    EXPECT_EQ(outFor(rotated, "b1"), "b1-{date}.csv");
    // The last of a repeated option counts.
    EXPECT_EQ(parsed({"--speed", "9600", "--speed", "57600"}).speed, 57600);
    // Discovery's prefix, the default one or as given; none unless asked for.
    EXPECT_EQ(parsed({"--publish", "mqtt://h"}).discovery, "");
    EXPECT_EQ(parsed({"--publish", "mqtt://h", "--discovery", "homeassistant"}).discovery, "homeassistant");
    EXPECT_EQ(parsed({"--publish", "mqtt://h", "--discovery=homeassistant=ha/lab"}).discovery, "ha/lab");
}

// Each --port adds an instrument, named as given or after its port; the
// first port stays where a single port always was.
TEST(Options, PortsNameTheirInstruments) {
    const Options o = parsed({"--port", "/dev/ttyUSB0", "--port", "bench-2=com2", "--port=COM7", "--port",
                              "x=/dev/serial/by-id/usb-1", "--format", "jsonl"});
    EXPECT_EQ(o.port, "/dev/ttyUSB0");
    const std::vector<PortChoice> expected = {
        {"ttyUSB0", "/dev/ttyUSB0"}, {"bench-2", "com2"}, {"COM7", "COM7"}, {"x", "/dev/serial/by-id/usb-1"}};
    EXPECT_EQ(instruments(o), expected);
    EXPECT_EQ(instruments(parsed({})), (std::vector<PortChoice>{{"com1", "com1"}}));
    EXPECT_EQ(nameOfPort("C:\\ports\\lab"), "lab");
    Options files = parsed({"--port", "a=com1", "--port", "b=com2", "--out", "/data/{name}/run-{name}.csv"});
    EXPECT_EQ(outFor(files, "b"), "/data/b/run-b.csv");
    // One port may still name its file after itself.
    EXPECT_EQ(outFor(parsed({"--port", "lab=com1", "--out", "{name}.csv"}), "lab"), "lab.csv");
}

// What cannot work together is refused before anything opens, naming what
// to change.
TEST(Options, CombinationsThatCannotWorkAreRefused) {
    struct Case {
        std::vector<std::string_view> args;
        const char* says;
    };
    for (const Case& c : {
             Case{{"--port", "a=com1", "--port", "a=com2"}, "repeats the name 'a'"},
             Case{{"--port", "com1", "--port", "/dev/com1", "--format", "jsonl"}, "repeats the name 'com1'"},
             Case{{"--port", "a b=com1"}, "has a name other than"},
             Case{{"--port", "../x=com1"}, "has a name other than"},
             Case{{"--port", "a/b=com1"}, "has a name other than"},
             Case{{"--port", "a+=com1"}, "has a name other than"},
             Case{{"--port", "a="}, "names no port"},
             Case{{"--port", "/dev/tty#1"}, "needs a name"},
             Case{{"--port", "a=com1", "--port", "b=com2", "--out", "one.csv"}, "--out needs {name}"},
             Case{{"--port", "a=com1", "--port", "b=com2"}, "--format jsonl"},
             Case{{"--ca-file", "ca.pem"}, "go with --publish"},
             Case{{"--publish", "mqtt://h", "--cert", "c.pem"}, "--cert and --key go together"},
             Case{{"--password-file", "p"}, "--password-file goes with --publish"},
             Case{{"--publish", "mqtt://h/lab", "--password-file", "p"}, "needs a user"},
             Case{{"--version=2"}, "--version takes no value"},
             Case{{"--spool-limit", "2T"}, "is not a size"},
             Case{{"--spool-limit", "1023K"}, "is below 1M"},
             Case{{"--rotate", "1M"}, "--rotate needs --out"},
             Case{{"--out", "a.csv", "--rotate", "hourly"}, "--rotate daily or hourly needs {date} in --out"},
             Case{{"--out", "a-{date}.csv", "--rotate", "1M"}, "--out with {date} needs --rotate daily or hourly"},
             Case{{"--discovery", "homeassistant"}, "--discovery goes with --publish"},
             Case{{"--publish", "mqtt://h", "--discovery", "openhab"}, "is not homeassistant"},
             Case{{"--publish", "mqtt://h", "--discovery=homeassistant=a/#"}, "no plain topic"},
         }) {
        Options o;
        std::string error;
        EXPECT_FALSE(parseOptions(c.args, o, error)) << c.says;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// The spool's folder and its limit on disk, in bytes or K, M, G.
TEST(Options, SpoolFolderAndItsLimit) {
    const Options none = parsed({"--publish", "mqtt://h"});
    EXPECT_EQ(none.spool, "");
    EXPECT_EQ(none.spoolLimit, kDefaultSpoolLimit);
    const Options o = parsed({"--publish", "mqtt://h", "--spool", "/var/lib/q/s", "--spool-limit=300M"});
    EXPECT_EQ(o.spool, "/var/lib/q/s");
    EXPECT_EQ(o.spoolLimit, 300u << 20);
    // Without --publish it is taken and unused, so one service line serves
    // benches that publish and benches that do not.
    EXPECT_EQ(parsed({"--spool", "s"}).spool, "s");
    struct Case {
        const char* text;
        std::optional<std::uint64_t> bytes;
    };
    for (const Case& c : {Case{"1048576", 1u << 20}, Case{"64K", 64u << 10}, Case{"2G", std::uint64_t{2} << 30},
                          Case{"0", 0}, Case{"", std::nullopt}, Case{"M", std::nullopt}, Case{"1.5G", std::nullopt},
                          Case{"-1M", std::nullopt}, Case{"5MB", std::nullopt}, Case{"17179869184G", std::nullopt}}) {
        EXPECT_EQ(parseSize(c.text), c.bytes) << c.text;
    }
}

TEST(Options, IntervalsFromTheShortestUp) {
    struct Case {
        const char* text;
        std::optional<std::chrono::nanoseconds> interval;
    };
    for (const Case& c : {Case{"0.1", 100ms}, Case{"1", 1s}, Case{"10", 10s}, Case{"0.05", 50ms}, Case{"50ms", 50ms},
                          Case{"1.5s", 1500ms}, Case{"2m", 120s}, Case{"0.049", std::nullopt},
                          Case{"49ms", std::nullopt}, Case{"0", std::nullopt}, Case{"25h", std::nullopt}}) {
        Options o;
        std::string error;
        const std::vector<std::string_view> args = {"--interval", c.text};
        EXPECT_EQ(parseOptions(args, o, error), c.interval.has_value()) << c.text;
        if (c.interval) {
            EXPECT_EQ(o.interval, *c.interval) << c.text;
        }
    }
}

TEST(Times, DecimalNumberAndOneUnit) {
    struct Case {
        const char* text;
        std::optional<std::chrono::nanoseconds> time;
    };
    for (const Case& c : {Case{"90s", 90s},
                          Case{"90", 90s},
                          Case{"1.25", 1250ms},
                          Case{"100ms", 100ms},
                          Case{"15m", 15min},
                          Case{"15min", 15min},
                          Case{"8h", 8h},
                          Case{"2d", 48h},
                          Case{".5", 500ms},
                          Case{"0.0001ms", 100ns},
                          Case{"", std::nullopt},
                          Case{"s", std::nullopt},
                          Case{"-1", std::nullopt},
                          Case{"+1", std::nullopt},
                          Case{"1e3", std::nullopt},
                          Case{"inf", std::nullopt},
                          Case{"nan", std::nullopt},
                          Case{"1 s", std::nullopt},
                          Case{"1.2.3", std::nullopt},
                          Case{"1,5", std::nullopt},
                          Case{"5x", std::nullopt},
                          Case{"100000d", std::nullopt}}) {
        EXPECT_EQ(parseTime(c.text), c.time) << c.text;
    }
}

TEST(StatusText, ElapsedRepliesMissingLevelAndRate) {
    Tally t;
    t.replies = 7523;
    t.missing = 2;
    t.lastLevel = "14.1";
    EXPECT_EQ(statusText(3h + 25min + 7s + 900ms, t, 9.96), "03:25:07  replies 7523  missing 2  last 14.1 dBm  10.0/s");
    t.gaps = 3;
    EXPECT_EQ(statusText(0s, Tally{}, std::nullopt), "00:00:00  replies 0  missing 0  last - dBm  -/s");
    EXPECT_EQ(statusText(100h, t, 0.0), "100:00:00  replies 7523  missing 2  last 14.1 dBm  0.0/s  gaps 3");
}

// Drawn no more than four times a second, with the replies a second over
// the recent past, erased on request; nothing at all when not enabled.
TEST(StatusLine, RedrawsInPlaceAtAModestPace) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    StatusLine line(fds[1], true);
    StatusLine off(fds[1], false);
    const auto t0 = StatusLine::Clock::time_point{} + 1h;
    Tally t;
    for (int ms = 0; ms <= 2000; ms += 100) {
        t.replies = static_cast<std::uint64_t>(ms / 100);
        line.show(t0 + std::chrono::milliseconds(ms), std::chrono::milliseconds(ms), t);
        off.show(t0 + std::chrono::milliseconds(ms), std::chrono::milliseconds(ms), t);
    }
    line.clear();
    off.clear();
    EXPECT_FALSE(off.nextDue());
    char buffer[4096];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_GT(n, 0);
    const std::string shown(buffer, static_cast<std::size_t>(n));
    // At 0, 300, 600, ... 1800 ms: seven drawings, then the erasing.
    std::size_t drawings = 0;
    for (std::size_t at = shown.find("\r\033[K0"); at != std::string::npos; at = shown.find("\r\033[K0", at + 1))
        ++drawings;
    EXPECT_EQ(drawings, 7u) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K");
    EXPECT_NE(shown.find("replies 18  missing 0  last - dBm  10.0/s"), std::string::npos) << shown;
}

// Several instruments: a line each, by name, drawn from where the cursor
// is and the cursor taken back up, so erasing to the end of the screen
// takes them all away.
TEST(StatusLine, OneLinePerInstrument) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    StatusLine line(fds[1], true);
    Tally a;
    a.replies = 12;
    a.lastLevel = "1E4";
    Tally b;
    b.missing = 3;
    b.gaps = 1;
    line.show(StatusLine::Clock::time_point{} + 1h, 65s, {{"a", a}, {"bench2", b}, {"c", Tally{}}});
    line.clear();
    char buffer[4096];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)),
              "\r\033[J"
              "a       00:01:05  replies 12  missing 0  last 1E4 dBm  -/s\n"
              "bench2  00:01:05  replies 0  missing 3  last - dBm  -/s  gaps 1\n"
              "c       00:01:05  replies 0  missing 0  last - dBm  -/s"
              "\033[2A\r"
              "\r\033[J");
}

}  // namespace
}  // namespace quellix::logtool
