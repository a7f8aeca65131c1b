// The monitor thread: which notifications an event raises, in which order,
// with which sender, and how it stops.
#include "serial/comthd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "serial/rs232c.h"
#include "tests/serial/device.h"

using namespace std::chrono_literals;
using quellix::test::Device;
using quellix::test::eventually;

namespace {

// Notifications as they were raised: the name, the sender (gone once the
// port is closed: compare it, never follow it), whether it was the monitor,
// the queue count the monitor measured, and whether the component reported
// itself open.
struct Raised {
    std::string name;
    TObject* sender;
    bool frommonitor;  // the sender is the monitor thread object
    std::int32_t rxcount;
    bool open;
};

class Monitor : public testing::Test {
protected:
    void SetUp() override { port.portname = device.path(); }

    // Records each raise of slot under name; drain also empties the queue.
    void record(TNotifyEvent Trs232c::*slot, const char* name, bool drain = false) {
        port.*slot = [this, name, drain](TObject* sender) {
            auto* monitor = dynamic_cast<tcommthread*>(sender);
            {
                std::lock_guard lock(mutex);
                log.push_back({name, sender, monitor != nullptr, monitor ? monitor->rxcount : -1, port.isopened()});
            }
            if (drain) drainqueue();
        };
    }
    // Reads what is queued now, not what keeps arriving: under a flood a
    // handler that chased the queue would never return.
    void drainqueue() {
        std::uint8_t b = 0;
        for (std::int32_t n = port.inqueuecount(); n > 0 && port.readchar(b); --n) ++drained;
    }
    std::vector<Raised> snapshot() {
        std::lock_guard lock(mutex);
        return log;
    }
    std::size_t raised() { return snapshot().size(); }
    // Opens the port, lets one byte through so the monitor shows itself as
    // a sender, then hangs the device up; null if the port did not open or
    // the byte never came.
    tcommthread* openThenLoseTheDevice() {
        port.OnRXCHAR = [this](TObject* sender) {
            lastsender = dynamic_cast<tcommthread*>(sender);
            drainqueue();
        };
        if (!port.open()) return nullptr;
        device.send("x");
        if (!eventually([&] { return drained.load() == 1; })) return nullptr;
        device.hangup();
        return lastsender;
    }

    Device device;
    Trs232c port{nullptr};
    std::mutex mutex;
    std::vector<Raised> log;
    std::atomic<int> drained{0};
    // Written by the monitor before it counts the byte drained, so it is set
    // once drained says so.
    tcommthread* lastsender = nullptr;
};

TEST_F(Monitor, EachReceiveEventRaisesOneOnRXCHARFromTheMonitor) {
    record(&Trs232c::OnRXCHAR, "RXCHAR", true);
    ASSERT_TRUE(port.open());
    for (int i = 1; i <= 5; ++i) {
        device.send("ABCDEFGHIJKLMNO03FFZ\r");
        ASSERT_TRUE(eventually([&] { return drained.load() == 21 * i; }));
    }
    port.close();
    const auto seen = snapshot();
    ASSERT_EQ(seen.size(), 5u);
    for (const Raised& r : seen) {
        EXPECT_NE(r.sender, &port);  // the monitor itself, not the component
        EXPECT_TRUE(r.frommonitor);
        EXPECT_EQ(r.rxcount, 21);
        EXPECT_TRUE(r.open);
    }
}

struct PacketCase {
    std::int32_t packetsize;
    std::size_t queued;
    bool packet;
};

class Packet : public Monitor, public testing::WithParamInterface<PacketCase> {};

TEST_P(Packet, RaisedWhenTheQueueReachesPacketsize) {
    record(&Trs232c::OnPACKET, "PACKET");
    record(&Trs232c::OnRXCHAR, "RXCHAR", true);
    port.packetsize = GetParam().packetsize;
    ASSERT_TRUE(port.open());
    device.send(std::string(GetParam().queued, 'x'));
    ASSERT_TRUE(eventually([&] { return drained.load() == static_cast<int>(GetParam().queued); }));
    port.close();
    const auto seen = snapshot();
    // A write can arrive in pieces; the first event that measured the whole
    // queue is the one this case is about.
    std::vector<std::string> names;
    for (const Raised& r : seen)
        if (r.rxcount == static_cast<std::int32_t>(GetParam().queued)) names.push_back(r.name);
    if (GetParam().packet) {
        EXPECT_EQ(names, (std::vector<std::string>{"PACKET", "RXCHAR"}));
    } else {
        EXPECT_EQ(names, std::vector<std::string>{"RXCHAR"});
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Packet,
                         testing::Values(PacketCase{20, 25, true}, PacketCase{20, 20, true}, PacketCase{20, 19, false},
                                         PacketCase{0, 25, false}, PacketCase{-1, 25, true}));

// The packet threshold counts every byte not yet taken by the handlers,
// including those the component already read ahead from the port.
TEST_F(Monitor, PacketThresholdCountsBytesReadAhead) {
    record(&Trs232c::OnPACKET, "PACKET");
    std::atomic<bool> tookone{false};
    port.OnRXCHAR = [&](TObject*) {
        std::uint8_t b = 0;
        // The first handler takes one byte of eight and leaves the rest.
        if (!tookone.load() && port.inqueuecount() == 8 && port.readchar(b)) tookone = true;
    };
    port.packetsize = 9;
    ASSERT_TRUE(port.open());
    device.send("12345678");
    ASSERT_TRUE(eventually([&] { return tookone.load(); }));
    EXPECT_EQ(raised(), 0u);  // 8 queued: below the threshold
    device.send("90");        // 7 still ahead and 2 more: 9
    ASSERT_TRUE(eventually([&] { return raised() >= 1; }));
    port.close();
    const auto seen = snapshot();
    EXPECT_EQ(seen.front().name, "PACKET");
    EXPECT_EQ(seen.front().rxcount, 9);
}

TEST_F(Monitor, NoNotificationAfterClose) {
    record(&Trs232c::OnRXCHAR, "RXCHAR", true);
    ASSERT_TRUE(port.open());
    device.send("a");
    ASSERT_TRUE(eventually([&] { return drained.load() == 1; }));
    port.close();
    const std::size_t before = raised();
    device.send("bcd");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(raised(), before);
}

TEST_F(Monitor, NoNotificationFindsTheComponentNotYetOpen) {
    // The device floods while the port opens and closes again and again: a
    // receive event right at the start must find the component open, or a
    // reader would take it for a closed port.
    record(&Trs232c::OnRXCHAR, "RXCHAR", true);
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        while (!stop.load()) device.trysend(std::string(64, 'f'));
    });
    // The window is narrow: many rounds give a monitor that starts too
    // early a fair chance to be caught.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(port.open());
        ASSERT_TRUE(eventually([&] { return raised() > 0; }));
        port.close();
        for (const Raised& r : snapshot()) ASSERT_TRUE(r.open) << "round " << i;
        std::lock_guard lock(mutex);
        log.clear();
    }
    stop = true;
    flood.join();
}

TEST_F(Monitor, CloseWaitsForARunningHandler) {
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    port.OnRXCHAR = [&](TObject*) {
        entered = true;
        std::this_thread::sleep_for(200ms);
        finished = true;
    };
    ASSERT_TRUE(port.open());
    device.send("x");
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
    port.close();
    EXPECT_TRUE(finished);
}

// Opens the port, lets a receive handler hand onmain to the main thread
// once close has begun, and closes. This thread is the main thread and runs
// no event loop: only close's wait can run the handed call, or close would
// wait for ever.
bool closeWhileHandlerSynchronizes(Trs232c& port, Device& device, std::function<void()> onmain) {
    quellix::mainthread::adopt();
    std::atomic<bool> entered{false};
    std::atomic<bool> closing{false};
    port.OnRXCHAR = [&](TObject*) {
        entered = true;
        while (!closing.load()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);  // let close reach its wait
        quellix::mainthread::synchronize(onmain);
    };
    EXPECT_TRUE(port.open());
    device.send("x");
    EXPECT_TRUE(eventually([&] { return entered.load(); }));
    closing = true;
    return port.close();
}

TEST_F(Monitor, CloseServesAHandlerThatSynchronizesOntoTheMainThread) {
    bool ranonmain = false;
    EXPECT_TRUE(closeWhileHandlerSynchronizes(port, device, [&] { ranonmain = quellix::mainthread::isMain(); }));
    EXPECT_TRUE(ranonmain);
}

TEST_F(Monitor, CloseAskedForAgainWhileClosingReturnsFalse) {
    // As when a message shown by a handler lets the user press Stop again.
    int closes = 0;
    port.OnClose = [&](TObject*) { ++closes; };
    std::optional<bool> inner;
    EXPECT_TRUE(closeWhileHandlerSynchronizes(port, device, [&] { inner = port.close(); }));
    EXPECT_EQ(inner, false);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(port.isopened());
}

TEST_F(Monitor, DeadPortCostsNoSpinningAndCloseStaysPrompt) {
    port.waitretrypause = 50ms;
    tcommthread* monitor = openThenLoseTheDevice();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(eventually([&] { return monitor->failedwaits() > 0; }));
    const auto first = monitor->failedwaits();
    std::this_thread::sleep_for(500ms);
    // At most one retry per pause (10 here, with slack for a slow machine);
    // retrying at once would fail thousands of times.
    EXPECT_LE(monitor->failedwaits() - first, 15u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(port.close());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST_F(Monitor, CloseCutsTheRetryPauseShort) {
    port.waitretrypause = std::chrono::hours(1);
    tcommthread* monitor = openThenLoseTheDevice();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(eventually([&] { return monitor->failedwaits() > 0; }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(port.close());  // an hour's pause would fail the test's time limit
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

}  // namespace
