// links: platform
// Answers of 200 MB read into memory (Response::body) through the transport,
// beside curl fetching the same URL from the same local server into
// /dev/null. Targets:
//  - a plain answer (with a Content-Length) peaks below 1.25 times its size
//    plus 40 MB ("peak_rss_MB" against "target_MB");
//  - a gzip-compressed JSON listing that decompresses to 200 MB takes at
//    most 3 times as long as `curl --compressed` ("times_curl") and peaks
//    below 2 times its decompressed size.
//
// Each read runs in a fresh child process (this program with --fetch), so
// that its peak resident set (VmHWM) counts everything the read took,
// libcurl's and zlib's allocations included, and nothing of the server or of
// earlier reads. The server is a plain socket loop in this process that
// sends pre-built bytes, so that it is never the bottleneck. Reads and curl's
// run interleaved; the best time of each counts.
//
//   build-x/bench/answer_in_memory_bench

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "loopback_server.hpp"
#include "platform/http/transport.hpp"

namespace {

constexpr std::size_t kMB = 1024 * 1024;

// An _all_docs listing with its documents, row after row, made as it is
// read: ids and revisions differ, as in a real database, so that it
// compresses about as well as a real one.
class ListingStream : public platform::http::BodyStream {
public:
    explicit ListingStream(std::size_t size) : size_(size) {}

    platform::Result<std::size_t> Read(char* buffer, std::size_t size) override {
        std::size_t n = 0;
        while (n < size && sent_ < size_) {
            if (at_ == row_.size()) NextRow();
            const std::size_t k = std::min({size - n, row_.size() - at_, size_ - sent_});
            std::memcpy(buffer + n, row_.data() + at_, k);
            at_ += k;
            sent_ += k;
            n += k;
        }
        return n;
    }

private:
    void NextRow() {
        static const char* const kStatus[] = {"open", "paid", "shipped", "returned"};
        char rev[33];
        for (int i = 0; i < 32; ++i) rev[i] = "0123456789abcdef"[random_() % 16];
        rev[32] = '\0';
        char row[512];
        const unsigned n = count_++;
        const int len = std::snprintf(
            row, sizeof row,
            "%s{\"id\":\"order-%09u\",\"key\":\"order-%09u\",\"value\":{\"rev\":\"%u-%s\"},"
            "\"doc\":{\"_id\":\"order-%09u\",\"_rev\":\"%u-%s\",\"type\":\"order\",\"customer\":\"customer-%05u\","
            "\"total\":%u.%02u,\"items\":%u,\"status\":\"%s\",\"created\":\"2026-%02u-%02uT%02u:%02u:%02uZ\"}}",
            n == 0 ? "{\"total_rows\":0,\"offset\":0,\"rows\":[\n" : ",\n", n, n, 1 + n % 3, rev, n, 1 + n % 3, rev,
            static_cast<unsigned>(random_() % 50000), static_cast<unsigned>(random_() % 2000),
            static_cast<unsigned>(random_() % 100), 1 + n % 9, kStatus[random_() % 4],
            1 + static_cast<unsigned>(random_() % 12), 1 + static_cast<unsigned>(random_() % 28),
            static_cast<unsigned>(random_() % 24), static_cast<unsigned>(random_() % 60),
            static_cast<unsigned>(random_() % 60));
        row_.assign(row, static_cast<std::size_t>(len));
        at_ = 0;
    }

    std::size_t size_;
    std::size_t sent_ = 0;
    std::string row_;
    std::size_t at_ = 0;
    unsigned count_ = 0;
    std::mt19937 random_{2026};
};

// /plain: the listing of kSize bytes as it is. /gzip: the gzip-compressed
// listing that decompresses to kSize bytes. Both with a Content-Length.
class ListingServer {
public:
    static constexpr std::size_t kSize = 200 * kMB;

    ListingServer() {
        ListingStream block_source(kMB);
        block_ = platform::http::ReadAll(block_source).value();
        gzip_ = platform::http::ReadAll(
                    *platform::http::NewGzipCompressionStream(std::make_shared<ListingStream>(kSize)))
                    .value();
    }

    std::string url() const { return server_.url(); }
    std::size_t compressed_size() const { return gzip_.size(); }

private:
    void Serve(int fd) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return (void)::close(fd);
            request.append(buf, static_cast<std::size_t>(n));
        }
        const bool gzip = request.rfind("GET /gzip ", 0) == 0;
        const std::size_t length = gzip ? gzip_.size() : kSize;
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" +
                                 std::string(gzip ? "Content-Encoding: gzip\r\n" : "") +
                                 "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
        bool ok = bench::SendAll(fd, head.data(), head.size());
        if (gzip) {
            ok = ok && bench::SendAll(fd, gzip_.data(), gzip_.size());
        } else {
            for (std::size_t sent = 0; ok && sent < kSize; sent += block_.size())
                ok = bench::SendAll(fd, block_.data(), std::min(block_.size(), kSize - sent));
        }
        ::close(fd);
    }

    std::string block_;
    std::string gzip_;
    bench::LoopbackServer server_{[this](int fd) { Serve(fd); }};
};

ListingServer& Server() {
    static ListingServer server;
    return server;
}

double StatusMB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t width = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, width, field) == 0) return std::stod(line.substr(width)) / 1024.0;
    }
    return 0;
}

// The child's side: one answer read into memory. Prints its time in seconds,
// the process's peak resident set and its resident set before the read, in MB.
int Fetch(const std::string& url, std::size_t expected) {
    auto transport = platform::http::NewCurlTransport();
    platform::http::Request request;
    request.url = url;
    const double before = StatusMB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    auto response = transport->Send(request);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!response.ok()) {
        std::fprintf(stderr, "%s\n", response.error()->message().c_str());
        return 1;
    }
    if (response->status != 200 || response->body.size() != expected) {
        std::fprintf(stderr, "status %d, %zu bytes\n", response->status, response->body.size());
        return 1;
    }
    std::printf("%.6f %.1f %.1f\n", seconds, StatusMB("VmHWM:"), before);
    return 0;
}

struct Reading {
    double seconds = -1;
    double peak_mb = 0;
    double start_mb = 0;
};

std::string SelfPath() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

Reading RunChild(const std::string& url, std::size_t expected) {
    Reading r;
    const std::string command = "'" + SelfPath() + "' --fetch '" + url + "' " + std::to_string(expected);
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return r;
    if (std::fscanf(out, "%lf %lf %lf", &r.seconds, &r.peak_mb, &r.start_mb) != 3) r.seconds = -1;
    if (::pclose(out) != 0) r.seconds = -1;
    return r;
}

double CurlSeconds(const std::string& url, bool compressed) {
    return bench::CurlSeconds(std::string(compressed ? "--compressed " : "") + "'" + url + "'");
}

void ReadIntoMemory(benchmark::State& state, bool compressed) {
    ListingServer& server = Server();
    const std::string url = server.url() + (compressed ? "/gzip" : "/plain");
    double best = 1e9, best_curl = 1e9, peak = 0, start = 0;
    for (auto _ : state) {
        const Reading r = RunChild(url, ListingServer::kSize);
        if (r.seconds < 0) return state.SkipWithError("the read failed");
        state.SetIterationTime(r.seconds);
        best = std::min(best, r.seconds);
        peak = std::max(peak, r.peak_mb);
        start = r.start_mb;
        const double curl = CurlSeconds(url, compressed);
        if (curl < 0) return state.SkipWithError("curl failed");
        best_curl = std::min(best_curl, curl);
    }
    const double body_mb = static_cast<double>(ListingServer::kSize) / kMB;
    state.SetBytesProcessed(static_cast<std::int64_t>(ListingServer::kSize) * state.iterations());
    state.counters["body_MB"] = body_mb;
    state.counters["sent_MB"] = static_cast<double>(compressed ? server.compressed_size() : ListingServer::kSize) / kMB;
    state.counters["best_ms"] = best * 1000;
    state.counters["curl_best_ms"] = best_curl * 1000;
    state.counters["times_curl"] = best / best_curl;
    state.counters["peak_rss_MB"] = peak;
    state.counters["rss_at_start_MB"] = start;
    state.counters["peak_per_body"] = peak / body_mb;
    state.counters["target_MB"] = compressed ? 2 * body_mb : 1.25 * body_mb + 40;
}

void BM_PlainAnswerInMemory(benchmark::State& state) { ReadIntoMemory(state, false); }
void BM_GzipAnswerInMemory(benchmark::State& state) { ReadIntoMemory(state, true); }

BENCHMARK(BM_PlainAnswerInMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GzipAnswerInMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--fetch") == 0)
        return Fetch(argv[2], static_cast<std::size_t>(std::strtoull(argv[3], nullptr, 10)));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
