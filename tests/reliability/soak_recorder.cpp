// quellix-soak-recorder: quellix-log's session against the simulated device
// for a long time, polling every 100 ms, with the device's faults cycling
// phase by phase (clean, split replies, CR LF, junk, dropped polls, bad
// digits, byte-by-byte delivery, hang-ups). Each phase records to a CSV of
// its own, which is then held against the device's log.
//
//   quellix-soak-recorder [--minutes M] [--phase-seconds S] [--only PHASE]
//
// Prints one row per phase and the totals; exits 1 when a reply the device
// sent is not a row (as its own line, or inside a longer one where the fault
// puts bytes in front of it), a row's figures differ from the decoder's,
// a row claims a reply the device never sent, missing polls are anything
// but the device's deliberate drops and the polls it could not answer while
// hanging up, a hang-up the recorder polled after is not exactly one gap,
// or descriptors, threads or memory grew.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/decoder.h"
#include "core/memorysource.h"
#include "core/storedsettings.h"
#include "device/simulator.h"
#include "tests/reliability/proc_counts.h"
#include "tests/reliability/soak_options.h"
#include "tests/reliability/soak_phases.h"
#include "tests/support/memorydisplay.h"
#include "tests/tools/log_support.h"
#include "tools/log/session.h"

namespace {

using namespace std::chrono_literals;
using quellix::test::CsvRow;
using quellix::test::DeviceLog;
using quellix::test::Usage;
using quellix::test::usageNow;

struct Options {
    double minutes = 30;
    int phaseSeconds = 60;
    std::string only;
};

using quellix::test::Phase;
using quellix::test::phases;

struct Result {
    std::uint64_t polls = 0, replies = 0, missing = 0, expectedMissing = 0, late = 0, noReading = 0, extra = 0;
    // A hang-up after the last poll may go unnoticed before the phase ends:
    // each one the recorder polled after must be a gap, and no gap may
    // come without a hang-up.
    std::uint64_t gaps = 0, hangups = 0, hangupsPolledAfter = 0, sent = 0, found = 0, notFound = 0, wrongFigures = 0,
                  foreign = 0;
    std::uint64_t wrongPoll = 0, deviceLate = 0, messages = 0;

    void operator+=(const Result& o) {
        polls += o.polls;
        replies += o.replies;
        missing += o.missing;
        expectedMissing += o.expectedMissing;
        late += o.late;
        noReading += o.noReading;
        extra += o.extra;
        gaps += o.gaps;
        hangups += o.hangups;
        hangupsPolledAfter += o.hangupsPolledAfter;
        sent += o.sent;
        found += o.found;
        notFound += o.notFound;
        wrongFigures += o.wrongFigures;
        foreign += o.foreign;
        wrongPoll += o.wrongPoll;
        deviceLate += o.deviceLate;
        messages += o.messages;
    }
    bool ok() const {
        return notFound == 0 && wrongFigures == 0 && foreign == 0 && wrongPoll == 0 && missing == expectedMissing &&
               hangupsPolledAfter <= gaps && gaps <= hangups && extra == 0;
    }
};

// The decoder's own texts for one line, as the window would show them.
quellix::MemoryDisplay decoded(const std::string& line) {
    quellix::MemoryDisplay display;
    quellix::MemorySource source(line + "\r");
    quellix::receive(source, display);
    return display;
}

bool figuresMatch(const CsvRow& row) {
    const std::string& line = row.at("line");
    if (line.size() != 20) return false;  // a reading's line is printable here: escaping left it as it was
    const quellix::MemoryDisplay d = decoded(line);
    return row.at("hex") == d.field(quellix::Field::Hex) && row.at("reading") == d.field(quellix::Field::Reading) &&
           row.at("volts") == d.field(quellix::Field::Volts) && row.at("level") == d.field(quellix::Field::Level);
}

bool isReply(const Phase& phase, const std::string& line, const quellix::test::SentReply& reply) {
    return phase.damages ? line.ends_with(reply.line) : line == reply.line;
}

// Holds the rows against the replies the device sent, in order. A reply
// without a row is looked past (it counts as lost), so one loss does not
// make every later row look foreign.
void matchReplies(const Phase& phase, const std::vector<CsvRow>& rows, const DeviceLog& log, Result& r) {
    constexpr std::size_t kLookAhead = 100;
    const auto sent = log.replies();
    r.sent = sent.size();
    std::size_t next = 0;  // the first reply not yet found
    for (const CsvRow& row : rows) {
        const std::string& status = row.at("status");
        if (status == "missing" || status == "gap") continue;
        std::size_t j = next;
        while (j < sent.size() && j < next + kLookAhead && !isReply(phase, row.at("line"), sent[j])) ++j;
        if (j == sent.size() || j == next + kLookAhead) {
            ++r.foreign;
            continue;
        }
        ++r.found;
        if (status == "ok" || status == "late") r.wrongFigures += figuresMatch(row) ? 0 : 1;
        // The numbers restart with each opening the device counts; and a
        // reply the device wrote only after it had read the next poll may
        // look like that poll's where its reply was dropped.
        if (sent[j].afterNextPoll) {
            ++r.deviceLate;
        } else if (phase.name != std::string("hangup") && row.at("poll") != std::to_string(sent[j].number)) {
            ++r.wrongPoll;
        }
        next = j + 1;
    }
    r.notFound = sent.size() - r.found;
}

// Hang-ups of the device after which a poll reached it again.
std::uint64_t countHangupsPolledAfter(const std::vector<std::string>& lines) {
    std::uint64_t n = 0;
    bool pending = false;
    for (const std::string& line : lines) {
        if (line.find(" ev hangup") != std::string::npos) pending = true;
        if (pending && line.find(" rx ") != std::string::npos) {
            ++n;
            pending = false;
        }
    }
    return n;
}

Result runPhase(const Phase& phase, const std::filesystem::path& dir, std::chrono::seconds length) {
    DeviceLog log;
    quellix::device::Config config;
    config.link = (dir / "com1").string();
    config.delivery = phase.delivery;
    config.faults = phase.faults;
    config.logSent = true;
    config.log = log.sink();
    quellix::logtool::Options o;
    o.port = config.link;
    o.interval = 100ms;
    o.duration = length;
    o.out = (dir / "phase.csv").string();
    o.force = true;
    Result r;
    quellix::Tally t;
    {
        quellix::device::Simulator sim(config);
        sim.start();
        quellix::logtool::Session session(o, quellix::windowSettings(),
                                          {nullptr, [&r](const std::string&) { ++r.messages; }, nullptr, 1000ms});
        if (!session.openPort()) throw std::runtime_error("cannot open " + o.port);
        quellix::Output out;
        std::string error;
        if (!quellix::logtool::openOutput(o, out, error)) throw std::runtime_error(error);
        if (session.run(out) != 0) throw std::runtime_error("the session failed");
        t = session.tally();
        sim.stop();
    }
    matchReplies(phase, quellix::test::readCsv(quellix::test::readFile(o.out)), log, r);
    std::filesystem::remove(o.out);
    r.polls = t.polls;
    r.replies = t.replies;
    r.missing = t.missing;
    r.late = t.late;
    r.noReading = t.noReading;
    r.extra = t.extra;
    r.gaps = t.gaps;
    r.hangups = log.count("hangup");
    r.hangupsPolledAfter = countHangupsPolledAfter(log.lines());
    // Deliberate: dropped, or received while the device was about to hang up.
    // Polls the device never received went out into a line that was closing.
    // The last poll without a reply at the end is not missing: no next poll
    // went out.
    r.expectedMissing =
        log.count("drop") + log.count("ignored") + (t.polls - log.pollsReceived()) - (t.awaitingReply ? 1 : 0);
    return r;
}

Options parse(int argc, char** argv) {
    const quellix::test::SoakOptions given = quellix::test::parseSoakOptions(argc, argv, {});
    Options o;
    o.minutes = given.minutes;
    o.phaseSeconds = given.phaseSeconds;
    o.only = given.only;
    return o;
}

void printRow(const char* name, const Result& r, const Usage& u) {
    std::printf(
        "%-8s %6llu %6llu %5llu %5llu %4llu %5llu %4llu %4llu %4llu %6llu %6llu %4llu %4llu %4llu %4llu %4llu %8zu "
        "%4zu %4zu\n",
        name, (unsigned long long)r.polls, (unsigned long long)r.replies, (unsigned long long)r.missing,
        (unsigned long long)r.expectedMissing, (unsigned long long)r.late, (unsigned long long)r.noReading,
        (unsigned long long)r.extra, (unsigned long long)r.gaps, (unsigned long long)r.hangups,
        (unsigned long long)r.sent, (unsigned long long)r.found, (unsigned long long)r.notFound,
        (unsigned long long)r.wrongFigures, (unsigned long long)r.foreign, (unsigned long long)r.wrongPoll,
        (unsigned long long)r.deviceLate, u.rssKb, u.fds, u.threads);
    std::fflush(stdout);
}

void printHeader(const Options& o) {
    std::printf("soak-recorder: %.1f min, phases of %d s, polling every 100 ms at 19200 bit/s\n", o.minutes,
                o.phaseSeconds);
    std::printf("%-8s %6s %6s %5s %5s %4s %5s %4s %4s %4s %6s %6s %4s %4s %4s %4s %4s %8s %4s %4s\n", "phase", "polls",
                "replies", "miss", "expct", "late", "noRd", "extr", "gaps", "hups", "sent", "rows", "lost", "fig",
                "forgn", "pnum", "dlat", "rss_kB", "fds", "thr");
    std::printf(
        "  miss/expct: missing polls recorded / the device's drops, polls it ignored while hanging up and\n"
        "  polls it never received; gaps/hups: gap rows / hang-ups of the device; sent: replies the device\n"
        "  wrote; rows: of them, found as a row; lost: not found; fig: rows whose figures differ from the\n"
        "  decoder's; forgn: rows of no reply sent; pnum: rows whose poll number is not the device's;\n"
        "  dlat: replies the device wrote only after it had read the next poll (numbers not checked)\n");
}

}  // namespace

int main(int argc, char** argv) try {
    const Options o = parse(argc, argv);
    const auto dir = std::filesystem::temp_directory_path() / ("quellix-soak-recorder." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto total = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::duration<double>(o.minutes * 60));
    const Usage atStart = usageNow();
    const double cpuAtStart = quellix::test::cpuMs();
    printHeader(o);
    auto list = phases();
    std::erase_if(list, [&](const Phase& p) { return !o.only.empty() && o.only != p.name; });
    if (list.empty()) throw std::runtime_error("no phase named " + o.only);
    const auto begin = std::chrono::steady_clock::now();
    Result sum;
    bool ok = true;
    // The baseline is taken once every phase has run once: the first use of
    // each fault may set up something that stays, which is not growth.
    Usage baseline{}, last{};
    for (std::size_t i = 0;; ++i) {
        const auto left =
            total - std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begin);
        if (left <= 0s) break;
        const Phase& phase = list[i % list.size()];
        const Result r = runPhase(phase, dir, std::min(left, std::chrono::seconds(o.phaseSeconds)));
        sum += r;
        ok = ok && r.ok();
        last = usageNow();
        if (i + 1 <= list.size()) baseline = last;
        printRow(phase.name, r, last);
    }
    printRow("total", sum, last);
    std::filesystem::remove_all(dir);
    const long growthKb = static_cast<long>(last.rssKb) - static_cast<long>(baseline.rssKb);
    const double cpuMs = quellix::test::cpuMs() - cpuAtStart;
    const double wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf(
        "polls %llu, replies recorded %llu of %llu sent, lost %llu, missing %llu (expected %llu), "
        "gaps %llu for %llu hang-ups, figures differing %llu, foreign rows %llu\n",
        (unsigned long long)sum.polls, (unsigned long long)sum.found, (unsigned long long)sum.sent,
        (unsigned long long)sum.notFound, (unsigned long long)sum.missing, (unsigned long long)sum.expectedMissing,
        (unsigned long long)sum.gaps, (unsigned long long)sum.hangups, (unsigned long long)sum.wrongFigures,
        (unsigned long long)sum.foreign);
    std::printf(
        "memory: rss %zu kB at start, %zu kB after the first round of phases, %zu kB at the end (%+ld kB); "
        "fds %zu -> %zu -> %zu, threads %zu -> %zu -> %zu; CPU %.1f s in %.0f s (recorder and device)\n",
        atStart.rssKb, baseline.rssKb, last.rssKb, growthKb, atStart.fds, baseline.fds, last.fds, atStart.threads,
        baseline.threads, last.threads, cpuMs / 1000, wallS);
    ok = ok && growthKb < 4096 && last.fds == baseline.fds && last.threads == atStart.threads;
    std::printf("soak-recorder: %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
} catch (const std::exception& e) {
    std::fprintf(stderr, "quellix-soak-recorder: %s\n", e.what());
    return 2;
}
