// quellix-log.exe publishing under Wine to a private Linux broker on
// loopback, as a Windows bench would publish to the lab's: every row of
// several instruments arrives with its file's texts through a broker
// restart, the last will turns the status offline when the program is
// killed, and mqtts:// is refused by a build without TLS. The Windows
// build's ctest runs this Linux program with
//   QUELLIX_WINE_RUN  the command that runs a Windows program (scripts/wine-run PREFIX)
//   QUELLIX_LOG_EXE   quellix-log.exe
//   QUELLIX_WINE_PRELOAD  the pseudo-terminal helper (tests/wine/ptyserial.cpp)
// The simulated instruments are this program's, on pseudo-terminals whose
// links the Windows program opens by their paths on Wine's drive Z:.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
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

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The words of QUELLIX_WINE_RUN, then quellix-log.exe and its arguments.
std::vector<std::string> wineCommand(std::vector<std::string> args) {
    std::istringstream words(env("QUELLIX_WINE_RUN"));
    std::vector<std::string> command;
    for (std::string w; words >> w;) command.push_back(w);
    command.push_back(env("QUELLIX_LOG_EXE"));
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// quellix-log.exe under Wine, its output in dir; killed if still running.
class WineLog {
public:
    WineLog(const fs::path& dir, std::vector<std::string> args)
        : command_(wineCommand(std::move(args))),
          process_(command_.front(), dir, {command_.begin() + 1, command_.end()},
                   {"QUELLIX_WINE_PRELOAD=" + env("QUELLIX_WINE_PRELOAD")}) {}
    // Starting Wine's programs is slow on a busy machine: generous.
    int exitStatus(std::chrono::milliseconds limit = 120s) { return process_.exitStatus(limit); }
    // Ends it as Windows' Task Manager does (TerminateProcess): no goodbye
    // to the broker. (A SIGKILL to Wine's process here left its socket
    // open in the Wine server, so the broker never heard it go.)
    bool terminate() {
        std::string command = env("QUELLIX_WINE_RUN") + " taskkill /F /IM quellix-log.exe >/dev/null 2>&1";
        return std::system(command.c_str()) == 0 && process_.exitStatus(60s) != -1;
    }
    std::string err() const { return process_.err(); }

private:
    std::vector<std::string> command_;
    quellix::test::LogProcess process_;
};

// The text of a member of a flat JSON object: a string without its quotes,
// a number or null as written.
std::optional<std::string> member(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const std::size_t at = json.find(key);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t from = at + key.size();
    if (json[from] == '"') {
        std::size_t end = from + 1;
        while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
        return json.substr(from + 1, end - from - 1);
    }
    return json.substr(from, json.find_first_of(",}", from) - from);
}

// Each instrument's readings in their order of arrival, a repeat of a poll
// (QoS 1 may deliver one twice) left out.
std::map<std::string, std::vector<std::string>> readingsByName(const std::vector<Received>& all,
                                                               const std::string& prefix) {
    std::map<std::string, std::vector<std::string>> by;
    std::map<std::string, std::map<std::string, bool>> seen;
    for (const Received& r : all) {
        if (!r.topic.starts_with(prefix + "/") || !r.topic.ends_with("/reading")) continue;
        const std::string name = r.topic.substr(prefix.size() + 1, r.topic.size() - prefix.size() - 9);
        const std::string key = member(r.payload, "poll").value_or("") + "|" + member(r.payload, "status").value_or("");
        if (!seen[name].emplace(key, true).second) continue;
        by[name].push_back(r.payload);
    }
    return by;
}

std::string last(const std::vector<Received>& all, const std::string& topic) {
    std::string payload;
    for (const Received& r : all) {
        if (r.topic == topic) payload = r.payload;
    }
    return payload;
}

class WinePublish : public testing::Test {
protected:
    void SetUp() override {
        if (env("QUELLIX_WINE_RUN").empty() || env("QUELLIX_LOG_EXE").empty()) {
            GTEST_SKIP() << "no Windows build to run (QUELLIX_WINE_RUN, QUELLIX_LOG_EXE)";
        }
        char name[] = "/tmp/quellix-wine-publish-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override {
        sims_.clear();
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // A simulated instrument reading value, its link in the test's folder;
    // the port as a Windows program names it (Wine's drive Z: is /).
    std::string device(const std::string& name, std::int32_t value) {
        quellix::device::Config c;
        c.signal.level = value;
        c.signal.amplitude = 0;
        c.link = (dir_ / name).string();
        sims_.push_back(std::make_unique<quellix::device::Simulator>(c));
        sims_.back()->start();
        std::string windows = "Z:" + c.link;
        std::replace(windows.begin(), windows.end(), '/', '\\');
        return name + "=" + windows;
    }

    // Each instrument's published rows are its file's rows, every column's
    // text the same, in the same order.
    void expectRowsAsInFiles(const std::vector<Received>& all, const std::string& prefix,
                             const std::vector<std::string>& names) {
        const auto published = readingsByName(all, prefix);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const std::vector<CsvRow> rows =
                quellix::test::readCsv(quellix::test::readFile((dir_ / (name + ".csv")).string()));
            ASSERT_TRUE(published.count(name)) << "nothing published";
            const std::vector<std::string>& got = published.at(name);
            std::string polls;
            for (const std::string& row : got) polls += member(row, "poll").value_or("?") + " ";
            ASSERT_EQ(got.size(), rows.size()) << "polls published: " << polls;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                for (const auto& [column, text] : rows[i]) {
                    // An empty field is an empty string or a null member.
                    const std::string value = member(got[i], column).value_or("(none)");
                    EXPECT_TRUE(value == text || (text.empty() && value == "null"))
                        << column << ": \"" << text << "\" in the file, in " << got[i];
                }
            }
        }
    }

    std::string url(const PrivateBroker& broker, const std::string& prefix, const char* scheme = "mqtt") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(broker.port()) + "/" + prefix;
    }

    fs::path dir_;
    std::vector<std::unique_ptr<quellix::device::Simulator>> sims_;
};

// Instruments each reading one entry of the worked table (as many as
// QUELLIX_WINE_PUBLISH_INSTRUMENTS says, up to its twenty; three unless
// told: the twenty are scripts/windows soak-publish's, as Wine's sockets
// on a loaded machine may not catch up within a test's time); the broker
// stops for two seconds mid-run and comes back. Every row of every file
// arrives once, in order, with the file's texts and the table's figures;
// the program says it lost the broker and found it again.
TEST_F(WinePublish, RowsExactThroughABrokerRestart) {
    const std::string told = env("QUELLIX_WINE_PUBLISH_INSTRUMENTS");
    const std::size_t count =
        std::min<std::size_t>(told.empty() ? 3 : std::stoul(told), quellix::test::kWorkedReadings.size());
    PrivateBroker broker;
    Subscriber sub(broker.port(), "bench/#", "bench");
    // Every half second: under Wine a socket's send goes through the Wine
    // server, and the rows of the outage must be caught up with before the
    // run ends.
    std::vector<std::string> args = {
        "--interval",        "0.5", "--duration", "15", "--out", (dir_ / "{name}.csv").string(), "--publish",
        url(broker, "bench")};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back("r" + std::to_string(i));
        args.insert(args.end(), {"--port", device(names.back(), quellix::test::kWorkedReadings[i].value)});
    }
    WineLog program(dir_, args);
    // Rows of every instrument have arrived before the broker goes.
    ASSERT_TRUE(sub.waitFor([&](const std::vector<Received>& r) { return r.size() > 3 * count; }, 60s))
        << program.err();
    broker.stop();
    std::this_thread::sleep_for(2s);
    broker.start();
    ASSERT_EQ(program.exitStatus(), 0) << program.err();
    const std::string err = program.err();
    EXPECT_NE(err.find("lost the broker"), std::string::npos) << err;
    EXPECT_NE(err.find("again;"), std::string::npos) << err;
    EXPECT_EQ(err.find("not delivered"), std::string::npos) << err;
    ASSERT_TRUE(sub.waitFor([](const std::vector<Received>& r) { return last(r, "bench/status") == "offline"; }, 30s));
    const std::vector<Received> got = sub.received();
    SCOPED_TRACE(err);
    expectRowsAsInFiles(got, "bench", names);
    const auto published = readingsByName(got, "bench");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const quellix::test::WorkedReading& w = quellix::test::kWorkedReadings[i];
        ASSERT_TRUE(published.count(names[i])) << names[i];
        for (const std::string& row : published.at(names[i])) {
            if (member(row, "status") != "ok") continue;
            EXPECT_EQ(member(row, "hex"), w.hex) << row;
            EXPECT_EQ(member(row, "volts"), w.volts) << row;
            EXPECT_EQ(member(row, "level"), w.level) << row;
        }
        EXPECT_EQ(last(got, "bench/" + names[i] + "/status"), "offline") << names[i];
    }
}

// Killed outright, the program cannot say goodbye: the broker publishes
// its last will and the retained status turns offline.
TEST_F(WinePublish, LastWillWhenKilled) {
    PrivateBroker broker;
    Subscriber sub(broker.port(), "will/#", "will");
    WineLog program(dir_, {"--interval", "0.2", "--port", device("a", 512), "--out", (dir_ / "{name}.csv").string(),
                           "--publish", url(broker, "will")});
    ASSERT_TRUE(sub.waitFor(
        [](const std::vector<Received>& r) {
            return last(r, "will/status") == "online" && !last(r, "will/a/reading").empty();
        },
        60s))
        << program.err();
    ASSERT_TRUE(program.terminate());
    ASSERT_TRUE(sub.waitFor([](const std::vector<Received>& r) { return last(r, "will/status") == "offline"; }, 30s))
        << broker.log();
}

// This build's library has no TLS: mqtts:// is refused at the start, with
// the reason, and nothing reaches the broker.
TEST_F(WinePublish, TlsRefusedAsPlainMqttOnly) {
    PrivateBroker broker;
    Subscriber sub(broker.port(), "tls/#", "tls");
    WineLog program(dir_, {"--interval", "0.2", "--duration", "2", "--port", device("a", 512), "--publish",
                           url(broker, "tls", "mqtts")});
    ASSERT_EQ(program.exitStatus(), 1) << program.err();
    EXPECT_NE(program.err().find("plain MQTT only"), std::string::npos) << program.err();
    EXPECT_TRUE(sub.received().empty());
}

}  // namespace
