// What the window costs: decoding into its thread-safe field model beside the
// plain in-memory display, the CPU of an idle window, and the refresh rate
// and CPU while the decoder floods the model from another thread.
//
// Goals: the model decodes at least 100 000 lines/s (the device sends 10); an
// idle window uses under 0.1 % of a core; under a flood the widgets refresh
// at most about 60 times a second.
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QChartView>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "bench/window/eventloop.h"
#include "core/decoder.h"
#include "core/fieldmodel.h"
#include "core/memorysource.h"
#include "core/trendstore.h"
#include "gui/qt/mainu.h"
#include "gui/qt/mainu_mainthread.h"
#include "gui/qt/trendview.h"
#include "tests/support/memorydisplay.h"

namespace {

// A burst of reply lines as the device sends them.
std::string replies(int lines) {
    std::string bytes;
    for (int i = 0; i < lines; ++i) {
        bytes += "000001,12:00:00";
        bytes += (i % 2 == 0) ? "03FF" : "0200";
        bytes += "V\r";
    }
    return bytes;
}

using quellix::bench::processCpuSeconds;
using quellix::bench::serveEvents;

template <typename DisplayType>
void BM_DecodeReplies(benchmark::State& state) {
    const std::string bytes = replies(1000);
    DisplayType display;
    for (auto _ : state) {
        quellix::MemorySource source(bytes);
        quellix::receive(source, display);
        if constexpr (std::is_same_v<DisplayType, quellix::FieldModel>) {
            benchmark::DoNotOptimize(display.take());
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK_TEMPLATE(BM_DecodeReplies, quellix::MemoryDisplay)->Name("decode_lines/memory_display");
BENCHMARK_TEMPLATE(BM_DecodeReplies, quellix::FieldModel)->Name("decode_lines/field_model");

// An idle window: Timer1 ticks once a second and does nothing else.
void BM_IdleWindowCpu(benchmark::State& state) {
    Tmain window;
    window.show();
    serveEvents(200);
    for (auto _ : state) {
        const double before = processCpuSeconds();
        serveEvents(2000);
        state.counters["cpu_share"] = (processCpuSeconds() - before) / 2.0;
    }
}
BENCHMARK(BM_IdleWindowCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

// A decoder thread writes reply lines into the window's model without pause;
// the widgets follow at most at the screen's pace.
void BM_FloodRefresh(benchmark::State& state) {
    Tmain window;
    window.show();
    serveEvents(200);
    int refreshes = 0;
    auto* lastLine = window.findChild<QPlainTextEdit*>(QStringLiteral("Memo2"));
    QObject::connect(lastLine, &QPlainTextEdit::textChanged, [&refreshes] { ++refreshes; });
    const std::string bytes = replies(100);
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::atomic<long> lines{0};
        const double before = processCpuSeconds();
        std::thread decoder([&] {
            while (!done) {
                quellix::MemorySource source(bytes);
                quellix::receive(source, window.fields());
                lines += 100;
            }
        });
        serveEvents(2000);
        done = true;
        decoder.join();
        state.counters["refreshes_per_s"] = refreshes / 2.0;
        state.counters["lines_per_s"] = double(lines) / 2.0;
        state.counters["cpu_share"] = (processCpuSeconds() - before) / 2.0;
    }
}
BENCHMARK(BM_FloodRefresh)->Iterations(1)->Unit(benchmark::kMillisecond);

// An hour of readings at 0.1 s, a slow sine with a little noise.
void fillHour(quellix::TrendStore& store, quellix::TrendStore::Clock::time_point end) {
    for (int i = 0; i < 36000; ++i) {
        store.add(end - std::chrono::milliseconds(100) * (36000 - i),
                  static_cast<float>(20.0 * std::sin(i / 300.0) + (i % 7) * 0.1));
    }
}

// The statistics of a span, as each redraw works them out.
void BM_TrendStats(benchmark::State& state) {
    const auto end = quellix::TrendStore::Clock::now();
    quellix::TrendStore store(end - std::chrono::hours(2));
    fillHour(store, end);
    const auto span = std::chrono::minutes(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(store.stats(end, span));
}
BENCHMARK(BM_TrendStats)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);

// The points of a span for a plot 700 columns wide.
void BM_TrendPoints(benchmark::State& state) {
    const auto end = quellix::TrendStore::Clock::now();
    quellix::TrendStore store(end - std::chrono::hours(2));
    fillHour(store, end);
    std::vector<quellix::TrendPoint> points;
    const auto span = std::chrono::minutes(state.range(0));
    for (auto _ : state) {
        store.points(end, span, 700, points);
        benchmark::DoNotOptimize(points.data());
    }
}
BENCHMARK(BM_TrendPoints)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);

// One redraw of the trend window and the painting of its plot, over a full
// hour: span index 0, 1, 2 (1, 10, 60 minutes).
void BM_TrendRedrawAndPaint(benchmark::State& state) {
    const auto end = quellix::TrendStore::Clock::now();
    quellix::TrendStore store(end - std::chrono::hours(2));
    fillHour(store, end);
    TrendWindow trend(store, QStringLiteral("Quellix V0.15"));
    trend.show();
    serveEvents(200);
    trend.setSpan(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        trend.redraw();
        trend.chartView()->viewport()->repaint();
    }
}
BENCHMARK(BM_TrendRedrawAndPaint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const quellix::MainThreadBridge bridge;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
