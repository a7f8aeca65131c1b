// What letting a file give way to another costs each row: a recording's rows
// written through Output::writeRow as they are, and with a reopen request
// counter and a daily and size rotation to look at before each row (no
// change comes due in the run). The two run in turn, round after round,
// into a temporary folder. Run by hand:
//   build/bin/quellix-bench-output [--rows N] [--rounds R]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "output/output.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Nanoseconds a row for rows rows into a new file at path.
double nsPerRow(const std::string& path, bool switching, int rows) {
    fs::remove(path);
    static const std::atomic<unsigned> reopen{0};
    quellix::Output::Switching how;
    if (switching) {
        how.rotation = {quellix::RotationPeriod::Daily, std::uint64_t{1} << 30};
        how.reopen = &reopen;
    }
    quellix::Output out;
    std::string error;
    const std::string pattern = switching ? path + "-{date}" : path;
    if (!out.open(pattern, quellix::OutputMode::Replace, how, error) || !out.begin("time,row\n", error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    const std::string row =
        "2026-12-18T08:08:54.455+00:00,0.029,1,\"000001,00:00:000200V\",20,0200,512,"
        "2.50244379043579,14.1,ok,\n";
    const auto start = Clock::now();
    for (int i = 0; i < rows; ++i) {
        if (!out.writeRow(row, std::chrono::system_clock::now(), error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / rows;
    fs::remove(out.name());
    return ns;
}

// The median and, around it, the lowest and highest.
void report(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("%-28s median %7.1f ns/row  (min %7.1f, max %7.1f, %zu rounds)\n", what, values[values.size() / 2],
                values.front(), values.back(), values.size());
}

}  // namespace

int main(int argc, char** argv) {
    int rows = 100000;
    int rounds = 11;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--rows") rows = std::atoi(argv[i + 1]);
        if (option == "--rounds") rounds = std::atoi(argv[i + 1]);
    }
    const std::string path =
        (fs::temp_directory_path() / ("quellix-bench-output-" + std::to_string(::getpid()))).string();
    std::vector<double> plain, switching;
    for (int round = 0; round < rounds; ++round) {
        plain.push_back(nsPerRow(path, false, rows));
        switching.push_back(nsPerRow(path, true, rows));
    }
    report("as they are", plain);
    report("reopen and rotation looked at", switching);
    return 0;
}
