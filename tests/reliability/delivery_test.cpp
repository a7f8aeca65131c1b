// Replies as real serial hardware hands them over: a USB adapter passing on
// what it holds every 16 ms, a bare UART byte by byte, or a reply cut in two
// at any byte. Through the component and the decoder, as the window runs
// them, every reply must decode at every speed the window offers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "device/simulator.h"
#include "tests/reliability/harness.h"

namespace {

using namespace quellix::test;
using quellix::Field;
using quellix::device::Delivery;

struct Case {
    const char* name;
    long speed;
    Delivery delivery;
    std::size_t splitAt = 0;  // with Whole: the reply in two parts, cut after this many bytes
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class EveryReplyDecodes : public ::testing::TestWithParam<Case> {};

// Polls a constant device a few times, each poll after the last reply has
// had time to cross the line, and expects one line with the reading per poll.
TEST_P(EveryReplyDecodes, AtEveryPoll) {
    const Case& c = GetParam();
    quellix::device::Config config;
    config.speed = c.speed;
    config.delivery = c.delivery;
    config.faults.splitAt = c.splitAt;
    config.faults.splitPauseMs = 5;
    config.delayMs = 1;
    config.signal.waveform = quellix::device::Waveform::Constant;
    config.signal.level = 0xFF0B;
    quellix::device::Simulator sim(config);
    const std::string path = sim.start();

    DecodingPort dp;
    dp.port().bps = static_cast<std::int32_t>(c.speed);
    ASSERT_TRUE(dp.open(path));
    // 21 bytes at the line speed, the adapter's hand-over and a margin.
    const auto replyTime = std::chrono::milliseconds(21 * 10 * 1000 / c.speed + 60);
    const int polls = static_cast<int>(envNumber("QUELLIX_DELIVERY_POLLS", 8));
    for (int i = 0; i < polls; ++i) {
        ASSERT_TRUE(dp.port().writechar('s'));
        std::this_thread::sleep_for(replyTime);
    }
    ASSERT_TRUE(eventually([&] { return dp.display().lineCount() >= static_cast<std::size_t>(polls); }, 10s))
        << dp.display().lineCount() << " lines";
    std::this_thread::sleep_for(100ms);  // nothing more may come
    const auto lines = dp.display().lines();
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(polls));
    for (const std::string& line : lines) {
        EXPECT_EQ(line.size(), 20u) << line;
        EXPECT_EQ(line.substr(15), "FF0BV") << line;
    }
    EXPECT_EQ(dp.display().field(Field::Level), "1.224E4");
    std::printf("[ figures ] %s: %zu replies in %zu notifications\n", c.name, lines.size(),
                dp.display().notifications());
}

std::vector<Case> cases() {
    std::vector<Case> all = {
        {"adapter_16ms_2400", 2400, Delivery::Adapter},   {"adapter_16ms_19200", 19200, Delivery::Adapter},
        {"adapter_16ms_57600", 57600, Delivery::Adapter}, {"byte_by_byte_2400", 2400, Delivery::Trickle},
        {"byte_by_byte_19200", 19200, Delivery::Trickle}, {"byte_by_byte_57600", 57600, Delivery::Trickle},
    };
    static std::vector<std::string> names;
    names.reserve(21);
    for (std::size_t k = 1; k <= 21; ++k) {
        names.push_back("split_after_" + std::to_string(k) + "_57600");
        all.push_back({names.back().c_str(), 57600, Delivery::Whole, k});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Hardware, EveryReplyDecodes, ::testing::ValuesIn(cases()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
