// Bad input from the device: a flood of junk, zero and 0xFF bytes; a device
// that never ends its line; and replies cut into two receive notifications
// at every possible byte, which must decode all the same.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <random>
#include <string>
#include <thread>

#include "core/decoder.h"
#include "core/memorysource.h"
#include "tests/reliability/harness.h"
#include "tests/support/memorydisplay.h"
#include "tests/support/pty.h"

namespace {

using namespace quellix::test;
using quellix::Field;
using quellix::test::PtyPair;

constexpr std::string_view kReply = "000042,00:01:2303FFV\r";

// Sends everything, in blocks, within a generous limit.
void sendAll(PtyPair& device, const std::string& bytes) {
    constexpr std::size_t block = 4096;
    for (std::size_t at = 0; at < bytes.size(); at += block)
        ASSERT_TRUE(device.write(std::string_view(bytes).substr(at, block), 60000)) << "at byte " << at;
}

// After any input, a reply that arrives on its own still decodes exactly.
void expectReplyDecodes(PtyPair& device, DecodingPort& dp) {
    const auto lines = dp.display().lineCount();
    ASSERT_TRUE(device.write(kReply));
    ASSERT_TRUE(eventually([&] { return dp.display().lineCount() == lines + 1; }));
    EXPECT_EQ(dp.display().lines().back(), kReply.substr(0, 20));
    EXPECT_EQ(dp.display().field(Field::Reading), "1023");
    EXPECT_EQ(dp.display().field(Field::Level), "110.6");
}

TEST(BadInput, FloodOfJunkZeroAnd0xFFBytes) {
    // Half zero and 0xFF bytes, the rest anything, CR included: every CR
    // completes a line, so the number of lines shows that no byte was lost.
    const std::size_t size = static_cast<std::size_t>(envNumber("QUELLIX_FLOOD_BYTES", 1 << 20));
    std::mt19937 random(7);
    std::string flood(size, '\0');
    for (char& c : flood) {
        const auto r = random();
        c = static_cast<char>(r % 4 == 0 ? 0x00 : r % 4 == 1 ? 0xFF : (r >> 8) & 0xFF);
    }
    flood += '\r';
    const auto crs = static_cast<std::size_t>(std::count(flood.begin(), flood.end(), '\r'));

    PtyPair device;
    DecodingPort dp;
    ASSERT_TRUE(dp.open(device.slavePath()));
    const double ms = millisecondsOf([&] {
        sendAll(device, flood);
        ASSERT_TRUE(eventually([&] { return dp.bytesTaken() == flood.size(); }, 120s));
    });
    std::printf(
        "[ figures ] flood: %zu bytes (%zu CR) decoded in %.0f ms (%.0f kB/s), %zu notifications, "
        "%zu lines\n",
        flood.size(), crs, ms, static_cast<double>(flood.size()) / ms, dp.display().notifications(),
        dp.display().lineCount());
    EXPECT_EQ(dp.display().lineCount(), crs);
    EXPECT_EQ(dp.display().readErrors(), 0u);
    expectReplyDecodes(device, dp);
}

// A device that never sends CR: at 19200 bit/s a minute brings 115,200
// bytes. They are sent here as fast as the line takes them, which brings
// the same count in a few seconds; QUELLIX_NO_CR_SECONDS sets the minutes'
// worth (60 by default).
TEST(BadInput, NoCarriageReturnForAMinute) {
    const long seconds = envNumber("QUELLIX_NO_CR_SECONDS", 60);
    const std::size_t size = static_cast<std::size_t>(seconds) * 19200 / 10;
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('A' + i % 26);

    PtyPair device;
    DecodingPort dp;
    ASSERT_TRUE(dp.open(device.slavePath()));
    const double ms = millisecondsOf([&] {
        sendAll(device, bytes);
        ASSERT_TRUE(eventually([&] { return dp.bytesTaken() == size; }, 120s));
    });
    // The port stays usable throughout: polls still go out.
    EXPECT_TRUE(dp.port().writechar('s'));
    EXPECT_EQ(device.read(1), "s");
    std::printf(
        "[ figures ] no CR: %zu bytes (%ld s at 19200 bit/s) taken in %.0f ms, %zu notifications, "
        "line field at most %zu bytes\n",
        size, seconds, ms, dp.display().notifications(), dp.display().longestLineField());
    EXPECT_EQ(dp.display().lineCount(), 0u);
    EXPECT_LE(dp.display().longestLineField(), quellix::LineDecoder::kMaxLine);
    EXPECT_EQ(dp.display().readErrors(), 0u);
    // The first CR ends it all: the reply right behind the stream joins it
    // (its bytes could belong to it), giving one line of the true length
    // without a reading; the reply after that decodes.
    ASSERT_TRUE(device.write(kReply));
    ASSERT_TRUE(eventually([&] { return dp.display().lineCount() == 1; }));
    EXPECT_EQ(dp.display().field(Field::Length), std::to_string(size + 20));
    EXPECT_EQ(dp.display().field(Field::Reading), "0");
    expectReplyDecodes(device, dp);
}

// Reads through the component, but slowly, as a loaded machine or a slow
// display would: far slower than a pseudo-terminal delivers.
class SlowSource final : public quellix::ByteSource {
public:
    explicit SlowSource(Trs232c& port) : port_(port) {}
    std::int32_t inqueuecount() override { return port_.inqueuecount(); }
    bool readchar(std::uint8_t& b) override {
        std::this_thread::sleep_for(50us);
        return port_.readchar(b);
    }

private:
    Trs232c& port_;
};

// The decoder drains the queue until it is empty; a device that sends
// faster than the decoder reads never lets it be. Stop must not wait for
// the device to pause.
TEST(BadInput, StopIsPromptWhileTheDeviceSendsFasterThanItIsRead) {
    PtyPair device;
    Trs232c port(nullptr);
    quellix::MemoryDisplay display;
    std::atomic<int> passes{0};
    port.OnRXCHAR = [&](TObject*) {
        ++passes;
        SlowSource source(port);
        quellix::receive(source, display);
    };
    port.portname = device.slavePath();
    ASSERT_TRUE(port.open());
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        while (flooding.load()) device.write(kReply, 5);
    });
    ASSERT_TRUE(eventually([&] { return passes.load() > 0; }));
    std::this_thread::sleep_for(200ms);  // well inside a pass that never runs dry

    const auto start = std::chrono::steady_clock::now();
    auto closing = std::async(std::launch::async, [&] { return port.close(); });
    const bool prompt = closing.wait_for(10s) == std::future_status::ready;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    flooding.store(false);  // lets a close that is stuck finish, so the test can end
    flood.join();
    EXPECT_TRUE(closing.get());
    std::printf("[ figures ] Stop under a flood read slower than it comes: %.1f ms%s\n", ms,
                prompt ? "" : " (held until the flood stopped)");
    EXPECT_TRUE(prompt);
}

// ---------------------------------------------------------------------------
// Every split of a reply over two receive notifications, through the decoder
// directly, as an adapter's timer cuts replies: the line carries over from
// one notification to the next, so every reply decodes wherever it was cut.

struct Passes {
    quellix::MemoryDisplay display;
    quellix::LineDecoder decoder;
    void run(std::string_view bytes) {
        quellix::MemorySource source{std::string(bytes)};
        decoder.receive(source, display);
    }
};

TEST(SplitReplies, EverySplitPointDecodesTheReply) {
    for (std::size_t k = 0; k <= kReply.size(); ++k) {
        SCOPED_TRACE("split after byte " + std::to_string(k));
        Passes p;
        p.run(kReply.substr(0, k));
        p.run(kReply.substr(k));
        EXPECT_EQ(p.display.field(Field::LastLine), kReply.substr(0, 20));
        EXPECT_EQ(p.display.field(Field::Length), "20");
        EXPECT_EQ(p.display.field(Field::Hex), "03FF");
        EXPECT_EQ(p.display.field(Field::Reading), "1023");
        EXPECT_EQ(p.display.field(Field::Volts), "5");
        EXPECT_EQ(p.display.field(Field::Level), "110.6");
        EXPECT_EQ(p.display.lineText(), "");
    }
}

// Two replies back to back, split anywhere: both decode.
TEST(SplitReplies, BothRepliesDecodeWhereverTheSplitFalls) {
    const std::string stream = std::string(kReply) + std::string(kReply);
    for (std::size_t k = 0; k <= stream.size(); ++k) {
        SCOPED_TRACE("split after byte " + std::to_string(k));
        int readings = 0;
        struct Counting : quellix::MemoryDisplay {
            int* readings;
            void lineCompleted(const quellix::DecodedLine& line) override {
                MemoryDisplay::lineCompleted(line);
                if (line.carriesReading) ++*readings;
            }
        } display;
        display.readings = &readings;
        quellix::LineDecoder decoder;
        for (std::string_view part : {std::string_view(stream).substr(0, k), std::string_view(stream).substr(k)}) {
            quellix::MemorySource source{std::string(part)};
            decoder.receive(source, display);
        }
        EXPECT_EQ(readings, 2);
    }
}

}  // namespace
