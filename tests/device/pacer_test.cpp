// Pacing and hand-over of outgoing bytes, on time points the test chooses.
#include "device/pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quellix::device::adapterPacketBytes;
using quellix::device::Clock;
using quellix::device::Delivery;
using quellix::device::Pacer;

const Clock::time_point t0{};

// One hand-over as the client would get it, and when.
struct Piece {
    Clock::time_point at;
    std::string bytes;
};

// Writes whatever is due at each wake-up the pacer asks for, all of it; the
// pieces in the order handed over.
std::vector<Piece> drain(Pacer& pacer) {
    std::vector<Piece> pieces;
    while (const auto at = pacer.next()) {
        const std::string_view bytes = pacer.due(*at);
        EXPECT_FALSE(bytes.empty()) << "nothing due at the time the pacer named";
        if (bytes.empty()) break;
        pieces.push_back(Piece{*at, std::string(bytes)});
        pacer.sent(bytes.size());
    }
    return pieces;
}

// A reply as the device sends it: 20 bytes and CR; the number makes each
// reply's bytes its own.
std::string reply(int number) { return std::to_string(1'000'000 + number).substr(1) + ",00:00:000200V\r"; }

// One byte's time on the line, in milliseconds.
double byteMs(long bitsPerSecond) { return 10'000.0 / static_cast<double>(bitsPerSecond); }

// --- The line's pace, with each reply handed over whole ---

TEST(Pacer, HandsAReplyOverWholeOnceItHasCrossedTheLine) {
    Pacer pacer(2400, Delivery::Whole);  // 240 bytes a second
    pacer.push(std::string(24, 'x'), t0 + 5ms);
    EXPECT_TRUE(pacer.due(t0 + 104ms).empty());
    EXPECT_EQ(pacer.due(t0 + 105ms).size(), 24u);
}

TEST(Pacer, RepliesQueueBehindEachOtherAtTheLineRate) {
    Pacer pacer(2400, Delivery::Whole);
    for (int i = 0; i < 10; ++i) pacer.push(std::string(24, 'x'), t0);
    const auto pieces = drain(pacer);
    ASSERT_EQ(pieces.size(), 10u);
    EXPECT_EQ(pieces.back().at, t0 + 1000ms);
}

TEST(Pacer, AnIdleLineDoesNotBankTime) {
    Pacer pacer(2400, Delivery::Whole);
    pacer.push(std::string(24, 'x'), t0);
    drain(pacer);
    pacer.push(std::string(24, 'y'), t0 + 5s);
    EXPECT_TRUE(pacer.due(t0 + 5s + 99ms).empty());
    EXPECT_EQ(pacer.next(), t0 + 5s + 100ms);
}

TEST(Pacer, GapWaitsAfterThePartBefore) {
    Pacer pacer(2400, Delivery::Whole);
    pacer.push(std::string(12, 'a'), t0);
    pacer.push(std::string(12, 'b'), t0, 300ms);
    EXPECT_EQ(pacer.next(), t0 + 50ms);
    EXPECT_EQ(pacer.due(t0 + 50ms), std::string(12, 'a'));
    pacer.sent(12);
    EXPECT_EQ(pacer.next(), t0 + 50ms + 300ms + 50ms);
}

TEST(Pacer, TrickleSendsBytesAsTheyCrossInGroupsOfAMillisecondAtMost) {
    Pacer slow(2400, Delivery::Trickle);  // one byte every 4.17 ms: byte by byte
    slow.push(std::string(24, 'x'), t0);
    const auto slowPieces = drain(slow);
    EXPECT_EQ(slowPieces.size(), 24u);
    EXPECT_EQ(slowPieces.back().at, t0 + 100ms);

    Pacer fast(115200, Delivery::Trickle);  // 11.5 bytes a millisecond
    fast.push(std::string(1152, 'x'), t0);
    const auto fastPieces = drain(fast);
    EXPECT_LE(fastPieces.size(), 101u);
    EXPECT_GE(fastPieces.back().at, t0 + 100ms);
    EXPECT_LT(fastPieces.back().at, t0 + 101ms);
    for (std::size_t i = 1; i < fastPieces.size(); ++i) EXPECT_GE(fastPieces[i].at - fastPieces[i - 1].at, 1ms);
}

TEST(Pacer, FullSpeedSendsEachChunkAtOnceWhateverTheDelivery) {
    for (const Delivery delivery : {Delivery::Adapter, Delivery::Trickle, Delivery::Whole}) {
        Pacer pacer(0, delivery);
        pacer.push("abc", t0 + 5ms);
        pacer.push("def", t0 + 5ms, 0ms);
        EXPECT_TRUE(pacer.due(t0).empty());
        EXPECT_EQ(pacer.due(t0 + 5ms), "abc");
        pacer.sent(2);
        EXPECT_EQ(pacer.due(t0 + 5ms), "c") << "a partial write leaves the rest due";
        pacer.sent(1);
        EXPECT_EQ(pacer.due(t0 + 5ms), "def");
    }
}

TEST(Pacer, AdapterLatencyBelowAMillisecondIsRefused) {
    EXPECT_THROW(Pacer(19200, Delivery::Adapter, 0ms), std::invalid_argument);
    EXPECT_NO_THROW(Pacer(19200, Delivery::Whole, 0ms)) << "the latency only counts for the adapter";
}

// --- The USB adapter: what has crossed, at each timer expiry or per full packet ---

struct LineCase {
    long bitsPerSecond;
    int latencyMs;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.bitsPerSecond << " bit/s, " << c.latencyMs << " ms"; }

class AdapterLine : public testing::TestWithParam<LineCase> {};

// Whatever the speed and timer: every byte reaches the client once and in
// order, never before it has crossed the line and never later than one timer
// period after, in pieces no larger than a USB packet.
TEST_P(AdapterLine, HandsEachByteOverWithinOneTimerPeriodOfItsCrossing) {
    const auto [bps, latencyMs] = GetParam();
    Pacer pacer(bps, Delivery::Adapter, std::chrono::milliseconds(latencyMs));
    const Clock::time_point start = t0 + 3ms + 100us;
    std::string stream;
    for (int i = 0; i < 40; ++i) stream += reply(i);
    for (int i = 0; i < 40; ++i) pacer.push(reply(i), start);

    std::string got;
    for (const Piece& piece : drain(pacer)) {
        EXPECT_LE(piece.bytes.size(), adapterPacketBytes);
        const auto first = static_cast<std::int64_t>(got.size()) + 1;  // counted from 1
        const auto last = first + static_cast<std::int64_t>(piece.bytes.size()) - 1;
        const auto crossed = [&](std::int64_t n) { return start + pacer.lineTime(static_cast<std::size_t>(n)); };
        EXPECT_GE(piece.at, crossed(last)) << "byte " << last << " handed over before it crossed";
        EXPECT_LE(piece.at - crossed(first), std::chrono::milliseconds(latencyMs))
            << "byte " << first << " held too long";
        got += piece.bytes;
    }
    EXPECT_EQ(got, stream);
    EXPECT_TRUE(pacer.empty());
}

INSTANTIATE_TEST_SUITE_P(Speeds, AdapterLine,
                         testing::Values(LineCase{1200, 255}, LineCase{2400, 16}, LineCase{9600, 1},
                                         LineCase{19200, 16}, LineCase{19200, 40}, LineCase{57600, 16},
                                         LineCase{115200, 2}, LineCase{115200, 16}, LineCase{230400, 255}));

// How a 21-byte reply comes apart, by the adapter's rules alone: its bytes
// cross one byte time apart, and a piece ends at every timer expiry within
// them, or after 62 bytes when the timer would come later. With b bytes
// crossing per piece, its 20 inner byte boundaries hold 20 / b piece ends on
// average, and never fewer than floor(20 / b) or more than one over.
struct Arrangement {
    const char* name;
    bool backToBack;
};

struct SpeedCase {
    long bitsPerSecond;
    // What real adapters show at this speed with the 16 ms timer.
    double meanLow, meanHigh;    // pieces per reply
    double splitLow, splitHigh;  // the share of replies in more than one piece
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.bitsPerSecond << " bit/s"; }
void PrintTo(const Arrangement& a, std::ostream* os) { *os << a.name; }

class AdapterPieces : public testing::TestWithParam<std::tuple<SpeedCase, Arrangement>> {};

// The pieces each reply came in, from the pieces of the whole stream.
std::vector<int> piecesPerReply(const std::vector<Piece>& pieces) {
    std::vector<int> counts;
    std::size_t replyNumber = 0;
    for (const Piece& piece : pieces) {
        bool counted = false;
        for (const char c : piece.bytes) {
            if (counts.size() <= replyNumber) counts.push_back(0);
            if (!counted) ++counts[replyNumber];
            counted = true;
            if (c == '\r') {
                ++replyNumber;
                counted = false;
            }
        }
    }
    return counts;
}

TEST_P(AdapterPieces, RepliesComeInAsManyPiecesAsTheTimerCutsThem) {
    const auto& [speed, arrangement] = GetParam();
    constexpr int latencyMs = 16;
    constexpr auto latency = std::chrono::milliseconds(latencyMs);
    constexpr int replies = 128;
    Pacer pacer(speed.bitsPerSecond);  // the default: the adapter with its 16 ms timer
    const double perMs = 1.0 / byteMs(speed.bitsPerSecond);
    double bytesPerPiece = latencyMs * perMs;
    if (arrangement.backToBack) {
        bytesPerPiece = std::min(bytesPerPiece, static_cast<double>(adapterPacketBytes));
        for (int i = 0; i < replies; ++i) pacer.push(reply(i), t0 + 1ms);
    } else {
        // Each reply alone on the line, its start stepped evenly across one
        // timer period whatever the timer's phase.
        for (int i = 0; i < replies; ++i)
            pacer.push(reply(i), t0 + i * 10 * latency + std::chrono::nanoseconds(latency) * i / replies);
    }
    const std::vector<int> counts = piecesPerReply(drain(pacer));
    ASSERT_EQ(counts.size(), static_cast<std::size_t>(replies));

    const double inner = 20.0 / bytesPerPiece;
    const double mean = std::accumulate(counts.begin(), counts.end(), 0.0) / replies;
    const auto split =
        static_cast<double>(std::count_if(counts.begin(), counts.end(), [](int n) { return n > 1; })) / replies;
    EXPECT_NEAR(mean, 1.0 + inner, 0.05);
    for (const int n : counts) {
        EXPECT_GE(n, 1 + static_cast<int>(std::floor(inner)));
        EXPECT_LE(n, 2 + static_cast<int>(std::floor(inner)));
    }
    EXPECT_GE(mean, speed.meanLow);
    EXPECT_LE(mean, speed.meanHigh);
    EXPECT_GE(split, speed.splitLow);
    EXPECT_LE(split, speed.splitHigh);
}

INSTANTIATE_TEST_SUITE_P(
    Latency16ms, AdapterPieces,
    testing::Combine(testing::Values(SpeedCase{2400, 5.5, 7.0, 1.0, 1.0},    // about 6 pieces
                                     SpeedCase{19200, 1.5, 2.0, 0.5, 0.8},   // most in 2 pieces
                                     SpeedCase{57600, 1.15, 1.4, 0.15, 0.4}  // about a quarter in 2
                                     ),
                     testing::Values(Arrangement{"isolated", false}, Arrangement{"back_to_back", true})),
    [](const auto& param) {
        return std::to_string(std::get<0>(param.param).bitsPerSecond) + "_" + std::get<1>(param.param).name;
    });

TEST(AdapterPacket, AFullPacketGoesAtOnceAndRestartsTheTimer) {
    Pacer pacer(115200);  // 11.5 bytes a millisecond: 62 bytes in 5.4 ms, well before the 16 ms timer
    const Clock::time_point start = t0 + 3ms;
    pacer.push(std::string(200, 'x'), start);
    const auto pieces = drain(pacer);
    ASSERT_EQ(pieces.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pieces[i].bytes.size(), 62u);
        EXPECT_EQ(pieces[i].at, start + pacer.lineTime(62 * (i + 1)));
    }
    EXPECT_EQ(pieces[3].bytes.size(), 14u);
    EXPECT_EQ(pieces[3].at, pieces[2].at + 16ms) << "the rest waits a whole timer period from the last packet";
}

// The timer keeps its beat while the line is idle: a reply after a long
// quiet is cut at the beat, not a timer period after its own first byte.
TEST(AdapterTimer, RunsOnWhileTheLineIsIdle) {
    Pacer pacer(19200);
    pacer.push("s", t0 + 1ms);
    const auto probe = drain(pacer);
    ASSERT_EQ(probe.size(), 1u);
    const Clock::time_point beat = probe[0].at + 50 * 16ms;
    // The reply's bytes cross from 4 ms before a beat to 6.4 ms after it.
    pacer.push(reply(1), beat - 4ms - pacer.lineTime(1));
    const auto pieces = drain(pacer);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].at, beat);
    EXPECT_EQ(pieces[0].bytes, reply(1).substr(0, 8));
    EXPECT_EQ(pieces[1].at, beat + 16ms);
}

TEST(AdapterTimer, AtOneMillisecondRepliesComeNearlyByteByByte) {
    struct Case {
        long bitsPerSecond;
        std::size_t mostBytes;  // in one piece: those crossing within a millisecond
    };
    for (const Case c : {Case{2400, 1}, Case{9600, 1}, Case{19200, 2}}) {
        Pacer pacer(c.bitsPerSecond, Delivery::Adapter, 1ms);
        pacer.push(reply(1), t0 + 300us);
        const auto pieces = drain(pacer);
        std::size_t most = 0;
        for (const Piece& p : pieces) most = std::max(most, p.bytes.size());
        EXPECT_EQ(most, c.mostBytes) << c.bitsPerSecond;
        EXPECT_GE(pieces.size(), 21 / c.mostBytes) << c.bitsPerSecond;
    }
}

TEST(AdapterFaults, ASplitReplysSecondPartWaitsForItsPause) {
    Pacer pacer(19200);
    pacer.push(reply(1).substr(0, 10), t0 + 5ms);
    pacer.push(reply(1).substr(10), t0 + 5ms, 50ms);
    const auto pieces = drain(pacer);
    std::string got;
    bool secondPartSeen = false;
    for (const Piece& p : pieces) {
        if (got.size() < 10) {
            EXPECT_LE(got.size() + p.bytes.size(), 10u) << "a piece spans the pause";
        }
        if (got.size() == 10) {
            secondPartSeen = true;
            EXPECT_GE(p.at, t0 + 5ms + pacer.lineTime(10) + 50ms + pacer.lineTime(1));
        }
        got += p.bytes;
    }
    EXPECT_TRUE(secondPartSeen);
    EXPECT_EQ(got, reply(1));
}

// Fast lines fill USB packets quicker than a millisecond; the writer still
// wakes at most once a millisecond, and loses nothing.
TEST(PacerWakes, AtMostOnceAMillisecondWhateverTheDelivery) {
    for (const Delivery delivery : {Delivery::Adapter, Delivery::Trickle, Delivery::Whole}) {
        Pacer pacer(921600, delivery);  // 92 bytes a millisecond
        std::string stream;
        for (int i = 0; i < 400; ++i) {
            stream += reply(i);
            pacer.push(reply(i), t0);
        }
        std::vector<Clock::time_point> wakes;
        std::string got;
        for (const Piece& p : drain(pacer)) {
            if (wakes.empty() || p.at > wakes.back()) wakes.push_back(p.at);
            got += p.bytes;
        }
        EXPECT_EQ(got, stream);
        for (std::size_t i = 1; i < wakes.size(); ++i) EXPECT_GE(wakes[i] - wakes[i - 1], 1ms);
        // 8400 bytes take 91 ms on the line.
        EXPECT_LE(wakes.size(), 93u);
    }
}

}  // namespace
