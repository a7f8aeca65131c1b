// The reading the simulated device reports for each reply.
#include "device/signal.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using quellix::device::readingAt;
using quellix::device::SignalConfig;
using quellix::device::Waveform;

// Sets neither the seed nor periodInTime, so in the shape cases the period counts replies.
SignalConfig signal(Waveform w, std::int64_t level, std::int64_t amplitude, std::int64_t period) {
    SignalConfig c;
    c.waveform = w;
    c.level = level;
    c.amplitude = amplitude;
    c.period = period;
    return c;
}

// The elapsed time stays 0, so only the reply number moves the signal.
std::vector<unsigned> firstReadings(const SignalConfig& c, std::uint64_t count) {
    std::vector<unsigned> out;
    for (std::uint64_t n = 0; n < count; ++n) out.push_back(readingAt(c, n, 0));
    return out;
}

struct Case {
    const char* name;
    SignalConfig config;
    std::vector<unsigned> expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SignalShape : public testing::TestWithParam<Case> {};

TEST_P(SignalShape, GivesTheReadingsOfItsShapeReplyByReply) {
    // The length of the expected list decides how many replies are asked for, so a row can be
    // extended without changing anything else.
    EXPECT_EQ(firstReadings(GetParam().config, GetParam().expected.size()), GetParam().expected);
}

// A ramp adds amplitude * step / period to the level, rounded down: 10 * 2 / 3 gives 6, and step 3
// starts over. A square spends half a period above the level and half below it. Readings are held
// within 16 bits: 10 - 100 becomes 0, and 0xFFF0 + 0x80 becomes 0xFFFF. The constant ignores its
// amplitude of 50.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SignalShape,
    testing::Values(Case{"constant", signal(Waveform::Constant, 0x03FF, 50, 4), {1023, 1023, 1023}},
                    Case{"ramp", signal(Waveform::Ramp, 100, 40, 4), {100, 110, 120, 130, 100, 110}},
                    Case{"ramp_rounds_down", signal(Waveform::Ramp, 0, 10, 3), {0, 3, 6, 0}},
                    Case{"square", signal(Waveform::Square, 500, 20, 4), {520, 520, 480, 480, 520}},
                    Case{"sine_quarters", signal(Waveform::Sine, 0x0200, 0x0100, 4), {512, 768, 512, 256, 512}},
                    Case{"clamped_low", signal(Waveform::Square, 10, 100, 2), {110, 0, 110}},
                    Case{"clamped_high", signal(Waveform::Ramp, 0xFFF0, 0x100, 2), {0xFFF0, 0xFFFF}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SignalNoise, StaysWithinTheAmplitudeAndRepeatsForTheSameSeed) {
    SignalConfig c = signal(Waveform::Noise, 1000, 5, 1);
    c.seed = 7;
    const auto first = firstReadings(c, 200);
    EXPECT_EQ(firstReadings(c, 200), first);
    std::set<unsigned> seen(first.begin(), first.end());
    // Equality asks for more than the bounds: all eleven values from 995 to 1005 must turn up,
    // both ends included. With 200 evenly spread readings, missing one is very unlikely.
    EXPECT_EQ(seen, (std::set<unsigned>{995, 996, 997, 998, 999, 1000, 1001, 1002, 1003, 1004, 1005}));
    c.seed = 8;
    EXPECT_NE(firstReadings(c, 200), first);
}

TEST(SignalTime, PeriodInTimeFollowsTheElapsedMilliseconds) {
    SignalConfig c = signal(Waveform::Ramp, 0, 100, 1000);
    // The period of 1000 now means milliseconds, so 250 ms is a quarter of the way up the ramp:
    // 100 * 250 / 1000 = 25.
    c.periodInTime = true;
    // The reply number no longer matters, only the time.
    EXPECT_EQ(readingAt(c, 0, 250), 25);
    EXPECT_EQ(readingAt(c, 99, 250), 25);
    // 1999 ms is 999 ms into the second period, and 99.9 is rounded down to 99. One millisecond
    // later the ramp is back at 0.
    EXPECT_EQ(readingAt(c, 0, 1999), 99);
    EXPECT_EQ(readingAt(c, 0, 2000), 0);
}

TEST(SignalNames, RoundTrip) {
    for (const auto w : {Waveform::Constant, Waveform::Ramp, Waveform::Sine, Waveform::Square, Waveform::Noise}) {
        EXPECT_EQ(quellix::device::parseWaveform(quellix::device::waveformName(w)), w);
    }
    // An unknown name must give a result that tests as false rather than fall back to some
    // waveform.
    EXPECT_FALSE(quellix::device::parseWaveform("triangle"));
}

}  // namespace
