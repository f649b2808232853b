// links: kit
// 50 MB through the kit's standard output writer in 80-byte pieces, as a
// table is written, to a file and to a pipe that a thread drains.
// bench/standard_output/run.py runs it beside an earlier commit's build.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "kit/ostrel/terminal/color.hpp"
#include "kit/ostrel/terminal/standard_streams.hpp"

namespace {

constexpr std::size_t kTotal = 50 * 1000 * 1000;
constexpr std::size_t kPiece = 80;

// Standard output goes to `fd` while the object lives.
class StandardOutputTo {
public:
    explicit StandardOutputTo(int fd) : saved_(::dup(1)) {
        std::fflush(stdout);
        ::dup2(fd, 1);
    }
    ~StandardOutputTo() {
        kit::terminal::Output().Flush();
        ::dup2(saved_, 1);
        ::close(saved_);
    }

private:
    int saved_;
};

void writePieces() {
    const std::string piece(kPiece - 1, 'x');
    const std::string line = piece + "\n";
    for (std::size_t done = 0; done < kTotal; done += kPiece) kit::terminal::Output().Write(line);
}

void BM_OutputPiecesToAFile(benchmark::State& state) {
    char path[] = "/tmp/vandrel-bench-output-XXXXXX";
    const int fd = ::mkstemp(path);
    for (auto _ : state) {
        ::ftruncate(fd, 0);
        ::lseek(fd, 0, SEEK_SET);
        StandardOutputTo redirected(fd);
        writePieces();
    }
    ::close(fd);
    ::unlink(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

void BM_OutputPiecesToAPipe(benchmark::State& state) {
    int ends[2];
    if (::pipe(ends) != 0) std::abort();
    std::thread drain([reader = ends[0]] {
        char buffer[65536];
        while (::read(reader, buffer, sizeof buffer) > 0) {
        }
    });
    for (auto _ : state) {
        StandardOutputTo redirected(ends[1]);
        writePieces();
    }
    ::close(ends[1]);
    drain.join();
    ::close(ends[0]);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

BENCHMARK(BM_OutputPiecesToAFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OutputPiecesToAPipe)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

// Starts as the executable does, with the standard streams' guard first.
int main(int argc, char** argv) {
    kit::terminal::GuardStandardStreams();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
