// A device that goes away while the tool measures it: hung up in the middle
// of a line or of a measurement, an adapter unplugged, a device path that
// disappears and comes back. The tool must not spin, Stop must work at once,
// and Start must work again once the device is back.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <string>

#include "device/simulator.h"
#include "platform/comm.h"
#include "tests/reliability/harness.h"
#include "tests/reliability/proc_counts.h"
#include "tests/support/pty.h"
#include "tests/support/vnull.h"

using namespace quellix::comm;

namespace {

using namespace quellix::test;
using quellix::Field;
using quellix::test::PtyPair;

constexpr std::string_view kReply = "000001,00:00:0003FFV\r";

// How a dead port costs while nothing can be done with it: CPU time of the
// whole process and failed waits of the monitor over one second.
struct IdleCost {
    double cpuMs;
    unsigned failedWaits;
};

IdleCost idleSecond(DecodingPort& dp) {
    const double cpu = cpuMs();
    const unsigned waits = dp.failedWaits();
    std::this_thread::sleep_for(1s);
    return {cpuMs() - cpu, dp.failedWaits() - waits};
}

// A monitor retrying at once would burn a whole core (about 1000 ms a
// second) and fail its wait thousands of times; the bounds leave room for a
// slow, shared machine.
void expectNoSpin(const IdleCost& cost, const char* what) {
    std::printf("[ figures ] %s: %.1f ms CPU and %u failed waits in 1 s\n", what, cost.cpuMs, cost.failedWaits);
    EXPECT_LT(cost.cpuMs, 300.0) << what;
    EXPECT_LE(cost.failedWaits, 30u) << what;
}

double timedClose(DecodingPort& dp, const char* what) {
    bool closed = false;
    const double ms = millisecondsOf([&] { closed = dp.port().close(); });
    std::printf("[ figures ] %s: Stop took %.1f ms\n", what, ms);
    EXPECT_TRUE(closed) << what;
    EXPECT_LT(ms, 3000.0) << what;
    return ms;
}

TEST(LostDevice, HangUpInTheMiddleOfALine) {
    auto device = std::make_unique<PtyPair>();
    DecodingPort dp;
    ASSERT_TRUE(dp.open(device->slavePath()));
    ASSERT_TRUE(device->write(kReply));
    ASSERT_TRUE(eventually([&] { return dp.display().lineCount() == 1; }));
    ASSERT_TRUE(device->write(kReply.substr(0, 10)));
    ASSERT_TRUE(eventually([&] { return dp.bytesTaken() == kReply.size() + 10; }));
    device->hangup();
    ASSERT_TRUE(eventually([&] { return dp.failedWaits() > 0; }));

    expectNoSpin(idleSecond(dp), "hang-up in a line");
    EXPECT_EQ(dp.display().lineCount(), 1u);  // the cut line never completes
    std::printf("[ figures ] hang-up in a line: %zu read-error messages\n", dp.display().readErrors());
    EXPECT_FALSE(dp.port().writechar('s'));
    timedClose(dp, "hang-up in a line");

    // The device comes back (a new terminal): Start works again.
    device = std::make_unique<PtyPair>();
    ASSERT_TRUE(dp.open(device->slavePath()));
    ASSERT_TRUE(device->write(kReply));
    ASSERT_TRUE(eventually([&] { return dp.display().lineCount() == 2; }));
    EXPECT_EQ(dp.display().field(Field::Reading), "1023");
}

// The simulator hangs up after a few replies while the tool polls every
// 100 ms, and comes back on the same path (its link) a moment later.
TEST(LostDevice, HangUpInTheMiddleOfAMeasurement) {
    const auto dir = std::filesystem::temp_directory_path() / ("quellix-rel." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    quellix::device::Config config;
    config.link = (dir / "com1").string();
    config.signal.waveform = quellix::device::Waveform::Constant;
    config.signal.level = 0x03FF;
    config.faults.hangupAfter = 5;
    config.faults.hangupPauseMs = 1500;
    quellix::device::Simulator sim(config);
    sim.start();

    DecodingPort dp;
    ASSERT_TRUE(dp.open(config.link));
    int polls = 0;
    // Polls like the window's timer until a poll fails: the device went away.
    ASSERT_TRUE(eventually([&] {
        std::this_thread::sleep_for(100ms);
        ++polls;
        return !dp.port().writechar('s');
    }));
    const auto before = dp.display().lineCount();
    std::printf("[ figures ] measurement: %d polls, %zu lines before the hang-up\n", polls, before);
    EXPECT_GE(before, 4u);

    // The timer keeps ticking while the device is away; its polls fail.
    const double cpu = cpuMs();
    const unsigned waits = dp.failedWaits();
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(dp.port().writechar('s'));
        std::this_thread::sleep_for(100ms);
    }
    expectNoSpin({cpuMs() - cpu, dp.failedWaits() - waits}, "hang-up in a measurement, polling on");
    std::printf("[ figures ] hang-up in a measurement: %zu read-error messages\n", dp.display().readErrors());
    timedClose(dp, "hang-up in a measurement");

    // Start is pressed until the device is back.
    int starts = 1;
    ASSERT_TRUE(eventually([&] {
        std::this_thread::sleep_for(100ms);
        return dp.open(config.link) || (++starts, false);
    }));
    std::printf("[ figures ] measurement: back after %d presses of Start\n", starts);
    ASSERT_TRUE(dp.port().writechar('s'));
    ASSERT_TRUE(eventually([&] { return dp.display().lineCount() > before; }));
    EXPECT_EQ(dp.display().lines().back().size(), 20u);
    EXPECT_EQ(dp.display().field(Field::Reading), "1023");
    dp.port().close();
    sim.stop();
    std::filesystem::remove_all(dir);
}

// While the device is down its stable path must not lead anywhere: the
// old terminal's name is free, and the system may give it to another
// program's terminal meanwhile (a shell, another tool), which a client
// reopening the path would then poll. Found by the soak, which ran beside
// other tests that open terminals.
TEST(LostDevice, LinkOfAHungUpDeviceLeadsNowhereUntilItIsBack) {
    const auto dir = std::filesystem::temp_directory_path() / ("quellix-link." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    quellix::device::Config config;
    config.link = (dir / "com1").string();
    config.faults.hangupAfter = 1;
    config.faults.hangupPauseMs = 2000;
    quellix::device::Simulator sim(config);
    sim.start();
    const auto exists = [&] { return std::filesystem::exists(std::filesystem::symlink_status(config.link)); };

    DecodingPort dp;
    ASSERT_TRUE(dp.open(config.link));
    ASSERT_TRUE(dp.port().writechar('s'));
    ASSERT_TRUE(eventually([&] { return !dp.port().writechar('s'); }));  // hung up
    EXPECT_FALSE(exists());
    dp.port().close();
    EXPECT_FALSE(dp.open(config.link));
    ASSERT_TRUE(eventually([&] { return sim.opens() == 2; }));
    EXPECT_TRUE(exists());
    EXPECT_EQ(std::filesystem::read_symlink(config.link), sim.clientPath());
    EXPECT_TRUE(dp.open(config.link));
    dp.port().close();
    sim.stop();
    std::filesystem::remove_all(dir);
}

// A USB adapter pulled out: every call on the port fails as a removed device.
TEST(LostDevice, AdapterUnplugged) {
    quellix::test::vnull::install();
    HANDLE far = CreateFileA("vnull7b", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(far, INVALID_HANDLE_VALUE);
    DecodingPort dp;
    ASSERT_TRUE(dp.open("vnull7a"));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(far, kReply.data(), static_cast<DWORD>(kReply.size()), &written, nullptr));
    ASSERT_TRUE(eventually([&] { return dp.display().lineCount() == 1; }));
    ASSERT_TRUE(quellix::test::vnull::unplug("vnull7a"));
    ASSERT_TRUE(eventually([&] { return dp.failedWaits() > 0; }));

    expectNoSpin(idleSecond(dp), "adapter unplugged");
    EXPECT_FALSE(dp.port().writechar('s'));
    timedClose(dp, "adapter unplugged");
    ASSERT_TRUE(dp.open("vnull7a"));  // plugged in again
    ASSERT_TRUE(WriteFile(far, kReply.data(), static_cast<DWORD>(kReply.size()), &written, nullptr));
    EXPECT_TRUE(eventually([&] { return dp.display().lineCount() == 2; }));
    dp.port().close();
    CloseHandle(far);
}

// The device path goes away with the device (as /dev/ttyUSB0 does when the
// adapter is pulled) and comes back later, now for another device node.
TEST(LostDevice, PathDisappearsAndComesBack) {
    const auto dir = std::filesystem::temp_directory_path() / ("quellix-path." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "ttyUSB0").string();
    auto device = std::make_unique<PtyPair>();
    std::filesystem::create_symlink(device->slavePath(), path);

    DecodingPort dp;
    ASSERT_TRUE(dp.open(path));
    ASSERT_TRUE(device->write(kReply));
    ASSERT_TRUE(eventually([&] { return dp.display().lineCount() == 1; }));
    device->hangup();
    std::filesystem::remove(path);
    EXPECT_FALSE(dp.port().writechar('s'));
    timedClose(dp, "path gone");

    bool opened = true;
    const double ms = millisecondsOf([&] { opened = dp.open(path); });
    std::printf("[ figures ] path gone: Start failed in %.1f ms\n", ms);
    EXPECT_FALSE(opened);
    EXPECT_LT(ms, 1000.0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));  // nothing created

    device = std::make_unique<PtyPair>();
    std::filesystem::create_symlink(device->slavePath(), path);
    ASSERT_TRUE(dp.open(path));
    ASSERT_TRUE(device->write(kReply));
    EXPECT_TRUE(eventually([&] { return dp.display().lineCount() == 2; }));
    dp.port().close();
    std::filesystem::remove_all(dir);
}

}  // namespace
