// Start and Stop again and again while the device keeps sending: every
// open and close must give back what it took, descriptors, threads and
// memory alike.
#include <gtest/gtest.h>

#include <malloc.h>
#include <atomic>
#include <cstdio>
#include <thread>

#include "tests/reliability/harness.h"
#include "tests/reliability/proc_counts.h"
#include "tests/support/pty.h"

namespace {

using namespace quellix::test;

constexpr std::string_view kReply = "000001,00:00:0003FFV\r";

std::size_t heapInUse() { return mallinfo2().uordblks; }

// The device answers and keeps sending on its own thread, and reads what
// the port writes, so neither direction fills up; it never waits long, so
// a closed port does not hold it.
class Chatter {
public:
    explicit Chatter(quellix::test::PtyPair& pty)
        : thread_([this, &pty] {
              while (!stop_.load()) {
                  pty.write(kReply, 5);
                  pty.readAvailable(1);
              }
          }) {}
    ~Chatter() {
        stop_.store(true);
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(Cycles, OpenAndCloseUnderTrafficHoldNothingBack) {
    // 1000 by default, under the sanitizers too: a cycle takes a few ms.
    const long cycles = envNumber("QUELLIX_RELIABILITY_CYCLES", 1000);
    quellix::test::PtyPair pty;
    Chatter chatter(pty);
    DecodingPort dp;
    auto cycle = [&] {
        ASSERT_TRUE(dp.open(pty.slavePath()));
        EXPECT_TRUE(dp.port().writechar('s'));
        std::this_thread::sleep_for(1ms);  // let a notification or two run
        ASSERT_TRUE(dp.port().close());
    };
    // A first few cycles set up what stays for the life of the process.
    for (int i = 0; i < 20; ++i) cycle();
    const Usage before = usageNow();
    const std::size_t heapBefore = heapInUse();
    const std::size_t linesBefore = dp.display().lineCount();

    const double ms = millisecondsOf([&] {
        for (long i = 0; i < cycles && !::testing::Test::HasFatalFailure(); ++i) cycle();
    });
    const Usage after = usageNow();
    const long heapGrowth = static_cast<long>(heapInUse()) - static_cast<long>(heapBefore);
    std::printf(
        "[ figures ] %ld cycles in %.0f ms (%.2f ms each), %zu lines decoded meanwhile; "
        "fds %zu -> %zu, threads %zu -> %zu, rss %zu -> %zu kB, heap in use %+ld bytes\n",
        cycles, ms, ms / static_cast<double>(cycles), dp.display().lineCount() - linesBefore, before.fds, after.fds,
        before.threads, after.threads, before.rssKb, after.rssKb, heapGrowth);
    EXPECT_GT(dp.display().lineCount(), linesBefore);  // the traffic did reach the decoder
    EXPECT_EQ(after.fds, before.fds);
    EXPECT_EQ(after.threads, before.threads);
    if (!kSanitized) {
        // A thread stack, a descriptor's buffers or a record kept per cycle
        // would add up to far more than these bounds over 1000 cycles.
        EXPECT_LT(heapGrowth, 256 * 1024);
        EXPECT_LT(after.rssKb, before.rssKb + 8 * 1024);
    }
}

}  // namespace
