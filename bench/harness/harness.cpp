// quellix-bench-harness: the same work for every consumer, round after round,
// interleaved, with one table at the end.
//
//     quellix-bench-harness [--quick] [--rounds N] [--only CONSUMER]... [--pin CPU]
//                           [--wrap 'PROGRAM ARGS'] [--out FILE.md [--append]]
//
// --wrap runs every consumer under another program, such as
// `strace -f -c -o /tmp/%CONSUMER%-%WORK%` (%CONSUMER% and %WORK% are
// filled in), to see where its time goes; its figures then are the wrapper's.
//
// The harness plays the device on a pty: (1) a flood of 21-byte reply lines,
// (2) 57600 bit/s for a while, (3) a stamped line every 2 ms, (4) an answer to
// each poll byte at once. Each consumer is its own process (see wire.h), so
// its CPU time and peak memory are its own.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "bench/harness/generator.h"
#include "bench/harness/report.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

struct Options {
    bool quick = false;
    int rounds = 5;
    int pin = -1;  // the CPU the harness and every consumer run on; -1: wherever the system puts them
    std::string out;
    bool append = false;            // add the run to the file instead of replacing it
    std::vector<std::string> wrap;  // a program every consumer runs under, with its arguments
    std::set<std::string> only;     // consumers to run; all when empty
};

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick")
            o.quick = true;
        else if (a == "--rounds" && i + 1 < argc)
            o.rounds = std::atoi(argv[++i]);
        else if (a == "--out" && i + 1 < argc)
            o.out = argv[++i];
        else if (a == "--append")
            o.append = true;
        else if (a == "--wrap" && i + 1 < argc)
            o.wrap = words(argv[++i]);
        else if (a == "--pin" && i + 1 < argc)
            o.pin = std::atoi(argv[++i]);
        else if (a == "--only" && i + 1 < argc)
            o.only.insert(argv[++i]);
        else
            return false;
    }
    return o.rounds >= 1 && (!o.append || !o.out.empty());
}

// The works and their sizes. At 57600 bit/s a 21-byte line takes 3.646 ms.
std::vector<WorkSpec> works(bool quick) {
    const auto linePeriod = std::chrono::nanoseconds(1'000'000'000LL * kLineSize / 5760);
    const std::size_t rateLines = (quick ? 3s : 10s) / linePeriod;
    return {
        {Work::Flood, quick ? 200'000u : 1'000'000u, {}, {}},
        {Work::Rate, rateLines, linePeriod, {}},
        {Work::Latency, quick ? 500u : 2500u, 2ms, {}},
        {Work::Poll, 0, {}, quick ? 1000ms : 2000ms},
    };
}

// The window polls at its own pace, ten times a second: its polling run lasts
// as long as the line-rate work, so that it takes enough readings to count.
WorkSpec windowPolling(const WorkSpec& poll, bool quick) {
    WorkSpec w = poll;
    w.pollTime = quick ? 3000ms : 10000ms;
    return w;
}

std::filesystem::path binDir() { return std::filesystem::canonical("/proc/self/exe").parent_path(); }

bool pyserialPresent() { return std::system("/usr/bin/python3 -c 'import serial' >/dev/null 2>&1") == 0; }

std::vector<ConsumerSpec> consumers(Results& results, const std::set<std::string>& only) {
    const auto bin = binDir();
    std::vector<ConsumerSpec> list{{"raw", {bin / "quellix-consumer-raw"}, {}, false},
                                   {"component", {bin / "quellix-consumer-component"}, {}, false}};
    if (std::filesystem::exists(bin / "quellix-consumer-window"))
        list.push_back({"window",
                        {bin / "quellix-consumer-window"},
                        {"QT_QPA_PLATFORM=offscreen", "QUELLIX_PORTS=com1=%PORT%"},
                        true});
    else
        results.notes.push_back("window: not built (no Qt), column left out");
    if (pyserialPresent())
        list.push_back(
            {"pyserial", {"/usr/bin/python3", QUELLIX_HARNESS_SOURCE_DIR "/consumer_pyserial.py"}, {}, false});
    else
        results.notes.push_back("pyserial: python3-serial missing (scripts/setup bench), column left out");
    if (std::filesystem::exists(bin / "quellix-consumer-libserialport"))
        list.push_back({"libserialport", {bin / "quellix-consumer-libserialport"}, {}, false});
    else
        results.notes.push_back("libserialport: not built (libserialport-dev missing), column left out");
    if (std::filesystem::exists(bin / "quellix-consumer-qserialport"))
        list.push_back({"QSerialPort", {bin / "quellix-consumer-qserialport"}, {}, false});
    else
        results.notes.push_back("QSerialPort: not built (qt6-serialport-dev missing), column left out");
    // The window's peers: the same form through QSerialPort the plain way,
    // and the same program drawing nothing (what its wake-ups alone cost).
    if (std::filesystem::exists(bin / "quellix-consumer-qtform")) {
        const std::vector<std::string> qtEnv{"QT_QPA_PLATFORM=offscreen"};
        list.push_back({"Qt-form", {bin / "quellix-consumer-qtform"}, qtEnv, true});
        auto idle = qtEnv;
        idle.push_back("QUELLIX_QTFORM_DRAW=0");
        list.push_back({"Qt-no-drawing", {bin / "quellix-consumer-qtform"}, idle, true});
    } else {
        results.notes.push_back("Qt-form: not built (no Qt or qt6-serialport-dev), columns left out");
    }
    // The raw floor always runs: every ratio is taken against it.
    std::erase_if(list,
                  [&](const ConsumerSpec& c) { return c.key != "raw" && !only.empty() && !only.contains(c.key); });
    for (const auto& c : list) results.columns.push_back(c.key);
    return list;
}

// The window takes only the line-rate work and the polling work, where it
// polls at its own pace (it reports no lines); every other consumer takes all
// four.
bool takes(const ConsumerSpec& c, const WorkSpec& w) {
    return !c.stopsOnRequest || w.work == Work::Rate || w.work == Work::Poll;
}

double percentile(std::vector<std::int64_t> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return static_cast<double>(v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))]);
}

// Checks that every line came through and decoded as sent.
void check(const ConsumerSpec& c, const WorkSpec& w, const Outcome& o, std::set<std::string>& notes) {
    if (c.stopsOnRequest || w.work == Work::Poll) return;
    const char* name = w.work == Work::Flood ? "flood" : w.work == Work::Rate ? "rate" : "latency";
    if (o.lines != w.lines)
        notes.insert(c.key + " " + name + ": line count differs from the lines sent");
    else if (o.sum != o.expectedSum)
        notes.insert(c.key + " " + name + ": the decoded readings differ from those sent (a line lost or cut)");
}

void record(Results& r, const std::string& key, const WorkSpec& w, const Outcome& o, double& peak) {
    auto& v = r.values[key];
    peak = std::max(peak, o.peakRssMb);
    const double mb = static_cast<double>(o.lines * kLineSize) / 1e6;
    if (w.work == Work::Flood) {
        v[FloodMBps].push_back(mb / o.wall);
        v[FloodLinesPerSecond].push_back(static_cast<double>(o.lines) / o.wall / 1e3);
        v[FloodCpuPerMB].push_back(1e3 * o.cpu / mb);
    } else if (w.work == Work::Rate) {
        v[RateCpuPercent].push_back(100 * o.cpu / o.wall);
    } else if (w.work == Work::Latency) {
        v[LatencyP50].push_back(percentile(o.latencies, 0.50) / 1e3);
        v[LatencyP99].push_back(percentile(o.latencies, 0.99) / 1e3);
    } else if (o.lines > 0 && w.work == Work::Poll && o.mainCpu >= 0) {
        // The window: the replies to its own polls, and what they cost it.
        v[WindowPollCpuPercent].push_back(100 * o.cpu / o.wall);
        v[WindowThreadPerReading].push_back(1e3 * o.mainCpu / static_cast<double>(o.lines));
    } else {
        v[RoundTrips].push_back(static_cast<double>(o.lines) / o.wall);
    }
}

void runRound(int round, const std::vector<ConsumerSpec>& list, const std::vector<WorkSpec>& ws, bool quick, Results& r,
              std::set<std::string>& notes) {
    std::map<std::string, double> peak;
    for (const auto& listed : ws) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const ConsumerSpec& c = list[(i + static_cast<std::size_t>(round)) % list.size()];
            if (!takes(c, listed)) continue;
            const WorkSpec w = c.stopsOnRequest && listed.work == Work::Poll ? windowPolling(listed, quick) : listed;
            const Outcome o = runOne(c, w);
            // Each run's own wall and CPU time, so that a disturbed round
            // can be told from the spread it leaves in the table.
            std::fprintf(stderr, "round %d  %-8s %-13s %s", round + 1,
                         w.work == Work::Flood     ? "flood"
                         : w.work == Work::Rate    ? "rate"
                         : w.work == Work::Latency ? "latency"
                                                   : "poll",
                         c.key.c_str(), o.ok ? "ok" : o.error.c_str());
            if (o.ok) std::fprintf(stderr, "  %.2f s, CPU %.3f s", o.wall, o.cpu);
            std::fputc('\n', stderr);
            if (!o.ok) {
                notes.insert(c.key + ": a run failed: " + o.error);
                continue;
            }
            check(c, w, o, notes);
            record(r, c.key, w, o, peak[c.key]);
        }
    }
    for (const auto& [key, mb] : peak) r.values[key][PeakRss].push_back(mb);
}

double load() {
    double l[1] = {0};
    getloadavg(l, 1);
    return l[0];
}

std::string describe(const Options& o, const std::vector<WorkSpec>& ws, const std::string& command) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "- work: flood of %zu lines (%.1f MB); 57600 bit/s for %zu lines (%.1f s); %zu stamped lines, "
                  "one per 2 ms; polling for %lld ms (the window: its own 0.1 s polls for %lld ms)\n"
                  "- %d rounds, consumers interleaved, each a process of its own%s\n",
                  ws[0].lines, static_cast<double>(ws[0].lines * kLineSize) / 1e6, ws[1].lines,
                  static_cast<double>(ws[1].lines) * std::chrono::duration<double>(ws[1].period).count(), ws[2].lines,
                  static_cast<long long>(ws[3].pollTime.count()),
                  static_cast<long long>(windowPolling(ws[3], o.quick).pollTime.count()), o.rounds,
                  o.quick ? " (--quick)" : "");
    std::string out = text;
    out += o.pin >= 0 ? "- pinned: the harness and every consumer on CPU " + std::to_string(o.pin) + "\n"
                      : "- not pinned: the harness and the consumers run wherever the system puts them\n";
    return out + "- command: `" + command + "`\n";
}

// Children inherit the mask, so pinning the harness pins every consumer.
bool pinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

void write(const Options& o, const std::string& md) {
    const bool fresh = !o.append || !std::filesystem::exists(o.out) || std::filesystem::file_size(o.out) == 0;
    std::ofstream out(o.out, o.append ? std::ios::app : std::ios::trunc);
    if (fresh)
        out << "# Harness results\n\n";
    else
        out << "\n";
    out << md;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fputs(
            "usage: quellix-bench-harness [--quick] [--rounds N] [--only CONSUMER]... [--pin CPU] "
            "[--wrap 'PROGRAM ARGS'] [--out FILE.md [--append]]\n",
            stderr);
        return 2;
    }
    if (o.pin >= 0 && !pinTo(o.pin)) {
        std::fprintf(stderr, "cannot pin to CPU %d\n", o.pin);
        return 2;
    }
    Results results;
    auto list = consumers(results, o.only);
    for (auto& c : list) c.command.insert(c.command.begin(), o.wrap.begin(), o.wrap.end());
    const auto ws = works(o.quick);
    std::string command = "quellix-bench-harness";
    for (int i = 1; i < argc; ++i) command += std::string(" ") + argv[i];
    const double loadBefore = load();
    std::set<std::string> notes;
    for (int round = 0; round < o.rounds; ++round) runRound(round, list, ws, o.quick, results, notes);
    results.notes.insert(results.notes.end(), notes.begin(), notes.end());
    const std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    std::string md =
        "## Run of " + std::string(date) + "\n\n" + machine(loadBefore, load()) + describe(o, ws, command) +
        "\nEach cell: **median** (min–max) over the rounds, then the ratio to the raw floor's median.\n\n" +
        table(results) + "\n" + goals(results);
    if (!results.notes.empty()) md += "\nNotes:\n\n";
    for (const auto& n : results.notes) md += "- " + n + "\n";
    std::fputs(md.c_str(), stdout);
    if (!o.out.empty()) write(o, md);
    return 0;
}
