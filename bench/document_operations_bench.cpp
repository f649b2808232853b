// links: dbclient test_support
// The document operations against a local server (an HTTP server on
// 127.0.0.1 in this process, serving fixed answers), beside curl, in one run:
//
// - 2,000 sequential GetDocument calls on one service object against curl
//   fetching the same 2,000 URLs in one process: at most 1.2 times curl's
//   time ("vs_curl"), over one TCP connection ("connections").
// - 2,000 sequential PostDocument calls, each a small JSON body, on one
//   service object against curl posting the same 2,000 bodies in one
//   process: the write on a pooled connection ("vs_curl", "connections").
// - PostAllDocs with include_docs of 100,000 documents (about 50 MB),
//   fetched and decoded, against curl's transfer of the same answer plus one
//   nlohmann::json::parse of it: at most 1.3 times ("vs_curl_parse").
//
// Each side runs several times, interleaved; the best time counts, so that a
// busy machine disturbs the figures less.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "core/noauth_authenticator.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace dbclient::vandrelv1;
using core::JsonValue;

constexpr int kGets = 2000;
constexpr int kPosts = 2000;
constexpr int kDocs = 100000;
constexpr int kRuns = 5;
const char* kCurl = "/usr/bin/curl";
// With a parameter the test server sends the answers as they are, not
// compressed, as a database server does.
const char* kJson = "application/json; charset=utf-8";

std::string DocumentJson(int i) {
    char buffer[900];
    std::snprintf(buffer, sizeof buffer,
                  R"({"_id":"order-%08d","_rev":"1-%08x%08x%08x%08x","type":"order",)"
                  R"("customer":"Customer %d \u00e9 <%d@example.com>","quantity":%d,"total":%d.%02d,"paid":%s,)"
                  R"("coupon":null,"serial":%lld,"tags":["priority-%d","region-%d","standard"],)"
                  R"("address":{"street":"%d Long Street","city":"Springfield","zip":"%05d","floor":%d},)"
                  R"("notes":"Deliver between nine and five; ring twice, leave with the neighbour at number %d."})",
                  i, i * 2654435761u, i * 40503u, ~i * 97u, i * 7u, i, i, i % 17, i % 1000, i % 100,
                  i % 2 ? "true" : "false", 9007199254740993LL + i, i % 5, i % 11, i % 900, i % 99999, i % 30, i % 97);
    return buffer;
}

// The document each PostDocument writes, as the client serialises it.
std::string PaymentJson(int i) {
    return "{\"type\":\"payment\",\"amount\":" + std::to_string(100 + i % 900) + ",\"serial\":" +
           std::to_string(i) + "}";
}

// The same, escaped for a curl configuration's quoted value.
std::string PaymentJsonForCurl(int i) {
    std::string quoted;
    for (char c : PaymentJson(i)) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted;
}

const std::string& AllDocsBody() {
    static const std::string body = [] {
        std::string b = "{\"total_rows\":" + std::to_string(kDocs) + ",\"offset\":0,\"rows\":[\n";
        b.reserve(56u << 20);
        for (int i = 0; i < kDocs; ++i) {
            if (i) b += ",\n";
            std::string doc = DocumentJson(i);
            const std::string id = doc.substr(8, 14);
            const std::string rev = doc.substr(32, 34);
            b += "{\"id\":\"" + id + "\",\"key\":\"" + id + "\",\"value\":{\"rev\":\"" + rev + "\"},\"doc\":";
            b += doc + "}";
        }
        b += "\n]}";
        return b;
    }();
    return body;
}

// A keep-alive HTTP server on 127.0.0.1 with fixed answers; it notes the
// client port of every request, so that connections can be counted.
struct Fixture {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mu;
    std::set<int> ports;
    test_support::TempDir dir;
    std::shared_ptr<VandrelV1> service;
    std::string getConfig;   // curl's configuration for the 2,000 URLs
    std::string postsConfig;  // for the 2,000 new documents
    std::string postConfig;   // and for the all-documents request

    Fixture() {
        server.set_keep_alive_max_count(1000000).set_keep_alive_timeout(60).set_tcp_nodelay(true);
        server.Get(R"(/db/order-(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            Note(req);
            res.set_content(DocumentJson(std::atoi(req.matches[1].str().c_str())), kJson);
        });
        server.Post("/db", [this](const httplib::Request& req, httplib::Response& res) {
            Note(req);
            res.status = 201;
            res.set_content(R"({"ok":true,"id":"payment","rev":"1-967a00dff5e02add41819138abb3284d"})", kJson);
        });
        server.Post("/db/_all_docs", [this](const httplib::Request& req, httplib::Response& res) {
            Note(req);
            res.set_content(AllDocsBody(), kJson);
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        const std::string url = "http://127.0.0.1:" + std::to_string(port);

        auto made = NewVandrelV1(VandrelV1Options{"", url, core::NewNoAuthAuthenticator().value()});
        if (!made.ok()) std::abort();
        service = made.value();
        service->SetEnableGzipCompression(false);

        getConfig = (dir / "gets.curl").string();
        std::ofstream gets(getConfig);
        gets << "silent\nheader = \"Accept: application/json\"\n";
        for (int i = 0; i < kGets; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "%08d", i);
            gets << "url = \"" << url << "/db/order-" << id << "\"\noutput = \"/dev/null\"\n";
        }
        postsConfig = (dir / "posts.curl").string();
        std::ofstream posts(postsConfig);
        posts << "silent\n";
        for (int i = 0; i < kPosts; ++i) {
            if (i) posts << "next\n";
            posts << "header = \"Accept: application/json\"\nheader = \"Content-Type: application/json\"\n"
                  << "data = \"" << PaymentJsonForCurl(i) << "\"\n"
                  << "url = \"" << url << "/db\"\noutput = \"/dev/null\"\n";
        }
        postConfig = (dir / "post.curl").string();
        std::ofstream post(postConfig);
        post << "silent\nheader = \"Accept: application/json\"\nheader = \"Content-Type: application/json\"\n"
             << "data = \"{\\\"include_docs\\\":true}\"\n"
             << "url = \"" << url << "/db/_all_docs\"\noutput = \"/dev/null\"\n";
    }

    void Note(const httplib::Request& req) {
        std::lock_guard<std::mutex> lock(mu);
        ports.insert(req.remote_port);
    }
    // Connections since the last call: one client port is one connection.
    std::size_t TakeConnections() {
        std::lock_guard<std::mutex> lock(mu);
        std::size_t n = ports.size();
        ports.clear();
        return n;
    }
};

Fixture& Shared() {
    static Fixture* fixture = new Fixture();
    return *fixture;
}

double Seconds(auto&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RunCurl(const std::string& config) {
    test_support::ChildOptions options;
    options.timeout = std::chrono::seconds(120);
    auto done = test_support::run_child(kCurl, {"-K", config}, options);
    if (done.exit_code != 0) {
        std::fprintf(stderr, "curl failed: %s\n", done.err.c_str());
        std::abort();
    }
}

void GetAll(Fixture& f) {
    for (int i = 0; i < kGets; ++i) {
        char id[24];
        std::snprintf(id, sizeof id, "order-%08d", i);
        auto got = f.service->GetDocument(f.service->NewGetDocumentOptions("db", id));
        if (got.err || !got.result || got.result->ID != id) std::abort();
    }
}

// Our sequence of calls against curl's requests in one process, interleaved;
// the best of each, and the connections each used.
void SequentialBesideCurl(benchmark::State& state, const std::string& curlConfig, void (*ourCalls)(Fixture&)) {
    auto& f = Shared();
    double ours = 1e9, curl = 1e9;
    std::size_t ourConnections = 0, curlConnections = 0;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            f.TakeConnections();
            curl = std::min(curl, Seconds([&] { RunCurl(curlConfig); }));
            curlConnections = f.TakeConnections();
            ours = std::min(ours, Seconds([&] { ourCalls(f); }));
            ourConnections = f.TakeConnections();
        }
    }
    state.counters["ours_ms"] = ours * 1000;
    state.counters["curl_ms"] = curl * 1000;
    state.counters["vs_curl"] = ours / curl;
    state.counters["connections"] = static_cast<double>(ourConnections);
    state.counters["curl_connections"] = static_cast<double>(curlConnections);
}

void BM_SequentialGetDocument(benchmark::State& state) { SequentialBesideCurl(state, Shared().getConfig, GetAll); }

void PostAll(Fixture& f) {
    for (int i = 0; i < kPosts; ++i) {
        auto options = f.service->NewPostDocumentOptions("db");
        auto doc = std::make_shared<Document>();
        doc->SetProperty("type", JsonValue("payment"));
        doc->SetProperty("amount", JsonValue(100 + i % 900));
        doc->SetProperty("serial", JsonValue(i));
        options->SetDocument(doc);
        auto posted = f.service->PostDocument(options);
        if (posted.err || !posted.result || posted.result->Ok != true) std::abort();
    }
}

void BM_SequentialPostDocument(benchmark::State& state) { SequentialBesideCurl(state, Shared().postsConfig, PostAll); }

void BM_PostAllDocsIncludeDocs(benchmark::State& state) {
    auto& f = Shared();
    const std::string& body = AllDocsBody();
    double ours = 1e9, transfer = 1e9, parse = 1e9;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            transfer = std::min(transfer, Seconds([&] { RunCurl(f.postConfig); }));
            {
                nlohmann::json parsed;
                parse = std::min(parse, Seconds([&] { parsed = nlohmann::json::parse(body); }));
            }
            OperationResult<AllDocsResult> listed;  // freed after the timing, as the parsed value is
            ours = std::min(ours, Seconds([&] {
                                auto options = f.service->NewPostAllDocsOptions("db");
                                options->SetIncludeDocs(true);
                                listed = f.service->PostAllDocs(options);
                            }));
            if (listed.err || listed.result->Rows->size() != kDocs) std::abort();
        }
    }
    state.counters["body_MB"] = static_cast<double>(body.size()) / (1 << 20);
    state.counters["ours_ms"] = ours * 1000;
    state.counters["curl_ms"] = transfer * 1000;
    state.counters["parse_ms"] = parse * 1000;
    state.counters["vs_curl_parse"] = ours / (transfer + parse);
}

BENCHMARK(BM_SequentialGetDocument)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequentialPostDocument)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostAllDocsIncludeDocs)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
