#include "bench/harness/report.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

namespace harness {

namespace {

const std::array<FigureInfo, kFigureCount> kInfo{{
    {"flood throughput", "MB/s", 1},
    {"flood lines a second", "k lines/s", 0},
    {"flood CPU per MB", "CPU ms/MB", 2},
    {"CPU at 57600 bit/s", "% of a core", 3},
    {"latency p50, a line per 2 ms", "µs", 1},
    {"latency p99, a line per 2 ms", "µs", 1},
    {"polling round trips", "a second", 0},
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
    if (column != r.columns.front() && floor.present && floor.median > 0)
        text += " " + number(s.median / floor.median, 2) + "×";
    return text;
}

// One goal: a ratio (or a figure) against its bound, met or not.
std::string goalLine(const char* what, double value, double bound, bool atMost, const char* unit) {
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
    s.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.min = values.front();
    s.max = values.back();
    return s;
}

Summary Results::of(const std::string& column, Figure f) const {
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
    auto m = [&](const char* column, Figure f) { return r.of(column, f).median; };
    auto have = [&](const char* column, Figure f) { return r.of(column, f).present; };
    std::string out = "| goal | value | bound | |\n|---|---|---|---|\n";
    const Figure lps = FloodLinesPerSecond;
    if (have("component", lps) && have("pyserial", lps))
        out += goalLine("component lines/s ÷ pyserial's", m("component", lps) / m("pyserial", lps), 2, false, "×");
    if (have("component", lps) && have("libserialport", lps))
        out += goalLine("component lines/s ÷ libserialport's", m("component", lps) / m("libserialport", lps), 1, false,
                        "×");
    if (have("component", lps))
        out += goalLine("raw floor lines/s ÷ component's", m(raw.c_str(), lps) / m("component", lps), 3, true, "×");
    if (have("component", LatencyP50))
        out += goalLine("component p50 latency ÷ raw floor's", m("component", LatencyP50) / m(raw.c_str(), LatencyP50),
                        2, true, "×");
    if (have("component", LatencyP99))
        out += goalLine("component p99 latency", m("component", LatencyP99), 1000, true, " µs");
    if (have("component", RateCpuPercent))
        out += goalLine("component CPU at line rate ÷ raw floor's",
                        m("component", RateCpuPercent) / m(raw.c_str(), RateCpuPercent), 1.5, true, "×");
    if (have("window", RateCpuPercent))
        out += goalLine("whole program CPU at line rate", m("window", RateCpuPercent), 1, true, " %");
    return out;
}

std::string machine(double loadBefore, double loadAfter) {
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
