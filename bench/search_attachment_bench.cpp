// links: dbclient core platform
// GetAttachment of a large attachment read through its stream, and
// PutAttachment of a file's content from a file stream, against the server
// that VANDREL_BENCH_URL names, serving and taking VANDREL_BENCH_FILE as
// /bench/doc/content.bin. bench/search/attachment_bench.py starts such a
// server, runs each benchmark in a process of its own and compares it with
// curl. Counter: peak_rss_MB, the process's peak resident memory.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/noauth_authenticator.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"

namespace {

using namespace dbclient::vandrelv1;

// A file read as it is sent: rewindable, with its length known, so that it
// goes out with a Content-Length, as curl sends it.
class FileStream : public platform::http::BodyStream {
public:
    explicit FileStream(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = st.st_size;
    }
    ~FileStream() override { Close(); }
    bool ok() const { return fd_ >= 0; }
    platform::Result<std::size_t> Read(char* buffer, std::size_t size) override {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n < 0) return platform::make_error("reading the file failed");
        return static_cast<std::size_t>(n);
    }
    bool CanRewind() const override { return true; }
    platform::Result<void> Rewind() override {
        if (::lseek(fd_, 0, SEEK_SET) != 0) return platform::make_error("rewinding the file failed");
        return {};
    }
    std::optional<std::int64_t> Length() const override { return size_; }
    void Close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    std::int64_t size_ = 0;
};

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::shared_ptr<VandrelV1> Service(benchmark::State& state) {
    auto made = NewVandrelV1(VandrelV1Options{"", Env("VANDREL_BENCH_URL"), core::NewNoAuthAuthenticator().value()});
    if (!made.ok() || Env("VANDREL_BENCH_URL").empty()) {
        state.SkipWithError("set VANDREL_BENCH_URL and VANDREL_BENCH_FILE (bench/search/attachment_bench.py does)");
        return nullptr;
    }
    return made.value();
}

// The high-water mark of this program's own memory: VmHWM belongs to the
// address space that exec made, while ru_maxrss also carries the parent's
// peak across fork and exec (a Python parent's, say).
void ReportPeakMemory(benchmark::State& state) {
    double kb = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1) break;
        std::fclose(status);
    }
    if (kb == 0) {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        kb = static_cast<double>(usage.ru_maxrss);
    }
    state.counters["peak_rss_MB"] = kb / 1024.0;
}

void BM_GetAttachmentStream(benchmark::State& state) {
    auto service = Service(state);
    if (!service) return;
    std::int64_t total = 0;
    std::string buffer(256 * 1024, '\0');
    for (auto _ : state) {
        auto [stream, response, err] =
            service->GetAttachment(service->NewGetAttachmentOptions("bench", "doc", "content.bin"));
        if (err) {
            state.SkipWithError(err->message().c_str());
            return;
        }
        for (;;) {
            auto n = stream->Read(buffer.data(), buffer.size());
            if (!n.ok()) {
                state.SkipWithError(n.error()->message().c_str());
                return;
            }
            if (*n == 0) break;
            total += static_cast<std::int64_t>(*n);
        }
        stream->Close();
    }
    state.SetBytesProcessed(total);
    ReportPeakMemory(state);
}

void BM_PutAttachmentFromFile(benchmark::State& state) {
    auto service = Service(state);
    if (!service) return;
    std::int64_t total = 0;
    for (auto _ : state) {
        auto file = std::make_shared<FileStream>(Env("VANDREL_BENCH_FILE"));
        if (!file->ok()) {
            state.SkipWithError("cannot open VANDREL_BENCH_FILE");
            return;
        }
        total += file->Length().value_or(0);
        auto [result, response, err] = service->PutAttachment(
            service->NewPutAttachmentOptions("bench", "doc", "content.bin", file, "application/octet-stream"));
        if (err) {
            state.SkipWithError(err->message().c_str());
            return;
        }
    }
    state.SetBytesProcessed(total);
    ReportPeakMemory(state);
}

// One transfer per run: the script compares whole processes.
BENCHMARK(BM_GetAttachmentStream)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PutAttachmentFromFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
