// links: dbclient core platform
// An all-documents answer of 100,000 rows with their documents (each with
// _id, _rev and ten extras of mixed kinds; about 50 MB): decoding it into an
// AllDocsResult against one nlohmann::json::parse of the same body, and
// writing the same 100,000 documents as a BulkDocs body against
// nlohmann::json::dump of the parsed documents.
//
// Targets: decoding at most 1.0 times the parse ("vs_parse"), peak memory
// with the body under 3 times the body ("peak_per_body"); encoding at most
// 1.0 times the dump ("vs_dump").

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include "dbclient/vandrelv1/models/document.hpp"

// Heap accounting for the peak-memory counter.
namespace {
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void Count(void* p) {
    if (!p) return;
    long long now = g_live += static_cast<long long>(malloc_usable_size(p));
    long long peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
void Uncount(void* p) {
    if (p) g_live -= static_cast<long long>(malloc_usable_size(p));
}
// Not inlined into operator new: g++ would otherwise pair the malloc with the
// sized delete and warn of a mismatch that is not there.
[[gnu::noinline]] void* Allocate(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    Count(p);
    return p;
}
[[gnu::noinline]] void* AllocateOrNull(std::size_t n) noexcept {
    void* p = std::malloc(n ? n : 1);
    Count(p);
    return p;
}
}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrNull(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrNull(n); }
void operator delete(void* p) noexcept {
    Uncount(p);
    std::free(p);
}
void operator delete[](void* p) noexcept {
    Uncount(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Uncount(p);
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Uncount(p);
    std::free(p);
}

namespace {

using namespace dbclient::vandrelv1;

constexpr int kRows = 100000;

// One document: _id, _rev and ten extras (texts, integers, a double, a
// boolean, a null, a list and a nested object).
std::string DocumentJson(int i, const std::string& id, const std::string& rev) {
    char buffer[900];
    std::snprintf(buffer, sizeof buffer,
                  R"({"_id":"%s","_rev":"%s","type":"order","customer":"Customer %d \u00e9 <%d@example.com>",)"
                  R"("quantity":%d,"total":%d.%02d,"paid":%s,"coupon":null,"serial":%lld,)"
                  R"("tags":["priority-%d","region-%d","standard"],)"
                  R"("address":{"street":"%d Long Street","city":"Springfield","zip":"%05d","floor":%d},)"
                  R"("notes":"Deliver between nine and five; ring twice, leave with the neighbour at number %d)"
                  R"( if nobody answers."})",
                  id.c_str(), rev.c_str(), i, i, i % 17, i % 1000, i % 100, i % 2 ? "true" : "false",
                  9007199254740993LL + i, i % 5, i % 11, i % 900, i % 99999, i % 30, i % 97);
    return buffer;
}

const std::string& Body() {
    static const std::string body = [] {
        std::string b = "{\"total_rows\":" + std::to_string(kRows) + ",\"offset\":0,\"rows\":[\n";
        b.reserve(56u << 20);
        for (int i = 0; i < kRows; ++i) {
            if (i) b += ",\n";
            char id[32];
            std::snprintf(id, sizeof id, "order-%08d", i);
            char rev[48];
            std::snprintf(rev, sizeof rev, "1-%08x%08x%08x%08x", i * 2654435761u, i * 40503u, ~i * 97u, i * 7u);
            b += "{\"id\":\"";
            b += id;
            b += "\",\"key\":\"";
            b += id;
            b += "\",\"value\":{\"rev\":\"";
            b += rev;
            b += "\"},\"doc\":";
            b += DocumentJson(i, id, rev);
            b += '}';
        }
        b += "\n]}";
        return b;
    }();
    return body;
}

std::shared_ptr<AllDocsResult> DecodeBody(const std::string& body) {
    auto map = core::PropertyMap::Parse(std::string_view(body));
    if (!map.ok()) std::abort();
    std::shared_ptr<AllDocsResult> result;
    if (core::UnmarshalModel(*map, "", result, UnmarshalAllDocsResult)) std::abort();
    return result;
}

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

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& body = Body();
    long long base = g_live.load();
    g_peak = base;
    for (auto _ : state) {
        auto doc = nlohmann::json::parse(body);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.counters["body_MB"] = static_cast<double>(body.size()) / (1 << 20);
    state.counters["peak_per_body"] =
        static_cast<double>(g_peak.load() - base + static_cast<long long>(body.size())) / body.size();
}

void BM_DecodeAllDocsResult(benchmark::State& state) {
    const std::string& body = Body();
    double parse = SecondsOf([&] { benchmark::DoNotOptimize(nlohmann::json::parse(body)); });
    long long base = g_live.load();
    g_peak = base;
    for (auto _ : state) {
        auto result = DecodeBody(body);
        if (result->Rows->size() != kRows || !(*result->Rows)[kRows - 1].Doc) std::abort();
        benchmark::DoNotOptimize(result);
    }
    double decode = SecondsOf([&] { benchmark::DoNotOptimize(DecodeBody(body)); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.counters["vs_parse"] = decode / parse;
    state.counters["peak_per_body"] =
        static_cast<double>(g_peak.load() - base + static_cast<long long>(body.size())) / body.size();
}

// The documents of the body as a BulkDocs, and as one nlohmann value.
struct Documents {
    BulkDocs bulk;
    nlohmann::json json;
};

const Documents& Docs() {
    static const Documents docs = [] {
        Documents d;
        auto decoded = DecodeBody(Body());
        d.bulk.Docs = std::make_shared<std::vector<Document>>();
        d.bulk.Docs->reserve(kRows);
        for (auto& row : *decoded->Rows) d.bulk.Docs->push_back(std::move(*row.Doc));
        nlohmann::json parsed = nlohmann::json::parse(Body());
        nlohmann::json list = nlohmann::json::array();
        for (auto& row : parsed["rows"]) list.push_back(std::move(row["doc"]));
        d.json = nlohmann::json::object();
        d.json["docs"] = std::move(list);
        return d;
    }();
    return docs;
}

void BM_NlohmannDump(benchmark::State& state) {
    const auto& docs = Docs();
    std::size_t size = 0;
    for (auto _ : state) {
        std::string text = docs.json.dump();
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["body_MB"] = static_cast<double>(size) / (1 << 20);
}

void BM_EncodeBulkDocs(benchmark::State& state) {
    const auto& docs = Docs();
    double dump = SecondsOf([&] { benchmark::DoNotOptimize(docs.json.dump()); });
    std::size_t size = 0;
    for (auto _ : state) {
        auto text = core::MarshalModel(docs.bulk);
        if (!text.ok()) std::abort();
        size = text->size();
        benchmark::DoNotOptimize(text);
    }
    double encode = SecondsOf([&] { benchmark::DoNotOptimize(core::MarshalModel(docs.bulk)); });
    state.counters["body_MB"] = static_cast<double>(size) / (1 << 20);
    state.counters["vs_dump"] = encode / dump;
}

BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAllDocsResult)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBulkDocs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
