// What the harness and its C++ consumers agree on: the works, the reply lines
// the generator sends, the send time carried inside a line, and the report a
// consumer prints when it is done. The C and Python consumers follow the same
// rules (see consumer_libserialport.c and consumer_pyserial.py).
//
// A consumer is started as
//     CONSUMER WORK PORTPATH COUNT
// WORK is flood, rate, latency or poll. COUNT is the number of lines to wait
// for, or for poll the milliseconds to keep polling. It opens the port, prints
// "ready", takes its lines, then prints one line
//     done lines=N sum=S cpu=SECONDS wall=SECONDS [main=SECONDS]
// where S is the sum of the readings it decoded, cpu its own CPU time from
// ready to done and main, when given, that of its main thread alone, and for
// latency a second line "lat" followed by each line's
// latency in nanoseconds.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

constexpr std::size_t kLineSize = 21;                          // 20 bytes and CR
constexpr std::size_t kStampDigits = 15;                       // the send time, before the hex field
constexpr std::int64_t kStampModulus = 1'000'000'000'000'000;  // 10^15 ns

enum class Work { Flood, Rate, Latency, Poll };

inline bool parseWork(std::string_view text, Work& work) {
    if (text == "flood")
        work = Work::Flood;
    else if (text == "rate")
        work = Work::Rate;
    else if (text == "latency")
        work = Work::Latency;
    else if (text == "poll")
        work = Work::Poll;
    else
        return false;
    return true;
}

inline std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Nanoseconds since a line's send time, from the 15 decimal digits at its start.
inline std::int64_t latencyOf(std::string_view line) {
    if (line.size() < kStampDigits) return -1;
    std::int64_t stamp = 0;
    for (std::size_t i = 0; i < kStampDigits; ++i) stamp = stamp * 10 + (line[i] - '0');
    return ((monotonicNs() % kStampModulus) - stamp + kStampModulus) % kStampModulus;
}

inline double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The calling thread's own CPU time.
inline double threadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// What a consumer counts while it runs, and prints when it is done.
struct Tally {
    std::uint64_t lines = 0;
    std::uint64_t sum = 0;
    std::vector<std::int64_t> latencies;
    double cpu0 = 0;
    double cpu = 0;
    std::int64_t wall0 = 0;
    std::int64_t wall = 0;
    double mainCpu = -1;  // the main thread's, when the consumer measures it

    void ready() {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        cpu0 = cpuSeconds();
        wall0 = monotonicNs();
    }
    // Stops the clocks: what follows (closing, reporting) is not the work's.
    void finish() {
        cpu = cpuSeconds() - cpu0;
        wall = monotonicNs() - wall0;
    }
    void report() const {
        std::printf("done lines=%llu sum=%llu cpu=%.6f wall=%.6f", static_cast<unsigned long long>(lines),
                    static_cast<unsigned long long>(sum), cpu, static_cast<double>(wall) * 1e-9);
        if (mainCpu >= 0) std::printf(" main=%.6f", mainCpu);
        std::fputs("\n", stdout);
        if (!latencies.empty()) {
            std::fputs("lat", stdout);
            for (std::int64_t l : latencies) std::printf(" %lld", static_cast<long long>(l));
            std::fputs("\n", stdout);
        }
        std::fflush(stdout);
    }
};

}  // namespace harness
