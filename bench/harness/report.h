// The figures of a harness run, their summary over rounds and the table.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

namespace harness {

enum Figure {
    FloodMBps,
    FloodLinesPerSecond,
    FloodCpuPerMB,
    RateCpuPercent,
    LatencyP50,
    LatencyP99,
    RoundTrips,
    WindowPollCpuPercent,
    WindowThreadPerReading,
    PeakRss,
    kFigureCount
};

struct FigureInfo {
    const char* name;
    const char* unit;
    int decimals;
};
const FigureInfo& info(Figure f);

struct Summary {
    bool present = false;
    double median = 0, min = 0, max = 0;
};
Summary summarize(std::vector<double> values);

// Every value taken, by consumer column and figure, one per round.
struct Results {
    std::vector<std::string> columns;  // in table order; the first is the raw floor
    std::map<std::string, std::array<std::vector<double>, kFigureCount>> values;
    std::vector<std::string> notes;

    Summary of(const std::string& column, Figure f) const;
};

// The table and the goals as Markdown (which reads well as plain text too).
std::string table(const Results& results);
std::string goals(const Results& results);

// CPU model, cores, kernel and load average, as Markdown list items.
std::string machine(double loadBefore, double loadAfter);

}  // namespace harness
