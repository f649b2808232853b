// Column keys of a wide answer: one object with many keys, gathered alone and
// laid out and printed as a whole table.
// links: vandrel_plugin
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "kit/ostrel/terminal/streams.hpp"
#include "plugin/utils/table_data.hpp"

namespace {

// [{"k0":0,"k1":1,...}]
nlohmann::json wideArray(int keys) {
    nlohmann::json element = nlohmann::json::object();
    // The cast stores each value as a floating-point number, so key k1 holds 1.0 and not the
    // integer 1.
    for (int i = 0; i < keys; ++i) element["k" + std::to_string(i)] = static_cast<double>(i);
    return nlohmann::json::array({element});
}

void BM_KeysOfOneWideElement(benchmark::State& state) {
    // Built before the loop, so the time to make the input is not measured.
    const auto array = wideArray(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto keys = plugin::utils::getAllKeysForMapArray(array);
        benchmark::DoNotOptimize(keys);
    }
}

void BM_TableOfOneWideElement(benchmark::State& state) {
    const auto array = wideArray(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new writer for each pass keeps earlier output from piling up; declared before the
        // table, it also outlives it.
        kit::terminal::StringWriter out;
        auto table = plugin::utils::CreateTable(plugin::utils::FormatTableData(array, ""), out);
        if (!table) state.SkipWithError("no table");
        else table->Print();
        benchmark::DoNotOptimize(out.str());
    }
}

// The second size is four times the first: linear work takes about 4 times as long, quadratic work
// about 16 times.
BENCHMARK(BM_KeysOfOneWideElement)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableOfOneWideElement)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
