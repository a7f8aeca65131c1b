// The publisher in-process against a private broker: what a long outage
// leaves queued goes out as fast as the broker takes it once it is back.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "publish/publisher.h"
#include "tests/support/broker.h"

namespace quellix::publish {
namespace {

using namespace std::chrono_literals;
using quellix::test::PrivateBroker;
using quellix::test::Received;
using quellix::test::Subscriber;

Row rowOf(std::uint64_t poll) {
    Row r;
    r.poll = poll;
    r.line = "000001,00:00:000200V";
    r.length = 20;
    r.hex = "0200";
    r.reading = 512;
    r.volts = "2.50244379043579";
    r.level = "14.1";
    return r;
}

bool acknowledgedWithin(const Publisher& p, std::uint64_t rows, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (p.counts().acknowledged < rows) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The polls of the readings received, in their order of arrival, repeats
// (QoS 1 may deliver twice) left out.
std::vector<std::uint64_t> pollsReceived(const std::vector<Received>& all) {
    std::vector<std::uint64_t> polls;
    for (const Received& m : all) {
        const auto at = m.payload.find("\"poll\":");
        if (m.topic.find("/reading") == std::string::npos || at == std::string::npos) continue;
        const std::uint64_t poll = std::stoull(m.payload.substr(at + 7));
        if (polls.empty() || poll > polls.back()) polls.push_back(poll);
    }
    return polls;
}

TEST(Publisher, BacklogAfterAnOutageGoesOutWhole) {
    PrivateBroker broker;
    Subscriber subscriber(broker.port(), "backlog/#", "backlog-subscriber");
    for (int i = 0; i < 1000 && !subscriber.subscribed(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(subscriber.subscribed());
    PublisherConfig config;
    std::string error;
    ASSERT_TRUE(parseBrokerUrl("mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/backlog", config.broker, error))
        << error;
    Publisher publisher(config);
    ASSERT_EQ(publisher.start(error), Publisher::Start::Connected) << error;

    // Rows while the broker is there first: each one the library is handed
    // also leaves a byte in its internal wake-up pipe, which fills.
    constexpr std::uint64_t kBefore = 1000;
    constexpr std::uint64_t kAll = 4000;
    for (std::uint64_t poll = 1; poll <= kBefore; ++poll) publisher.reading("a", rowOf(poll));
    ASSERT_TRUE(acknowledgedWithin(publisher, kBefore, 30s)) << broker.log();

    broker.stop();
    for (std::uint64_t poll = kBefore + 1; poll <= kAll; ++poll) publisher.reading("a", rowOf(poll));
    broker.start();
    // Taken in well under a second on loopback; a publisher that read one
    // acknowledgement per wake-up would need minutes.
    EXPECT_TRUE(acknowledgedWithin(publisher, kAll, 30s))
        << publisher.counts().acknowledged << " of " << kAll << " acknowledged\n"
        << broker.log();
    ASSERT_TRUE(subscriber.waitFor([](const auto& all) { return pollsReceived(all).size() == kAll; }, 30s));
    const auto polls = pollsReceived(subscriber.received());
    for (std::uint64_t i = 0; i < kAll; ++i) ASSERT_EQ(polls[i], i + 1) << "rows out of order";
    publisher.stop(1s);
}

// Rows made while the broker is away, far beyond the bound: the oldest go,
// every one of them counted, and the user is told as the dropping begins
// and then every thousand, not at each row; the newest rows survive and
// reach the broker in order once it is back.
TEST(Publisher, BeyondTheBoundTheOldestGoCountedAndSaidNowAndThen) {
    PrivateBroker broker;
    Subscriber subscriber(broker.port(), "bound/#", "bound-subscriber");
    for (int i = 0; i < 1000 && !subscriber.subscribed(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(subscriber.subscribed());
    broker.stop();  // the subscriber's session stays with the broker

    std::mutex saidMutex;
    std::vector<std::string> said;
    PublisherConfig config;
    std::string error;
    ASSERT_TRUE(parseBrokerUrl("mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/bound", config.broker, error));
    config.queueBound = 10;
    config.say = [&](const std::string& text) {
        std::lock_guard lock(saidMutex);
        said.push_back(text);
    };
    Publisher publisher(config);
    ASSERT_EQ(publisher.start(error), Publisher::Start::Trying) << error;

    constexpr std::uint64_t kRows = 2500;
    // Paced a little, as instruments are, so the connection thread takes
    // the rows in many batches, each of which drops some.
    for (std::uint64_t poll = 1; poll <= kRows; ++poll) {
        publisher.reading("a", rowOf(poll));
        if (poll % 10 == 0) std::this_thread::sleep_for(2ms);
    }
    // Every row is waiting or dropped at every moment, never lost between.
    const auto until = std::chrono::steady_clock::now() + 30s;
    Publisher::Counts c = publisher.counts();
    for (; c.dropped != kRows - 10 && std::chrono::steady_clock::now() < until; c = publisher.counts()) {
        ASSERT_EQ(c.waiting + c.dropped, kRows);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(c.dropped, kRows - 10);
    EXPECT_EQ(c.waiting, 10u);
    // Said by the connection thread once it took the rows: waited for.
    const auto dropLines = [&] {
        std::lock_guard lock(saidMutex);
        std::size_t lines = 0;
        for (const std::string& line : said) lines += line.find("oldest rows dropped") != std::string::npos;
        return lines;
    };
    while (dropLines() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_GE(dropLines(), 1u);
    EXPECT_LE(dropLines(), 3u) << "said far more often than every thousand rows";

    broker.start();
    ASSERT_TRUE(acknowledgedWithin(publisher, 10, 30s)) << broker.log();
    ASSERT_TRUE(subscriber.waitFor([](const auto& all) { return pollsReceived(all).size() == 10; }, 30s));
    const auto polls = pollsReceived(subscriber.received());
    for (std::uint64_t i = 0; i < 10; ++i) EXPECT_EQ(polls[i], kRows - 9 + i) << "not the newest rows, in order";
    publisher.stop(1s);
}

}  // namespace
}  // namespace quellix::publish
