// What this process holds right now, read from /proc: open descriptors,
// threads and resident memory. The reliability tests and the soak compare
// them before and after long runs to catch anything that grows.
#pragma once

#include <cstddef>

namespace quellix::test {

struct Usage {
    std::size_t fds = 0;
    std::size_t threads = 0;
    std::size_t rssKb = 0;
};

Usage usageNow();

// CPU time this process has used so far, user and system, in ms.
double cpuMs();

}  // namespace quellix::test
