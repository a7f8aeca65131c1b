// A port over a driver that has modem lines and error counters but cannot
// report their changes by itself (a real UART): the port has to ask. The
// driver here is a stand-in whose lines and counters the test sets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/commport.h"

using namespace quellix::comm;

namespace {

using namespace std::chrono_literals;
using quellix::comm::LineCounters;
using quellix::comm::Port;

// The port owns this object, while the fixture keeps a raw pointer to it. A test may change lines
// and count while a waiting thread asks for them, so outside readLines they are touched only with
// mutex held once the port exists.
class PolledDriver final : public quellix::comm::Device {
public:
    explicit PolledDriver(int fd) : fd_(fd) {}
    int fd() const override { return fd_; }
    BOOL getState(DCB&) override { return TRUE; }
    BOOL setState(const DCB&) override { return TRUE; }
    BOOL escape(DWORD) override { return TRUE; }
    BOOL modemStatus(DWORD& status) override {
        // Goes through readLines, so it takes mutex and raises asked as well. Calling it with
        // mutex already held would deadlock, because the mutex is not recursive.
        LineCounters ignored;
        readLines(status, ignored);
        return TRUE;
    }
    BOOL flush(bool, bool) override { return TRUE; }
    DWORD outQueue() override { return 0; }
    bool pollsLines() override { return true; }
    bool readLines(DWORD& status, LineCounters& counters) override {
        std::lock_guard lock(mutex);
        status = lines;
        counters = count;
        ++asked;
        return true;
    }
    void release() override {}

    std::mutex mutex;
    DWORD lines = 0;
    LineCounters count;
    int asked = 0;

private:
    int fd_;
};

class PolledPort : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        auto owned = std::make_unique<PolledDriver>(fds[0]);
        driver = owned.get();
        {
            std::lock_guard lock(driver->mutex);
            // Set before the Port is built, so its first look at the counters can already show 7.
            // The tests below then expect only growth past 7 to be reported.
            driver->count.frame = 7;  // counted before this port was opened
        }
        port = std::make_shared<Port>(std::move(owned));
    }
    void TearDown() override {
        port->close();
        ::close(fds[1]);
    }
    int fds[2] = {-1, -1};
    PolledDriver* driver = nullptr;
    std::shared_ptr<Port> port;
};

TEST_F(PolledPort, LineChangesAreFoundByAskingTheDriver) {
    ASSERT_TRUE(port->setMask(EV_CTS | EV_DSR));
    auto waiting = std::async(std::launch::async, [this] {
        DWORD events = 0;
        port->waitEvent(events);
        return events;
    });
    // With no line changed the wait must still be pending. This also shows that the event seen
    // later comes from the change made next.
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    {
        std::lock_guard lock(driver->mutex);
        driver->lines = MS_CTS_ON | MS_RING_ON;  // RING is not asked for
    }
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    // CTS went from off to on and is in the mask. DSR is in the mask but did not move, and RING
    // moved but is not in the mask, so one bit remains.
    EXPECT_EQ(waiting.get(), EV_CTS);
    DWORD status = 0;
    EXPECT_TRUE(port->modemStatus(status));
    EXPECT_EQ(status, MS_CTS_ON | MS_RING_ON);
}

TEST_F(PolledPort, ErrorsReachTheQueueCountWhateverTheMask) {
    ASSERT_TRUE(port->setMask(EV_RXCHAR));
    DWORD errors = 0;
    COMSTAT stat{};
    ASSERT_TRUE(port->clearError(&errors, &stat));
    EXPECT_EQ(errors, 0u);  // what was counted before opening is not ours
    {
        std::lock_guard lock(driver->mutex);
        driver->count.frame = 8;
        driver->count.brk = 1;
    }
    ASSERT_TRUE(port->clearError(&errors, &stat));
    // frame went from 7 to 8 and brk from 0 to 1, and each rise gives its own flag. The call after
    // this one sees no further rise and must return 0.
    EXPECT_EQ(errors, static_cast<DWORD>(CE_FRAME | CE_BREAK));
    ASSERT_TRUE(port->clearError(&errors, &stat));
    EXPECT_EQ(errors, 0u);
}

TEST_F(PolledPort, NoAskingWhileTheMaskWantsNoLineEvents) {
    ASSERT_TRUE(port->setMask(EV_RXCHAR));
    int before = 0;
    {
        std::lock_guard lock(driver->mutex);
        // Read after setMask, so any asking done while the mask was being set is not held against
        // the wait.
        before = driver->asked;
    }
    auto waiting = std::async(std::launch::async, [this] {
        DWORD events = 0;
        port->waitEvent(events);
        return events;
    });
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
    {
        std::lock_guard lock(driver->mutex);
        // One question is allowed for the start of the wait. Asking at regular intervals during
        // the 300 ms would push the difference past 1.
        EXPECT_LE(driver->asked - before, 1);  // a silent line costs nothing
    }
    // A byte written to the other end of the socket pair becomes readable at the driver's
    // descriptor, and this ends the wait.
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), EV_RXCHAR);
}

}  // namespace
