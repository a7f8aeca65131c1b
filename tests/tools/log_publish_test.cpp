// quellix-log publishing to a real, private broker (mosquitto on a free
// loopback port), as a user runs it against simulated devices: every row
// arrives with the figures its file has, in order, also across a broker
// restart; the statuses and the last will; TLS; a refused password.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "device/simulator.h"
#include "tests/support/broker.h"
#include "tests/support/readings_table.h"
#include "tests/tools/log_support.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using quellix::test::CsvRow;
using quellix::test::PrivateBroker;
using quellix::test::Received;
using quellix::test::Subscriber;

// quellix-log with the environment given.
class Program : public quellix::test::LogProcess {
public:
    Program(const fs::path& dir, std::vector<std::string> args, std::vector<std::string> env = {})
        : LogProcess(QUELLIX_LOG, dir, std::move(args), std::move(env)) {}

    int exitStatus(std::chrono::milliseconds limit = 30s) { return LogProcess::exitStatus(limit); }
};

// The value of a member of a flat JSON object, as its text: a string
// without its quotes, a number or null as written.
std::optional<std::string> member(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const std::size_t at = json.find(key);
    if (at == std::string::npos) return std::nullopt;
    std::size_t from = at + key.size();
    if (json[from] == '"') {
        std::size_t end = from + 1;
        while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
        return json.substr(from + 1, end - from - 1);
    }
    return json.substr(from, json.find_first_of(",}", from) - from);
}

// The readings each instrument published, in the order they came, with a
// repeat of a poll (QoS 1 may deliver one twice) left out.
std::map<std::string, std::vector<std::string>> readingsByName(const std::vector<Received>& all,
                                                               const std::string& prefix) {
    std::map<std::string, std::vector<std::string>> by;
    std::map<std::string, std::map<std::string, bool>> seen;
    for (const Received& r : all) {
        if (!r.topic.starts_with(prefix + "/") || !r.topic.ends_with("/reading")) continue;
        const std::string name = r.topic.substr(prefix.size() + 1, r.topic.size() - prefix.size() - 9);
        const std::string key = member(r.payload, "poll").value_or("") + "|" + member(r.payload, "status").value_or("");
        if (seen[name][key]) continue;
        seen[name][key] = true;
        by[name].push_back(r.payload);
    }
    return by;
}

// The last message on a topic; empty when none came.
std::string last(const std::vector<Received>& all, const std::string& topic) {
    std::string payload;
    for (const Received& r : all) {
        if (r.topic == topic) payload = r.payload;
    }
    return payload;
}

// Waits until the broker has saved its sessions after the time given;
// whether it did within the limit.
bool savedSince(const PrivateBroker& broker, fs::file_time_type since, std::chrono::milliseconds limit) {
    const fs::path saved = broker.dir() / "mosquitto.db";
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::error_code error;
        const fs::file_time_type at = fs::last_write_time(saved, error);
        if (!error && at > since) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

class LogPublish : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/quellix-log-publish-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override {
        sims_.clear();
        fs::remove_all(dir_);
    }

    // A simulated device on dir/name.
    std::string device(const std::string& name, quellix::device::Config c = {}) {
        c.link = (dir_ / name).string();
        sims_.push_back(std::make_unique<quellix::device::Simulator>(c));
        sims_.back()->start();
        return c.link;
    }

    // Each published row is the row the instrument's file has: the same
    // keys and texts (the figures exactly the CSV's), in the same order.
    void expectRowsAsInFiles(const std::vector<Received>& all, const std::string& prefix,
                             const std::vector<std::string>& names) {
        const auto published = readingsByName(all, prefix);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const std::vector<CsvRow> rows =
                quellix::test::readCsv(quellix::test::readFile((dir_ / (name + ".csv")).string()));
            ASSERT_TRUE(published.count(name)) << "nothing published";
            const std::vector<std::string>& got = published.at(name);
            ASSERT_EQ(got.size(), rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(member(got[i], "name"), name) << got[i];
                for (const char* key : {"time", "elapsed_s", "poll", "line", "length", "hex", "reading", "volts",
                                        "level", "status", "away_s"}) {
                    // An empty CSV field is a null member (a gap row has no line).
                    const std::string csv = rows[i].at(key);
                    EXPECT_EQ(member(got[i], key), csv.empty() ? "null" : csv) << key << " in " << got[i];
                }
            }
        }
    }

    fs::path dir_;
    std::vector<std::unique_ptr<quellix::device::Simulator>> sims_;
};

// Twenty instruments, each reading one entry of the worked table, and one
// unplugged for good after two replies: every row of every file arrives,
// with the table's exact texts, the unplugged one's status goes lost, and
// at the end every status is offline.
TEST_F(LogPublish, EveryRowOfSeveralInstrumentsArrivesExact) {
    PrivateBroker broker;
    Subscriber sub(broker.port(), "lab/#", "exact");
    std::vector<std::string> args = {"--interval", "0.1",
                                     "--duration", "2",
                                     "--out",      (dir_ / "{name}.csv").string(),
                                     "--publish",  "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/lab"};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < quellix::test::kWorkedReadings.size(); ++i) {
        quellix::device::Config c;
        c.signal.level = quellix::test::kWorkedReadings[i].value;
        c.signal.amplitude = 0;
        names.push_back("r" + std::to_string(i));
        args.insert(args.end(), {"--port", names.back() + "=" + device(names.back(), c)});
    }
    quellix::device::Config gone;
    gone.faults.hangupAfter = 2;
    gone.faults.hangupPauseMs = 20000;
    args.insert(args.end(), {"--port", "gone=" + device("gone", gone)});
    Program program(dir_, args);
    ASSERT_EQ(program.exitStatus(), 0) << program.err();

    std::vector<std::string> all = names;
    all.push_back("gone");
    ASSERT_TRUE(sub.waitFor([](const std::vector<Received>& r) { return last(r, "lab/status") == "offline"; }, 10s));
    const std::vector<Received> got = sub.received();
    expectRowsAsInFiles(got, "lab", all);
    const auto published = readingsByName(got, "lab");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const quellix::test::WorkedReading& w = quellix::test::kWorkedReadings[i];
        ASSERT_GE(published.at(names[i]).size(), 10u) << names[i];
        for (const std::string& row : published.at(names[i])) {
            EXPECT_EQ(member(row, "hex"), w.hex) << row;
            EXPECT_EQ(member(row, "volts"), w.volts) << row;
            EXPECT_EQ(member(row, "level"), w.level) << row;
        }
    }
    const std::vector<std::string>& lost = published.at("gone");
    EXPECT_EQ(member(lost.back(), "status"), "gap");
    std::vector<std::string> goneStates;
    for (const Received& r : got) {
        if (r.topic == "lab/gone/status") goneStates.push_back(r.payload);
    }
    EXPECT_EQ(goneStates, (std::vector<std::string>{"online", "lost", "offline"}));
    for (const std::string& name : all) EXPECT_EQ(last(got, "lab/" + name + "/status"), "offline") << name;
    // What a subscriber coming later reads: the retained states.
    Subscriber later(broker.port(), "lab/+/status", "later", false);
    ASSERT_TRUE(later.waitFor([&](const std::vector<Received>& r) { return r.size() == all.size(); }, 5s));
    for (const Received& r : later.received()) EXPECT_TRUE(r.retained && r.payload == "offline") << r.topic;
}

// The broker stops for a while mid-run and comes back: the files go on,
// and every row reaches the subscriber, in order, once.
TEST_F(LogPublish, BrokerRestartLosesNothing) {
    PrivateBroker broker;
    Subscriber sub(broker.port(), "restart/#", "restart");
    std::vector<std::string> args = {"--interval", "0.1",
                                     "--duration", "6",
                                     "--out",      (dir_ / "{name}.csv").string(),
                                     "--publish",  "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/restart"};
    for (const char* name : {"a", "b"}) args.insert(args.end(), {"--port", std::string(name) + "=" + device(name)});
    Program program(dir_, args);
    ASSERT_TRUE(sub.waitFor([](const std::vector<Received>& r) { return r.size() > 10; }, 10s));
    broker.stop();
    std::this_thread::sleep_for(2s);
    broker.start();
    ASSERT_EQ(program.exitStatus(), 0) << program.err();
    const std::string err = program.err();
    EXPECT_NE(err.find("lost the broker"), std::string::npos) << err;
    EXPECT_NE(err.find("again;"), std::string::npos) << err;
    EXPECT_EQ(err.find("not delivered"), std::string::npos) << err;
    ASSERT_TRUE(
        sub.waitFor([](const std::vector<Received>& r) { return last(r, "restart/status") == "offline"; }, 10s));
    expectRowsAsInFiles(sub.received(), "restart", {"a", "b"});
    const auto published = readingsByName(sub.received(), "restart");
    // Six seconds at 0.1 s: the rows of the two seconds away are among them.
    EXPECT_GE(published.at("a").size(), 45u);
}

// A broker that hangs and then dies leaves rows handed out but never
// acknowledged; after the reconnection the client resends them, and the
// rows made meanwhile must not overtake them. (What the broker had taken
// before it hung may die with it, so only the order is checked here.)
TEST_F(LogPublish, RowsResentAfterACrashAreNotOvertaken) {
    // The broker saves its sessions every second, as one that must survive a
    // crash would, and the run begins once it has saved the subscriber's:
    // the session then comes back with the broker, and the rows quellix-log
    // resends before the subscriber is connected again are kept for it
    // instead of going to nobody (which of the two reconnects first is the
    // scheduler's choice).
    PrivateBroker broker("autosave_interval 1");
    Subscriber sub(broker.port(), "crash/#", "crash");
    ASSERT_TRUE(savedSince(broker, fs::file_time_type::clock::now(), 10s)) << broker.log();
    std::vector<std::string> args = {"--interval", "0.1",
                                     "--duration", "10",
                                     "--out",      (dir_ / "{name}.csv").string(),
                                     "--publish",  "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/crash"};
    for (const char* name : {"a", "b", "c", "d"})
        args.insert(args.end(), {"--port", std::string(name) + "=" + device(name)});
    Program program(dir_, args);
    ASSERT_TRUE(sub.waitFor([](const std::vector<Received>& r) { return r.size() > 10; }, 10s));
    broker.freeze();
    std::this_thread::sleep_for(3s);  // about thirty rows of each handed out, none acknowledged
    broker.crash();
    broker.start();
    ASSERT_EQ(program.exitStatus(), 0) << program.err();
    ASSERT_TRUE(sub.waitFor([](const std::vector<Received>& r) { return last(r, "crash/status") == "offline"; }, 10s));
    const auto published = readingsByName(sub.received(), "crash");
    for (const std::string name : {"a", "b", "c", "d"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(published.count(name));
        // Each published row's place in the instrument's file, which has
        // every row in the order it was made.
        const std::vector<CsvRow> rows =
            quellix::test::readCsv(quellix::test::readFile((dir_ / (name + ".csv")).string()));
        std::map<std::string, std::size_t> place;
        for (std::size_t i = 0; i < rows.size(); ++i) place[rows[i].at("poll") + "|" + rows[i].at("status")] = i;
        std::size_t previous = 0;
        bool first = true;
        for (const std::string& row : published.at(name)) {
            const auto at = place.find(member(row, "poll").value_or("") + "|" + member(row, "status").value_or(""));
            ASSERT_NE(at, place.end()) << row;
            EXPECT_TRUE(first || at->second > previous) << "overtaken: " << row;
            previous = at->second;
            first = false;
        }
        // The rows of the hang itself came after the restart.
        EXPECT_GE(published.at(name).size(), 75u);
    }
}

// A broker that is not there at the start is waited for, with a message,
// while the recording goes on; its rows come once it is.
TEST_F(LogPublish, UnreachableBrokerAtTheStartIsRetried) {
    PrivateBroker broker;
    Subscriber sub(broker.port(), "late/#", "late");
    broker.stop();
    Program program(dir_, {"--interval", "0.1", "--duration", "4", "--port", "a=" + device("a"), "--out",
                           (dir_ / "{name}.csv").string(), "--publish",
                           "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/late"});
    std::this_thread::sleep_for(1500ms);
    broker.start();
    ASSERT_EQ(program.exitStatus(), 0) << program.err();
    EXPECT_NE(program.err().find("cannot reach the broker at 127.0.0.1:"), std::string::npos) << program.err();
    ASSERT_TRUE(sub.waitFor([](const std::vector<Received>& r) { return last(r, "late/status") == "offline"; }, 10s))
        << program.err() << broker.log();
    expectRowsAsInFiles(sub.received(), "late", {"a"});
}

// A stop request while the broker is away ends the run at once: no wait
// for a broker that is not there, the rows left counted, the file whole.
TEST_F(LogPublish, InterruptWhileTheBrokerIsAwayEndsPromptly) {
    const int port = quellix::test::freeLoopbackPort();
    Program program(dir_, {"--interval", "0.1", "--port", "a=" + device("a"), "--out", (dir_ / "{name}.csv").string(),
                           "--publish", "mqtt://127.0.0.1:" + std::to_string(port) + "/gone"});
    std::this_thread::sleep_for(1500ms);
    program.signal(SIGINT);
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(program.exitStatus(10s), 0) << program.err();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2500ms);
    const std::size_t rows = quellix::test::readCsv(quellix::test::readFile((dir_ / "a.csv").string())).size();
    EXPECT_GE(rows, 10u);
    EXPECT_NE(program.err().find(std::to_string(rows) + " rows were not delivered"), std::string::npos)
        << program.err();
}

// A listener that takes the connection and never answers (the system
// accepts it into the backlog): an interrupt still ends the wait at once.
TEST_F(LogPublish, InterruptWhileWaitingForTheBrokersAnswer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size), 0);
    Program program(dir_, {"--interval", "0.1", "--port", "a=" + device("a"), "--publish",
                           "mqtt://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/mute"});
    std::this_thread::sleep_for(1s);
    program.signal(SIGINT);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(program.exitStatus(10s), 0) << program.err();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2500ms);
    ::close(fd);
}

// Killed outright, quellix-log cannot say goodbye: the broker publishes its
// last will, and the retained status turns offline.
TEST_F(LogPublish, LastWillTurnsTheStatusOfflineWhenKilled) {
    PrivateBroker broker;
    Subscriber sub(broker.port(), "will/#", "will");
    Program program(dir_, {"--interval", "0.1", "--port", "a=" + device("a"), "--out", (dir_ / "{name}.csv").string(),
                           "--publish", "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/will"});
    ASSERT_TRUE(sub.waitFor(
        [](const std::vector<Received>& r) {
            return last(r, "will/status") == "online" && !last(r, "will/a/reading").empty();
        },
        10s));
    program.kill();
    ASSERT_TRUE(sub.waitFor([](const std::vector<Received>& r) { return last(r, "will/status") == "offline"; }, 10s));
    // The instrument's own status is as it was: P/status says it is stale.
    EXPECT_EQ(last(sub.received(), "will/a/status"), "online");
}

// Credentials: the right password from a file gets in; a wrong one from the
// environment is refused at the start with the broker's reason.
TEST_F(LogPublish, PasswordFromFileOrEnvironmentRefusedWhenWrong) {
    const fs::path passwords = dir_ / "passwords";
    std::ofstream(passwords) << "";
    const std::string make = "mosquitto_passwd -b " + passwords.string() + " lab right 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    PrivateBroker broker("allow_anonymous true\npassword_file " + passwords.string() + "\n");
    Subscriber sub(broker.port(), "auth/#", "auth");
    (void)sub;
    const std::string url = "mqtt://lab@127.0.0.1:" + std::to_string(broker.port()) + "/auth";
    const std::string port = device("a");
    {
        Program wrong(dir_, {"--port", port, "--count", "2", "--interval", "0.1", "--publish", url},
                      {"QUELLIX_MQTT_PASSWORD=wrong"});
        EXPECT_EQ(wrong.exitStatus(), 1);
        EXPECT_NE(wrong.err().find("refused the connection: Connection Refused: not authorised"), std::string::npos)
            << wrong.err();
    }
    std::ofstream(dir_ / "secret") << "right\n";
    Program right(dir_,
                  {"--port", "a=" + port, "--count", "3", "--interval", "0.1", "--out", (dir_ / "{name}.csv").string(),
                   "--publish", url, "--password-file", (dir_ / "secret").string()},
                  {"QUELLIX_MQTT_PASSWORD=wrong"});
    ASSERT_EQ(right.exitStatus(), 0) << right.err();
    ASSERT_TRUE(sub.waitFor([](const std::vector<Received>& r) { return last(r, "auth/status") == "offline"; }, 10s));
    expectRowsAsInFiles(sub.received(), "auth", {"a"});
}

// TLS with a certificate authority made here: a broker whose certificate it
// signed is trusted; with another authority the certificate is refused at
// the start.
TEST_F(LogPublish, TlsWithTheBrokersAuthorityAndRefusedWithAnother) {
    const std::string d = dir_.string();
    const std::string make =
        "cd " + d +
        " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=test-ca -keyout ca.key -out ca.crt"
        " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other-ca -keyout other.key -out other.crt"
        " && openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key -out server.csr"
        " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > san.ext"
        " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext"
        " -out server.crt && chmod 644 server.key >/dev/null 2>&1";
    ASSERT_EQ(std::system((make + " >/dev/null 2>&1").c_str()), 0) << "openssl could not make the certificates";
    const int tlsPort = quellix::test::freeLoopbackPort();
    PrivateBroker broker("listener " + std::to_string(tlsPort) + " 127.0.0.1\ncafile " + d + "/ca.crt\ncertfile " + d +
                         "/server.crt\nkeyfile " + d + "/server.key\n");
    Subscriber sub(broker.port(), "tls/#", "tls");
    const std::string url = "mqtts://localhost:" + std::to_string(tlsPort) + "/tls";
    const std::string port = device("a");
    {
        Program other(dir_, {"--port", port, "--count", "2", "--interval", "0.1", "--publish", url, "--ca-file",
                             d + "/other.crt"});
        EXPECT_EQ(other.exitStatus(), 1);
        EXPECT_NE(other.err().find("certificate verify failed"), std::string::npos) << other.err();
    }
    Program trusted(dir_, {"--port", "a=" + port, "--count", "3", "--interval", "0.1", "--out",
                           (dir_ / "{name}.csv").string(), "--publish", url, "--ca-file", d + "/ca.crt"});
    ASSERT_EQ(trusted.exitStatus(), 0) << trusted.err() << broker.log();
    ASSERT_TRUE(sub.waitFor([](const std::vector<Received>& r) { return last(r, "tls/status") == "offline"; }, 10s));
    expectRowsAsInFiles(sub.received(), "tls", {"a"});
}

// Rows written to a file so far (its lines after the header), without
// reading a row that is half written.
std::size_t linesIn(const fs::path& file) {
    const std::string text = quellix::test::readFile(file.string());
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return lines > 0 ? lines - 1 : 0;
}

// Waits until the file has at least rows rows; whether it did in time.
bool fileReaches(const fs::path& file, std::size_t rows, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (linesIn(file) < rows) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The rows a subscriber got for an instrument, each told by its time, poll
// and status, in the order they came; a row that came again (a repeat QoS 1
// allows, and a restart may cause) counted once, where it first came.
std::vector<std::string> rowKeys(const std::vector<Received>& all, const std::string& topic) {
    std::vector<std::string> keys;
    std::set<std::string> seen;
    for (const Received& r : all) {
        if (r.topic != topic) continue;
        std::string key = member(r.payload, "time").value_or("") + "|" + member(r.payload, "poll").value_or("") + "|" +
                          member(r.payload, "status").value_or("");
        if (seen.insert(key).second) keys.push_back(std::move(key));
    }
    return keys;
}

// The same keys from the recorded files, one after the other.
std::vector<std::string> rowKeys(const std::vector<fs::path>& files) {
    std::vector<std::string> keys;
    for (const fs::path& f : files) {
        for (const CsvRow& row : quellix::test::readCsv(quellix::test::readFile(f.string())))
            keys.push_back(row.at("time") + "|" + row.at("poll") + "|" + row.at("status"));
    }
    return keys;
}

// Where each row a subscriber got stands among the recorded rows; fails
// the test for one that no file has or that came before an earlier one.
std::vector<std::size_t> placesInOrder(const std::vector<std::string>& got, const std::vector<std::string>& recorded) {
    std::map<std::string, std::size_t> place;
    for (std::size_t i = 0; i < recorded.size(); ++i) place[recorded[i]] = i;
    std::vector<std::size_t> places;
    for (const std::string& key : got) {
        const auto at = place.find(key);
        EXPECT_NE(at, place.end()) << "in no file: " << key;
        if (at == place.end()) continue;
        EXPECT_TRUE(places.empty() || at->second > places.back()) << "out of order: " << key;
        places.push_back(at->second);
    }
    return places;
}

// The broker goes away, and quellix-log is ended and started again while
// it is away: stopped, as its service restarts it, or killed, as in a
// crash. The rows of the first run wait in the spool, and once the broker
// is back the rows of both runs' files reach the subscriber, the first
// run's before the second's, in order: every one after a stop; after a
// kill every one but those of its last second or so, which were still in
// memory alone (the files have them).
TEST_F(LogPublish, SpooledRowsSurviveARestartDuringAnOutage) {
    struct Case {
        const char* how;
        int signal;
        std::size_t mayLose;  // rows of each instrument at the first run's end
    };
    std::vector<std::string> ports;
    for (const char* name : {"a", "b"}) ports.insert(ports.end(), {"--port", std::string(name) + "=" + device(name)});
    for (const Case& c : {Case{"stopped", SIGTERM, 0}, Case{"killed", SIGKILL, 25}}) {
        SCOPED_TRACE(c.how);
        PrivateBroker broker;
        const std::string prefix = std::string("spool-") + c.how;
        Subscriber sub(broker.port(), prefix + "/#", prefix);
        const std::string url = "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/" + prefix;
        const auto file = [&](const std::string& run, const std::string& name) {
            return dir_ / (std::string(c.how) + "-" + run + "-" + name + ".csv");
        };
        const auto start = [&](const std::string& run) {
            std::vector<std::string> args = {"--interval", "0.1", "--out",   file(run, "{name}").string(),
                                             "--publish",  url,   "--spool", (dir_ / prefix).string()};
            args.insert(args.end(), ports.begin(), ports.end());
            return std::make_unique<Program>(dir_, args);
        };
        auto first = start("first");
        ASSERT_TRUE(sub.waitFor(
            [&](const std::vector<Received>& r) { return rowKeys(r, prefix + "/a/reading").size() > 5; }, 20s));
        broker.stop();
        ASSERT_TRUE(fileReaches(file("first", "a"), linesIn(file("first", "a")) + 30, 20s));
        if (c.signal == SIGKILL) {
            first->kill();
        } else {
            first->signal(c.signal);
            ASSERT_EQ(first->exitStatus(), 0) << first->err();
        }

        auto second = start("second");
        ASSERT_TRUE(fileReaches(file("second", "a"), 15, 20s)) << second->err();
        broker.start();
        for (const char* name : {"a", "b"}) {
            const std::size_t before = rowKeys({file("first", name)}).size();
            const std::string topic = prefix + "/" + name + "/reading";
            ASSERT_TRUE(sub.waitFor(
                [&](const std::vector<Received>& r) { return rowKeys(r, topic).size() > before + 15 - c.mayLose; },
                30s))
                << second->err() << broker.log();
        }
        second->signal(SIGINT);
        ASSERT_EQ(second->exitStatus(), 0) << second->err();
        EXPECT_NE(second->err().find("rows from an earlier run wait in the spool"), std::string::npos) << second->err();
        ASSERT_TRUE(
            sub.waitFor([&](const std::vector<Received>& r) { return last(r, prefix + "/status") == "offline"; }, 10s));
        for (const std::string name : {"a", "b"}) {
            SCOPED_TRACE(name);
            const std::vector<std::string> ofFirst = rowKeys({file("first", name)});
            std::vector<std::string> recorded = ofFirst;
            for (std::string& key : rowKeys({file("second", name)})) recorded.push_back(std::move(key));
            const std::vector<std::string> got = rowKeys(sub.received(), prefix + "/" + name + "/reading");
            const std::vector<std::size_t> places = placesInOrder(got, recorded);
            // What did not come: only the first run's last rows, after a kill.
            std::set<std::size_t> came(places.begin(), places.end());
            for (std::size_t i = 0; i < recorded.size(); ++i) {
                const bool mayBeLost = i < ofFirst.size() && i + c.mayLose >= ofFirst.size();
                EXPECT_TRUE(came.count(i) || mayBeLost) << "lost: " << recorded[i];
            }
        }
    }
}

}  // namespace
