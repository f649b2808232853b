// Our JSON writer against nlohmann::json::dump on one large generic document.
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "platform/json/writer.hpp"

namespace {

// Builds the document on the first call and returns the same object after that. Each benchmark
// takes its reference before its timed loop, so the cost of building never enters a measurement.
const nlohmann::json& document() {
    static const nlohmann::json doc = [] {
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < 100000; ++i) {
            // Six two-element lists that each start with a string become one object, while the two
            // strings under tags stay an array. For i = 3 the price is 0.75, active is false and
            // owner is null.
            list.push_back({{"id", i},
                            {"name", "item-" + std::to_string(i)},
                            {"price", i * 0.25},
                            {"active", i % 2 == 0},
                            {"tags", {"alpha", "beta"}},
                            {"owner", nullptr}});
        }
        return list;
    }();
    return doc;
}

void BM_OurWriterCompact(benchmark::State& state) {
    const auto& doc = document();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = platform::json::write_compact(doc);
        if (!text.ok()) state.SkipWithError("writer failed");
        bytes = text->size();
        // Keeps the compiler from dropping a result that nothing else reads.
        benchmark::DoNotOptimize(text);
    }
    // The document never changes, so the last output's size times the iteration count gives the
    // total bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_NlohmannDumpCompact(benchmark::State& state) {
    const auto& doc = document();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = doc.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_OurWriterIndented(benchmark::State& state) {
    const auto& doc = document();
    for (auto _ : state) {
        auto text = platform::json::write_indented(doc, "  ");
        benchmark::DoNotOptimize(text);
    }
}

void BM_NlohmannDumpIndented(benchmark::State& state) {
    const auto& doc = document();
    for (auto _ : state) {
        // Two spaces per level, the same indent that BM_OurWriterIndented passes as a string.
        std::string text = doc.dump(2);
        benchmark::DoNotOptimize(text);
    }
}

BENCHMARK(BM_OurWriterCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDumpCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurWriterIndented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDumpIndented)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
