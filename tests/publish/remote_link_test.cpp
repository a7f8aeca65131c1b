// A remote instrument's subscription against a private broker, fed by a real
// publisher as quellix-log feeds it: the states it tells, the rows equal to
// those published and each told once, a broker that goes and comes back, a
// refused login, and an end that no broker can hold up.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "publish/publisher.h"
#include "publish/remoteinstrument.h"
#include "tests/support/broker.h"

namespace quellix::publish {
namespace {

using namespace std::chrono_literals;
using quellix::test::PrivateBroker;
using State = std::pair<RemoteState, std::string>;

// What a link told, from its thread.
class Told : public RemoteEvents {
public:
    void remoteRow(const Row& row) override {
        std::lock_guard lock(mutex_);
        rows_.push_back(row);
        changed_.notify_all();
    }
    void remoteState(RemoteState state, const std::string& detail) override {
        std::lock_guard lock(mutex_);
        states_.emplace_back(state, detail);
        changed_.notify_all();
    }
    std::vector<Row> rows() const {
        std::lock_guard lock(mutex_);
        return rows_;
    }
    std::vector<State> states() const {
        std::lock_guard lock(mutex_);
        return states_;
    }
    // Waits until done(rows, states) holds, at most limit; whether it holds.
    bool waitFor(const std::function<bool(const std::vector<Row>&, const std::vector<State>&)>& done,
                 std::chrono::milliseconds limit = 20s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return done(rows_, states_); });
    }
    bool waitForState(RemoteState state, std::chrono::milliseconds limit = 20s) {
        return waitFor([&](const auto&, const auto& s) { return !s.empty() && s.back().first == state; }, limit);
    }
    bool waitForSeq(std::uint64_t seq) {
        return waitFor([&](const auto& r, const auto&) { return !r.empty() && r.back().seq >= seq; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Row> rows_;
    std::vector<State> states_;
};

const auto kRun = std::chrono::system_clock::time_point(1'742'000'000'000ms);

Row rowOf(std::uint64_t seq) {
    Row r;
    r.wall = kRun + std::chrono::milliseconds(seq * 100);
    r.elapsed = std::chrono::milliseconds(seq * 100);
    r.poll = seq;
    r.line = "000001,00:00:000200V";
    r.length = 20;
    r.hex = "0200";
    r.reading = 512;
    r.volts = "2.50244379043579";
    r.level = seq % 2 ? "1.228E4" : "14.1";
    r.levelValue = 14.100000381469727f;
    r.run = kRun;
    r.seq = seq;
    return r;
}

std::string jsonOf(const Row& row) {
    std::string out;
    appendJsonObject(out, row);
    return out;
}

std::string url(int port, const std::string& path) { return "mqtt://127.0.0.1:" + std::to_string(port) + "/" + path; }

RemoteConfig quickConfig(const std::string& remoteUrl) {
    RemoteConfig config;
    std::string error;
    EXPECT_TRUE(parseRemoteUrl(remoteUrl, config.address, error)) << error;
    config.answerWithin = 500ms;
    config.firstRetry = 20ms;
    config.longestRetry = 100ms;
    return config;
}

std::unique_ptr<RemoteInstrument> openLink(const RemoteConfig& config, RemoteEvents& events) {
    std::string error;
    auto link = RemoteInstrument::open(config, events, error);
    EXPECT_NE(link, nullptr) << error;
    return link;
}

std::unique_ptr<Publisher> startedPublisher(int port, const std::string& prefix) {
    PublisherConfig config;
    std::string error;
    EXPECT_TRUE(parseBrokerUrl(url(port, prefix), config.broker, error)) << error;
    config.firstRetry = 20ms;
    config.longestRetry = 100ms;
    auto publisher = std::make_unique<Publisher>(config);
    EXPECT_EQ(publisher->start(error), Publisher::Start::Connected) << error;
    return publisher;
}

std::vector<std::uint64_t> seqsOf(const std::vector<Row>& rows) {
    std::vector<std::uint64_t> seqs;
    for (const Row& r : rows) seqs.push_back(r.seq);
    return seqs;
}

TEST(RemoteLink, TellsTheRecordersStatesAndItsRowsOnce) {
    PrivateBroker broker;
    auto publisher = startedPublisher(broker.port(), "bench/one");
    publisher->status("a", "online");
    publisher->status("b", "lost");  // another instrument's: not ours
    Told told;
    auto config = quickConfig(url(broker.port(), "bench/one/a"));
    config.retainedWithin = 5s;  // generous: a loaded machine's broker may be slow
    auto link = openLink(config, told);
    ASSERT_TRUE(told.waitForState(RemoteState::Online)) << broker.log();
    // Not offline for a moment before the retained statuses came.
    EXPECT_EQ(told.states(), (std::vector<State>{{RemoteState::Connecting, ""}, {RemoteState::Online, ""}}));

    std::vector<Row> sent;
    for (std::uint64_t seq = 1; seq <= 4; ++seq) sent.push_back(rowOf(seq));
    Row odd = rowOf(5);
    odd.status = Status::NoReading;
    odd.line = std::string("\\\x01\xFE", 3);
    odd.reading.reset();
    odd.levelValue.reset();
    odd.volts.clear();
    odd.level.clear();
    sent.push_back(odd);
    for (const Row& r : sent) publisher->reading("a", r);
    publisher->reading("a", rowOf(3));  // a repeat, as a broker may deliver
    publisher->reading("b", rowOf(9));  // another instrument's
    Row next = rowOf(6);
    sent.push_back(next);
    publisher->reading("a", next);
    ASSERT_TRUE(told.waitForSeq(6));
    const std::vector<Row> rows = told.rows();
    ASSERT_EQ(seqsOf(rows), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(jsonOf(rows[i]), jsonOf(sent[i]));

    for (const auto& [status, state] :
         {std::pair{"lost", RemoteState::Lost}, {"offline", RemoteState::Offline}, {"online", RemoteState::Online}}) {
        publisher->status("a", status);
        EXPECT_TRUE(told.waitForState(state)) << status;
    }
    EXPECT_EQ(told.states().back(), State(RemoteState::Online, ""));
    // The recorder's end: P/status offline, whatever the instrument's says.
    publisher->stop(2s);
    ASSERT_TRUE(told.waitForState(RemoteState::Offline));
    EXPECT_EQ(told.states().back(), State(RemoteState::Offline, ""));
    // Each state told only as it changed.
    const auto states = told.states();
    for (std::size_t i = 1; i < states.size(); ++i) EXPECT_NE(states[i], states[i - 1]);
}

// A broker stopped and started again: BrokerAway with the reason, Online
// once the recorder is back, later rows told, none twice.
TEST(RemoteLink, ABrokerThatComesBackGivesBrokerAwayThenOnlineAgain) {
    PrivateBroker broker;
    auto publisher = startedPublisher(broker.port(), "restart");
    publisher->status("a", "online");
    Told told;
    auto link = openLink(quickConfig(url(broker.port(), "restart/a")), told);
    ASSERT_TRUE(told.waitForState(RemoteState::Online)) << broker.log();
    for (std::uint64_t seq = 1; seq <= 3; ++seq) publisher->reading("a", rowOf(seq));
    ASSERT_TRUE(told.waitForSeq(3));

    broker.stop();
    ASSERT_TRUE(told.waitForState(RemoteState::BrokerAway));
    EXPECT_NE(told.states().back().second.find("127.0.0.1:" + std::to_string(broker.port())), std::string::npos)
        << told.states().back().second;
    for (std::uint64_t seq = 4; seq <= 6; ++seq) publisher->reading("a", rowOf(seq));
    broker.start();
    ASSERT_TRUE(told.waitForState(RemoteState::Online)) << broker.log();
    for (std::uint64_t seq = 7; seq <= 9; ++seq) publisher->reading("a", rowOf(seq));
    ASSERT_TRUE(told.waitForSeq(9)) << broker.log();
    const auto seqs = seqsOf(told.rows());
    for (std::size_t i = 1; i < seqs.size(); ++i) EXPECT_LT(seqs[i - 1], seqs[i]) << "a row told twice, or late";
    EXPECT_EQ(seqs.back(), 9u);
    link.reset();
    publisher->stop(1s);
}

// Through the window's opener: the password from the file the environment
// names. A wrong one keeps it trying with the broker's refusal said; the
// right one gets in, where no recorder publishes the instrument.
TEST(RemoteLink, ARefusedLoginKeepsTryingAndTheRightOneGetsIn) {
    const auto dir = std::filesystem::temp_directory_path() / ("quellix-remote-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto passwords = dir / "passwords";
    std::ofstream(passwords) << "";
    ASSERT_EQ(std::system(("mosquitto_passwd -b " + passwords.string() + " lab right 2>/dev/null").c_str()), 0);
    PrivateBroker broker("allow_anonymous true\npassword_file " + passwords.string() + "\n");
    const auto secret = dir / "secret";
    ::setenv("QUELLIX_MQTT_PASSWORD_FILE", secret.c_str(), 1);
    const std::string where = "mqtt://lab@127.0.0.1:" + std::to_string(broker.port()) + "/p/a";
    const RemoteOpener open = remoteOpener();
    ASSERT_TRUE(open);
    std::string error;
    {
        std::ofstream(secret) << "wrong\r\n";
        Told told;
        auto link = open(where, told, error);
        ASSERT_NE(link, nullptr) << error;
        ASSERT_TRUE(told.waitFor([](const auto&, const auto& s) { return s.size() >= 2; }));
        EXPECT_EQ(told.states()[1].first, RemoteState::Connecting);
        EXPECT_NE(told.states()[1].second.find("not authorised"), std::string::npos) << told.states()[1].second;
    }
    {
        std::ofstream(secret) << "right\r\n";
        Told told;
        auto link = open(where, told, error);
        ASSERT_NE(link, nullptr) << error;
        ASSERT_TRUE(told.waitForState(RemoteState::Offline)) << broker.log();
        EXPECT_EQ(told.states().back().second, "not published");
    }
    ::unsetenv("QUELLIX_MQTT_PASSWORD_FILE");
    {
        // No file named: the variable quellix-log reads.
        ::setenv("QUELLIX_MQTT_PASSWORD", "right", 1);
        Told told;
        auto link = open(where, told, error);
        ::unsetenv("QUELLIX_MQTT_PASSWORD");
        ASSERT_NE(link, nullptr) << error;
        ASSERT_TRUE(told.waitForState(RemoteState::Offline)) << broker.log();
        EXPECT_EQ(told.states().back().second, "not published");
    }
    Told none;
    EXPECT_EQ(open("mqtt://lab:right@127.0.0.1/p/a", none, error), nullptr);
    EXPECT_NE(error.find("QUELLIX_MQTT_PASSWORD_FILE"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

// mqtts through the window's opener: the authority QUELLIX_MQTT_CA_FILE
// names is trusted, another one's certificate refused with the TLS layer's
// reason while it keeps trying.
TEST(RemoteLink, TlsTrustsTheAuthorityTheEnvironmentNames) {
    const auto dir = std::filesystem::temp_directory_path() / ("quellix-remote-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string d = dir.string();
    const std::string make =
        "cd " + d +
        " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=test-ca -keyout ca.key -out ca.crt"
        " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other-ca -keyout other.key -out other.crt"
        " && openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key -out server.csr"
        " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > san.ext"
        " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext"
        " -out server.crt && chmod 644 server.key";
    ASSERT_EQ(std::system((make + " >/dev/null 2>&1").c_str()), 0) << "openssl could not make the certificates";
    const int tlsPort = quellix::test::freeLoopbackPort();
    PrivateBroker broker("listener " + std::to_string(tlsPort) + " 127.0.0.1\ncafile " + d + "/ca.crt\ncertfile " + d +
                         "/server.crt\nkeyfile " + d + "/server.key\n");
    auto publisher = startedPublisher(broker.port(), "tls");
    publisher->status("a", "online");
    const std::string where = "mqtts://localhost:" + std::to_string(tlsPort) + "/tls/a";
    const RemoteOpener open = remoteOpener();
    std::string error;
    {
        ::setenv("QUELLIX_MQTT_CA_FILE", (d + "/other.crt").c_str(), 1);
        Told told;
        auto link = open(where, told, error);
        ASSERT_NE(link, nullptr) << error;
        ASSERT_TRUE(told.waitFor([](const auto&, const auto& s) { return s.size() >= 2; }));
        EXPECT_EQ(told.states()[1].first, RemoteState::Connecting);
        EXPECT_NE(told.states()[1].second.find("certificate verify failed"), std::string::npos)
            << told.states()[1].second;
    }
    {
        ::setenv("QUELLIX_MQTT_CA_FILE", (d + "/ca.crt").c_str(), 1);
        Told told;
        auto link = open(where, told, error);
        ASSERT_NE(link, nullptr) << error;
        ASSERT_TRUE(told.waitForState(RemoteState::Online)) << broker.log();
        publisher->reading("a", rowOf(1));
        ASSERT_TRUE(told.waitForSeq(1));
        EXPECT_EQ(jsonOf(told.rows().front()), jsonOf(rowOf(1)));
    }
    ::unsetenv("QUELLIX_MQTT_CA_FILE");
    publisher->stop(1s);
    std::filesystem::remove_all(dir);
}

// A payload on the reading topic that is no row is skipped and counted.
TEST(RemoteLink, SkipsWhatIsNoRow) {
    PrivateBroker broker;
    auto publisher = startedPublisher(broker.port(), "skip");
    publisher->retained("skip/a/reading", "{\"status\":\"ok\"}");
    publisher->status("a", "online");
    Told told;
    auto link = openLink(quickConfig(url(broker.port(), "skip/a")), told);
    ASSERT_TRUE(told.waitForState(RemoteState::Online));
    publisher->reading("a", rowOf(1));
    ASSERT_TRUE(told.waitForSeq(1));
    EXPECT_EQ(told.rows().size(), 1u);
    EXPECT_EQ(link->skipped(), 1u);
    publisher->stop(1s);
}

// Whatever the broker does, the link ends at once: a hang is the fault.
TEST(RemoteLink, EndsPromptlyWhateverTheBroker) {
    const auto endsPromptly = [](std::unique_ptr<RemoteInstrument> link, const char* what) {
        const auto asked = std::chrono::steady_clock::now();
        link.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s) << what;
    };
    {
        Told told;
        auto config = quickConfig(url(quellix::test::freeLoopbackPort(), "p/a"));
        auto link = openLink(config, told);
        ASSERT_TRUE(told.waitFor([](const auto&, const auto& s) { return s.size() >= 2; }));
        EXPECT_EQ(told.states()[1].first, RemoteState::Connecting);
        EXPECT_NE(told.states()[1].second.find("cannot reach the broker"), std::string::npos);
        endsPromptly(std::move(link), "nothing listening");
    }
    PrivateBroker broker;
    {
        Told told;
        auto link = openLink(quickConfig(url(broker.port(), "p/a")), told);
        ASSERT_TRUE(told.waitForState(RemoteState::Offline));
        broker.freeze();
        endsPromptly(std::move(link), "a broker frozen while connected");
    }
    {
        Told told;
        auto config = quickConfig(url(broker.port(), "p/a"));
        config.answerWithin = 60s;
        auto link = openLink(config, told);
        ASSERT_TRUE(told.waitForState(RemoteState::Connecting));
        endsPromptly(std::move(link), "a broker frozen before it answers");
    }
    {
        Told told;
        auto link = openLink(quickConfig(url(broker.port(), "p/a")), told);
        ASSERT_TRUE(told.waitFor([](const auto&, const auto& s) { return s.size() >= 2; }));
        EXPECT_NE(told.states()[1].second.find("no answer from the broker"), std::string::npos);
        endsPromptly(std::move(link), "a broker frozen, the attempt abandoned");
    }
    broker.crash();
}

}  // namespace
}  // namespace quellix::publish
