// What needs modem lines, line events or a failing driver: the component on
// one end of the virtual null-modem pair, the test holding the other end.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/comm.h"
#include "serial/rs232c.h"
#include "tests/serial/device.h"
#include "tests/support/vnull.h"

using namespace quellix::comm;

using namespace std::chrono_literals;
using quellix::test::eventually;

namespace {

// Each test takes its own pair, so no test sees another's leftovers.
class Lines : public testing::Test {
protected:
    void SetUp() override {
        quellix::test::vnull::install();
        const std::string n = std::to_string(next++ % 10);
        near = "vnull" + n + "a";
        farname = "vnull" + n + "b";
        far = CreateFileA(farname.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(far, INVALID_HANDLE_VALUE);
        port.portname = near;
    }
    void TearDown() override {
        port.close();
        CloseHandle(far);
    }

    DWORD farlines() {
        DWORD status = 0;
        EXPECT_TRUE(GetCommModemStatus(far, &status));
        return status;
    }
    void farwrite(const std::string& bytes) {
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        OVERLAPPED o{};
        o.hEvent = event;
        DWORD done = 0;
        if (!WriteFile(far, bytes.data(), static_cast<DWORD>(bytes.size()), &done, &o)) {
            ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
            ASSERT_EQ(WaitForSingleObject(event, 30000), WAIT_OBJECT_0);
        }
        CloseHandle(event);
    }
    void record(TNotifyEvent Trs232c::*slot, const char* name) {
        port.*slot = [this, name](TObject*) {
            std::lock_guard lock(mutex);
            log.emplace_back(name);
        };
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return log;
    }

    static inline int next = 0;
    std::string near, farname;
    HANDLE far = INVALID_HANDLE_VALUE;
    Trs232c port{nullptr};
    std::mutex mutex;
    std::vector<std::string> log;
};

TEST_F(Lines, DtrAndRtsReachTheOtherEnd) {
    ASSERT_TRUE(port.open());
    EXPECT_EQ(farlines() & (MS_DSR_ON | MS_CTS_ON), 0u);
    EXPECT_TRUE(port.setdtr(true));
    EXPECT_EQ(farlines() & (MS_DSR_ON | MS_RLSD_ON | MS_CTS_ON), MS_DSR_ON | MS_RLSD_ON);
    EXPECT_TRUE(port.setrts(true));
    EXPECT_EQ(farlines() & MS_CTS_ON, MS_CTS_ON);
    EXPECT_TRUE(port.setdtr(false));
    EXPECT_EQ(farlines() & (MS_DSR_ON | MS_CTS_ON), MS_CTS_ON);
}

TEST_F(Lines, OnCloseCannotDropTheLines) {
    // As the window's close handler does: both calls fail on a component
    // that already reports itself closed, and the lines stay up meanwhile.
    bool dtr = true, rts = true;
    DWORD during = 0;
    port.OnClose = [&](TObject*) {
        dtr = port.setdtr(false);
        rts = port.setrts(false);
        during = farlines();
    };
    ASSERT_TRUE(port.open());
    ASSERT_TRUE(port.setdtr(true));
    ASSERT_TRUE(port.setrts(true));
    ASSERT_TRUE(port.close());
    EXPECT_FALSE(dtr);
    EXPECT_FALSE(rts);
    EXPECT_EQ(during & (MS_DSR_ON | MS_CTS_ON), MS_DSR_ON | MS_CTS_ON);
    EXPECT_EQ(farlines() & (MS_DSR_ON | MS_CTS_ON), 0u);  // released with the port
}

// A parity text the table does not list still opens and leaves the port's
// parity as it was (a fresh end of the pair has none; a pseudo-terminal
// could not show it, having no parity at all). The listed text beside it
// shows that a change would be seen.
TEST_F(Lines, ParityTextOutsideTheTableKeepsThePortsParity) {
    for (const auto& [text, parity] : {std::pair{"Odd", NOPARITY}, std::pair{"ODD", ODDPARITY}}) {
        port.paritymode = text;
        const HANDLE handle = quellix::test::nexthandle();
        ASSERT_TRUE(port.open()) << text;
        DCB dcb{};
        ASSERT_TRUE(GetCommState(handle, &dcb)) << text;
        EXPECT_EQ(dcb.Parity, parity) << text;
        port.close();
    }
}

TEST_F(Lines, RejectedSettingsFailAndTheNextOpenSucceeds) {
    int opens = 0;
    port.OnOpen = [&](TObject*) { ++opens; };
    ASSERT_TRUE(quellix::test::vnull::rejectNextSetCommState(near));
    EXPECT_FALSE(port.open());
    EXPECT_FALSE(port.isopened());
    EXPECT_TRUE(port.open());
    EXPECT_EQ(opens, 1);
}

TEST_F(Lines, LineEventsComeBeforeTheReceiveEventOfTheSameSet) {
    // The first receive handler holds the monitor while the far end raises
    // RTS (our CTS), sends a break and more bytes, so that the next wait
    // reports them together.
    std::atomic<bool> held{false}, release{false};
    record(&Trs232c::OnCTS, "CTS");
    record(&Trs232c::OnBREAK, "BREAK");
    int calls = 0;  // monitor thread only
    port.OnRXCHAR = [&](TObject*) {
        {
            std::lock_guard lock(mutex);
            log.emplace_back("RXCHAR");
        }
        std::uint8_t b = 0;
        while (port.inqueuecount() > 0 && port.readchar(b)) {}
        if (++calls > 1) return;
        held = true;
        eventually([&] { return release.load(); });
        // Takes in what arrived meanwhile, leaving it queued: its receive
        // event now waits beside the line events.
        EXPECT_EQ(port.inqueuecount(), 1);
    };
    ASSERT_TRUE(port.open());
    farwrite("a");
    ASSERT_TRUE(eventually([&] { return held.load(); }));
    ASSERT_TRUE(EscapeCommFunction(far, SETRTS));
    ASSERT_TRUE(quellix::test::vnull::injectBreak(near));
    farwrite("b");
    release = true;
    ASSERT_TRUE(eventually([&] { return snapshot().size() >= 4; }));
    EXPECT_EQ(snapshot(), (std::vector<std::string>{"RXCHAR", "BREAK", "CTS", "RXCHAR"}));
}

TEST_F(Lines, UnpluggedPortCountsNothingWaiting) {
    ASSERT_TRUE(port.open());
    farwrite("abc");
    ASSERT_TRUE(eventually([&] { return port.inqueuecount() == 3; }));
    std::uint8_t b = 0;
    ASSERT_TRUE(port.readchar(b));
    ASSERT_TRUE(quellix::test::vnull::unplug(near));
    // A reader draining the queue must come to an end.
    int reads = 0;
    while (port.inqueuecount() != 0 && reads < 100) {
        port.readchar(b);
        ++reads;
    }
    EXPECT_LT(reads, 100);
    EXPECT_EQ(port.inqueuecount(), 0);
    EXPECT_FALSE(port.writechar(0x73));
    EXPECT_TRUE(port.close());
}

}  // namespace
