// quellix-soak: a long run against the simulated device, as the window runs
// a measurement: the component with the window's stored settings, polled
// every 100 ms, each receive notification decoded. The device's faults cycle
// phase by phase (clean, split replies, CR LF, junk bytes, dropped polls,
// bad digits, byte-by-byte delivery, hang-ups), and every reply is followed
// from the device to the decoded lines.
//
//   quellix-soak [--minutes M] [--phase-seconds S] [--settings FILE] [--only PHASE]
//
// Prints one row per phase and the totals; exits 1 when a reply that arrived
// intact went without its reading (however many notifications carried it), a
// reply the device sent never reached the component, a phase without a
// damaging fault damaged one, a line came from anything but this device, or
// descriptors, threads or memory grew.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/decoder.h"
#include "core/portsource.h"
#include "device/simulator.h"
#include "serial/rs232c.h"
#include "tests/reliability/proc_counts.h"
#include "tests/reliability/soak_account.h"
#include "tests/reliability/soak_options.h"
#include "tests/reliability/soak_phases.h"
#include "tests/support/memorydisplay.h"

namespace {

using namespace std::chrono_literals;
using quellix::test::Received;
using quellix::test::Tally;
using quellix::test::Usage;
using quellix::test::usageNow;

constexpr auto kPollInterval = 100ms;
// After the last poll of a phase, its replies are given this long to arrive.
constexpr auto kSettle = 600ms;

struct Options {
    double minutes = 30;
    int phaseSeconds = 60;
    std::string settings = QUELLIX_WINDOW_SETTINGS;
    std::string only;  // run this phase alone
};

using quellix::test::Phase;
using quellix::test::phases;

// Reads through the component as the window's byte source does, keeping a
// copy of every byte handed out and where each notification began.
class RecordingSource final : public quellix::ByteSource {
public:
    RecordingSource(Trs232c& port, Received& into) : source_(port), into_(into) {}
    std::int32_t inqueuecount() override { return source_.inqueuecount(); }
    bool readchar(std::uint8_t& b) override {
        if (!source_.readchar(b)) return false;
        into_.bytes += static_cast<char>(b);
        return true;
    }

private:
    quellix::PortSource source_;
    Received& into_;
};

// Keeps each completed line and counts those that carried a reading.
class LineDisplay final : public quellix::MemoryDisplay {
public:
    explicit LineDisplay(Received& into) : into_(into) {}
    void lineCompleted(const quellix::DecodedLine& line) override {
        into_.lines.emplace_back(line.text);
        if (line.carriesReading) ++into_.readings;
    }
    void readError() override { ++errors; }
    std::uint64_t errors = 0;

private:
    Received& into_;
};

// The window's measurement without the window.
class Client {
public:
    explicit Client(const std::string& settings) : port_(nullptr), display_(received_) {
        std::string error;
        if (!port_.loadsettings(settings, error)) throw std::runtime_error("settings: " + error);
        port_.bps = 19200;
        port_.OnRXCHAR = [this](TObject*) {
            received_.starts.push_back(received_.bytes.size());
            RecordingSource source(port_, received_);
            decoder_.receive(source, display_);
        };
    }
    bool open(const std::string& path) {
        decoder_.reset(display_);
        received_.opens.push_back(received_.bytes.size());
        port_.portname = path;
        return port_.open();
    }
    bool isopen() const { return port_.isopened(); }
    bool poll() { return port_.writechar('s'); }
    void close() { port_.close(); }
    // Only once the port is closed: the monitor, which writes these, is gone.
    const Received& received() const { return received_; }
    std::uint64_t readErrors() const { return display_.errors; }

private:
    Trs232c port_;
    Received received_;
    LineDisplay display_;
    quellix::LineDecoder decoder_;
};

struct PhaseResult {
    Tally tally;
    std::uint64_t damagedUnexpectedly = 0;  // damaged in a phase whose fault damages nothing
    std::uint64_t polls = 0, pollFailures = 0, reopens = 0, devicePolls = 0, readErrors = 0;
};

// Polls every 100 ms until the end; a failed poll means the device went
// away, and the port is closed and opened again, as a user would press Stop
// and Start, until it comes back.
void pollUntil(Client& client, const std::string& path, std::chrono::steady_clock::time_point end, PhaseResult& r) {
    auto tick = std::chrono::steady_clock::now();
    while ((tick += kPollInterval) < end) {
        std::this_thread::sleep_until(tick);
        if (!client.isopen()) {
            if (client.open(path)) ++r.reopens;
            continue;
        }
        if (client.poll()) {
            ++r.polls;
        } else {
            ++r.pollFailures;
            client.close();
        }
    }
}

PhaseResult runPhase(const Phase& phase, const std::string& link, const Options& o, std::chrono::seconds length) {
    std::mutex logMutex;
    std::vector<std::string> log;
    quellix::device::Config config;
    config.link = link;
    config.speed = 19200;
    config.delivery = phase.delivery;
    config.faults = phase.faults;
    config.logSent = true;
    config.log = [&](const std::string& line) {
        std::lock_guard lock(logMutex);
        log.push_back(line);
    };
    PhaseResult r;
    {
        quellix::device::Simulator sim(config);
        sim.start();
        Client client(o.settings);
        client.open(link);
        pollUntil(client, link, std::chrono::steady_clock::now() + length, r);
        std::this_thread::sleep_for(kSettle);
        client.close();
        sim.stop();
        r.tally = quellix::test::account(quellix::test::sentBytes(log), client.received());
        r.readErrors = client.readErrors();
    }
    if (!phase.damages) r.damagedUnexpectedly = r.tally.damaged;
    r.devicePolls = quellix::test::pollsReceived(log);
    return r;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Options parse(int argc, char** argv) {
    quellix::test::SoakOptions defaults;
    defaults.settings = QUELLIX_WINDOW_SETTINGS;
    const quellix::test::SoakOptions given = quellix::test::parseSoakOptions(argc, argv, defaults);
    Options o;
    o.minutes = given.minutes;
    o.phaseSeconds = given.phaseSeconds;
    o.only = given.only;
    o.settings = readFile(*given.settings);
    return o;
}

void printRow(const char* name, const PhaseResult& r, const Usage& u) {
    const Tally& t = r.tally;
    std::printf(
        "%-8s %6llu %5llu %4llu %6llu %6llu %6llu %6llu %6llu %6llu %6llu %5llu %5llu %4llu %4llu %8zu %4zu %4zu\n",
        name, (unsigned long long)r.polls, (unsigned long long)r.pollFailures, (unsigned long long)r.reopens,
        (unsigned long long)r.devicePolls, (unsigned long long)t.sent, (unsigned long long)t.arrived,
        (unsigned long long)t.intact, (unsigned long long)t.delivered, (unsigned long long)t.split,
        (unsigned long long)t.decoded, (unsigned long long)t.lostInTransit, (unsigned long long)t.lostIntact,
        (unsigned long long)t.foreign, (unsigned long long)r.readErrors, u.rssKb, u.fds, u.threads);
    std::fflush(stdout);
}

void add(PhaseResult& total, const PhaseResult& r) {
    total.tally += r.tally;
    total.polls += r.polls;
    total.pollFailures += r.pollFailures;
    total.reopens += r.reopens;
    total.devicePolls += r.devicePolls;
    total.readErrors += r.readErrors;
    total.damagedUnexpectedly += r.damagedUnexpectedly;
}

}  // namespace

int main(int argc, char** argv) try {
    const Options o = parse(argc, argv);
    const auto dir = std::filesystem::temp_directory_path() / ("quellix-soak." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string link = (dir / "com1").string();
    const auto total = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::duration<double>(o.minutes * 60));
    const Usage atStart = usageNow();
    std::printf("soak: %.1f min, phases of %d s, polling every 100 ms at 19200 bit/s\n", o.minutes, o.phaseSeconds);
    std::printf("%-8s %6s %5s %4s %6s %6s %6s %6s %6s %6s %6s %5s %5s %4s %4s %8s %4s %4s\n", "phase", "polls", "pfail",
                "reop", "devpol", "sent", "arrivd", "intact", "delivd", "split", "decodd", "lostTr", "lostI", "forgn",
                "rerr", "rss_kB", "fds", "thr");
    auto phaseList = phases();
    std::erase_if(phaseList, [&](const Phase& p) { return !o.only.empty() && o.only != p.name; });
    if (phaseList.empty()) throw std::runtime_error("no phase named " + o.only);
    std::printf(
        "  polls/pfail: polls sent/failed; reop: Start again after a failure; devpol: polls the device got;\n"
        "  sent: replies sent; arrivd: of them handed out by the component; intact: a line of their own\n"
        "  (not behind junk or an LF); delivd: of the intact ones, completed as a line; split: intact ones\n"
        "  that came in more than one notification; decodd: lines with a reading;\n"
        "  lostTr/lostI: lost in transit/lost though intact;\n"
        "  forgn: 20-byte lines that are no reply of this device; rerr: read-error messages\n");
    const auto begin = std::chrono::steady_clock::now();
    PhaseResult sum;
    // The baseline is taken once every phase has run: the first use of each
    // kind of fault may set up something that stays (a lazily opened
    // descriptor, allocator pools), which is not growth.
    Usage baseline{}, last{};
    for (std::size_t i = 0;; ++i) {
        const auto left =
            total - std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begin);
        if (left <= 0s) break;
        const Phase& phase = phaseList[i % phaseList.size()];
        const PhaseResult r = runPhase(phase, link, o, std::min(left, std::chrono::seconds(o.phaseSeconds)));
        add(sum, r);
        last = usageNow();
        if (i + 1 <= phaseList.size()) baseline = last;
        printRow(phase.name, r, last);
    }
    printRow("total", sum, last);
    std::filesystem::remove_all(dir);
    const long growthKb = static_cast<long>(last.rssKb) - static_cast<long>(baseline.rssKb);
    std::printf(
        "polls sent %llu, replies decoded %llu, lost %llu (in transit %llu, arrived intact %llu), "
        "intact replies that came in pieces %llu, damaged by a fault on purpose %llu (elsewhere %llu), "
        "foreign lines %llu\n",
        (unsigned long long)sum.polls, (unsigned long long)sum.tally.decoded,
        (unsigned long long)(sum.tally.lostInTransit + sum.tally.lostIntact),
        (unsigned long long)sum.tally.lostInTransit, (unsigned long long)sum.tally.lostIntact,
        (unsigned long long)sum.tally.split, (unsigned long long)(sum.tally.damaged - sum.damagedUnexpectedly),
        (unsigned long long)sum.damagedUnexpectedly, (unsigned long long)sum.tally.foreign);
    std::printf(
        "memory: rss %zu kB at start, %zu kB after the first round of phases, %zu kB at the end (%+ld kB); "
        "fds %zu -> %zu -> %zu, threads %zu -> %zu -> %zu\n",
        atStart.rssKb, baseline.rssKb, last.rssKb, growthKb, atStart.fds, baseline.fds, last.fds, atStart.threads,
        baseline.threads, last.threads);
    const bool ok = sum.tally.lostInTransit == 0 && sum.tally.lostIntact == 0 && sum.damagedUnexpectedly == 0 &&
                    sum.tally.foreign == 0 && growthKb < 4096 && last.fds == baseline.fds &&
                    last.threads == atStart.threads;
    std::printf("soak: %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
} catch (const std::exception& e) {
    std::fprintf(stderr, "quellix-soak: %s\n", e.what());
    return 2;
}
