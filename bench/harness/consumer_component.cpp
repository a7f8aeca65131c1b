// Quellix's component with the decoder, wired as the window wires them: the
// monitor thread's OnRXCHAR runs the decoder's typed form over inqueuecount()
// and readchar(), writing into an in-memory display. The main thread only
// waits for the lines to arrive (or, when polling, sends each request).
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/harness/wire.h"
#include "core/decoder.h"
#include "core/portsource.h"
#include "serial/rs232c.h"
#include "tests/support/memorydisplay.h"

namespace {

using harness::Tally;
using harness::Work;

// The display the decoder writes: each completed line's texts are written as
// the window writes them (the peers format their figures too), then counted,
// on the monitor thread, watched by main.
//
// Main sleeps on a semaphore until the count it waits for is reached: one
// futex wait and one wake a hand-over, and no spinning. (An atomic wait spins
// and yields the processor before it sleeps, and a condition variable's mutex
// comes back from the wait marked contended, which costs a futex wake at the
// next unlock.)
class CountingDisplay final : public quellix::MemoryDisplay {
public:
    CountingDisplay(Tally& tally, Work work) : tally_(tally), work_(work) { sem_init(&reached_, 0, 0); }
    ~CountingDisplay() override { sem_destroy(&reached_); }

    void lineCompleted(const quellix::DecodedLine& line) override {
        MemoryDisplay::lineCompleted(line);
        if (work_ == Work::Latency) tally_.latencies.push_back(harness::latencyOf(field(quellix::Field::LastLine)));
        if (line.carriesReading) tally_.sum += static_cast<std::uint64_t>(line.reading);
        lines_.store(++tally_.lines);
        // Main either finds the count reached, or is woken here: both sides
        // store first and load after, in one order (sequentially consistent).
        if (target_.load() == tally_.lines) sem_post(&reached_);
    }

    std::uint64_t lines() const { return lines_.load(); }

    void waitFor(std::uint64_t target) {
        target_.store(target);
        while (lines_.load() < target) sem_wait(&reached_);
    }

private:
    Tally& tally_;
    Work work_;
    sem_t reached_;
    std::atomic<std::uint64_t> lines_{0};
    std::atomic<std::uint64_t> target_{UINT64_MAX};
};

void openPort(Trs232c& port, const char* path) {
    std::ifstream stored(QUELLIX_WINDOW_SETTINGS);
    std::stringstream text;
    text << stored.rdbuf();
    std::string error;
    if (!port.loadsettings(text.str(), error)) {
        std::fprintf(stderr, "settings: %s\n", error.c_str());
        std::exit(1);
    }
    port.bps = 57600;
    port.portname = path;
    if (!port.open()) {
        std::fprintf(stderr, "cannot open %s\n", path);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Work work{};
    if (argc != 4 || !harness::parseWork(argv[1], work)) {
        std::fputs("usage: consumer-component WORK PORT COUNT\n", stderr);
        return 2;
    }
    const long count = std::atol(argv[3]);
    Tally tally;
    CountingDisplay display(tally, work);
    Trs232c port(nullptr);
    quellix::PortSource source(port);
    quellix::LineDecoder decoder;
    port.OnRXCHAR = [&](TObject*) { decoder.receiveTyped(source, display); };
    openPort(port, argv[2]);
    tally.ready();
    if (work == Work::Poll) {
        const std::int64_t end = tally.wall0 + count * 1'000'000;
        while (harness::monotonicNs() < end) {
            const std::uint64_t next = display.lines() + 1;
            if (!port.writechar('s')) return 1;
            display.waitFor(next);
        }
    } else {
        display.waitFor(static_cast<std::uint64_t>(count));
    }
    tally.finish();
    port.close();  // the monitor is joined: the tally is ours alone now
    tally.report();
    return 0;
}
