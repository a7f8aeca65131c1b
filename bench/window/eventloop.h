// What the window benchmarks share: the process's CPU time so far, and a
// stretch of the event loop.
#pragma once

#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

namespace quellix::bench {

inline double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the event loop for the given time.
inline void serveEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace quellix::bench
