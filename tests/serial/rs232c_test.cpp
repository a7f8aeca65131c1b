// Opening, closing, transfers and line control of Trs232c on a pty.
#include "serial/rs232c.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/comm.h"
#include "tests/serial/device.h"

using namespace quellix::comm;

using namespace std::chrono_literals;
using quellix::test::Device;
using quellix::test::eventually;
using quellix::test::nexthandle;

namespace {

class Rs232c : public testing::Test {
protected:
    void SetUp() override {
        port.portname = device.path();
        port.rxtimeout = 5000;
        port.txtimeout = 5000;
        port.OnOpen = [this](TObject* sender) {
            ++opened;
            EXPECT_EQ(sender, &port);
            EXPECT_TRUE(port.isopened());
        };
        port.OnClose = [this](TObject* sender) {
            ++closed;
            EXPECT_EQ(sender, &port);
            EXPECT_FALSE(port.isopened());
        };
    }

    Device device;
    Trs232c port{nullptr};
    int opened = 0;
    int closed = 0;
};

TEST_F(Rs232c, OpenTwiceAndCloseTwice) {
    ASSERT_TRUE(port.open());
    EXPECT_TRUE(port.isopened());
    EXPECT_FALSE(port.open());
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(port.close());
    EXPECT_FALSE(port.isopened());
    EXPECT_FALSE(port.close());
    EXPECT_EQ(closed, 1);
    ASSERT_TRUE(port.open());  // and once more, on the same component
    EXPECT_TRUE(port.close());
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(closed, 2);
}

TEST_F(Rs232c, NamesThatOpenNothingFail) {
    for (const char* name : {"", "/dev/quellix-no-such-port", "/tmp", "vnull-unknown"}) {
        port.portname = name;
        EXPECT_FALSE(port.open()) << name;
        EXPECT_FALSE(port.isopened());
    }
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(closed, 0);
}

TEST_F(Rs232c, RejectedSettingsFailAndReleaseThePort) {
    port.charbit = 9;  // no port takes nine data bits
    EXPECT_FALSE(port.open());
    EXPECT_FALSE(port.isopened());
    EXPECT_EQ(opened, 0);
    port.charbit = 8;
    EXPECT_TRUE(port.open());  // the failed open left the port free
    EXPECT_EQ(opened, 1);
}

TEST_F(Rs232c, PortIsExclusive) {
    ASSERT_TRUE(port.open());
    Trs232c other(nullptr);
    other.portname = device.path();
    EXPECT_FALSE(other.open());
    port.close();
    EXPECT_TRUE(other.open());
}

TEST_F(Rs232c, DestroyingAnOpenComponentClosesIt) {
    auto* owner = new TComponent(nullptr);
    auto* owned = new Trs232c(owner);
    owned->portname = device.path();
    int closes = 0;
    owned->OnClose = [&](TObject*) { ++closes; };
    ASSERT_TRUE(owned->open());
    delete owner;  // the owner destroys the component, which closes the port
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(port.open());  // released
}

TEST_F(Rs232c, ClosedComponentLeavesThePortAlone) {
    std::uint8_t b = 0x42;
    std::uint8_t buffer[4] = {};
    EXPECT_FALSE(port.readchar(b));
    EXPECT_EQ(b, 0x42);
    EXPECT_FALSE(port.writechar(0x73));
    EXPECT_FALSE(port.readdata(buffer, 4, 4));
    EXPECT_FALSE(port.writedata(buffer, 4, 4));
    EXPECT_EQ(port.inqueuecount(), -1);
    EXPECT_FALSE(port.setdtr(true));
    EXPECT_FALSE(port.setrts(true));
}

TEST_F(Rs232c, OnCloseFindsTheComponentClosed) {
    bool dtr = true, rts = true, read = true;
    std::int32_t count = 0;
    port.OnClose = [&](TObject*) {
        dtr = port.setdtr(false);
        rts = port.setrts(false);
        std::uint8_t b = 0;
        read = port.readchar(b);
        count = port.inqueuecount();
    };
    ASSERT_TRUE(port.open());
    port.close();
    EXPECT_FALSE(dtr);
    EXPECT_FALSE(rts);
    EXPECT_FALSE(read);
    EXPECT_EQ(count, -1);
}

TEST_F(Rs232c, WritecharSendsExactlyThatByte) {
    ASSERT_TRUE(port.open());
    EXPECT_TRUE(port.writechar(0x73));
    EXPECT_EQ(device.receive(), "s");
}

TEST_F(Rs232c, BlockTransfersBothWays) {
    ASSERT_TRUE(port.open());
    std::vector<std::uint8_t> bytes(3000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_TRUE(port.writedata(bytes.data(), 3000, 3000));
    const std::string got = device.receive();
    EXPECT_EQ(got, std::string(bytes.begin(), bytes.end()));

    device.send("ABCDEFGHIJKLMNO03FFZ\r");
    ASSERT_TRUE(eventually([&] { return port.inqueuecount() == 21; }));
    char line[32] = {};
    EXPECT_TRUE(port.readdata(line, sizeof line, 21));
    EXPECT_EQ(std::string(line, 21), "ABCDEFGHIJKLMNO03FFZ\r");
    EXPECT_EQ(port.inqueuecount(), 0);
}

// readchar takes what the port has queued in one go and hands it out a byte
// at a time; whatever mixes readchar, readdata and inqueuecount must still see
// one queue, in arrival order, counted whole.
TEST_F(Rs232c, BytesReadAheadStayInOrderAndCounted) {
    ASSERT_TRUE(port.open());
    device.send("ABCDEFGH");
    ASSERT_TRUE(eventually([&] { return port.inqueuecount() == 8; }));
    std::uint8_t b = 0;
    ASSERT_TRUE(port.readchar(b));
    EXPECT_EQ(b, 'A');
    EXPECT_EQ(port.inqueuecount(), 7);
    char three[3] = {};
    ASSERT_TRUE(port.readdata(three, 3, 3));
    EXPECT_EQ(std::string(three, 3), "BCD");

    // Bytes that arrive while earlier ones are still ahead may be counted
    // only once those are taken (the monitor looks again at each receive
    // event), but never counted twice, and a reader that drains until the
    // count is 0 gets them all, in order.
    device.send("IJ");
    const std::int32_t count = port.inqueuecount();
    EXPECT_TRUE(count == 4 || count == 6) << count;
    std::string rest;
    ASSERT_TRUE(eventually([&] {
        while (port.inqueuecount() > 0 && port.readchar(b)) rest += static_cast<char>(b);
        return rest.size() >= 6;
    }));
    EXPECT_EQ(rest, "EFGHIJ");
    EXPECT_EQ(port.inqueuecount(), 0);
}

// A block read that asks for more than was read ahead gets those bytes first
// and waits for the rest from the port.
TEST_F(Rs232c, ReaddataJoinsBytesReadAheadWithLaterOnes) {
    ASSERT_TRUE(port.open());
    device.send("abc");
    ASSERT_TRUE(eventually([&] { return port.inqueuecount() == 3; }));
    std::uint8_t b = 0;
    ASSERT_TRUE(port.readchar(b));
    std::thread later([this] {
        std::this_thread::sleep_for(50ms);
        device.send("de");
    });
    char four[4] = {};
    EXPECT_TRUE(port.readdata(four, 4, 4));
    later.join();
    EXPECT_EQ(std::string(four, 4), "bcde");
}

TEST_F(Rs232c, TransferCountsOutsideTheBufferAreRefused) {
    ASSERT_TRUE(port.open());
    std::uint8_t buffer[4] = {};
    EXPECT_FALSE(port.readdata(buffer, 4, 5));
    EXPECT_FALSE(port.readdata(buffer, 4, -1));
    EXPECT_FALSE(port.writedata(buffer, 4, 5));
    EXPECT_FALSE(port.writedata(buffer, 4, -1));
    EXPECT_FALSE(port.writedata(nullptr, 0, 1));
    EXPECT_EQ(device.receive(50ms), "");
}

TEST_F(Rs232c, ReadcharOnAnEmptyQueueGivesUpAfterRxtimeout) {
    port.rxtimeout = 100;
    ASSERT_TRUE(port.open());
    std::uint8_t b = 0x42;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(port.readchar(b));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(b, 0x42);
    EXPECT_GE(waited, 90ms);
    EXPECT_LT(waited, 20s);
}

// Reads that return at once with what is there (ReadIntervalTimeout MAXDWORD,
// no total time-out) may bring fewer bytes than asked for; only those count.
TEST_F(Rs232c, ReadsThatReturnAtOnceSucceedOnlyWithEveryByte) {
    port.readinterval = -1;
    port.rxtimeout = 0;
    ASSERT_TRUE(port.open());
    std::uint8_t b = 0x42;
    EXPECT_FALSE(port.readchar(b));
    EXPECT_EQ(b, 0x42);
    EXPECT_EQ(port.lasterror().code, static_cast<DWORD>(ERROR_TIMEOUT));
    device.send("xy");
    ASSERT_TRUE(eventually([&] { return port.inqueuecount() == 2; }));
    char four[4] = {};
    EXPECT_FALSE(port.readdata(four, 4, 4));
    EXPECT_EQ(port.inqueuecount(), 0);
}

// Blocks of one value each, 1 to 255 and round again, and the bytes a
// reader takes of them: each byte belongs to the latest block sent with its
// value, the blocks a reader sees go forward (a block that was purged whole
// is skipped), and no block gives more bytes than it had.
class Blocks {
public:
    static constexpr int size = 64;

    std::string next() {
        ++sent_;
        return std::string(size, static_cast<char>(valueof(sent_)));
    }
    int sent() const { return sent_; }
    // False once a byte is one the stream cannot hold at that point.
    bool take(std::uint8_t b) {
        if (b == 0) return false;
        const int block = sent_ - (valueof(sent_) - b + 255) % 255;
        if (block < seen_) return false;
        if (block > seen_) {
            seen_ = block;
            run_ = 0;
        }
        return ++run_ <= size;
    }

private:
    static int valueof(int block) { return block % 255 + 1; }

    int sent_ = -1;
    int seen_ = -1;
    int run_ = 0;
};

// readchar reads ahead as many bytes as the port counts. Should the queue be
// purged between the count and the read, a read that returns at once brings
// fewer, and only those may be handed out: the rest of the buffer still holds
// an earlier read's bytes. Here another thread purges the queue again and
// again while the device sends blocks of one value each; an earlier read's
// leftover shows as a value going back, or a block giving too many bytes.
TEST_F(Rs232c, ReadAheadHandsOutOnlyTheBytesTheReadBrought) {
    port.readinterval = -1;  // reads return at once with what is there
    port.rxtimeout = 0;
    const HANDLE handle = nexthandle();
    ASSERT_TRUE(port.open());
    DWORD mask = 1;
    ASSERT_TRUE(GetCommMask(handle, &mask)) << "the handle found is not the port's";
    std::atomic<bool> stop{false};
    std::thread purger([&] {
        while (!stop.load()) PurgeComm(handle, PURGE_RXCLEAR);
    });
    Blocks blocks;
    bool inorder = true;
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (inorder && blocks.sent() < 20000 && std::chrono::steady_clock::now() < end) {
        device.send(blocks.next());
        std::uint8_t b = 0;
        while (inorder && port.inqueuecount() > 0 && port.readchar(b)) inorder = blocks.take(b);
    }
    stop = true;
    purger.join();
    EXPECT_TRUE(inorder) << "after " << blocks.sent() << " blocks";
}

TEST_F(Rs232c, TimedOutReadDoesNotTakeTheNextBytes) {
    port.rxtimeout = 50;
    ASSERT_TRUE(port.open());
    std::uint8_t b = 0;
    ASSERT_FALSE(port.readchar(b));  // runs out of time with a read pending
    device.send("XY");
    ASSERT_TRUE(eventually([&] { return port.inqueuecount() == 2; }));
    port.rxtimeout = 5000;
    char two[2] = {};
    ASSERT_TRUE(port.readdata(two, 2, 2));
    EXPECT_EQ(std::string(two, 2), "XY");
    EXPECT_FALSE(port.readchar(b) && b == 'X');
}

TEST_F(Rs232c, TimedOutWriteSendsNothingAfterTheNextOne) {
    port.txtimeout = 100;
    ASSERT_TRUE(port.open());
    // The device reads nothing, so a block far larger than the pty's buffer
    // cannot finish in time.
    const std::string block(4 << 20, 'B');
    ASSERT_FALSE(
        port.writedata(block.data(), static_cast<std::int32_t>(block.size()), static_cast<std::int32_t>(block.size())));
    std::string got = device.receive();  // what made it out before the cancel
    port.txtimeout = 5000;
    ASSERT_TRUE(port.writechar('Q'));
    got += device.receive();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), 'Q');  // nothing of the cancelled block follows it
    EXPECT_EQ(got.find_first_not_of('B'), got.size() - 1);
}

TEST_F(Rs232c, ReadOnOneThreadWhileWritingOnAnother) {
    // The monitor reads what the device sends, byte by byte, while this
    // thread writes poll bytes: neither direction may see the other's bytes.
    std::string read;
    std::atomic<std::size_t> count{0};
    port.OnRXCHAR = [&](TObject*) {
        std::uint8_t b = 0;
        while (port.inqueuecount() > 0 && port.readchar(b)) {
            read += static_cast<char>(b);
            count.fetch_add(1);
        }
    };
    ASSERT_TRUE(port.open());
    std::string sent;
    for (int i = 0; i < 4000; ++i) sent += static_cast<char>('A' + i % 26);
    std::thread devicewriter([&] {
        for (std::size_t i = 0; i < sent.size(); i += 40) device.send(sent.substr(i, 40));
    });
    int polls = 0;
    while ((count.load() < sent.size() || polls < 500) && polls < 2000) {
        ASSERT_TRUE(port.writechar(0x73));
        ++polls;
    }
    devicewriter.join();
    ASSERT_TRUE(eventually([&] { return count.load() == sent.size(); }));
    port.close();
    EXPECT_EQ(read, sent);
    const std::string polled = device.receive();
    EXPECT_EQ(polled, std::string(static_cast<std::size_t>(polls), 's'));
}

// The read system calls the calling thread has made so far, as Linux counts
// them for each thread; -1 where the system does not say.
long threadreads() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "syscr:") return value;
    return -1;
}

// The monitor has taken a notification's bytes into the port before it
// raises OnRXCHAR, so a handler that drains the queue, a byte at a time,
// until the count is 0 needs no system call: in particular not a last read
// of the driver that finds nothing, once a pass. (A pass may still ask the
// driver when the monitor's look has grown old, on a machine busy enough to
// hold the monitor back between its look and the handler; hence the bound.)
TEST_F(Rs232c, DrainingANotificationAsksTheDriverNothingMore) {
    if (threadreads() < 0) GTEST_SKIP() << "the system does not count a thread's reads";
    long asked = 0;
    std::atomic<int> lines{0};
    port.OnRXCHAR = [&](TObject*) {
        // Three looks: the cost of one look itself, then the drain's reads.
        const long first = threadreads();
        const long before = threadreads();
        std::uint8_t b = 0;
        int ends = 0;
        while (port.inqueuecount() > 0 && port.readchar(b)) ends += b == '\r';
        asked += threadreads() - before - (before - first);
        lines.fetch_add(ends);
    };
    ASSERT_TRUE(port.open());
    constexpr int passes = 40;
    for (int i = 1; i <= passes; ++i) {
        device.send("ABCDEFGHIJKLMNO03FFZ\r");
        ASSERT_TRUE(eventually([&] { return lines.load() == i; }));
    }
    port.close();
    EXPECT_LE(asked, passes / 4);
}

TEST_F(Rs232c, QueueCountOfAPortThatWentAwayIsZero) {
    ASSERT_TRUE(port.open());
    device.send("abc");
    ASSERT_TRUE(eventually([&] { return port.inqueuecount() == 3; }));
    std::uint8_t b = 0;
    ASSERT_TRUE(port.readchar(b));
    device.hangup();
    // A reader draining the queue must come to an end.
    int reads = 0;
    while (port.inqueuecount() != 0 && reads < 100) {
        port.readchar(b);
        ++reads;
    }
    EXPECT_LT(reads, 100);
    EXPECT_EQ(port.inqueuecount(), 0);
}

}  // namespace
