// The simulator in-process on a pseudo-terminal, seen from a client that
// opens the slave path with plain POSIX calls, as the tool would.
#include "device/simulator.h"

#include "core/decoder.h"
#include "core/memorysource.h"
#include "tests/support/memorydisplay.h"
#include "tests/support/pty.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quellix::device::Config;
using quellix::device::Faults;
using quellix::device::Simulator;
using quellix::device::Waveform;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The client end: a terminal opened by path, read with time limits.
class Client {
public:
    explicit Client(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    void send(std::string_view bytes) const {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Whatever comes until count bytes have arrived or the time is up.
    std::string read(std::size_t count, std::chrono::milliseconds limit = 3s) const {
        std::string got;
        const auto end = SteadyClock::now() + limit;
        while (got.size() < count && SteadyClock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
            if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0 || (p.revents & POLLIN) == 0) break;
            char buffer[256];
            const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    // What each read returned, until a CR arrives or the time is up.
    std::vector<std::string> readsUntilCr(std::chrono::milliseconds limit = 3s) const {
        std::vector<std::string> reads;
        const auto end = SteadyClock::now() + limit;
        while ((reads.empty() || reads.back().find('\r') == std::string::npos) && SteadyClock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
            if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0 || (p.revents & POLLIN) == 0) break;
            char buffer[256];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            reads.emplace_back(buffer, static_cast<std::size_t>(n));
        }
        return reads;
    }

    // Whether the other end hangs up within the limit.
    bool hangsUp(std::chrono::milliseconds limit) const {
        const auto end = SteadyClock::now() + limit;
        while (SteadyClock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) return true;
        }
        return false;
    }

private:
    int fd_;
};

// Log lines collected from the serving thread.
class LogLines {
public:
    quellix::device::LogSink sink() {
        return [this](const std::string& line) {
            const std::lock_guard lock(mutex_);
            lines_.push_back(line);
        };
    }
    // The lines whose second field is kind ("rx", "tx", "ev"), and their times.
    std::vector<std::pair<double, std::string>> of(const std::string& kind) const {
        const std::lock_guard lock(mutex_);
        std::vector<std::pair<double, std::string>> out;
        for (const std::string& line : lines_) {
            std::istringstream fields(line);
            double seconds = 0;
            std::string k;
            fields >> seconds >> k;
            if (k == kind) out.emplace_back(seconds, line.substr(line.find(kind) + kind.size() + 1));
        }
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The simulator's writes, from its log of sent bytes: when, and how many bytes.
std::vector<std::pair<double, std::size_t>> writes(const LogLines& log) {
    std::vector<std::pair<double, std::size_t>> out;
    for (const auto& [seconds, text] : log.of("tx")) out.emplace_back(seconds, std::stoul(text));
    return out;
}

Config fastConstant(std::uint16_t level) {
    Config c;
    c.fullSpeed = true;
    c.delayMs = 0;
    c.signal.waveform = Waveform::Constant;
    c.signal.level = level;
    return c;
}

// The reading the project's decoder takes from each CR-ended line of stream,
// one notification per line.
std::vector<std::string> decodedReadings(const std::string& stream) {
    std::vector<std::string> readings;
    std::size_t from = 0;
    for (std::size_t cr = stream.find('\r'); cr != std::string::npos; cr = stream.find('\r', from)) {
        quellix::MemorySource source(stream.substr(from, cr + 1 - from));
        quellix::MemoryDisplay display;
        quellix::receive(source, display);
        readings.push_back(display.field(quellix::Field::Reading));
        from = cr + 1;
    }
    return readings;
}

// Polls count times at once and returns the replies of size bytes each.
std::string pollAll(const Client& client, int count, std::size_t replySize = 21) {
    client.send(std::string(static_cast<std::size_t>(count), 's'));
    return client.read(replySize * static_cast<std::size_t>(count));
}

struct SignalCase {
    const char* name;
    Waveform waveform;
    std::vector<std::string> readings;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SimulatorSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(SimulatorSignal, RepliesDecodeToTheReadingsOfTheSignal) {
    Config config = fastConstant(300);
    config.signal.waveform = GetParam().waveform;
    config.signal.amplitude = 40;
    config.signal.period = 4;
    Simulator sim(config);
    const Client client(sim.start());
    ASSERT_TRUE(client.isOpen());
    const auto count = static_cast<int>(GetParam().readings.size());
    EXPECT_EQ(decodedReadings(pollAll(client, count)), GetParam().readings);
}

INSTANTIATE_TEST_SUITE_P(Signals, SimulatorSignal,
                         testing::Values(SignalCase{"constant", Waveform::Constant, {"300", "300", "300"}},
                                         SignalCase{"ramp", Waveform::Ramp, {"300", "310", "320", "330", "300"}},
                                         SignalCase{"square", Waveform::Square, {"340", "340", "260", "260", "340"}}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(SimulatorPacing, TenRepliesAt2400BitPerSecondTakeTheirLineTime) {
    Config config = fastConstant(0x0200);
    config.fullSpeed = false;
    config.speed = 2400;
    Simulator sim(config);
    const Client client(sim.start());
    const auto begin = SteadyClock::now();
    const std::string replies = pollAll(client, 10);
    const auto took = SteadyClock::now() - begin;
    ASSERT_EQ(replies.size(), 210u);
    // 210 bytes at 240 bytes a second are 875 ms; no upper bound, machines are shared.
    EXPECT_GE(took, 800ms);
}

using quellix::device::Delivery;

struct DeliveryCase {
    const char* name;
    Delivery delivery;
    std::size_t fewestWrites, mostWrites;  // for one 21-byte reply at 2400 bit/s
    std::size_t fewestReads;
};

void PrintTo(const DeliveryCase& c, std::ostream* os) { *os << c.name; }

class SimulatorDelivery : public testing::TestWithParam<DeliveryCase> {};

// At 2400 bit/s a reply spends 87.5 ms on the line, its bytes 4.2 ms apart:
// the adapter's 16 ms timer cuts it 5 or 6 times, a bare UART hands over
// every byte. Each hand-over is one write, whenever the serving thread gets
// to run, so the write counts are exact; a client reading at once sees the
// pieces as separate reads, bounded loosely for a busy machine.
TEST_P(SimulatorDelivery, OneReplyAt2400BitPerSecondComesInThePiecesOfTheHardware) {
    LogLines log;
    Config config = fastConstant(0x0200);
    config.fullSpeed = false;
    config.speed = 2400;
    config.delivery = GetParam().delivery;
    config.logSent = true;
    config.log = log.sink();
    Simulator sim(config);
    const Client client(sim.start());
    client.send("s");
    const std::vector<std::string> reads = client.readsUntilCr();
    std::string reply;
    for (const std::string& r : reads) reply += r;
    EXPECT_EQ(decodedReadings(reply), std::vector<std::string>{"512"});
    EXPECT_GE(reads.size(), GetParam().fewestReads);
    sim.stop();
    const auto sent = writes(log);
    EXPECT_GE(sent.size(), GetParam().fewestWrites);
    EXPECT_LE(sent.size(), GetParam().mostWrites);
}

INSTANTIATE_TEST_SUITE_P(Deliveries, SimulatorDelivery,
                         testing::Values(DeliveryCase{"adapter", Delivery::Adapter, 6, 7, 2},
                                         DeliveryCase{"trickle", Delivery::Trickle, 21, 21, 2},
                                         DeliveryCase{"whole", Delivery::Whole, 1, 1, 1}),
                         [](const auto& param) { return std::string(param.param.name); });

// At 19200 bit/s a reply spends 10.4 ms from its first byte to its last, so
// with the default 16 ms timer about two replies in three straddle an expiry.
// The client waits a different time before each poll: polling the moment a
// reply is complete would lock the replies to the timer's beat.
TEST(SimulatorDelivery, At19200BitPerSecondRepliesArriveInMoreThanOneRead) {
    LogLines log;
    Config config = fastConstant(0x0200);
    config.fullSpeed = false;
    config.logSent = true;
    config.log = log.sink();
    Simulator sim(config);
    const Client client(sim.start());
    constexpr int polls = 20;
    int readInPieces = 0;
    for (int i = 0; i < polls; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(i * 7 % 16));
        client.send("s");
        const std::vector<std::string> reads = client.readsUntilCr();
        ASSERT_FALSE(reads.empty());
        ASSERT_EQ(reads.back().back(), '\r');
        if (reads.size() > 1) ++readInPieces;
    }
    sim.stop();
    // The replies written in more than one piece: never more than two each,
    // as no reply spans a whole timer period.
    int writtenInPieces = 0;
    std::size_t inReply = 0;
    int piecesOfReply = 0;
    for (const auto& [seconds, count] : writes(log)) {
        EXPECT_LE(inReply + count, 21u) << "a write spans two replies";
        inReply += count;
        ++piecesOfReply;
        if (inReply < 21) continue;
        EXPECT_LE(piecesOfReply, 2);
        if (piecesOfReply > 1) ++writtenInPieces;
        inReply = 0;
        piecesOfReply = 0;
    }
    EXPECT_EQ(inReply, 0u);
    // About 13 of the 20; fewer than 3 would be a one-in-a-million chance.
    EXPECT_GE(writtenInPieces, 3);
    EXPECT_GE(readInPieces, 1) << "no reply arrived in more than one read";
}

class SimulatorDeliveryFaults : public testing::TestWithParam<DeliveryCase> {};

// The faults act on the replies before the line and the adapter see them, so
// they put the same bytes on the wire whatever the delivery; a split reply's
// pause keeps its two parts in separate writes.
TEST_P(SimulatorDeliveryFaults, ComposeWithEveryDelivery) {
    LogLines log;
    Config config = fastConstant(0x0ABC);
    config.fullSpeed = false;
    config.speed = 19200;
    config.delivery = GetParam().delivery;
    config.faults.splitAt = 10;
    config.faults.splitPauseMs = 40;
    config.faults.crlf = true;
    config.faults.lowercase = true;
    config.faults.dropEvery = 2;
    config.logSent = true;
    config.log = log.sink();
    Simulator sim(config);
    const Client client(sim.start());
    client.send("sss");
    const std::string stream = client.read(44);
    EXPECT_EQ(client.read(1, 100ms), "");
    sim.stop();
    const std::string anyTime = R"(\d\d:\d\d:\d\d)";
    EXPECT_TRUE(std::regex_match(stream, std::regex("000001," + anyTime + "0abcV\r\n000003," + anyTime + "0abcV\r\n")))
        << testing::PrintToString(stream);
    std::size_t offset = 0;
    double firstPartEnd = 0;
    bool secondPartSeen = false;
    for (const auto& [seconds, count] : writes(log)) {
        if (offset < 10) {
            EXPECT_LE(offset + count, 10u) << "a write spans the pause";
        }
        if (offset + count == 10) firstPartEnd = seconds;
        if (offset == 10) {
            secondPartSeen = true;
            // The pause, less at most one timer period the adapter may hold the first part.
            EXPECT_GE(seconds - firstPartEnd, 0.040 - 0.016);
        }
        offset += count;
    }
    EXPECT_TRUE(secondPartSeen);
    EXPECT_EQ(offset, 44u);
}

INSTANTIATE_TEST_SUITE_P(Deliveries, SimulatorDeliveryFaults,
                         testing::Values(DeliveryCase{"adapter", Delivery::Adapter, 0, 0, 0},
                                         DeliveryCase{"trickle", Delivery::Trickle, 0, 0, 0},
                                         DeliveryCase{"whole", Delivery::Whole, 0, 0, 0}),
                         [](const auto& param) { return std::string(param.param.name); });

struct WireCase {
    const char* name;
    Faults faults;
    int polls;
    std::size_t bytes;    // how many to wait for
    std::string pattern;  // the whole stream; the time bytes match any digits
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

Faults faults(void (*set)(Faults&)) {
    Faults f;
    set(f);
    return f;
}

class SimulatorFault : public testing::TestWithParam<WireCase> {};

TEST_P(SimulatorFault, PutsTheFaultOnTheWire) {
    Config config = fastConstant(0x0ABC);
    config.faults = GetParam().faults;
    Simulator sim(config);
    const Client client(sim.start());
    client.send(std::string(static_cast<std::size_t>(GetParam().polls), 's'));
    const std::string stream = client.read(GetParam().bytes);
    // Nothing more may follow what the case expects.
    const std::string extra = client.read(1, 100ms);
    EXPECT_TRUE(std::regex_match(stream + extra, std::regex(GetParam().pattern)))
        << testing::PrintToString(stream + extra);
}

const std::string anyTime = R"(\d\d:\d\d:\d\d)";

INSTANTIATE_TEST_SUITE_P(
    Faults, SimulatorFault,
    testing::Values(
        WireCase{"clean", Faults{}, 2, 42, "000001," + anyTime + "0ABCV\r000002," + anyTime + "0ABCV\r"},
        WireCase{"crlf", faults([](Faults& f) { f.crlf = true; }), 2, 44,
                 "000001," + anyTime + "0ABCV\r\n000002," + anyTime + "0ABCV\r\n"},
        WireCase{"garbage", faults([](Faults& f) { f.garbage = 3; }), 2, 48,
                 "000001," + anyTime + R"(0ABCV\r[^\r]{3}000002,)" + anyTime + R"(0ABCV\r[^\r]{3})"},
        WireCase{"short_lines", faults([](Faults& f) { f.length = 12; }), 2, 26, "000001,00:00\r000002,00:00\r"},
        WireCase{"long_lines", faults([](Faults& f) { f.length = 22; }), 1, 23, "000001," + anyTime + "0ABCV--\r"},
        WireCase{"lowercase", faults([](Faults& f) { f.lowercase = true; }), 1, 21, "000001," + anyTime + "0abcV\r"},
        WireCase{"bad_hex", faults([](Faults& f) { f.badHex = true; }), 1, 21, "000001," + anyTime + "0AGCV\r"},
        WireCase{"drop_every_2nd", faults([](Faults& f) { f.dropEvery = 2; }), 4, 42,
                 "000001," + anyTime + "0ABCV\r000003," + anyTime + "0ABCV\r"},
        WireCase{"drop_all", faults([](Faults& f) { f.dropRate = 1.0; }), 3, 0, ""},
        WireCase{"split", faults([](Faults& f) {
                     f.splitAt = 10;
                     f.splitPauseMs = 20;
                 }),
                 2, 42, "000001," + anyTime + "0ABCV\r000002," + anyTime + "0ABCV\r"},
        WireCase{"combined", faults([](Faults& f) {
                     f.crlf = true;
                     f.lowercase = true;
                     f.dropEvery = 2;
                 }),
                 3, 44, "000001," + anyTime + "0abcV\r\n000003," + anyTime + "0abcV\r\n"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SimulatorSplit, SecondPartLeavesAfterThePause) {
    LogLines log;
    Config config = fastConstant(0x0200);
    config.faults.splitAt = 10;
    config.faults.splitPauseMs = 200;
    config.logSent = true;
    config.log = log.sink();
    Simulator sim(config);
    const Client client(sim.start());
    ASSERT_EQ(pollAll(client, 1).size(), 21u);
    sim.stop();
    const auto writes = log.of("tx");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].second.substr(0, 3), "10 ");
    EXPECT_EQ(writes[1].second.substr(0, 3), "11 ");
    EXPECT_GE(writes[1].first - writes[0].first, 0.199);
}

TEST(SimulatorLog, RecordsEachBurstWithItsTimeAndIgnoresOtherBytes) {
    LogLines log;
    Config config = fastConstant(0x0200);
    config.log = log.sink();
    Simulator sim(config);
    const Client client(sim.start());
    client.send("s");
    ASSERT_EQ(client.read(21).size(), 21u);
    std::this_thread::sleep_for(100ms);
    client.send("x\x01");
    std::this_thread::sleep_for(100ms);
    client.send("s");
    ASSERT_EQ(client.read(21).size(), 21u);
    EXPECT_EQ(client.read(1, 100ms), "") << "only the poll bytes are answered";
    sim.stop();
    const auto received = log.of("rx");
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].second, "1 73 |s|");
    EXPECT_EQ(received[1].second, "2 78 01 |x.|");
    EXPECT_EQ(received[2].second, "1 73 |s|");
    EXPECT_GE(received[1].first - received[0].first, 0.09);
    EXPECT_GE(received[2].first - received[1].first, 0.09);
    EXPECT_TRUE(log.of("tx").empty()) << "sent bytes are logged only when asked";
}

// With the epoch stamp a line's time is the system clock's at that moment, so
// a reply's CR can be set beside the time another program got what it became.
TEST(SimulatorLog, EpochStampsAreTheSystemClocksTimeOfEachBurst) {
    const auto secondsNow = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    LogLines log;
    Config config = fastConstant(0x0200);
    config.logSent = true;
    config.logEpoch = true;
    config.log = log.sink();
    Simulator sim(config);
    const Client client(sim.start());
    std::this_thread::sleep_for(200ms);  // so a stamp counted from the start would be far off
    const double before = secondsNow();
    client.send("s");
    ASSERT_EQ(client.read(21).size(), 21u);
    const double after = secondsNow();
    sim.stop();
    const auto received = log.of("rx");
    const auto sent = log.of("tx");
    ASSERT_EQ(received.size(), 1u);
    ASSERT_FALSE(sent.empty());
    // A millisecond of slack either side: the stamp is rounded down to the
    // microsecond and the two clocks are read a moment apart.
    EXPECT_GE(received[0].first, before - 0.001);
    EXPECT_LE(sent.back().first, after + 0.001);
    EXPECT_LE(received[0].first, sent.front().first);
}

class SimulatorLink : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/quellix-sim-test-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
        link_ = dir_ / "com1";
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    fs::path link_;
};

TEST_F(SimulatorLink, PointsAtTheSlaveWhileRunningAndGoesAwayOnStop) {
    Config config = fastConstant(0x0200);
    config.link = link_;
    Simulator sim(config);
    const std::string path = sim.start();
    ASSERT_TRUE(fs::is_symlink(link_));
    EXPECT_EQ(fs::read_symlink(link_), path);
    const Client client(link_);
    EXPECT_EQ(pollAll(client, 1).size(), 21u);
    sim.stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

TEST_F(SimulatorLink, ReplacesAStaleLink) {
    fs::create_symlink("/nonexistent/tty", link_);
    Config config = fastConstant(0x0200);
    config.link = link_;
    Simulator sim(config);
    EXPECT_EQ(fs::read_symlink(link_), sim.start());
}

TEST_F(SimulatorLink, RefusesToReplaceAnythingButALink) {
    std::ofstream(link_) << "precious";
    fs::create_directory(dir_ / "dir");
    for (const fs::path& path : {link_, dir_ / "dir"}) {
        Config config = fastConstant(0x0200);
        config.link = path;
        Simulator sim(config);
        try {
            sim.start();
            ADD_FAILURE() << "started over " << path;
        } catch (const std::system_error& e) {
            EXPECT_NE(std::string(e.what()).find("not a symbolic link"), std::string::npos) << e.what();
        }
    }
    std::ifstream in(link_);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "precious");
    EXPECT_TRUE(fs::is_directory(dir_ / "dir"));
}

TEST_F(SimulatorLink, HangsUpAfterNRepliesAndComesBackOnTheLink) {
    Config config = fastConstant(0x0200);
    config.link = link_;
    config.faults.hangupAfter = 2;
    config.faults.hangupPauseMs = 100;
    Simulator sim(config);
    const std::string first = sim.start();
    {
        const Client client(link_);
        EXPECT_EQ(pollAll(client, 2).size(), 42u);
        EXPECT_TRUE(client.hangsUp(3s));
    }
    const auto end = SteadyClock::now() + 5s;
    while (sim.opens() < 2 && SteadyClock::now() < end) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(sim.opens(), 2u);
    EXPECT_EQ(fs::read_symlink(link_), sim.clientPath());
    const Client again(link_);
    ASSERT_TRUE(again.isOpen());
    const std::string reply = pollAll(again, 1);
    EXPECT_EQ(reply.substr(0, 7), "000003,") << "the reply count goes on across the hang-up";
    EXPECT_EQ(sim.error(), "");
}

TEST(SimulatorStop, IsPromptWithARepliesPendingAndNoReader) {
    Config config = fastConstant(0x0200);
    config.delayMs = 3'600'000;
    Simulator sim(config);
    const Client client(sim.start());
    client.send("sss");
    std::this_thread::sleep_for(50ms);
    const auto begin = SteadyClock::now();
    sim.stop();
    EXPECT_LT(SteadyClock::now() - begin, 2s);
}

TEST(SimulatorStop, EndsWhenTheStopDescriptorBecomesReadable) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    Config config = fastConstant(0x0200);
    config.stopFd = pipeFds[0];
    Simulator sim(config);
    sim.start();
    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    sim.wait();
    EXPECT_EQ(sim.error(), "");
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

// A real serial device stands in as the slave of a pty pair: the simulator
// opens it by path and the test plays the client on the master side.
TEST(SimulatorPort, ServesASerialDeviceByPath) {
    quellix::test::PtyPair pair;
    Config config = fastConstant(0x03FF);
    config.port = pair.slavePath();
    Simulator sim(config);
    EXPECT_EQ(sim.start(), pair.slavePath());
    ASSERT_TRUE(pair.write("s"));
    EXPECT_EQ(decodedReadings(pair.read(21)), std::vector<std::string>{"1023"});
}

TEST(SimulatorPort, RefusesASpeedTheDeviceCannotTake) {
    quellix::test::PtyPair pair;
    Config config = fastConstant(0x0200);
    config.port = pair.slavePath();
    config.speed = 12345;
    Simulator sim(config);
    EXPECT_THROW(sim.start(), std::system_error);
}

TEST(SimulatorPort, RefusesWhatIsNotATerminal) {
    for (const char* path : {"/dev/null", "/nonexistent/ttyUSB9"}) {
        Config config = fastConstant(0x0200);
        config.port = path;
        Simulator sim(config);
        EXPECT_THROW(sim.start(), std::system_error) << path;
    }
}

}  // namespace
