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

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "dbclient/vandrelv1/models/document.hpp"
#include "decode_vs_parse.hpp"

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

void BM_NlohmannParse(benchmark::State& state) { MeasureParse(state, Body()); }

void BM_DecodeAllDocsResult(benchmark::State& state) {
    MeasureDecode(state, Body(), DecodeBody, [](const std::shared_ptr<AllDocsResult>& result) {
        return result->Rows->size() == kRows && (*result->Rows)[kRows - 1].Doc;
    });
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
