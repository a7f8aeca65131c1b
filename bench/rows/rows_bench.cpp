// What a row costs the thread that makes it: its texts once, then the CSV
// line and the JSON object (the JSON line and the broker's payload) from
// them, for a reply with a reading and for a missing poll.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "output/rows.h"

namespace {

using namespace std::chrono_literals;

quellix::Row reply() {
    quellix::Row row;
    row.wall = std::chrono::system_clock::time_point(1'797'540'036'063ms);
    row.elapsed = 1234ms;
    row.poll = 12;
    row.line = "000012,00:00:01FF0BV";
    row.length = 20;
    row.hex = "FF0B";
    row.reading = 65291;
    row.volts = "319.115356445313";
    row.level = "1.224E4";
    row.levelValue = 12238.576171875F;
    row.run = std::chrono::system_clock::time_point(1'797'540'034'829ms);
    row.seq = 12;
    return row;
}

quellix::Row missing() {
    quellix::Row row = reply();
    row.status = quellix::Status::Missing;
    row.line.reset();
    row.length.reset();
    row.hex.clear();
    row.reading.reset();
    row.volts.clear();
    row.level.clear();
    row.levelValue.reset();
    return row;
}

void textsCsvAndJson(benchmark::State& state, const quellix::Row& row) {
    std::string csv, json;
    for (auto _ : state) {
        const quellix::RowTexts texts = quellix::RowTexts::of(row);
        csv.clear();
        json.clear();
        quellix::appendRow(csv, texts, quellix::Format::Csv);
        quellix::appendJsonObject(json, texts, "tank1");
        benchmark::DoNotOptimize(csv.data());
        benchmark::DoNotOptimize(json.data());
    }
    state.counters["json_bytes"] = static_cast<double>(json.size());
}

void replyRow(benchmark::State& state) { textsCsvAndJson(state, reply()); }
void missingRow(benchmark::State& state) { textsCsvAndJson(state, missing()); }

BENCHMARK(replyRow);
BENCHMARK(missingRow);

}  // namespace

BENCHMARK_MAIN();
