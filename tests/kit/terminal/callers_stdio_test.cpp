// A program's own calls on stdout beside the kit's writers, each in a child
// run of this test binary on a pipe, a file or a terminal: a freopen after
// the kit has written sends what follows where stdout now goes; a buffering
// mode set before the kit's first write stays (the lines are out before a
// SIGTERM ends the program); threads writing through the kit, stdio and
// iostreams while the kit first writes race on nothing (under the thread
// sanitizer, a race makes the child fail) and lose no line; a stream the
// program kept before the kit took stdout over keeps its lines whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kit/ostrel/terminal/color.hpp"
#include "kit/ostrel/terminal/standard_streams.hpp"
#include "kit/ostrel/terminal/streams.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kit::terminal;

// The child's own lines, each marked; the test framework's lines left out.
std::vector<std::string> marked(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = bytes.substr(start, end - start);
        if (line.rfind("~ ", 0) == 0) lines.push_back(line.substr(2));
    }
    return lines;
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

enum class Sink { Pipe, File, Terminal };

struct SinkRow {
    const char* name;
    Sink sink;
};

constexpr SinkRow kSinks[] = {{"a pipe", Sink::Pipe}, {"a file", Sink::File}, {"a terminal", Sink::Terminal}};

test_support::ChildOptions onSink(Sink sink, const test_support::TempDir& dir) {
    test_support::ChildOptions options;
    options.terminal = sink == Sink::Terminal;
    if (sink == Sink::File) options.out_file = (dir / "out.txt").string();
    return options;
}

// A child run of this test binary: freopen of stdout after a kit write.
TEST(CallersStdio, FreopenChild) {
    const std::string target = env("KIT_FREOPEN_CHILD");
    if (target.empty()) GTEST_SKIP() << "runs only as a child";
    Output().Write("~ kit 1\n");
    std::printf("~ printf 2\n");
    std::cout << "~ cout 3\n";
    const char* name = target == "NULL" ? nullptr : target.c_str();
    if (!std::freopen(name, "w", stdout)) std::_Exit(3);
    std::printf("~ printf 4\n");
    Output().Write("~ kit 5\n");
    std::cout << "~ cout 6\n";
    std::fputs("~ fputs 7\n", stdout);
    ErrOutput().Write("~ err 8\n");
    OutputStream() << "~ stream 9\n";
    ASSERT_EQ(StdoutFailure(), 0);
}

TEST(CallersStdio, AFreopenOfStdoutAfterAKitWriteSendsWhatFollowsWhereItNowGoes) {
    const std::vector<std::string> before = {"kit 1", "printf 2", "cout 3"};
    const std::vector<std::string> after = {"printf 4", "kit 5", "cout 6", "fputs 7", "stream 9"};
    std::vector<std::string> all = before;
    all.insert(all.end(), after.begin(), after.end());
    for (const auto& sink : kSinks) {
        for (const bool byName : {true, false}) {
            SCOPED_TRACE(std::string(sink.name) + (byName ? ", by name" : ", with NULL"));
            test_support::TempDir dir;
            auto options = onSink(sink.sink, dir);
            const std::string reopened = (dir / "reopened.txt").string();
            options.env["KIT_FREOPEN_CHILD"] = byName ? reopened : "NULL";
            const auto run = test_support::run_child("/proc/self/exe", {"--gtest_filter=CallersStdio.FreopenChild"},
                                                     options);
            ASSERT_EQ(run.signal, 0);
            ASSERT_EQ(run.exit_code, 0) << run.out;
            // freopen(NULL, "w") of a file empties it again.
            auto expected = byName ? before : sink.sink == Sink::File ? after : all;
            // On a terminal standard error is the same stream, after what
            // standard output held.
            if (sink.sink == Sink::Terminal)
                expected.insert(std::find(expected.begin(), expected.end(), "stream 9"), "err 8");
            EXPECT_EQ(marked(run.out), expected);
            if (byName) {
                EXPECT_EQ(marked(test_support::read_file(reopened)), after);
            }
            if (sink.sink != Sink::Terminal) {
                EXPECT_EQ(run.err, "~ err 8\n");
            }
        }
    }
}

// A child run of this test binary: stdout's buffering set first, lines
// before and after the kit's first write, then a SIGTERM that ends the
// program without flushing anything.
TEST(CallersStdio, BufferingChild) {
    const std::string mode = env("KIT_BUFFERING_CHILD");
    if (mode.empty()) GTEST_SKIP() << "runs only as a child";
    std::setvbuf(stdout, nullptr, mode == "unbuffered" ? _IONBF : _IOLBF, 0);
    if (env("KIT_START_UP") == "1") GuardStandardStreams();
    std::printf("~ printf 1\n");
    Output().Write("~ kit 2\n");
    std::printf("~ printf 3\n");
    std::cout << "~ cout 4\n";
    std::fputs("~ fputs 5\n", stdout);
    std::raise(SIGTERM);
}

TEST(CallersStdio, TheBufferingAProgramSetBeforeTheKitsFirstWriteStays) {
    const std::vector<std::string> lines = {"printf 1", "kit 2", "printf 3", "cout 4", "fputs 5"};
    for (const auto& sink : kSinks) {
        for (const bool nonblocking : {false, true}) {
            for (const char* mode : {"unbuffered", "by lines"}) {
                for (const bool startUp : {false, true}) {
                    SCOPED_TRACE(std::string(sink.name) + (nonblocking ? ", non-blocking, " : ", blocking, ") + mode +
                                 (startUp ? ", the kit's start-up after setvbuf" : ""));
                    test_support::TempDir dir;
                    auto options = onSink(sink.sink, dir);
                    options.nonblocking = nonblocking;
                    options.env["KIT_BUFFERING_CHILD"] = mode;
                    options.env["KIT_START_UP"] = startUp ? "1" : "0";
                    const auto run = test_support::run_child(
                        "/proc/self/exe", {"--gtest_filter=CallersStdio.BufferingChild"}, options);
                    EXPECT_EQ(run.signal, SIGTERM) << run.err;
                    EXPECT_EQ(marked(run.out), lines);
                }
            }
        }
    }
}

// A child run of this test binary: stdout reopened, so that the kit's
// start-up finds it unwritten, a pointer to it kept, and then a handler
// that does not restart what it interrupts, so that the kit's first write
// takes stdout over; the kept stream is written still.
TEST(CallersStdio, KeptStreamChild) {
    if (env("KIT_KEPT_STREAM_CHILD").empty()) GTEST_SKIP() << "runs only as a child";
    std::fflush(stdout);
    if (!std::freopen(nullptr, "w", stdout)) std::_Exit(3);
    GuardStandardStreams();
    std::FILE* const kept = stdout;
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigaction(SIGUSR1, &action, nullptr);
    for (int i = 0; i < 4; ++i) {
        Output().Write("~ kit " + std::to_string(i) + "\n");
        std::fputs(("~ kept " + std::to_string(i) + "\n").c_str(), kept);
    }
    std::fflush(kept);
    FlushStdout();
    ASSERT_EQ(StdoutFailure(), 0);
}

TEST(CallersStdio, AStreamAProgramKeptBeforeTheKitTookStdoutOverKeepsItsLines) {
    // A file is never taken over: there both lines keep their order.
    for (const auto& sink : {kSinks[0], kSinks[1]}) {
        SCOPED_TRACE(sink.name);
        test_support::TempDir dir;
        auto options = onSink(sink.sink, dir);
        options.env["KIT_KEPT_STREAM_CHILD"] = "1";
        const auto run =
            test_support::run_child("/proc/self/exe", {"--gtest_filter=CallersStdio.KeptStreamChild"}, options);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        auto lines = marked(run.out);
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, (std::vector<std::string>{"kept 0", "kept 1", "kept 2", "kept 3", "kit 0", "kit 1", "kit 2",
                                                   "kit 3"}))
            << run.out;
    }
}

// A child run of this test binary: four threads started together, the
// kit's first write among their first lines.
TEST(CallersStdio, ThreadsChild) {
    const std::string count = env("KIT_THREADS_CHILD");
    if (count.empty()) GTEST_SKIP() << "runs only as a child";
    if (env("KIT_START_UP") == "1") GuardStandardStreams();
    const int n = std::atoi(count.c_str());
    std::atomic<int> waiting{4};
    auto together = [&] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
    };
    auto line = [](const char* who, int i) { return "~ " + std::string(who) + " " + std::to_string(i) + "\n"; };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        together();
        for (int i = 0; i < n; ++i) Output().Write(line("kit-a", i));
    });
    threads.emplace_back([&] {
        together();
        for (int i = 0; i < n; ++i) Output().Write(line("kit-b", i));
    });
    threads.emplace_back([&] {
        together();
        for (int i = 0; i < n; ++i) std::fputs(line("fputs", i).c_str(), stdout);
    });
    threads.emplace_back([&] {
        together();
        for (int i = 0; i < n; ++i) std::cout << line("cout", i);
    });
    for (auto& t : threads) t.join();
    ASSERT_EQ(StdoutFailure(), 0);
}

TEST(CallersStdio, ThreadsWritingWhileTheKitFirstWritesRaceOnNothingAndLoseNoLine) {
    constexpr int kLines = 300;
    const struct {
        const char* name;
        Sink sink;
        bool nonblocking;
        bool startUp;
    } rows[] = {
        {"a pipe", Sink::Pipe, false, false},
        {"a file", Sink::File, false, false},
        {"a terminal", Sink::Terminal, false, false},
        {"a pipe, the kit's start-up first", Sink::Pipe, false, true},
        // Here the kit's stream stands in: taken at start-up, before the
        // threads.
        {"a non-blocking pipe, the kit's start-up first", Sink::Pipe, true, true},
        {"a non-blocking terminal, the kit's start-up first", Sink::Terminal, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test_support::TempDir dir;
        auto options = onSink(row.sink, dir);
        options.nonblocking = row.nonblocking;
        options.slow_reader = true;
        options.env["KIT_THREADS_CHILD"] = std::to_string(kLines);
        options.env["KIT_START_UP"] = row.startUp ? "1" : "0";
        options.timeout = std::chrono::seconds(120);
        const auto run =
            test_support::run_child("/proc/self/exe", {"--gtest_filter=CallersStdio.ThreadsChild"}, options);
        ASSERT_EQ(run.exit_code, 0) << run.err.substr(0, 4000) << run.out.substr(0, 4000);
        // Each writer's lines all arrived, whole and in its own order.
        std::map<std::string, int> next;
        std::size_t misplaced = 0;
        std::size_t count = 0;
        for (const auto& line : marked(run.out)) {
            const auto space = line.find(' ');
            const std::string who = line.substr(0, space);
            misplaced += space == std::string::npos || line.substr(space + 1) != std::to_string(next[who]++);
            ++count;
        }
        EXPECT_EQ(misplaced, 0u);
        EXPECT_EQ(count, 4u * kLines);
        for (const char* who : {"kit-a", "kit-b", "fputs", "cout"}) EXPECT_EQ(next[who], kLines) << who;
    }
}

}  // namespace
