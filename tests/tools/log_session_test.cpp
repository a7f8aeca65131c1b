// quellix-log's session against the simulated device, in-process: the rows
// are what the device sent, drops are missing, a hang-up is one gap and the
// recording goes on, and a stop request ends every state at once.
#include "tools/log/session.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "core/storedsettings.h"
#include "platform/comm.h"
#include "tests/tools/log_support.h"

using namespace quellix::comm;

namespace quellix::logtool {
namespace {

using namespace std::chrono_literals;
using test::CsvRow;
using test::DeviceLog;
namespace fs = std::filesystem;

// A temporary folder with the simulator's link in it, and a stop request the
// test can make.
class SessionTest : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/quellix-log-session-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override {
        // The recording and the device's log tell a slow machine from a fault.
        if (HasFailure()) {
            std::printf("recorded:\n%s\ndevice log:\n", csv_.c_str());
            for (const std::string& line : log_.lines()) std::printf("  %s\n", line.c_str());
        }
        fs::remove_all(dir_);
    }

    device::Config device(const device::Faults& faults = {}) {
        device::Config c;
        c.link = (dir_ / "com1").string();
        c.faults = faults;
        c.logSent = true;
        c.log = log_.sink();
        return c;
    }

    Options options(std::uint64_t count) {
        Options o;
        o.port = (dir_ / "com1").string();
        o.interval = 100ms;
        o.count = count;
        o.out = (dir_ / "out.csv").string();
        return o;
    }

    void requestStop() { stop_.request(); }

    // Records with the options until the session ends by itself, or is
    // stopped after the limit; returns its exit status.
    int record(Session& session, const Options& o, std::chrono::seconds limit = 30s) {
        Output out;
        std::string error;
        EXPECT_TRUE(openOutput(o, out, error)) << error;
        auto done = std::async(std::launch::async, [&] { return session.run(out); });
        if (done.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "the session did not end by itself";
            requestStop();
        }
        return done.get();
    }

    SessionHooks hooks() {
        return {&stop_, [this](const std::string& text) { said_.push_back(text); }, nullptr, 1000ms};
    }

    std::vector<CsvRow> rows() {
        csv_ = test::readFile((dir_ / "out.csv").string());
        return test::readCsv(csv_);
    }

    fs::path dir_;
    StopRequest stop_;
    DeviceLog log_;
    std::string csv_;
    std::vector<std::string> said_;
};

// A reply with a reading; on a slow machine (a sanitizer build, a loaded
// host) one may complete only after the next poll went out, which is late,
// not wrong.
bool reading(const std::string& status) { return status == "ok" || status == "late"; }

struct Delivery {
    const char* name;
    device::Delivery delivery;
    std::size_t splitAt;
    int splitPauseMs;
    std::chrono::milliseconds interval = 100ms;
    int delayMs = device::Config().delayMs;  // from a poll to its reply
};

class Deliveries : public SessionTest, public testing::WithParamInterface<Delivery> {};

// Every reply the device sent is one row, numbered as the device numbered
// it, with its reading, however the bytes were handed over.
TEST_P(Deliveries, RowsAreTheRepliesTheDeviceSent) {
    device::Faults faults;
    faults.splitAt = GetParam().splitAt;
    faults.splitPauseMs = GetParam().splitPauseMs;
    device::Config config = device(faults);
    config.delivery = GetParam().delivery;
    config.delayMs = GetParam().delayMs;
    device::Simulator sim(config);
    sim.start();
    Options o = options(15);
    o.interval = GetParam().interval;
    Session session(o, windowSettings(), hooks());
    ASSERT_TRUE(session.openPort());
    EXPECT_EQ(record(session, o), 0);
    sim.stop();

    // One reply more when the 15th came only after the next poll went out:
    // the session waits for it, so every poll sent has its row.
    const std::vector<test::SentReply> sent = log_.replies();
    const std::vector<CsvRow> got = rows();
    ASSERT_EQ(got.size(), sent.size());
    ASSERT_GE(got.size(), 15u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(reading(got[i].at("status"))) << got[i].at("status");
        EXPECT_EQ(got[i].at("line"), sent[i].line);
        EXPECT_EQ(got[i].at("poll"), std::to_string(sent[i].number));
        EXPECT_EQ(got[i].at("hex"), sent[i].line.substr(15, 4));
        EXPECT_EQ(got[i].at("reading"), std::to_string(std::stoi(sent[i].line.substr(15, 4), nullptr, 16)));
        EXPECT_EQ(got[i].at("length"), "20");
    }
    const Tally t = session.tally();
    EXPECT_EQ(t.polls, got.size());
    EXPECT_EQ(t.replies, got.size());
    EXPECT_EQ(t.missing + t.noReading + t.extra + t.gaps, 0u);
}

INSTANTIATE_TEST_SUITE_P(Session, Deliveries,
                         testing::Values(Delivery{"UsbAdapter", device::Delivery::Adapter, 0, 0},
                                         Delivery{"WholeReplies", device::Delivery::Whole, 0, 0},
                                         Delivery{"ByteByByte", device::Delivery::Trickle, 0, 0},
                                         Delivery{"InTwoPieces", device::Delivery::Whole, 7, 30},
                                         // Every reply begins 100 ms before the next poll and
                                         // ends 50 ms after it, 50 ms before the next reply.
                                         Delivery{"EveryReplyLate", device::Delivery::Whole, 1, 139, 200ms, 100}),
                         [](const testing::TestParamInfo<Delivery>& p) { return std::string(p.param.name); });

TEST_F(SessionTest, DroppedRepliesAreMissingRows) {
    device::Faults faults;
    faults.dropEvery = 4;
    device::Simulator sim(device(faults));
    sim.start();
    const Options o = options(12);
    Session session(o, windowSettings(), hooks());
    ASSERT_TRUE(session.openPort());
    EXPECT_EQ(record(session, o), 0);
    sim.stop();

    // A reply the device wrote only after it had read the next poll, when
    // that poll's reply was dropped, cannot be told from the next poll's: on
    // a busy machine the numbers may then differ by one there.
    bool ambiguous = false;
    std::map<std::uint32_t, bool> late;
    for (const test::SentReply& r : log_.replies()) {
        late[r.number] = r.afterNextPoll;
        ambiguous = ambiguous || r.afterNextPoll;
    }
    std::vector<std::string> missing, answered;
    for (const CsvRow& row : rows()) {
        (row.at("status") == "missing" ? missing : answered).push_back(row.at("poll"));
        const std::uint32_t number = test::replyNumber(row.at("line"));
        if (reading(row.at("status")) && !late[number]) {
            EXPECT_EQ(number, std::stoul(row.at("poll")));
        }
    }
    // Every fourth poll but the last one sent, whose reply could still have
    // been on its way at the end.
    std::vector<std::string> dropped;
    for (std::uint64_t k = 4; k < session.tally().polls; k += 4) dropped.push_back(std::to_string(k));
    if (ambiguous) {
        EXPECT_EQ(missing.size(), dropped.size());
    } else {
        EXPECT_EQ(missing, dropped);
    }
    EXPECT_GE(answered.size(), 12u);
    EXPECT_EQ(session.tally().missing, dropped.size());
}

// A CR LF device starts every line after the first with the LF: those lines
// carry no reading, but each still answers its own poll.
TEST_F(SessionTest, CrLfLinesAnswerTheirOwnPolls) {
    device::Faults faults;
    faults.crlf = true;
    device::Simulator sim(device(faults));
    sim.start();
    const Options o = options(6);
    Session session(o, windowSettings(), hooks());
    ASSERT_TRUE(session.openPort());
    EXPECT_EQ(record(session, o), 0);
    sim.stop();

    const std::vector<CsvRow> got = rows();
    const std::vector<test::SentReply> sent = log_.replies();
    ASSERT_EQ(got.size(), sent.size());
    ASSERT_GE(got.size(), 6u);
    EXPECT_TRUE(reading(got[0].at("status"))) << got[0].at("status");
    for (std::size_t i = 1; i < got.size(); ++i) {
        EXPECT_EQ(got[i].at("status"), "no-reading");
        EXPECT_EQ(got[i].at("line"), "\\x0A" + sent[i].line);
        EXPECT_EQ(got[i].at("length"), "21");
        EXPECT_EQ(got[i].at("poll"), std::to_string(sent[i].number));
        EXPECT_EQ(got[i].at("reading"), "");
    }
}

// The device hangs up after 6 replies and comes back a moment later on the
// same link: one gap row, a message each way, and the recording goes on.
TEST_F(SessionTest, HangUpAndReturnLeaveOneGapRow) {
    device::Faults faults;
    faults.hangupAfter = 6;
    faults.hangupPauseMs = 700;
    device::Simulator sim(device(faults));
    sim.start();
    const Options o = options(10);
    Session session(o, windowSettings(), hooks());
    ASSERT_TRUE(session.openPort());
    EXPECT_EQ(record(session, o), 0);
    sim.stop();

    const std::vector<CsvRow> got = rows();
    std::vector<std::string> statuses;
    std::size_t gapAt = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        statuses.push_back(got[i].at("status"));
        if (statuses.back() == "gap") gapAt = i;
    }
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "gap"), 1);
    // Ten replies, and one more when the tenth came only after the next
    // poll went out (a busy machine read it late).
    std::vector<std::string> readings;
    std::copy_if(statuses.begin(), statuses.end(), std::back_inserter(readings), reading);
    ASSERT_GE(readings.size(), 10u);
    EXPECT_EQ(readings.size(), readings[9] == "late" ? 11u : 10u);
    ASSERT_GT(gapAt, 0u);
    // Before the gap the numbers are the device's; after it they go on
    // rising (a poll that reached a device about to hang up is missing).
    for (std::size_t i = 0; i < gapAt; ++i) {
        if (reading(statuses[i])) {
            EXPECT_EQ(test::replyNumber(got[i].at("line")), std::stoul(got[i].at("poll")));
        }
    }
    const double away = std::stod(got[gapAt].at("away_s"));
    EXPECT_GT(away, 0.5);
    EXPECT_LT(away, 10.0);
    EXPECT_TRUE(reading(statuses.back())) << statuses.back();
    EXPECT_EQ(log_.count("hangup"), 1u);
    // Every poll the device received and ignored while hanging up, and every
    // poll lost with the line, is missing; nothing else is.
    const Tally t = session.tally();
    EXPECT_EQ(t.missing, log_.count("ignored") + (t.polls - log_.pollsReceived()));
    EXPECT_EQ(t.gaps, 1u);
    ASSERT_EQ(said_.size(), 2u);
    EXPECT_NE(said_[0].find(": lost " + o.port + "; trying again every second"), std::string::npos) << said_[0];
    EXPECT_NE(said_[1].find(o.port + " is back after "), std::string::npos) << said_[1];
}

// Ends at a duration even while the device is away, with the gap written
// up to the end.
TEST_F(SessionTest, DurationEndsWhileAwayWithTheGapWritten) {
    device::Faults faults;
    faults.hangupAfter = 3;
    faults.hangupPauseMs = 20000;
    device::Simulator sim(device(faults));
    sim.start();
    Options o = options(100);
    o.count.reset();
    o.duration = 2s;
    Session session(o, windowSettings(), hooks());
    ASSERT_TRUE(session.openPort());
    EXPECT_EQ(record(session, o), 0);
    sim.stop();
    const std::vector<CsvRow> got = rows();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().at("status"), "gap");
    const double end = std::stod(got.back().at("elapsed_s")) + std::stod(got.back().at("away_s"));
    EXPECT_NEAR(end, 2.0, 0.5);
}

// A stop request ends the session at once whether it waits for the next
// poll, for the device to come back or for the last reply; each of these
// states would otherwise last ten seconds.
struct StopCase {
    const char* name;
    device::Faults faults;
    std::chrono::milliseconds interval;
    std::optional<std::chrono::nanoseconds> duration;
};

class Stops : public SessionTest, public testing::WithParamInterface<StopCase> {};

TEST_P(Stops, StopRequestEndsEveryStateAtOnce) {
    const StopCase& c = GetParam();
    device::Simulator sim(device(c.faults));
    sim.start();
    Options o = options(1000);
    o.interval = c.interval;
    o.duration = c.duration;
    Session session(o, windowSettings(), hooks());
    ASSERT_TRUE(session.openPort());
    Output out;
    std::string error;
    ASSERT_TRUE(openOutput(o, out, error));
    auto done = std::async(std::launch::async, [&] { return session.run(out); });
    std::this_thread::sleep_for(2500ms);
    const auto asked = std::chrono::steady_clock::now();
    requestStop();
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    std::printf("[ figures ] %s: stopped %.1f ms after the request\n", c.name, ms);
    EXPECT_EQ(done.get(), 0);
    EXPECT_LT(ms, 1500.0);
    sim.stop();
}

device::Faults hangUpFor(int ms) {
    device::Faults f;
    f.hangupAfter = 2;
    f.hangupPauseMs = ms;
    return f;
}

device::Faults dropAll() {
    device::Faults f;
    f.dropEvery = 1;
    return f;
}

INSTANTIATE_TEST_SUITE_P(Session, Stops,
                         testing::Values(StopCase{"WaitingForThePoll", {}, 10s, std::nullopt},
                                         StopCase{"DeviceAway", hangUpFor(20000), 100ms, std::nullopt},
                                         StopCase{"WaitingForTheLastReply", dropAll(), 10s, 2s}),
                         [](const testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

TEST_F(SessionTest, JsonLinesOneObjectPerRow) {
    device::Simulator sim(device());
    sim.start();
    Options o = options(3);
    o.format = Format::Jsonl;
    Session session(o, windowSettings(), hooks());
    ASSERT_TRUE(session.openPort());
    EXPECT_EQ(record(session, o), 0);
    sim.stop();
    const std::string text = test::readFile(o.out);
    std::istringstream lines(text);
    int n = 0;
    bool thirdLate = false;
    for (std::string line; std::getline(lines, line); ++n) {
        const auto has = [&line](const char* part) { return line.find(part) != std::string::npos; };
        if (n == 2) thirdLate = has(",\"status\":\"late\",\"away_s\":null,");
        EXPECT_EQ(line.rfind("{\"time\":\"", 0), 0u) << line;
        EXPECT_NE(line.find(",\"poll\":" + std::to_string(n + 1) + ",\"line\":\"00000" + std::to_string(n + 1)),
                  std::string::npos)
            << line;
        const bool answered =
            has(",\"status\":\"ok\",\"away_s\":null,") || has(",\"status\":\"late\",\"away_s\":null,");
        EXPECT_TRUE(answered) << line;
    }
    // One more when the third came only after the next poll went out.
    EXPECT_EQ(n, thirdLate ? 4 : 3);
}

// Several instruments side by side, each on its own simulator: one clean,
// one unplugged for good after three replies, one silent. The clean one's
// file holds exactly what its device sent, as if it were alone.
TEST_F(SessionTest, InstrumentsRecordIndependently) {
    struct Bench {
        const char* name;
        device::Faults faults;
        DeviceLog log;
    };
    Bench benches[3] = {{"a", {}, {}}, {"b", hangUpFor(20000), {}}, {"c", dropAll(), {}}};
    benches[1].faults.hangupAfter = 3;
    std::vector<std::unique_ptr<device::Simulator>> sims;
    Options o = options(1);
    o.count.reset();
    o.duration = 3s;
    o.out = (dir_ / "lab-{name}.csv").string();
    for (Bench& b : benches) {
        device::Config c = device(b.faults);
        c.link = (dir_ / b.name).string();
        c.log = b.log.sink();
        sims.push_back(std::make_unique<device::Simulator>(c));
        sims.back()->start();
        o.ports.push_back({b.name, c.link});
    }
    Session session(o, windowSettings(), hooks());
    ASSERT_TRUE(session.openPort());
    std::vector<std::unique_ptr<Output>> outs;
    std::vector<Output*> each;
    for (const Bench& b : benches) {
        outs.push_back(std::make_unique<Output>());
        std::string error;
        ASSERT_TRUE(openOutput(o, b.name, *outs.back(), error)) << error;
        each.push_back(outs.back().get());
    }
    EXPECT_EQ(session.run(each), 0);
    for (auto& sim : sims) sim->stop();

    const auto rowsOf = [this](const char* name) {
        return test::readCsv(test::readFile((dir_ / ("lab-" + std::string(name) + ".csv")).string()));
    };
    const std::vector<CsvRow> a = rowsOf("a");
    const std::vector<test::SentReply> sent = benches[0].log.replies();
    ASSERT_EQ(a.size(), sent.size());
    EXPECT_GE(a.size(), 20u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_TRUE(reading(a[i].at("status"))) << i;
        EXPECT_EQ(a[i].at("line"), sent[i].line) << i;
        EXPECT_EQ(a[i].at("poll"), std::to_string(sent[i].number)) << i;
    }
    const Tally ta = session.tally("a");
    EXPECT_EQ(ta.missing + ta.gaps + ta.extra, 0u);

    const std::vector<CsvRow> b = rowsOf("b");
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.back().at("status"), "gap");
    EXPECT_EQ(std::count_if(b.begin(), b.end(), [](const CsvRow& r) { return reading(r.at("status")); }), 3);
    EXPECT_EQ(session.tally("b").gaps, 1u);

    const std::vector<CsvRow> c = rowsOf("c");
    EXPECT_GE(c.size(), 20u);
    for (const CsvRow& r : c) EXPECT_EQ(r.at("status"), "missing");
    EXPECT_EQ(session.tally("c").replies, 0u);

    ASSERT_EQ(said_.size(), 1u);
    EXPECT_NE(said_[0].find(": lost b ("), std::string::npos) << said_[0];
    const std::vector<std::string> summary = session.summary();
    ASSERT_EQ(summary.size(), 4u);
    EXPECT_EQ(summary[1].rfind("a (", 0), 0u) << summary[1];
    EXPECT_NE(summary[2].find("away 1 time"), std::string::npos) << summary[2];
}

// Sharing one stream, the instruments' JSON lines each carry their name,
// and each instrument's rows stay in the order of its polls.
TEST_F(SessionTest, SharedJsonLinesCarryTheName) {
    std::vector<std::unique_ptr<device::Simulator>> sims;
    Options o = options(5);
    o.format = Format::Jsonl;
    for (const char* name : {"left", "right"}) {
        device::Config c = device();
        c.link = (dir_ / name).string();
        sims.push_back(std::make_unique<device::Simulator>(c));
        sims.back()->start();
        o.ports.push_back({name, c.link});
    }
    Session session(o, windowSettings(), hooks());
    ASSERT_TRUE(session.openPort());
    EXPECT_EQ(record(session, o), 0);
    for (auto& sim : sims) sim->stop();
    std::istringstream lines(test::readFile(o.out));
    std::map<std::string, int> polls;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t end = line.find("\",\"time\":\"");
        ASSERT_TRUE(line.starts_with("{\"name\":\"") && end != std::string::npos) << line;
        const std::string name = line.substr(9, end - 9);
        const int n = ++polls[name];
        EXPECT_NE(line.find(",\"poll\":" + std::to_string(n) + ",\"line\":\"00000" + std::to_string(n)),
                  std::string::npos)
            << line;
    }
    EXPECT_GE(polls["left"], 5);
    EXPECT_GE(polls["right"], 5);
    EXPECT_EQ(polls.size(), 2u);
}

// An instrument with an interval of its own (from a configuration file) is
// polled on it, the others on the options' interval. The third poll of an
// instrument goes out two of its intervals after its first: not before, and
// for the fast one long before the slow one's.
TEST_F(SessionTest, AnInstrumentsOwnIntervalPacesItsPolls) {
    std::vector<std::unique_ptr<device::Simulator>> sims;
    Options o = options(3);
    o.interval = 500ms;
    o.out = (dir_ / "own-{name}.csv").string();
    for (const char* name : {"fast", "slow", "plain"}) {
        device::Config c = device();
        c.link = (dir_ / name).string();
        sims.push_back(std::make_unique<device::Simulator>(c));
        sims.back()->start();
        o.ports.push_back({name, c.link});
    }
    o.ports[0].interval = 50ms;
    o.ports[1].interval = 1s;
    Session session(o, windowSettings(), hooks());
    ASSERT_TRUE(session.openPort());
    std::vector<std::unique_ptr<Output>> outs;
    std::vector<Output*> each;
    for (const PortChoice& in : o.ports) {
        outs.push_back(std::make_unique<Output>());
        std::string error;
        ASSERT_TRUE(openOutput(o, in.name, *outs.back(), error)) << error;
        each.push_back(outs.back().get());
    }
    EXPECT_EQ(session.run(each), 0);
    for (auto& sim : sims) sim->stop();
    const auto thirdPollAt = [this](const char* name) {
        const std::vector<CsvRow> rows =
            test::readCsv(test::readFile((dir_ / ("own-" + std::string(name) + ".csv")).string()));
        EXPECT_GE(rows.size(), 3u) << name;
        return rows.size() < 3 ? 0.0 : std::stod(rows[2].at("elapsed_s"));
    };
    const double fast = thirdPollAt("fast");
    const double slow = thirdPollAt("slow");
    const double plain = thirdPollAt("plain");
    EXPECT_GE(fast, 0.1);
    EXPECT_LT(fast, 1.0);  // at the options' 0.5 s it could not be before 1 s
    EXPECT_GE(slow, 2.0);
    EXPECT_GE(plain, 1.0);
}

TEST(OpenFailure, NamesThePortWhereItLeadsAndWhy) {
    EXPECT_EQ(openFailureMessage("com2", "/dev/ttyUSB1"), "cannot open com2 (/dev/ttyUSB1)");
    EXPECT_EQ(openFailureMessage("/dev/ttyUSB1", "/dev/ttyUSB1"), "cannot open /dev/ttyUSB1");
    const Trs232cerror denied{ERROR_ACCESS_DENIED, EACCES, "Permission denied", "/dev/ttyUSB1"};
    EXPECT_EQ(openFailureMessage("com2", "/dev/ttyUSB1", denied),
              "cannot open com2 (/dev/ttyUSB1): permission denied: add your user to the dialout group");
    const Trs232cerror busy{ERROR_ACCESS_DENIED, EBUSY, "Device or resource busy", "/dev/ttyUSB1"};
    EXPECT_EQ(openFailureMessage("com2", "/dev/ttyUSB1", busy),
              "cannot open com2 (/dev/ttyUSB1): in use by another program");
}

}  // namespace
}  // namespace quellix::logtool
