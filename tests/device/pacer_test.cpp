// Pacing of outgoing bytes, on time points the test chooses.
#include "device/pacer.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using quellix::device::Clock;
using quellix::device::Pacer;

const Clock::time_point t0{};

// Sends whatever is due at each wake-up the pacer asks for; returns when the
// last byte went out, and how many writes it took.
std::pair<Clock::time_point, int> drain(Pacer& pacer) {
    Clock::time_point last{};
    int writes = 0;
    while (const auto at = pacer.next()) {
        const std::string_view bytes = pacer.due(*at);
        EXPECT_FALSE(bytes.empty()) << "nothing due at the time the pacer named";
        if (bytes.empty()) break;
        pacer.sent(bytes.size(), *at);
        last = *at;
        ++writes;
    }
    return {last, writes};
}

TEST(Pacer, HandsAReplyOverWholeOnceItHasCrossedTheLine) {
    Pacer pacer(2400);  // 240 bytes a second
    pacer.push(std::string(24, 'x'), t0 + 5ms);
    EXPECT_TRUE(pacer.due(t0 + 104ms).empty());
    EXPECT_EQ(pacer.due(t0 + 105ms).size(), 24u);
}

TEST(Pacer, RepliesQueueBehindEachOtherAtTheLineRate) {
    Pacer pacer(2400);
    for (int i = 0; i < 10; ++i) pacer.push(std::string(24, 'x'), t0);
    const auto [last, writes] = drain(pacer);
    EXPECT_EQ(last, t0 + 1000ms);
    EXPECT_EQ(writes, 10);
}

TEST(Pacer, AnIdleLineDoesNotBankTime) {
    Pacer pacer(2400);
    pacer.push(std::string(24, 'x'), t0);
    drain(pacer);
    pacer.push(std::string(24, 'y'), t0 + 5s);
    EXPECT_TRUE(pacer.due(t0 + 5s + 99ms).empty());
    EXPECT_EQ(pacer.next(), t0 + 5s + 100ms);
}

TEST(Pacer, GapWaitsAfterThePartBefore) {
    Pacer pacer(2400);
    pacer.push(std::string(12, 'a'), t0);
    pacer.push(std::string(12, 'b'), t0, 300ms);
    EXPECT_EQ(pacer.next(), t0 + 50ms);
    pacer.sent(12, t0 + 50ms);
    EXPECT_EQ(pacer.next(), t0 + 50ms + 300ms + 50ms);
}

TEST(Pacer, TrickleSendsBytesAsTheyCrossInGroupsOfAMillisecondAtMost) {
    Pacer slow(2400, true);  // one byte every 4.17 ms: byte by byte
    slow.push(std::string(24, 'x'), t0);
    const auto [slowLast, slowWrites] = drain(slow);
    EXPECT_EQ(slowWrites, 24);
    EXPECT_GE(slowLast, t0 + 95ms);

    Pacer fast(115200, true);  // 11.5 bytes a millisecond
    fast.push(std::string(1152, 'x'), t0);
    const auto [fastLast, fastWrites] = drain(fast);
    EXPECT_LE(fastWrites, 101);
    EXPECT_GE(fastLast, t0 + 99ms);
}

TEST(Pacer, FullSpeedSendsEverythingAtOnce) {
    Pacer pacer(0);
    pacer.push("abc", t0 + 5ms);
    pacer.push("def", t0 + 5ms, 0ms);
    EXPECT_TRUE(pacer.due(t0).empty());
    EXPECT_EQ(pacer.due(t0 + 5ms), "abc");
    pacer.sent(2, t0 + 5ms);
    EXPECT_EQ(pacer.due(t0 + 5ms), "c") << "a partial write leaves the rest due";
}

}  // namespace
