// The publisher in-process against a private broker: what a long outage
// leaves queued goes out as fast as the broker takes it once it is back; a
// connection left unanswered is abandoned and tried again; what names no
// longer configured left retained is cleared.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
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

// A loopback listener that takes every connection and never answers the
// CONNECT, as a broker that hangs mid-handshake; counts the connections.
class MuteServer {
public:
    MuteServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~MuteServer() {
        quit_ = true;
        thread_.join();
        for (int c : taken_) ::close(c);
        ::close(fd_);
    }
    int port() const { return port_; }
    int connections() const { return connections_.load(); }

private:
    void serve() {
        while (!quit_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            taken_.push_back(c);
            ++connections_;
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> quit_{false};
    std::atomic<int> connections_{0};
    std::vector<int> taken_;  // the server thread's until it is joined
    std::thread thread_;
};

// Lines said by a publisher, from its thread.
struct Said {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex);
            lines.push_back(text);
        };
    }
    std::size_t count(const std::string& part) {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
};

// A broker that takes the connection and never answers: launch() returns at
// once, each attempt is abandoned after answerWithin and tried again, said
// once (not at every retry), and the end is prompt.
TEST(Publisher, AnUnansweredConnectionIsAbandonedAndTriedAgain) {
    MuteServer server;
    Said said;
    PublisherConfig config;
    std::string error;
    ASSERT_TRUE(parseBrokerUrl("mqtt://127.0.0.1:" + std::to_string(server.port()) + "/mute", config.broker, error));
    config.answerWithin = 200ms;
    config.firstRetry = 50ms;
    config.longestRetry = 100ms;
    config.say = said.sink();
    auto publisher = std::make_unique<Publisher>(config);
    ASSERT_TRUE(publisher->prepare(error)) << error;
    const auto launched = std::chrono::steady_clock::now();
    publisher->launch();
    EXPECT_LT(std::chrono::steady_clock::now() - launched, 100ms) << "launch() waited for the broker";
    publisher->reading("a", rowOf(1));
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (server.connections() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    ASSERT_GE(server.connections(), 3) << "the unanswered attempt was not abandoned and tried again";
    EXPECT_EQ(said.count("no answer from the broker at 127.0.0.1:" + std::to_string(server.port()) + " within 0.2 s"),
              1u);
    EXPECT_EQ(publisher->counts().waiting, 1u);
    EXPECT_TRUE(publisher->refusal().empty()) << "no answer is no refusal";
    const auto asked = std::chrono::steady_clock::now();
    publisher->stop(100ms);
    publisher.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
}

// Retained statuses of names no longer configured, and the topics the hook
// adds for them, are cleared at the connection; those of the configured
// names are not touched.
TEST(Publisher, ClearsWhatNamesNoLongerConfiguredLeftRetained) {
    PrivateBroker broker;
    const std::string seed = "mosquitto_pub -h 127.0.0.1 -p " + std::to_string(broker.port()) + " -q 1 -r";
    for (const char* topicAndPayload : {"-t hook/old/status -m online", "-t hook/a/status -m lost",
                                        "-t dash/old/config -m x", "-t dash/a/config -m y"})
        ASSERT_EQ(std::system((seed + " " + topicAndPayload).c_str()), 0);
    Subscriber subscriber(broker.port(), "#", "clear-subscriber");
    ASSERT_TRUE(subscriber.waitFor([](const auto& all) { return all.size() >= 4; }, 10s)) << broker.log();

    Said said;
    PublisherConfig config;
    std::string error;
    ASSERT_TRUE(parseBrokerUrl("mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/hook", config.broker, error));
    config.instruments = {"a"};
    config.alsoClear = [](std::string_view name) {
        return std::vector<std::string>{"dash/" + std::string(name) + "/config"};
    };
    config.say = said.sink();
    Publisher publisher(config);
    ASSERT_EQ(publisher.start(error), Publisher::Start::Connected) << error;
    const auto cleared = [](const std::vector<Received>& all, const std::string& topic) {
        return std::any_of(all.begin(), all.end(),
                           [&](const Received& r) { return r.topic == topic && r.payload.empty(); });
    };
    ASSERT_TRUE(subscriber.waitFor(
        [&](const auto& all) { return cleared(all, "hook/old/status") && cleared(all, "dash/old/config"); }, 10s));
    publisher.stop(1s);
    const auto all = subscriber.received();
    EXPECT_FALSE(cleared(all, "hook/a/status"));
    EXPECT_FALSE(cleared(all, "dash/a/config"));
    EXPECT_EQ(said.count("cleared the retained status of old"), 1u);
}

}  // namespace
}  // namespace quellix::publish
