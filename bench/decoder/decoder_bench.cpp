// How fast the decoder turns bytes into fields: full 21-byte replies (every
// field written, every reading of the scale in turn) and one 1 MB line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/decoder.h"
#include "core/memorysource.h"
#include "core/numfmt.h"
#include "tests/support/memorydisplay.h"

namespace {

constexpr int kLinesPerPass = 65536;

// One reply for every reading, so the formats see the whole scale.
const std::string& replies() {
    static const std::string bytes = [] {
        std::string out;
        out.reserve(kLinesPerPass * 21);
        char hex[8];
        for (int reading = 0; reading < kLinesPerPass; ++reading) {
            std::snprintf(hex, sizeof hex, "%04X", reading);
            out += "000042,00:01:23";
            out += hex;
            out += "V\r";
        }
        return out;
    }();
    return bytes;
}

// A display of a final type, as the tools and the harness's consumer have,
// so that the decoder's typed form can call it directly.
class FinalDisplay final : public quellix::MemoryDisplay {};

// Through the interfaces, as the window's tests and the fuzzers call it.
void replyLines(benchmark::State& state) {
    quellix::MemoryDisplay display;
    for (auto _ : state) {
        state.PauseTiming();
        quellix::MemorySource source(replies());
        state.ResumeTiming();
        quellix::receive(source, display);
        benchmark::DoNotOptimize(display.field(quellix::Field::Level).data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(replies().size()));
    state.SetItemsProcessed(state.iterations() * kLinesPerPass);
}
BENCHMARK(replyLines)->Unit(benchmark::kMillisecond);

// The typed form over final types, as the tools and the harness call it.
void replyLinesTyped(benchmark::State& state) {
    FinalDisplay display;
    for (auto _ : state) {
        state.PauseTiming();
        quellix::MemorySource source(replies());
        quellix::LineDecoder decoder;
        state.ResumeTiming();
        decoder.receiveTyped(source, display);
        benchmark::DoNotOptimize(display.field(quellix::Field::Level).data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(replies().size()));
    state.SetItemsProcessed(state.iterations() * kLinesPerPass);
}
BENCHMARK(replyLinesTyped)->Unit(benchmark::kMillisecond);

void megabyteLine(benchmark::State& state) {
    const std::string line = std::string(1 << 20, 'A') + "\r";
    quellix::MemoryDisplay display;
    for (auto _ : state) {
        state.PauseTiming();
        quellix::MemorySource source(line);
        state.ResumeTiming();
        quellix::receive(source, display);
        benchmark::DoNotOptimize(display.field(quellix::Field::Length).data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(megabyteLine)->Unit(benchmark::kMillisecond);

void megabyteLineTyped(benchmark::State& state) {
    const std::string line = std::string(1 << 20, 'A') + "\r";
    FinalDisplay display;
    for (auto _ : state) {
        state.PauseTiming();
        quellix::MemorySource source(line);
        quellix::LineDecoder decoder;
        state.ResumeTiming();
        decoder.receiveTyped(source, display);
        benchmark::DoNotOptimize(display.field(quellix::Field::Length).data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(megabyteLineTyped)->Unit(benchmark::kMillisecond);

// The two formats alone, over the figures of every reading.
void formats(benchmark::State& state) {
    std::size_t total = 0;
    for (auto _ : state) {
        for (int reading = 0; reading < kLinesPerPass; ++reading) {
            const float volts = quellix::voltsOf(reading);
            total += quellix::formatGeneral(volts, '.').size;
            total += quellix::formatFixed(quellix::levelOf(volts), '.').size;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerPass);
}
BENCHMARK(formats)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
