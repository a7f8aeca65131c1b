// The component alone, as the window measures without the window: Trs232c
// with the window's stored settings polled every interval, each receive
// notification decoded into an in-memory display. The baseline beside which
// quellix-log's CPU time is measured.
//
//     quellix-bench-poll-component PORT INTERVAL_MS SECONDS
//
// Prints the number of lines decoded.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/decoder.h"
#include "core/portsource.h"
#include "serial/rs232c.h"
#include "tests/support/memorydisplay.h"

namespace {

class CountingDisplay final : public quellix::MemoryDisplay {
public:
    void lineCompleted(const quellix::DecodedLine& line) override {
        MemoryDisplay::lineCompleted(line);
        lines.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<unsigned long> lines{0};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: quellix-bench-poll-component PORT INTERVAL_MS SECONDS\n", stderr);
        return 2;
    }
    std::ifstream stored(QUELLIX_WINDOW_SETTINGS);
    std::stringstream text;
    text << stored.rdbuf();
    Trs232c port(nullptr);
    std::string error;
    if (!port.loadsettings(text.str(), error)) {
        std::fprintf(stderr, "settings: %s\n", error.c_str());
        return 1;
    }
    CountingDisplay display;
    quellix::PortSource source(port);
    quellix::LineDecoder decoder;
    port.OnRXCHAR = [&](TObject*) { decoder.receive(source, display); };
    port.bps = 19200;
    port.portname = argv[1];
    if (!port.open()) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const auto interval = std::chrono::milliseconds(std::atol(argv[2]));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atol(argv[3]));
    for (auto tick = std::chrono::steady_clock::now(); tick < end; tick += interval) {
        std::this_thread::sleep_until(tick);
        port.writechar('s');
    }
    std::this_thread::sleep_for(interval);
    port.close();
    std::printf("%lu\n", display.lines.load());
    return 0;
}
