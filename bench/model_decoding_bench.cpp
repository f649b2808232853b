// links: dbclient core platform
// Decoding a 50 MB body of 100,000 nested account-style models, against a
// single nlohmann::json::parse of the same body. Targets: decoding costs at
// most 1.5 times that parse ("vs_parse" counter), and the peak memory, body
// included, stays under four times the body's size ("peak_per_body").

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include "dbclient/vandrelv1/models/account.hpp"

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

// An account-style page: every row nests the account models two and three
// levels deep, beside texts and a list.
struct AccountSnapshot {
    CORE_RECORD(bench, AccountSnapshot)
    std::optional<std::string> ID;
    std::optional<std::string> Name;
    std::optional<std::string> Description;
    std::shared_ptr<CapacityThroughputInformation> Capacity;
    std::shared_ptr<CurrentThroughputInformation> Current;
    std::shared_ptr<AuvexEvents> Events;
    std::shared_ptr<std::vector<std::string>> Tags;
    std::optional<bool> Active;

    static constexpr auto Fields() {
        return std::tuple{
            CORE_FIELD(ID, "id"),           CORE_FIELD(Name, "name"),
            CORE_FIELD(Description, "description"), CORE_FIELD(Capacity, "capacity"),
            CORE_FIELD(Current, "current"), CORE_FIELD(Events, "events"),
            CORE_FIELD(Tags, "tags"),       CORE_FIELD(Active, "active"),
        };
    }
};

struct AccountPage {
    CORE_RECORD(bench, AccountPage)
    std::optional<std::int64_t> Total;
    std::shared_ptr<std::vector<AccountSnapshot>> Rows;

    static constexpr auto Fields() {
        return std::tuple{CORE_FIELD(Total, "total"), CORE_FIELD(Rows, "rows")};
    }
};

constexpr int kRows = 100000;

std::string Throughput(int i, bool withBlocks) {
    std::string t = "{";
    if (withBlocks) t += "\"blocks\":" + std::to_string(i % 40 + 1) + ",";
    t += "\"query\":" + std::to_string(i * 5 % 100003) + ",\"read\":" + std::to_string(i * 100 % 1000003) +
         ",\"write\":" + std::to_string(i * 50 % 1000033) + "}";
    return t;
}

const std::string& Body() {
    static const std::string body = [] {
        std::string b = "{\"total\":" + std::to_string(kRows) + ",\"rows\":[";
        b.reserve(52u << 20);
        for (int i = 0; i < kRows; ++i) {
            if (i) b += ',';
            std::string id = std::to_string(1000000000 + i);
            b += "{\"id\":\"acct-" + id + "\",\"name\":\"Instance \\u00e9 number " + id +
                 "\",\"description\":\"Provisioned throughput, zone " + std::to_string(i % 3) +
                 "; owner team " + id + " <ops&db>."
                 "\",\"capacity\":{\"current\":{\"throughput\":" + Throughput(i, true) +
                 "},\"target\":{\"throughput\":" + Throughput(i + 1, true) +
                 "}},\"current\":{\"throughput\":" + Throughput(i + 2, false) +
                 "},\"events\":{\"types\":[\"management\",\"data\"]},\"tags\":[\"eu-de\",\"standard\",\"team-" + id +
                 "\",\"billing-" + std::to_string(i % 97) + "\"],\"active\":" + (i % 2 ? "true" : "false") +
                 ",\"unused\":{\"history\":[1,2,3]}}";
        }
        b += "]}";
        return b;
    }();
    return body;
}

std::shared_ptr<AccountPage> DecodeBody(const std::string& body) {
    auto map = core::PropertyMap::Parse(std::string_view(body));
    if (!map.ok()) std::abort();
    std::shared_ptr<AccountPage> page;
    if (core::UnmarshalModel(*map, "", page, &core::DecodeModel<AccountPage>)) std::abort();
    return page;
}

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

void BM_DecodeIntoModels(benchmark::State& state) {
    const std::string& body = Body();
    double parse = SecondsOf([&] { benchmark::DoNotOptimize(nlohmann::json::parse(body)); });
    long long base = g_live.load();
    g_peak = base;
    for (auto _ : state) {
        auto page = DecodeBody(body);
        if (page->Rows->size() != kRows) std::abort();
        benchmark::DoNotOptimize(page);
    }
    double decode = SecondsOf([&] { benchmark::DoNotOptimize(DecodeBody(body)); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.counters["vs_parse"] = decode / parse;
    state.counters["peak_per_body"] =
        static_cast<double>(g_peak.load() - base + static_cast<long long>(body.size())) / body.size();
}

BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeIntoModels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
