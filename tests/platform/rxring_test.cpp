// The receive ring: bytes come out in the order they went in across the wrap,
// given back, cleared and resized.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/rxring.h"

namespace {

using quellix::comm::RxRing;

// Puts as much of `bytes` as fits; returns how much went in.
std::size_t put(RxRing& ring, std::string_view bytes) {
    std::size_t total = 0;
    while (total < bytes.size()) {
        std::size_t room = 0;
        char* space = ring.space(room);
        if (room == 0) break;
        std::size_t n = std::min(room, bytes.size() - total);
        std::memcpy(space, bytes.data() + total, n);
        ring.commit(n);
        total += n;
    }
    return total;
}

std::string takeAll(RxRing& ring) {
    std::string out(ring.count(), '\0');
    out.resize(ring.take(out.data(), out.size()));
    return out;
}

TEST(RxRing, KeepsOrderAcrossTheWrapAndStopsWhenFull) {
    RxRing ring(8);
    std::string got;
    std::string sent;
    for (int round = 0; round < 10; ++round) {
        std::string chunk = std::string("abcdef").substr(0, 1 + round % 6);
        ASSERT_EQ(put(ring, chunk), chunk.size());
        sent += chunk;
        char byte = 0;
        while (ring.count() > 2 && ring.tryTake(&byte, 1)) got += byte;
    }
    got += takeAll(ring);
    EXPECT_EQ(got, sent);
    EXPECT_EQ(put(ring, "0123456789"), 8u);  // no more than the capacity
    EXPECT_EQ(ring.count(), 8u);
    char two[2];
    EXPECT_TRUE(ring.tryTake(two, 2));
    EXPECT_EQ(std::string(two, 2), "01");
    char lots[9];
    EXPECT_FALSE(ring.tryTake(lots, 9));  // all or nothing
    EXPECT_EQ(ring.count(), 6u);
}

TEST(RxRing, BytesGivenBackComeFirstEvenWhenTheyDoNotFit) {
    RxRing ring(8);
    put(ring, "abcdefgh");
    char taken[3];
    ASSERT_EQ(ring.take(taken, 3), 3u);
    put(ring, "ijk");  // full again
    ring.unread(std::string_view(taken, 3));
    EXPECT_EQ(ring.count(), 11u);
    EXPECT_EQ(takeAll(ring), "abcdefghijk");
}

TEST(RxRing, ClearDropsWhatIsHeldAndResizeKeepsIt) {
    RxRing ring(8);
    put(ring, "abcdef");
    ring.clear();
    EXPECT_EQ(ring.count(), 0u);
    char byte;
    EXPECT_FALSE(ring.tryTake(&byte, 1));
    EXPECT_EQ(put(ring, "12345678"), 8u);  // the cleared room is free again
    ASSERT_TRUE(ring.tryTake(&byte, 1));
    ring.resize(32);
    EXPECT_EQ(ring.capacity(), 32u);
    EXPECT_EQ(put(ring, "9abc"), 4u);
    EXPECT_EQ(takeAll(ring),
              "2345678"
              "9abc");
    ring.resize(4);
    EXPECT_EQ(put(ring, "wxyzq"), 4u);
    EXPECT_EQ(takeAll(ring), "wxyz");
}

}  // namespace
