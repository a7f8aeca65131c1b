#include "tests/reliability/proc_counts.h"

#include <filesystem>
#include <fstream>

#include <sys/resource.h>
#include <unistd.h>

namespace quellix::test {

namespace {

// Entries of a /proc directory, less the one a directory listing itself
// holds open while it counts.
std::size_t entries(const char* path, bool countsItself) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(path, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return countsItself && n > 0 ? n - 1 : n;
}

std::size_t residentKb() {
    std::ifstream statm("/proc/self/statm");
    std::size_t total = 0, resident = 0;
    statm >> total >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

double ms(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

}  // namespace

Usage usageNow() { return {entries("/proc/self/fd", true), entries("/proc/self/task", false), residentKb()}; }

double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return ms(u.ru_utime) + ms(u.ru_stime);
}

}  // namespace quellix::test
