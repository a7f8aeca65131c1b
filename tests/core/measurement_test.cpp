// One measurement against the simulated device on a pseudo-terminal: what it
// opens decodes into its display, each opening starts with nothing of the
// last, and a port that cannot be opened or settings that are wrong say so.
#include "core/measurement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/linetexts.h"
#include "device/simulator.h"
#include "tests/support/memorydisplay.h"
#include "tests/support/readings_table.h"

namespace quellix::test {

// Test names and messages show a worked reading by its hex field.
void PrintTo(const WorkedReading& w, std::ostream* os) { *os << w.hex; }

namespace {

using namespace std::chrono_literals;

std::string windowSettings() {
    std::ifstream stored(QUELLIX_WINDOW_SETTINGS);
    std::stringstream text;
    text << stored.rdbuf();
    return text.str();
}

// The texts of every completed line, as a file writes them; on the monitor
// thread, watched by the test.
class Lines final : public MemoryDisplay {
public:
    void lineCompleted(const DecodedLine& line) override {
        const LineTexts texts(line, '.');
        std::lock_guard lock(mutex_);
        lines_.push_back({std::string(texts[Field::LastLine]), line.carriesReading, std::string(texts[Field::Hex]),
                          std::string(texts[Field::Reading]), std::string(texts[Field::Volts]),
                          std::string(texts[Field::Level])});
        changed_.notify_all();
    }
    struct Line {
        std::string text;
        bool carriesReading;
        std::string hex, reading, volts, level;
    };
    // The lines once there are n, or what there is after the limit.
    std::vector<Line> waitFor(std::size_t n, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return lines_.size() >= n; });
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Line> lines_;
};

device::Config constantDevice(std::int64_t level) {
    device::Config c;
    c.signal.waveform = device::Waveform::Constant;
    c.signal.level = level;
    return c;
}

// A measurement decoding into lines, on a simulated device of its own; the
// measurement goes first, then what it decodes into, then the device.
struct OnDevice {
    explicit OnDevice(const device::Config& config) : sim(config), path(sim.start()) {
        m.decodeInto(lines);
        m.linkHandlers();
    }
    // Opens the port, polls once and waits for the reply: how many lines came.
    std::size_t openAndPoll() {
        if (!m.open(path, 19200) || !m.poll()) return 0;
        return lines.waitFor(1).size();
    }

    device::Simulator sim;
    std::string path;
    Lines lines;
    Measurement m{windowSettings()};
};

class Measuring : public testing::TestWithParam<WorkedReading> {};

TEST_P(Measuring, ARepliedPollArrivesAsTheWorkedTexts) {
    const WorkedReading& w = GetParam();
    OnDevice d(constantDevice(w.value));
    Measurement& m = d.m;
    ASSERT_EQ(d.openAndPoll(), 1u);
    EXPECT_TRUE(m.isopen());
    EXPECT_EQ(m.port().bps, 19200);
    const auto got = d.lines.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].carriesReading);
    EXPECT_EQ(got[0].text.substr(15, 4), w.hex);
    EXPECT_EQ(got[0].hex, w.hex);
    EXPECT_EQ(got[0].reading, w.reading);
    EXPECT_EQ(got[0].volts, w.volts);
    EXPECT_EQ(got[0].level, w.level);
    EXPECT_FALSE(m.failing());
    EXPECT_TRUE(m.close());
    EXPECT_FALSE(m.isopen());
    EXPECT_FALSE(m.close());
}

INSTANTIATE_TEST_SUITE_P(Worked, Measuring,
                         testing::Values(kWorkedReadings[0], kWorkedReadings[11], kWorkedReadings[17],
                                         kWorkedReadings[19]),
                         [](const auto& p) { return "Reading" + std::string(p.param.hex); });

// Text left in the line field (typed by the user, or the start of a reply
// cut by Stop) must not join the first reply after the next opening, however
// soon that comes.
TEST(Measurement, EachOpeningStartsWithAnEmptyLine) {
    OnDevice d(constantDevice(0x03FF));
    ASSERT_EQ(d.openAndPoll(), 1u);
    d.m.close();
    d.lines.clear();
    for (char c : std::string("junk")) d.lines.appendLine(static_cast<std::uint8_t>(c));
    ASSERT_EQ(d.openAndPoll(), 1u);
    const auto got = d.lines.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text.size(), 20u) << got[0].text;
    EXPECT_TRUE(got[0].carriesReading);
}

TEST(Measurement, APortThatCannotBeOpenedSaysWhy) {
    Lines lines;
    Measurement m(windowSettings());
    m.decodeInto(lines);
    EXPECT_FALSE(m.open("/nonexistent/quellix-measurement", 9600));
    EXPECT_FALSE(m.isopen());
    EXPECT_EQ(m.port().lasterror().kind, Trs232cerrorkind::missing);
    EXPECT_EQ(m.port().devicepath(), "/nonexistent/quellix-measurement");
    EXPECT_FALSE(m.poll());
}

TEST(Measurement, WrongStoredSettingsAreRefused) { EXPECT_THROW(Measurement("bps = fast\n"), std::invalid_argument); }

// A device that hangs up: the monitor's waits fail, or the next poll does.
TEST(Measurement, ADeviceThatHangsUpShowsAsGone) {
    device::Config c = constantDevice(0x0200);
    c.faults.hangupAfter = 1;
    c.faults.hangupPauseMs = 3000;
    OnDevice d(c);
    ASSERT_EQ(d.openAndPoll(), 1u);
    bool gone = false;
    for (auto end = std::chrono::steady_clock::now() + 5s; !gone && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(50ms);
        gone = d.m.failing() || !d.m.poll();
    }
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace quellix::test
