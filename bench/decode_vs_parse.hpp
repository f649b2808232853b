#pragma once
// Decoding a body into models measured against one nlohmann::json::parse of
// the same body: the parse itself as the baseline benchmark, and the decoder
// with its time over the parse's ("vs_parse") and its peak memory, body
// included, per byte of body ("peak_per_body"). Includes heap_peak.hpp, so
// it goes in a benchmark program's one file.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "heap_peak.hpp"

namespace {

// Best of three runs, in seconds.
double SecondsOf(auto&& f) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void MeasureParse(benchmark::State& state, const std::string& body) {
    long long base = HeapMark();
    for (auto _ : state) {
        auto doc = nlohmann::json::parse(body);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.counters["body_MB"] = static_cast<double>(body.size()) / (1 << 20);
    state.counters["peak_per_body"] = PeakPerBody(base, body.size());
}

// decode(body) gives the decoded models; complete(models) says whether they
// hold all of the body (the run aborts otherwise).
void MeasureDecode(benchmark::State& state, const std::string& body, auto&& decode, auto&& complete) {
    double parse = SecondsOf([&] { benchmark::DoNotOptimize(nlohmann::json::parse(body)); });
    long long base = HeapMark();
    for (auto _ : state) {
        auto models = decode(body);
        if (!complete(models)) std::abort();
        benchmark::DoNotOptimize(models);
    }
    double decoded = SecondsOf([&] { benchmark::DoNotOptimize(decode(body)); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.counters["vs_parse"] = decoded / parse;
    state.counters["peak_per_body"] = PeakPerBody(base, body.size());
}

}  // namespace
