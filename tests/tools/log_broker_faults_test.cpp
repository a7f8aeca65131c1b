// quellix-log against brokers that misbehave, on loopback: the recording
// never waits on the broker (the first row comes at once, an interrupt ends
// the run promptly whatever the broker does), and the retained statuses tell
// the truth (nothing online before the ports and files are open, a failed
// start leaves offline, instruments no longer configured are cleared).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/simulator.h"
#include "tests/support/broker.h"
#include "tests/tools/log_support.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using quellix::test::PrivateBroker;
using quellix::test::Received;
using quellix::test::Subscriber;
using Clock = std::chrono::steady_clock;

// A loopback listener that never accepts. With a backlog of 0 and a few
// connections already queued, its queue is full: a new connection's SYN
// goes unanswered, as with a broker address that is silent. Otherwise the
// system completes the connection, and nobody ever reads the CONNECT.
class Listener {
public:
    explicit Listener(bool full) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd_, full ? 0 : 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(a.sin_port);
        // Connections queued until one no longer completes: the queue is full.
        while (full && fillers_.size() < 8) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            fillers_.push_back(c);
            if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && !completes(c)) break;
        }
    }
    ~Listener() {
        for (int c : fillers_) ::close(c);
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    // Whether a connection in progress completes within a moment.
    static bool completes(int c) {
        fd_set w;
        FD_ZERO(&w);
        FD_SET(c, &w);
        timeval t{0, 300'000};
        int error = 0;
        socklen_t size = sizeof error;
        return ::select(c + 1, nullptr, &w, nullptr, &t) == 1 &&
               ::getsockopt(c, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }

    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// A broker fault and whatever keeps it up for the test's length.
struct Fault {
    std::unique_ptr<Listener> listener;
    std::unique_ptr<PrivateBroker> broker;
    int port = 0;
};

class BrokerFaults : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/quellix-log-faults-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override {
        sims_.clear();
        fs::remove_all(dir_);
    }

    std::string device(const std::string& name) {
        quellix::device::Config c;
        c.link = (dir_ / name).string();
        sims_.push_back(std::make_unique<quellix::device::Simulator>(c));
        sims_.back()->start();
        return c.link;
    }

    std::string url(int port, const std::string& prefix) const {
        return "mqtt://127.0.0.1:" + std::to_string(port) + "/" + prefix;
    }

    // Rows in the file so far (lines after the header).
    std::size_t rows(const std::string& file) const {
        std::ifstream in(dir_ / file);
        const auto lines = std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
        return lines > 1 ? static_cast<std::size_t>(lines - 1) : 0;
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) const {
        const auto until = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() >= until) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    fs::path dir_;
    std::vector<std::unique_ptr<quellix::device::Simulator>> sims_;
};

// Each broker fault: the first row is in the file at once (not after the
// connection's time-out), and an interrupt ends the run promptly with every
// row kept. The bounds are generous for a busy machine; the goal is one
// interval and one second.
TEST_F(BrokerFaults, RecordingNeverWaitsOnTheBroker) {
    struct Case {
        const char* name;
        std::function<Fault()> make;
        bool freezeWhileRecording = false;  // the broker, once rows flow
    };
    const std::vector<Case> cases = {
        {"silent address (full accept queue)",
         [] {
             Fault f;
             f.listener = std::make_unique<Listener>(true);
             f.port = f.listener->port();
             return f;
         }},
        {"connection taken, CONNECT never answered",
         [] {
             Fault f;
             f.listener = std::make_unique<Listener>(false);
             f.port = f.listener->port();
             return f;
         }},
        {"broker hung (SIGSTOP)",
         [] {
             Fault f;
             f.broker = std::make_unique<PrivateBroker>();
             f.broker->freeze();
             f.port = f.broker->port();
             return f;
         }},
        {"broker down",
         [] {
             return Fault{nullptr, nullptr, quellix::test::freeLoopbackPort()};
         }},
    };
    const std::string port = device("a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fault fault = c.make();
        fs::remove(dir_ / "a.csv");
        const auto started = Clock::now();
        quellix::test::LogProcess program(QUELLIX_LOG, dir_,
                                          {"--interval", "0.1", "--port", "a=" + port, "--out",
                                           (dir_ / "{name}.csv").string(), "--publish", url(fault.port, "fault")},
                                          {});
        ASSERT_TRUE(waitFor([&] { return rows("a.csv") >= 1; }, 10s)) << program.err();
        EXPECT_LT(Clock::now() - started, 3s) << "the first row waited on the broker";
        ASSERT_TRUE(waitFor([&] { return rows("a.csv") >= 5; }, 10s)) << program.err();
        if (c.freezeWhileRecording) {
            fault.broker->freeze();
            const std::size_t before = rows("a.csv");
            ASSERT_TRUE(waitFor([&] { return rows("a.csv") >= before + 5; }, 10s)) << program.err();
        }
        program.signal(SIGINT);
        const auto asked = Clock::now();
        ASSERT_EQ(program.exitStatus(10s), 0) << program.err();
        EXPECT_LT(Clock::now() - asked, 2500ms) << program.err();
        EXPECT_NE(program.err().find("rows were not delivered"), std::string::npos) << program.err();
    }
}

std::string last(const std::vector<Received>& all, const std::string& topic) {
    std::string payload;
    for (const Received& r : all) {
        if (r.topic == topic) payload = r.payload;
    }
    return payload;
}

std::size_t count(const std::vector<Received>& all, const std::string& topic, const std::string& payload) {
    return static_cast<std::size_t>(std::count_if(
        all.begin(), all.end(), [&](const Received& r) { return r.topic == topic && r.payload == payload; }));
}

// A run ends cleanly (P/status offline); the next cannot open its port: it
// publishes nothing, so P/status stays offline, not online for ever.
TEST_F(BrokerFaults, FailedStartLeavesTheStatusOffline) {
    PrivateBroker broker;
    Subscriber sub(broker.port(), "failed/#", "failed");
    ASSERT_TRUE(waitFor([&] { return sub.subscribed(); }, 10s));
    const std::string port = device("a");
    quellix::test::LogProcess good(
        QUELLIX_LOG, dir_,
        {"--interval", "0.1", "--count", "2", "--port", "a=" + port, "--publish", url(broker.port(), "failed")}, {});
    ASSERT_EQ(good.exitStatus(30s), 0) << good.err();
    ASSERT_TRUE(sub.waitFor([](const auto& r) { return last(r, "failed/status") == "offline"; }, 10s));

    quellix::test::LogProcess bad(
        QUELLIX_LOG, dir_,
        {"--interval", "0.1", "--port", "a=" + (dir_ / "missing").string(), "--publish", url(broker.port(), "failed")},
        {});
    ASSERT_EQ(bad.exitStatus(30s), 1) << bad.err();
    // What a subscriber coming now reads, after everything the broker had
    // from the failed run: offline, and only the good run ever said online.
    Subscriber later(broker.port(), "failed/status", "failed-later", false);
    ASSERT_TRUE(later.waitFor([](const auto& r) { return !r.empty(); }, 10s));
    EXPECT_EQ(later.received().back().payload, "offline");
    EXPECT_EQ(count(sub.received(), "failed/status", "online"), 1u);
}

// Instruments a and b recorded once; then a and c: b's retained status is
// cleared at the connection (an empty retained message), a's and c's stay.
TEST_F(BrokerFaults, InstrumentsNoLongerConfiguredAreCleared) {
    PrivateBroker broker;
    const std::string a = device("a"), b = device("b"), c = device("c");
    const auto run = [&](const std::vector<std::pair<std::string, std::string>>& ports) {
        std::vector<std::string> args = {"--interval", "0.1",   "--count",   "2",
                                         "--format",   "jsonl", "--publish", url(broker.port(), "keep")};
        for (const auto& [name, path] : ports) args.insert(args.end(), {"--port", name + "=" + path});
        quellix::test::LogProcess program(QUELLIX_LOG, dir_, args, {});
        EXPECT_EQ(program.exitStatus(30s), 0) << program.err();
        return program.err();
    };
    run({{"a", a}, {"b", b}});
    const std::string second = run({{"a", a}, {"c", c}});
    EXPECT_NE(second.find("cleared the retained status of b"), std::string::npos) << second;
    EXPECT_EQ(second.find("cleared the retained status of a"), std::string::npos) << second;

    Subscriber later(broker.port(), "keep/+/status", "keep-later", false);
    ASSERT_TRUE(later.waitFor([](const auto& r) { return r.size() >= 2; }, 10s));
    // The retained messages come at once after the subscription, so a third
    // one would have come with these.
    std::vector<std::string> topics;
    for (const Received& r : later.received()) topics.push_back(r.topic);
    std::sort(topics.begin(), topics.end());
    EXPECT_EQ(topics, (std::vector<std::string>{"keep/a/status", "keep/c/status"}));
}

}  // namespace
