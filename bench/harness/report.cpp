/*
 * Turns the values gathered round by round into Markdown: a table of medians and spreads, a list
 * of goals met or missed, and a few lines on the machine. Nothing is cached: the table and the
 * goals both go through Results::of, which sorts and summarizes a copy of the stored values on
 * each call. A figure without values travels as a Summary whose present is false, giving a dash in
 * the table and no line among the goals. The first column is the floor for ratios, so columns must
 * not be empty when goals runs or a cell has a value.
 */
#include "bench/harness/report.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

namespace harness {

namespace {

// Indexed directly by Figure, so the entries must stay in the enum's order; a swap would put the
// wrong name, unit and decimals on a row without any error.
const std::array<FigureInfo, kFigureCount> kInfo{{
    {"flood throughput", "MB/s", 1},
    {"flood lines a second", "k lines/s", 0},
    {"flood CPU per MB", "CPU ms/MB", 2},
    {"CPU at 57600 bit/s", "% of a core", 3},
    {"latency p50, a line per 2 ms", "µs", 1},
    {"latency p99, a line per 2 ms", "µs", 1},
    {"polling round trips", "a second", 0},
    {"CPU polling every 0.1 s", "% of a core", 3},
    {"window's thread a reading, polling every 0.1 s", "CPU ms", 3},
    {"peak resident memory", "MB", 1},
}};

std::string number(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string cell(const Results& r, const std::string& column, Figure f) {
    const Summary s = r.of(column, f);
    if (!s.present) return "—";
    const int d = info(f).decimals;
    std::string text = "**" + number(s.median, d) + "** (" + number(s.min, d) + "–" + number(s.max, d) + ")";
    const Summary floor = r.of(r.columns.front(), f);
    // The floor gets no ratio to itself, and a floor median of 0 gives none either, which avoids
    // dividing by zero.
    if (column != r.columns.front() && floor.present && floor.median > 0)
        text += " " + number(s.median / floor.median, 2) + "×";
    return text;
}

// One goal: a ratio (or a figure) against its bound, met or not.
std::string goalLine(const char* what, double value, double bound, bool atMost, const char* unit) {
    // Judged on the full value, not the printed one: 1.2004 against at most 1.2 is missed although
    // it prints as 1.2.
    const bool met = atMost ? value <= bound : value >= bound;
    char text[256];
    std::snprintf(text, sizeof text, "| %s | %.3g%s | %s %g%s | %s |\n", what, value, unit, atMost ? "≤" : "≥", bound,
                  unit, met ? "met" : "**missed**");
    return text;
}

std::string firstLine(const char* path, const char* key) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0) {
            // In /proc/cpuinfo the value follows a colon and one space, hence the skip of two. The
            // first match wins, so one core's model stands for the machine.
            const auto colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown";
}

}  // namespace

const FigureInfo& info(Figure f) { return kInfo[f]; }

Summary summarize(std::vector<double> values) {
    Summary s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    s.present = true;
    // Five values give the third; four give the mean of the second and third.
    s.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.min = values.front();
    s.max = values.back();
    return s;
}

Summary Results::of(const std::string& column, Figure f) const {
    // A lookup with find leaves the map unchanged and lets an unknown column count as having no
    // values.
    const auto it = values.find(column);
    return it == values.end() ? Summary{} : summarize(it->second[f]);
}

std::string table(const Results& r) {
    std::string out = "| figure | unit |";
    for (const auto& c : r.columns) out += " " + c + " |";
    out += "\n|---|---|";
    for (std::size_t i = 0; i < r.columns.size(); ++i) out += "---|";
    out += "\n";
    for (int f = 0; f < kFigureCount; ++f) {
        out += std::string("| ") + kInfo[f].name + " | " + kInfo[f].unit + " |";
        for (const auto& c : r.columns) out += " " + cell(r, c, static_cast<Figure>(f)) + " |";
        out += "\n";
    }
    return out;
}

std::string goals(const Results& r) {
    const std::string raw = r.columns.front();
    // An absent figure yields a median of 0 here, indistinguishable from a measured one, so have
    // must be asked first.
    auto m = [&](const std::string& column, Figure f) { return r.of(column, f).median; };
    auto have = [&](const std::string& column, Figure f) { return r.of(column, f).present; };
    const std::string c = "component";
    std::string out = "| goal | value | bound | |\n|---|---|---|---|\n";
    const Figure lps = FloodLinesPerSecond;
    if (have(c, lps) && have("pyserial", lps))
        out += goalLine("component lines/s ÷ pyserial's", m(c, lps) / m("pyserial", lps), 2, false, "×");
    // The best of the compiled peers, so the goal holds against each.
    std::string best;
    // The empty test comes first because there is no best to compare with yet; on a tie the
    // earlier peer stays. With peers at 400 and 500, a component at 560 is held against 500: 1.12,
    // above the 1.1 bound.
    for (const char* peer : {"libserialport", "QSerialPort"})
        if (have(peer, lps) && (best.empty() || m(peer, lps) > m(best, lps))) best = peer;
    if (have(c, lps) && !best.empty())
        out += goalLine(("component lines/s ÷ the best peer's (" + best + ")").c_str(), m(c, lps) / m(best, lps), 1.1,
                        false, "×");
    if (have(c, LatencyP50))
        out += goalLine("component p50 latency ÷ raw floor's", m(c, LatencyP50) / m(raw, LatencyP50), 1.2, true, "×");
    // An absolute bound in microseconds, so 1000 is one millisecond; it needs no floor.
    if (have(c, LatencyP99)) out += goalLine("component p99 latency", m(c, LatencyP99), 1000, true, " µs");
    if (have(c, RateCpuPercent))
        out += goalLine("component CPU at line rate ÷ raw floor's", m(c, RateCpuPercent) / m(raw, RateCpuPercent), 1.3,
                        true, "×");
    if (have(c, RoundTrips)) {
        out += goalLine("component round trips ÷ raw floor's", m(c, RoundTrips) / m(raw, RoundTrips), 0.8, false, "×");
        if (have("QSerialPort", RoundTrips))
            out += goalLine("component round trips ÷ QSerialPort's", m(c, RoundTrips) / m("QSerialPort", RoundTrips), 1,
                            false, "×");
    }
    if (have("window", WindowPollCpuPercent))
        out += goalLine("whole program CPU polling every 0.1 s", m("window", WindowPollCpuPercent), 0.4, true, " %");
    if (have("window", WindowThreadPerReading))
        out += goalLine("window's thread a reading, polling every 0.1 s", m("window", WindowThreadPerReading), 0.35,
                        true, " ms");
    if (have("window", RateCpuPercent))
        out += goalLine("whole program CPU at line rate", m("window", RateCpuPercent), 1, true, " %");
    // Ahead of the window's peer too: the same form, driven the plain Qt way.
    const std::string form = "Qt-form";
    if (have("window", WindowThreadPerReading) && have(form, WindowThreadPerReading))
        out += goalLine("window's thread a reading ÷ the plain Qt form's",
                        m("window", WindowThreadPerReading) / m(form, WindowThreadPerReading), 1, true, "×");
    if (have("window", RateCpuPercent) && have(form, RateCpuPercent))
        out += goalLine("whole program CPU at line rate ÷ the plain Qt form's",
                        m("window", RateCpuPercent) / m(form, RateCpuPercent), 1, true, "×");
    return out;
}

std::string machine(double loadBefore, double loadAfter) {
    // Zeroed first, so that a failing uname leaves empty strings to print.
    utsname u{};
    uname(&u);
    char text[512];
    std::snprintf(text, sizeof text,
                  "- CPU: %s, %u cores\n- kernel: %s %s %s\n- load average (1 min): %.2f before, %.2f after\n",
                  firstLine("/proc/cpuinfo", "model name").c_str(), std::thread::hardware_concurrency(), u.sysname,
                  u.release, u.version, loadBefore, loadAfter);
    return text;
}

}  // namespace harness
