// The component on a port where the measuring device answers: the instrument
// on a real port, or the simulator on a pseudo-terminal (under Wine, a COM
// port linked to it). QUELLIX_TEST_DEVICE names a port whose device answers
// every poll; QUELLIX_TEST_HANGUP_DEVICE one whose device hangs up after a
// few replies and comes back, as the simulator does with --hangup-after.
// Each test is skipped when its variable is unset; comport_run.sh starts the
// simulators and runs this. The component opens at 19200 bit/s with the
// settings stored with the window, as the window and quellix-log do.
// Under Wine the pseudo-terminal needs the helper tests/wine/ptyserial.cpp
// loaded into Wine (simulator.sh sees to it), or no wait for events succeeds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/decoder.h"
#include "core/numfmt.h"
#include "core/portsource.h"
#include "core/storedsettings.h"
#include "platform/comm.h"
#include "serial/comthd.h"
#include "serial/openerror.h"
#include "serial/rs232c.h"
#include "tests/support/memorydisplay.h"
#include "tests/support/readings_table.h"
#include "tests/support/system.h"

using namespace quellix::comm;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kPoll = 0x73;

// A completed line's fields.
struct Reply {
    std::string line, length, hex, reading, volts, level;
};

// Collects the lines the decoder completes on the monitor thread.
class Replies final : public quellix::MemoryDisplay {
public:
    void lineCompleted(const quellix::DecodedLine& line) override {
        MemoryDisplay::lineCompleted(line);
        using quellix::Field;
        std::lock_guard lock(mutex_);
        replies_.push_back({field(Field::LastLine), field(Field::Length), field(Field::Hex), field(Field::Reading),
                            field(Field::Volts), field(Field::Level)});
        changed_.notify_all();
    }
    // Waits until there are at least n, or limit passes; how many there are.
    std::size_t waitFor(std::size_t n, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return replies_.size() >= n; });
        return replies_.size();
    }
    std::vector<Reply> all() {
        std::lock_guard lock(mutex_);
        return replies_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Reply> replies_;
};

// The component with the window's settings and the decoder on its receive
// notification; the monitor is remembered from the first notification.
class Component {
public:
    explicit Component(const std::string& name) {
        std::string error;
        EXPECT_TRUE(port.loadsettings(quellix::windowSettings(), error)) << error;
        port.bps = 19200;
        port.portname = name;
        port.OnRXCHAR = [this](TObject* sender) {
            monitor.store(dynamic_cast<tcommthread*>(sender));
            decoder.receive(source, replies);
        };
    }
    ~Component() { port.close(); }
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // Sends count polls, one every interval as the window's timer does,
    // stopping at the first that fails; the polls sent.
    int poll(int count, std::chrono::milliseconds interval) {
        int sent = 0;
        auto next = Clock::now();
        while (sent < count && port.writechar(kPoll)) {
            ++sent;
            next += interval;
            std::this_thread::sleep_until(next);
        }
        return sent;
    }

    Replies replies;
    quellix::LineDecoder decoder;
    std::atomic<tcommthread*> monitor{nullptr};
    Trs232c port{nullptr};
    quellix::PortSource source{port};
};

std::string portFrom(const char* variable) { return quellix::test::environment(variable).value_or(""); }

// A device that hangs up now and then may be away when a test begins.
bool openWithin(Trs232c& port, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!port.open()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(200ms);
    }
    return true;
}

// What the decoder makes of a reading field: the texts worked out for it.
// The simulators comport_run.sh starts send only readings of that table.
void expectDecoded(const Reply& r) {
    ASSERT_EQ(r.length, "20") << r.line;
    EXPECT_EQ(r.hex, r.line.substr(15, 4));
    const quellix::test::WorkedReading* worked = quellix::test::workedReading(r.hex);
    ASSERT_NE(worked, nullptr) << "a reading the table has no texts for: " << r.line;
    const char separator = quellix::decimalSeparator();
    EXPECT_EQ(r.reading, worked->reading);
    EXPECT_EQ(r.volts, quellix::test::withSeparator(worked->volts, separator));
    EXPECT_EQ(r.level, quellix::test::withSeparator(worked->level, separator));
}

class DevicePort : public ::testing::Test {
protected:
    void SetUp() override {
        name = portFrom("QUELLIX_TEST_DEVICE");
        if (name.empty()) GTEST_SKIP() << "set QUELLIX_TEST_DEVICE to the port of the device or of its simulator";
        quellix::reloadDecimalSeparator();
    }
    std::string name;
};

TEST_F(DevicePort, OpensPollsDecodesEveryReplyAndCloses) {
    Component c(name);
    bool closed = false;
    c.port.OnClose = [&](TObject*) { closed = true; };
    ASSERT_TRUE(c.port.open()) << quellix::openerror::explanation(c.port.lasterror());
    EXPECT_EQ(c.port.lasterror().code, static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(c.poll(20, 100ms), 20);
    EXPECT_EQ(c.replies.waitFor(20, 5s), 20u) << "a reply was lost";
    // None more than asked for: each poll gets one reply, and only one.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(c.replies.all().size(), 20u);
    for (const Reply& r : c.replies.all()) expectDecoded(r);
    EXPECT_TRUE(c.port.close());
    EXPECT_TRUE(closed);
    EXPECT_EQ(c.port.inqueuecount(), -1);
    EXPECT_FALSE(c.port.writechar(kPoll));
}

TEST_F(DevicePort, ASecondOpenerFindsThePortInUse) {
    if (const auto wine = quellix::test::wineVersion()) {
        GTEST_SKIP() << "Wine " << *wine
                     << " does not keep a COM port for one opener: a second CreateFileA of the same port succeeds "
                        "(Windows refuses it with ERROR_ACCESS_DENIED), and both then read the one line";
    }
    Component first(name), second(name);
    ASSERT_TRUE(first.port.open()) << quellix::openerror::explanation(first.port.lasterror());
    EXPECT_FALSE(second.port.open());
    EXPECT_EQ(quellix::openerror::advice(second.port.lasterror()), "in use by another program");
    // The first is not disturbed by the attempt.
    EXPECT_EQ(first.poll(1, 100ms), 1);
    EXPECT_EQ(first.replies.waitFor(1, 5s), 1u);
}

TEST_F(DevicePort, AReadOnASilentLineWaitsTheReadTimeOut) {
    Component c(name);
    c.port.OnRXCHAR = nullptr;
    c.port.rxtimeout = 300;
    ASSERT_TRUE(c.port.open()) << quellix::openerror::explanation(c.port.lasterror());
    std::uint8_t b = 0x55;
    const auto start = Clock::now();
    EXPECT_FALSE(c.port.readchar(b));
    const auto waited = Clock::now() - start;
    EXPECT_EQ(b, 0x55);
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 10s);
}

TEST_F(DevicePort, DtrAndRtsCanBeRaised) {
    if (const auto wine = quellix::test::wineVersion()) {
        GTEST_SKIP() << "Wine " << *wine
                     << " drives DTR and RTS with the modem-control requests of the terminal (TIOCMBIS), which a "
                        "pseudo-terminal refuses: EscapeCommFunction fails there; on a real port it does not";
    }
    Component c(name);
    ASSERT_TRUE(c.port.open()) << quellix::openerror::explanation(c.port.lasterror());
    EXPECT_TRUE(c.port.setdtr(true)) << c.port.lasterror().text;
    EXPECT_TRUE(c.port.setrts(true)) << c.port.lasterror().text;
}

class HangUpPort : public ::testing::Test {
protected:
    void SetUp() override {
        name = portFrom("QUELLIX_TEST_HANGUP_DEVICE");
        if (name.empty())
            GTEST_SKIP() << "set QUELLIX_TEST_HANGUP_DEVICE to a port whose device hangs up and comes back";
    }
    std::string name;
};

// Polls until the hang-up shows as a failed poll, closes, and opens again
// once the device is back.
TEST_F(HangUpPort, ClosesPromptlyAndOpensAgainOnceTheDeviceIsBack) {
    Component c(name);
    ASSERT_TRUE(openWithin(c.port, 20s)) << quellix::openerror::explanation(c.port.lasterror());
    // At most 30 s of polls: the device hangs up after a few replies.
    const int polls = c.poll(300, 100ms);
    ASSERT_LT(polls, 300) << "the device never hung up";
    const std::size_t before = c.replies.all().size();
    ASSERT_GT(before, 0u);
    EXPECT_FALSE(c.port.writechar(kPoll)) << "polls sent before: " << polls;

    const auto start = Clock::now();
    c.port.close();
    const auto closing = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::printf("close after the hang-up took %lld ms\n", static_cast<long long>(closing.count()));
    EXPECT_LT(closing, 5s);
    EXPECT_FALSE(c.port.isopened());

    // A new measurement starts with nothing of the last one, as the window's Start does.
    c.decoder.reset(c.replies);
    ASSERT_TRUE(openWithin(c.port, 20s)) << quellix::openerror::explanation(c.port.lasterror());
    EXPECT_EQ(c.poll(1, 100ms), 1);
    ASSERT_GT(c.replies.waitFor(before + 1, 5s), before);
    expectDecoded(c.replies.all().back());
}

// The monitor's waits fail once the device is gone, so a recorder between
// far-apart polls learns of the loss without a poll to fail.
TEST_F(HangUpPort, TheMonitorsWaitsFailOnceTheDeviceIsGone) {
    Component c(name);
    ASSERT_TRUE(openWithin(c.port, 20s)) << quellix::openerror::explanation(c.port.lasterror());
    // Polls until the device stops answering; the last poll may have been
    // the one it hung up after.
    c.poll(300, 100ms);
    ASSERT_NE(c.monitor.load(), nullptr) << "no reply came";
    const auto end = Clock::now() + 10s;
    while (c.monitor.load()->failedwaits() == 0 && Clock::now() < end) std::this_thread::sleep_for(50ms);
    EXPECT_GT(c.monitor.load()->failedwaits(), 0u);
}

}  // namespace
