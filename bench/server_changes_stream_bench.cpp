// links: dbclient core platform
// Reading a large change feed (200, 800 and 2000 MB) through
// PostChangesAsStream from a local server, beside curl fetching the same
// body from the same server. Targets:
// the reader's peak resident memory stays under 20 MB whatever the feed's
// size ("peak_rss_MB", the high-water mark of the whole process during the
// read, server thread included), and its throughput is at least 0.8 times
// curl's ("vs_curl").
//
// The server is a plain socket loop in this process that answers every
// request to /feed-<MB>/_changes with a normal feed of that many megabytes,
// in chunked transfer coding as CouchDB sends it, written from one
// pre-built block so that it is never the bottleneck.
//
//   build-x/bench/server_changes_stream_bench   (five reads of each size)

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/noauth_authenticator.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "loopback_server.hpp"

namespace {

constexpr std::size_t kMB = 1024 * 1024;
constexpr std::size_t kChunk = 64 * 1024;

// ~1 MB of feed rows, each ending with ",\n"; repeated to make the feed.
std::string RowBlock() {
    std::string block;
    char row[256];
    for (int i = 0; block.size() < kMB; ++i) {
        std::snprintf(row, sizeof row,
                      "{\"seq\":\"%d-g1AAAACbeJzLYWBgYMpgTmHgzcvPy09JdcjLz8gvLskBCScyJNX____PymBOZMgFCrAbGRoaGFsZo-vHYUoeC5BkOACk_kNNSWQAAFXoIhs\","
                      "\"id\":\"doc-%09d\",\"changes\":[{\"rev\":\"1-967a00dff5e02add41819138abb3284d\"}]},\n",
                      i, i);
        block += row;
    }
    return block;
}

bool SendChunk(int fd, const char* data, std::size_t size) {
    char head[32];
    int n = std::snprintf(head, sizeof head, "%zx\r\n", size);
    return bench::SendAll(fd, head, static_cast<std::size_t>(n)) && bench::SendAll(fd, data, size) &&
           bench::SendAll(fd, "\r\n", 2);
}

class FeedServer {
public:
    FeedServer() : block_(RowBlock()) {}
    std::string url() const { return server_.url(); }
    // The exact size of the feed of `mb` megabytes.
    std::size_t FeedSize(std::size_t mb) const { return Head().size() + mb * block_.size() + Tail().size(); }

private:
    static std::string Head() { return "{\"results\":[\n"; }
    static std::string Tail() {
        return "{\"seq\":\"end\",\"id\":\"last\",\"changes\":[{\"rev\":\"1-0\"}]}\n],\"last_seq\":\"end\",\"pending\":0}\n";
    }

    void Serve(int fd) {
        // The request head and its whole body: "{}" from curl, or the
        // client's compressed "{}\n" in chunked coding. A body left unread
        // would turn the close into a reset.
        std::string request;
        char buf[4096];
        auto more = [&] {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0) request.append(buf, static_cast<std::size_t>(n));
            return n > 0;
        };
        std::size_t headEnd;
        while ((headEnd = request.find("\r\n\r\n")) == std::string::npos) {
            if (!more()) return (void)::close(fd);
        }
        const std::string head = request.substr(0, headEnd);
        if (head.find("Transfer-Encoding: chunked") != std::string::npos) {
            while (request.find("\r\n0\r\n\r\n", headEnd) == std::string::npos &&
                   request.compare(headEnd + 4, 5, "0\r\n\r\n") != 0) {
                if (!more()) return (void)::close(fd);
            }
        } else if (auto at = head.find("Content-Length: "); at != std::string::npos) {
            const std::size_t length = std::stoul(head.substr(at + 16));
            while (request.size() < headEnd + 4 + length) {
                if (!more()) return (void)::close(fd);
            }
        }
        std::size_t mb = 0;
        if (auto at = request.find("/feed-"); at != std::string::npos) mb = std::stoul(request.substr(at + 6));

        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
            "Connection: close\r\n\r\n";
        bool ok = bench::SendAll(fd, answer.data(), answer.size()) && SendChunk(fd, Head().data(), Head().size());
        for (std::size_t i = 0; ok && i < mb; ++i) {
            for (std::size_t at = 0; ok && at < block_.size(); at += kChunk)
                ok = SendChunk(fd, block_.data() + at, std::min(kChunk, block_.size() - at));
        }
        if (ok) ok = SendChunk(fd, Tail().data(), Tail().size()) && bench::SendAll(fd, "0\r\n\r\n", 5);
        ::close(fd);
    }

    std::string block_;
    bench::LoopbackServer server_{[this](int fd) { Serve(fd); }};
};

FeedServer& Server() {
    static FeedServer server;
    return server;
}

// The high-water mark of the resident set, in MB; reset starts it afresh
// from the current resident set (Linux: "5" into clear_refs).
void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }
double StatusMB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
    }
    return 0;
}
double PeakRssMB() { return StatusMB("VmHWM:"); }
double RssMB() { return StatusMB("VmRSS:"); }

double ThreadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ChildrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// curl fetching the same feed into /dev/null.
double CurlSeconds(const std::string& url) {
    return bench::CurlSeconds("-X POST -H 'Accept: application/json' -H 'Content-Type: application/json' --data '{}' '" +
                              url + "'");
}

void BM_PostChangesAsStream(benchmark::State& state) {
    const auto mb = static_cast<std::size_t>(state.range(0));
    FeedServer& server = Server();
    auto made = dbclient::vandrelv1::NewVandrelV1(
        dbclient::vandrelv1::VandrelV1Options{"", server.url(), core::NewNoAuthAuthenticator().value()});
    if (!made.ok()) return state.SkipWithError("no service object");
    auto service = made.value();
    const std::string db = "feed-" + std::to_string(mb);
    const std::size_t expected = server.FeedSize(mb);

    std::vector<char> buffer(64 * 1024);
    double clientSeconds = 0, curlSeconds = 0, clientCpu = 0, curlCpu = 0, peak = 0, before = 0;
    for (auto _ : state) {
        ResetPeakRss();
        if (before == 0) before = RssMB();
        const double cpuStart = ThreadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        auto [stream, response, err] = service->PostChangesAsStream(service->NewPostChangesOptions(db));
        if (err) return state.SkipWithError(err->message().c_str());
        std::size_t total = 0;
        while (true) {
            auto n = stream->Read(buffer.data(), buffer.size());
            if (!n.ok()) return state.SkipWithError(n.error()->message().c_str());
            if (*n == 0) break;
            total += *n;
        }
        stream->Close();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        clientCpu += ThreadCpuSeconds() - cpuStart;
        peak = std::max(peak, PeakRssMB());
        if (total != expected) return state.SkipWithError("the feed arrived incomplete");
        state.SetIterationTime(seconds);
        clientSeconds += seconds;

        const double curlCpuStart = ChildrenCpuSeconds();
        const double curl = CurlSeconds(server.url() + "/" + db + "/_changes");
        if (curl < 0) return state.SkipWithError("curl failed");
        curlSeconds += curl;
        curlCpu += ChildrenCpuSeconds() - curlCpuStart;
    }
    const double bytes = static_cast<double>(expected) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["feed_MB"] = static_cast<double>(expected) / kMB;
    state.counters["client_MBps"] = bytes / kMB / clientSeconds;
    state.counters["curl_MBps"] = bytes / kMB / curlSeconds;
    state.counters["vs_curl"] = curlSeconds / clientSeconds;
    // Processor time per feed, which a busy machine disturbs less than the
    // elapsed time (curl's includes its start, and the shell's).
    state.counters["client_cpu_ms"] = clientCpu * 1000 / static_cast<double>(state.iterations());
    state.counters["curl_cpu_ms"] = curlCpu * 1000 / static_cast<double>(state.iterations());
    state.counters["peak_rss_MB"] = peak;
    state.counters["rss_at_start_MB"] = before;
}

BENCHMARK(BM_PostChangesAsStream)->Arg(200)->Arg(800)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
