// The quellix-log program as a user runs it: exit statuses and messages for
// bad options, an unopenable port and an existing file; signals; standard
// output; the status line only on a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "device/simulator.h"
#include "output/rotation.h"
#include "output/rows.h"
#include "tests/support/pty.h"
#include "tests/tools/log_support.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// quellix-log with the port map in its environment.
class Program : public quellix::test::LogProcess {
public:
    Program(const fs::path& dir, std::vector<std::string> args, const std::string& ports, int errFd = -1)
        : LogProcess(QUELLIX_LOG, dir, std::move(args), {"QUELLIX_PORTS=" + ports}, errFd) {}

    // The exit status once the program ends by itself within the limit; -1
    // otherwise.
    int exitStatus(std::chrono::milliseconds limit = 10s) { return LogProcess::exitStatus(limit); }
};

class LogProgram : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/quellix-log-program-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A device on the link dir/com1, which com1 also names.
    quellix::device::Config device() {
        quellix::device::Config c;
        c.link = (dir_ / "com1").string();
        return c;
    }
    std::string ports() const { return "com1=" + (dir_ / "com1").string() + ",com2=" + (dir_ / "missing").string(); }

    fs::path dir_;
};

struct BadArgs {
    std::vector<std::string> args;
    const char* named;  // what the message must name
};

TEST_F(LogProgram, BadOptionsAndValuesExitWith2NamingThem) {
    for (const BadArgs& c :
         {BadArgs{{"--bogus"}, "'--bogus'"},
          BadArgs{{"--speed", "1234"}, "--speed '1234'"},
          BadArgs{{"--speed=fast"}, "--speed 'fast'"},
          BadArgs{{"--interval", "0.01"}, "--interval '0.01'"},
          BadArgs{{"--interval", "-1"}, "--interval '-1'"},
          BadArgs{{"--interval", "5x"}, "--interval '5x'"},
          BadArgs{{"--duration", "0"}, "--duration '0'"},
          BadArgs{{"--duration"}, "--duration"},
          BadArgs{{"--count", "-3"}, "--count '-3'"},
          BadArgs{{"--format", "xml"}, "--format 'xml'"},
          BadArgs{{"--append", "--force"}, "--append and --force"},
          BadArgs{{"stray"}, "'stray'"},
          BadArgs{{"--out", "x.csv", "--port"}, "--port"},
          BadArgs{{"--publish", "http://broker"}, "--publish 'http://broker'"},
          BadArgs{{"--publish", "mqtt://lab:secret@broker"}, "has a password"},
          BadArgs{{"--publish", "mqtt://broker:99999"}, "--publish 'mqtt://broker:99999'"},
          BadArgs{{"--rotate", "weekly"}, "--rotate 'weekly'"},
          BadArgs{{"--rotate", "daily", "--out", "never.csv"}, "needs {date} in --out"},
          BadArgs{{"--out", "never-{date}.csv"}, "{date} needs --rotate"},
          BadArgs{{"--service-install", "bench", "--config", "x.toml"}, "--service-install comes first"}}) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"--port", "com1", "--out", (dir_ / "never.csv").string()});
        Program program(dir_, args, ports());
        EXPECT_EQ(program.exitStatus(), 2) << c.named;
        const std::string err = program.err();
        EXPECT_EQ(err.rfind("quellix-log: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(program.out(), "");
        EXPECT_FALSE(fs::exists(dir_ / "never.csv"));
    }
}

// Services are Windows': here each service command is refused as such,
// before any file is read, and records nothing.
TEST_F(LogProgram, ServiceCommandsSayTheyAreWindows) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--service-install", "bench", "--config", (dir_ / "missing.toml").string()},
          std::vector<std::string>{"--service-remove", "bench"},
          std::vector<std::string>{"--service=bench", "--config=x.toml"}}) {
        Program program(dir_, args, ports());
        EXPECT_EQ(program.exitStatus(), 2) << args[0];
        EXPECT_NE(program.err().find("are for Windows"), std::string::npos) << program.err();
        EXPECT_EQ(program.out(), "");
    }
}

TEST_F(LogProgram, HelpListsTheOptions) {
    Program program(dir_, {"--help"}, ports());
    EXPECT_EQ(program.exitStatus(), 0);
    const std::string out = program.out();
    EXPECT_EQ(out.rfind("Usage: quellix-log", 0), 0u);
    for (const char* option : {"--port", "--speed", "--interval", "--duration", "--count", "--out", "--format",
                               "--append", "--force", "--rotate", "SIGHUP", "--service-install"}) {
        EXPECT_NE(out.find(option), std::string::npos) << option;
    }
}

// Nothing is created when the port cannot be opened, and the message says
// what was tried.
TEST_F(LogProgram, UnopenablePortExitsWith1SayingWhatWasTried) {
    std::ofstream(dir_ / "plain-file") << "not a terminal";
    const std::string missing = (dir_ / "missing").string();
    const std::string file = (dir_ / "plain-file").string();
    struct Case {
        std::string port;
        std::string message;
    };
    const std::string noDevice = ": no such device: is the adapter plugged in?\n";
    const std::string notSerial = ": not a serial device\n";
    for (const Case& c : {Case{"com2", "quellix-log: cannot open com2 (" + missing + ")" + noDevice},
                          Case{"COM2", "quellix-log: cannot open COM2 (" + missing + ")" + noDevice},
                          Case{missing, "quellix-log: cannot open " + missing + noDevice},
                          Case{file, "quellix-log: cannot open " + file + notSerial}}) {
        Program program(dir_, {"--port", c.port, "--out", (dir_ / "never.csv").string()}, ports());
        EXPECT_EQ(program.exitStatus(), 1) << c.port;
        EXPECT_EQ(program.err(), c.message);
        EXPECT_FALSE(fs::exists(dir_ / "never.csv"));
    }
}

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Rows of replies with a reading; on a slow machine one may be late.
std::size_t readings(const std::string& csv) { return countOf(csv, ",ok,") + countOf(csv, ",late,"); }

// The rows a count of n leaves: n, and one more when the nth came only after
// the next poll went out (a busy machine read it late).
std::size_t rowsForCount(const std::vector<quellix::test::CsvRow>& rows, std::size_t n) {
    return rows.size() >= n && rows[n - 1].at("status") == "late" ? n + 1 : n;
}

TEST_F(LogProgram, ExistingFileNeedsAppendOrForce) {
    quellix::device::Simulator sim(device());
    sim.start();
    const std::string out = (dir_ / "out.csv").string();
    std::ofstream(out) << "kept\n";
    {
        Program program(dir_, {"--port", "com1", "--count", "2", "--interval", "0.05", "--out", out}, ports());
        EXPECT_EQ(program.exitStatus(), 1);
        EXPECT_EQ(program.err(),
                  "quellix-log: " + out + " exists: add --append to add to it or --force to replace it\n");
        EXPECT_EQ(quellix::test::readFile(out), "kept\n");
    }
    {
        Program program(dir_, {"--port", "com1", "--count", "2", "--interval", "0.05", "--out", out, "--append"},
                        ports());
        EXPECT_EQ(program.exitStatus(), 0);
        const std::string text = quellix::test::readFile(out);
        EXPECT_EQ(text.rfind("kept\n", 0), 0u);
        // A file that has something in it gets no header added.
        EXPECT_EQ(countOf(text, "time,elapsed_s"), 0u);
        const auto rows = quellix::test::readCsv(std::string(quellix::csvHeader()) + text.substr(5));
        EXPECT_EQ(readings(text), rowsForCount(rows, 2));
    }
    {
        Program program(dir_, {"--port", "com1", "--count", "3", "--interval", "0.05", "--out", out, "--force"},
                        ports());
        EXPECT_EQ(program.exitStatus(), 0);
        const auto rows = quellix::test::readCsv(quellix::test::readFile(out));
        EXPECT_EQ(rows.size(), rowsForCount(rows, 3));
    }
}

// The poll numbers of a recording's rows, in the file's order.
std::vector<std::uint64_t> pollsOf(const std::string& file) {
    std::vector<std::uint64_t> polls;
    for (const auto& row : quellix::test::readCsv(quellix::test::readFile(file)))
        polls.push_back(std::stoull(row.at("poll")));
    return polls;
}

// Waits, within a generous bound, for the file to hold n readings.
bool waitForReadings(const std::string& file, std::size_t n) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (readings(quellix::test::readFile(file)) < n) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// logrotate's way: the file moved away, then SIGHUP. The program goes on,
// the rows before are in the moved file and those after in a new one under
// the old name with the header (readCsv checks it), each row whole, the
// polls one after another across the two with none lost or written twice.
TEST_F(LogProgram, SighupReopensAFileMovedAway) {
    quellix::device::Simulator sim(device());
    sim.start();
    const std::string out = (dir_ / "out.csv").string();
    const std::string moved = out + ".1";
    Program program(dir_, {"--port", "com1", "--interval", "0.05", "--out", out}, ports());
    ASSERT_TRUE(waitForReadings(out, 5));
    fs::rename(out, moved);
    program.signal(SIGHUP);
    ASSERT_TRUE(waitForReadings(out, 5)) << "no new file after SIGHUP";
    program.signal(SIGINT);
    EXPECT_EQ(program.exitStatus(), 0);
    std::vector<std::uint64_t> polls = pollsOf(moved);
    EXPECT_GE(polls.size(), 5u);
    const std::vector<std::uint64_t> after = pollsOf(out);
    polls.insert(polls.end(), after.begin(), after.end());
    for (std::size_t i = 0; i < polls.size(); ++i) ASSERT_EQ(polls[i], i + 1) << "row " << i;
}

// logrotate's copytruncate while rows flow, without --append and with
// --force: the file cut back goes on from its new end, with no zero bytes
// where the copied rows were, each row whole and the polls in order (those
// written between the copy and the cut are logrotate's to lose).
TEST_F(LogProgram, CopyTruncateLeavesNoZeroBytes) {
    quellix::device::Simulator sim(device());
    sim.start();
    for (const char* mode : {"", "--force"}) {
        SCOPED_TRACE(mode);
        const std::string out = (dir_ / "out.csv").string();
        fs::remove(out);
        std::vector<std::string> args = {"--port", "com1", "--interval", "0.05", "--out", out};
        if (*mode != '\0') args.push_back(mode);
        Program program(dir_, args, ports());
        ASSERT_TRUE(waitForReadings(out, 10));
        fs::copy_file(out, out + ".1");
        fs::resize_file(out, 0);
        ASSERT_TRUE(waitForReadings(out, 5)) << "no rows after the cut";
        program.signal(SIGINT);
        EXPECT_EQ(program.exitStatus(), 0);
        const std::string text = quellix::test::readFile(out);
        EXPECT_EQ(text.find('\0'), std::string::npos) << "zero bytes in a file of " << text.size();
        const auto rows = quellix::test::readCsv(std::string(quellix::csvHeader()) + text);
        ASSERT_GE(rows.size(), 5u);
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_EQ(std::stoull(rows[i].at("poll")), std::stoull(rows[i - 1].at("poll")) + 1) << "row " << i;
        fs::remove(out + ".1");
    }
}

// A file a day named by the date of its rows: today's, as the time column
// gives it, begins with the header.
TEST_F(LogProgram, RotatedDailyIntoTodaysFile) {
    quellix::device::Simulator sim(device());
    sim.start();
    const auto today = [] {
        return quellix::periodOf(quellix::RotationPeriod::Daily, std::chrono::system_clock::now());
    };
    const std::string before = today().stamp;
    Program program(dir_,
                    {"--port", "com1", "--count", "3", "--interval", "0.05", "--rotate", "daily", "--out",
                     (dir_ / "b-{date}.csv").string()},
                    ports());
    EXPECT_EQ(program.exitStatus(), 0) << program.err();
    // A run across midnight may have begun yesterday's file and ended today's.
    std::size_t rows = 0;
    for (const std::string& stamp : {before, today().stamp}) {
        const fs::path file = dir_ / ("b-" + stamp + ".csv");
        if (fs::exists(file)) rows += quellix::test::readCsv(quellix::test::readFile(file.string())).size();
        if (stamp == before && before == today().stamp) break;
    }
    EXPECT_GE(rows, 3u);
}

// A disk that fills up ends the recording with the system's reason: at the
// CSV header, or (JSON lines have none) at the first row, which the port's
// monitor thread writes.
TEST_F(LogProgram, OutputThatCannotBeWrittenExitsWith1) {
    quellix::device::Simulator sim(device());
    sim.start();
    for (const char* format : {"csv", "jsonl"}) {
        Program program(
            dir_, {"--port", "com1", "--count", "3", "--interval", "0.05", "--format", format, "--out", "/dev/full"},
            ports());
        EXPECT_EQ(program.exitStatus(), 1) << format;
        EXPECT_NE(
            program.err().find("quellix-log: cannot write /dev/full: No space left on device; 0 whole rows kept\n"),
            std::string::npos)
            << program.err();
    }
}

// A filesystem of its own, small enough to fill in a few seconds of rows:
// a tmpfs mounted for the test (which needs the right to mount), unmounted
// again at the end.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& at) : at_(at) {
        fs::create_directory(at_);
        if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8k") == 0) {
            mounted_ = true;
        } else {
            why_ = std::strerror(errno);
        }
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    fs::path at_;
    bool mounted_ = false;
    std::string why_;
};

// When the disk fills in the middle of a row, that row is cut off again: the
// file ends with the last whole row and its newline, and the message says why
// and how many rows the file keeps.
TEST_F(LogProgram, AFullDiskLeavesOnlyWholeRows) {
    SmallDisk disk(dir_ / "disk");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs to fill: " << disk.why();
    // Half of the disk's two pages taken, so the recording fills the rest in
    // a few seconds.
    std::ofstream(dir_ / "disk" / "filler") << std::string(4096, 'f');
    quellix::device::Simulator sim(device());
    sim.start();
    for (const std::string format : {"csv", "jsonl"}) {
        SCOPED_TRACE(format);
        const std::string out = (dir_ / "disk" / ("out." + format)).string();
        Program program(dir_, {"--port", "com1", "--interval", "0.05", "--format", format, "--out", out}, ports());
        EXPECT_EQ(program.exitStatus(30s), 1);
        const std::string text = quellix::test::readFile(out);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        std::size_t rows = 0;
        if (format == "csv") {
            for (const auto& row : quellix::test::readCsv(text)) {
                EXPECT_TRUE(row.at("status") == "ok" || row.at("status") == "late") << row.at("status");
                ++rows;
            }
        } else {
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line); ++rows) {
                EXPECT_EQ(line.rfind("{\"time\":", 0), 0u) << line;
                EXPECT_NE(line.find(",\"away_s\":null,"), std::string::npos) << line;
                EXPECT_TRUE(line.ends_with("\"volts_unit\":\"V\"}")) << line;
            }
        }
        EXPECT_GT(rows, 10u);
        // First the failure, then the summary.
        const std::string said = "quellix-log: cannot write " + out + ": No space left on device; " +
                                 std::to_string(rows) + " whole rows kept\n";
        EXPECT_EQ(program.err().substr(0, said.size()), said);
        fs::remove(out);
    }
}

// Standard output by default; a CSV that a reader can take whole, with the
// summary on standard error and no terminal control there.
TEST_F(LogProgram, CountToStandardOutput) {
    quellix::device::Simulator sim(device());
    sim.start();
    Program program(dir_, {"--port", "com1", "--count", "4", "--interval", "100ms"}, ports());
    EXPECT_EQ(program.exitStatus(), 0);
    // As in the session's tests, a reply that a loaded machine completes only
    // after the next poll went out is late, not wrong: then one poll more
    // may have gone out.
    const auto rows = quellix::test::readCsv(program.out());
    ASSERT_GE(rows.size(), 4u);
    ASSERT_LE(rows.size(), 5u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].at("poll"), std::to_string(i + 1));
        EXPECT_TRUE(rows[i].at("status") == "ok" || rows[i].at("status") == "late") << rows[i].at("status");
    }
    const std::string err = program.err();
    const std::string polls = std::to_string(rows.size());
    EXPECT_TRUE(std::regex_search(
        err, std::regex("quellix-log: polls sent " + polls + ", replies " + polls + " \\(late [0-9]+\\), missing 0,")))
        << err;
    EXPECT_EQ(err.find('\r'), std::string::npos);
    EXPECT_EQ(err.find('\033'), std::string::npos);
}

TEST_F(LogProgram, EachStopSignalEndsPromptlyWithASummary) {
    quellix::device::Simulator sim(device());
    sim.start();
    for (const int number : {SIGINT, SIGTERM}) {
        const std::string out = (dir_ / ("signal" + std::to_string(number) + ".csv")).string();
        Program program(dir_, {"--port", "com1", "--interval", "0.1", "--out", out}, ports());
        // Waits for a few rows, so the signal comes while recording.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (readings(quellix::test::readFile(out)) < 3 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(20ms);
        const auto sent = std::chrono::steady_clock::now();
        program.signal(number);
        EXPECT_EQ(program.exitStatus(), 0) << number;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
        std::printf("[ figures ] signal %d: ended %.1f ms after it\n", number, ms);
        EXPECT_LT(ms, 1500.0);
        EXPECT_NE(program.err().find("quellix-log: recorded "), std::string::npos) << program.err();
        const auto rows = quellix::test::readCsv(quellix::test::readFile(out));
        EXPECT_GE(rows.size(), 3u);
    }
}

// The recorder held still for a while (as a busy machine does): the poll
// times that passed meanwhile are skipped, not made up in a burst, and the
// summary says how many.
TEST_F(LogProgram, PollTimesMissedWhileHeldAreCountedInTheSummary) {
    quellix::device::Simulator sim(device());
    sim.start();
    const std::string out = (dir_ / "held.csv").string();
    Program program(dir_, {"--port", "com1", "--interval", "0.1", "--out", out}, ports());
    const auto waitForReadings = [&](std::size_t n) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (readings(quellix::test::readFile(out)) < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(20ms);
        return readings(quellix::test::readFile(out));
    };
    ASSERT_GE(waitForReadings(3), 3u);
    // Held for eight intervals: the stall itself, not a wait for a result.
    program.signal(SIGSTOP);
    std::this_thread::sleep_for(800ms);
    program.signal(SIGCONT);
    const std::size_t before = readings(quellix::test::readFile(out));
    ASSERT_GE(waitForReadings(before + 3), before + 3);
    program.signal(SIGINT);
    ASSERT_EQ(program.exitStatus(), 0) << program.err();
    const std::string err = program.err();
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(err, m, std::regex("quellix-log: ([0-9]+) poll times skipped \\(the machine was busy\\)")))
        << err;
    EXPECT_GE(std::stoul(m[1]), 5u) << err;
    // No burst: after the stall the polls keep their interval.
    const auto rows = quellix::test::readCsv(quellix::test::readFile(out));
    std::size_t tooClose = 0;
    for (std::size_t i = 1; i < rows.size(); ++i)
        tooClose += std::stod(rows[i].at("elapsed_s")) - std::stod(rows[i - 1].at("elapsed_s")) < 0.05;
    EXPECT_LE(tooClose, 1u) << "polls made up in a burst";
}

// On a terminal the status line is drawn, and erased again before the
// summary.
TEST_F(LogProgram, StatusLineOnATerminal) {
    quellix::device::Simulator sim(device());
    sim.start();
    quellix::test::PtyPair terminal;
    Program program(dir_, {"--port", "com1", "--count", "8", "--interval", "0.1", "--out", (dir_ / "o.csv").string()},
                    ports(), terminal.slave());
    EXPECT_EQ(program.exitStatus(), 0);
    const std::string shown = terminal.readAvailable(500);
    EXPECT_NE(shown.find("\r\033[K00:00:0"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  replies "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" dBm "), std::string::npos) << shown;
    const std::size_t summary = shown.find("quellix-log: recorded");
    ASSERT_NE(summary, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(summary - 4, 4), "\r\033[K");
}

}  // namespace
