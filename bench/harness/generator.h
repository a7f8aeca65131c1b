// The device's side of one run: a pty whose master the harness drives while
// one consumer process reads the other end, and what that consumer reported.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/harness/wire.h"

namespace harness {

// How a consumer is started and how its run ends.
struct ConsumerSpec {
    std::string key;                   // column name: raw, component, window, ...
    std::vector<std::string> command;  // program and leading arguments
    std::vector<std::string> env;      // NAME=value added to the environment; %PORT% is the port's path
    bool stopsOnRequest = false;       // ends on "stop" on its standard input, not on a line count
};

struct WorkSpec {
    Work work = Work::Flood;
    std::size_t lines = 0;                  // flood, rate, latency
    std::chrono::nanoseconds period{0};     // rate, latency
    std::chrono::milliseconds pollTime{0};  // poll
};

struct Outcome {
    bool ok = false;
    std::string error;
    std::uint64_t lines = 0;  // of a consumer that polls at its own pace: the replies it was sent
    std::uint64_t sum = 0;
    std::uint64_t expectedSum = 0;  // of the readings the generator sent
    double cpu = 0;                 // the consumer's own, from ready to done
    double mainCpu = -1;            // of its main thread alone, when it says (the window's thread)
    double wall = 0;
    std::vector<std::int64_t> latencies;  // ns
    double peakRssMb = 0;                 // of the whole consumer process
};

Outcome runOne(const ConsumerSpec& consumer, const WorkSpec& work);

}  // namespace harness
