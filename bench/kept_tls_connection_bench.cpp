// links: dbclient test_support
// 2,000 sequential GetDocument calls on one kept https connection that was
// verified against the system store, with SSL_CERT_FILE and SSL_CERT_DIR
// set: what each request on a kept connection costs beyond its exchange.
//
// Run by kept_tls_connection/run.py, which builds this file in an earlier
// commit's tree too and runs both side by side in a mount namespace whose
// system bundle is the benchmark's own CA (a commit that does not read the
// variables verifies against that bundle). The server's certificate and key
// come from VANDREL_BENCH_CERT and VANDREL_BENCH_KEY.
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <time.h>

#include "core/noauth_authenticator.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"

namespace {

using namespace dbclient::vandrelv1;

constexpr int kGets = 2000;
constexpr int kRuns = 5;
const char* kDocument = R"({"_id":"order-1","_rev":"1-0c1f2e3d4c5b6a79","type":"order","quantity":3,"paid":true})";

const char* Setting(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) {
        std::fprintf(stderr, "%s is not set; run kept_tls_connection/run.py\n", name);
        std::exit(2);
    }
    return value;
}

// A keep-alive https server on 127.0.0.1 ("localhost" in its certificate);
// one client port is one connection.
struct Fixture {
    httplib::SSLServer server{Setting("VANDREL_BENCH_CERT"), Setting("VANDREL_BENCH_KEY")};
    std::thread thread;
    std::mutex mu;
    std::set<int> ports;
    std::shared_ptr<VandrelV1> service;

    Fixture() {
        server.set_keep_alive_max_count(1000000).set_keep_alive_timeout(60).set_tcp_nodelay(true);
        // With a parameter the answer goes as it is, not compressed.
        server.Get("/db/order-1", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> lock(mu);
                ports.insert(req.remote_port);
            }
            res.set_content(kDocument, "application/json; charset=utf-8");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto made = NewVandrelV1(VandrelV1Options{"", "https://localhost:" + std::to_string(port),
                                                 core::NewNoAuthAuthenticator().value()});
        if (!made.ok()) std::abort();
        service = made.value();
        service->SetEnableGzipCompression(false);
    }

    void Get() {
        auto got = service->GetDocument(service->NewGetDocumentOptions("db", "order-1"));
        if (got.err) {
            std::fprintf(stderr, "GetDocument failed: %s\n", got.err->message().c_str());
            std::exit(1);
        }
    }
    std::size_t TakeConnections() {
        std::lock_guard<std::mutex> lock(mu);
        const std::size_t n = ports.size();
        ports.clear();
        return n;
    }
};

double ThreadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_GetDocumentOnAKeptVerifiedConnection(benchmark::State& state) {
    static Fixture* fixture = new Fixture();  // its server outlives the run
    Fixture& f = *fixture;
    f.Get();  // the connection, made and verified once
    f.TakeConnections();
    double best = 1e9, best_cpu = 1e9;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const double cpu_start = ThreadCpuSeconds();
            for (int i = 0; i < kGets; ++i) f.Get();
            best_cpu = std::min(best_cpu, ThreadCpuSeconds() - cpu_start);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    state.counters["best_ms"] = best * 1000;
    // The calling thread's own time: the client's work alone, which a busy
    // machine disturbs less than the time the exchanges take.
    state.counters["best_cpu_ms"] = best_cpu * 1000;
    state.counters["connections"] = static_cast<double>(f.TakeConnections());
}

BENCHMARK(BM_GetDocumentOnAKeptVerifiedConnection)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
