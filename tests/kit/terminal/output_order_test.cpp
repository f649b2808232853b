// What a program writes to standard output through the kit's writers,
// stdio, iostreams and the core's default logger, and to standard error
// through the kit's writer, arrives in the order it was written: with both
// streams on one pipe, one file or one terminal, each blocking or
// non-blocking and read slowly, so that every buffer fills on the way. On
// a console a piece without a line end (a prompt) arrives before the
// program goes on to wait for its answer.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/logger.hpp"
#include "kit/ostrel/terminal/color.hpp"
#include "kit/ostrel/terminal/streams.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kit::terminal;

struct Way {
    const char* name;
    std::function<void(const std::string& line)> write;
};

// One after another, as a program might mix them.
const std::vector<Way>& ways() {
    static const std::vector<Way> all = {
        {"Output()", [](const std::string& line) { Output().Write(line); }},
        {"ErrOutput()", [](const std::string& line) { ErrOutput().Write(line); }},
        {"printf", [](const std::string& line) { std::printf("%s", line.c_str()); }},
        {"std::cout", [](const std::string& line) { std::cout << line; }},
        {"Stdout()", [](const std::string& line) { Stdout().Write(line); }},
        {"fputs", [](const std::string& line) { std::fputs(line.c_str(), stdout); }},
        {"OutputStream()", [](const std::string& line) { OutputStream() << line; }},
        {"the core's default logger",
         [](const std::string& line) {
             static const auto logger = core::NewLogger(core::LevelInfo);
             logger->Info(line.substr(0, line.size() - 1));
         }},
    };
    return all;
}

// Line i names its writer; long runs pad the lines so that they fill a
// pipe many times over.
std::string lineOf(int i, bool padded) {
    std::string line = "line " + std::to_string(i) + " by " + ways()[static_cast<std::size_t>(i) % ways().size()].name;
    if (padded) line.append(100 - line.size() % 100, '.');
    return line + "\n";
}

// The lines as they arrived; the timestamps of the logger's lines and the
// test framework's own lines left out.
std::vector<std::string> linesIn(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = bytes.substr(start, end - start);
        if (const auto at = line.find("line "); at != std::string::npos) lines.push_back(line.substr(at) + "\n");
    }
    return lines;
}

// A child run of this test binary: writes the lines and ends as a program
// does, by returning from main.
TEST(OutputOrder, Child) {
    const char* count = std::getenv("KIT_ORDER_CHILD");
    if (!count) GTEST_SKIP() << "runs only as a child";
    const int n = std::atoi(count);
    for (int i = 1; i <= n; ++i) {
        const std::string line = lineOf(i, n > 100);
        // The logger writes the line end itself.
        ways()[static_cast<std::size_t>(i) % ways().size()].write(line);
    }
}

TEST(OutputOrder, EveryWriterKeepsItsPlaceOnOnePipeFileOrTerminal) {
    enum class Sink { Pipe, File, Terminal };
    const struct {
        const char* name;
        Sink sink;
    } sinks[] = {{"one pipe", Sink::Pipe}, {"one file", Sink::File}, {"one terminal", Sink::Terminal}};
    test_support::TempDir dir;
    for (const auto& sink : sinks) {
        for (const bool nonblocking : {false, true}) {
            for (const int count : {9, 4000}) {
                SCOPED_TRACE(std::string(sink.name) + (nonblocking ? ", non-blocking, " : ", blocking, ") +
                             std::to_string(count) + " lines");
                test_support::ChildOptions options;
                options.env["KIT_ORDER_CHILD"] = std::to_string(count);
                options.merged = true;
                options.nonblocking = nonblocking;
                options.slow_reader = true;
                options.terminal = sink.sink == Sink::Terminal;
                if (sink.sink == Sink::File) options.out_file = (dir / "out.txt").string();
                const auto run = test_support::run_child("/proc/self/exe", {"--gtest_filter=OutputOrder.Child"}, options);
                ASSERT_EQ(run.exit_code, 0) << run.err;
                std::vector<std::string> expected;
                for (int i = 1; i <= count; ++i) expected.push_back(lineOf(i, count > 100));
                const auto arrived = linesIn(run.out);
                ASSERT_EQ(arrived.size(), expected.size());
                std::size_t misplaced = 0;
                for (std::size_t i = 0; i < expected.size(); ++i) misplaced += arrived[i] != expected[i];
                EXPECT_EQ(misplaced, 0u);
                if (count < 100) {
                    EXPECT_EQ(arrived, expected);
                }
            }
        }
    }
}

// A child run of this test binary: std::cout given a buffer of the
// program's own, or taken off stdio, before the kit first writes.
TEST(OutputOrder, CoutChild) {
    const char* mode = std::getenv("KIT_COUT_CHILD");
    if (!mode) GTEST_SKIP() << "runs only as a child";
    std::ostringstream captured;
    std::streambuf* const before = std::cout.rdbuf();
    if (std::string(mode) == "own buffer") std::cout.rdbuf(captured.rdbuf());
    if (std::string(mode) == "off stdio") std::ios::sync_with_stdio(false);
    Output().Write("kit 1\n");
    std::cout << "cout 2\n";
    Output().Write("kit 3\n");
    std::cout.flush();
    ErrOutput().Write("captured: " + captured.str());
    std::cout.rdbuf(before);
}

// The kit takes std::cout onto its stream only where it wrote through
// stdio: a program's own choice for it stays.
TEST(OutputOrder, AProgramsOwnChoiceForStdCoutStays) {
    const struct {
        const char* mode;
        std::string out;  // the lines of standard output, sorted where their order is the program's
        std::string err;
    } rows[] = {
        {"stdio", "cout 2\nkit 1\nkit 3\n", "captured: "},
        {"own buffer", "kit 1\nkit 3\n", "captured: cout 2\n"},
        {"off stdio", "cout 2\nkit 1\nkit 3\n", "captured: "},
    };
    // Non-blocking, the kit's own stream stands in for stdio's.
    for (const bool nonblocking : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.mode) + (nonblocking ? ", non-blocking" : ", blocking"));
            test_support::ChildOptions options;
            options.env["KIT_COUT_CHILD"] = row.mode;
            options.nonblocking = nonblocking;
            const auto run =
                test_support::run_child("/proc/self/exe", {"--gtest_filter=OutputOrder.CoutChild"}, options);
            ASSERT_EQ(run.exit_code, 0) << run.err;
            std::vector<std::string> lines;
            for (const auto& line : {"kit 1\n", "cout 2\n", "kit 3\n"})
                if (run.out.find(line) != std::string::npos) lines.push_back(line);
            std::sort(lines.begin(), lines.end());
            std::string sorted;
            for (const auto& line : lines) sorted += line;
            EXPECT_EQ(sorted, row.out) << run.out;
            EXPECT_EQ(run.err, row.err);
        }
    }
}

// The kit's writers of standard output, for a piece without a line end.
const std::map<std::string, std::function<void(const std::string&)>>& promptWriters() {
    static const std::map<std::string, std::function<void(const std::string&)>> all = {
        {"Output()", [](const std::string& text) { Output().Write(text); }},
        {"Stdout()", [](const std::string& text) { Stdout().Write(text); }},
        {"OutputStream()", [](const std::string& text) { OutputStream() << text; }},
    };
    return all;
}

// A child run of this test binary: a prompt without a line end, then its
// answer read from standard input, as an interactive program asks.
TEST(OutputOrder, PromptChild) {
    const char* writer = std::getenv("KIT_PROMPT_CHILD");
    if (!writer) GTEST_SKIP() << "runs only as a child";
    promptWriters().at(writer)("Your name? ");
    std::string answer;
    char c = 0;
    while (answer.find('\n') == std::string::npos) {
        auto n = Stdin().Read(&c, 1);
        if (!n.ok() || n.value() == 0) break;
        answer += c;
    }
    Output().Write("got " + answer);
}

TEST(OutputOrder, APromptOnAConsoleArrivesBeforeTheAnswerIsAwaited) {
    for (const auto& entry : promptWriters()) {
        const std::string& writer = entry.first;
        SCOPED_TRACE(writer);
        int master = -1;
        int slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);  // bytes pass unchanged, the answer is not echoed
        ::tcsetattr(slave, TCSANOW, &raw);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();
            for (int fd = 0; fd <= 2; ++fd) ::dup2(slave, fd);
            ::close(slave);
            ::close(master);
            ::setenv("KIT_PROMPT_CHILD", writer.c_str(), 1);
            ::execl("/proc/self/exe", "/proc/self/exe", "--gtest_filter=OutputOrder.PromptChild", nullptr);
            ::_exit(127);
        }
        ::close(slave);
        ASSERT_GT(pid, 0);
        // Reads what the child shows until `part` has come, it ended, or a
        // generous bound that only a prompt kept back reaches.
        std::string shown;
        auto readUntil = [&](const std::string& part) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (shown.find(part) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
                pollfd ready{master, POLLIN, 0};
                if (::poll(&ready, 1, 100) <= 0) continue;
                char buffer[256];
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return;  // EIO: the child's side has closed
                shown.append(buffer, static_cast<std::size_t>(n));
            }
        };
        readUntil("Your name? ");
        const bool promptFirst = shown.find("Your name? ") != std::string::npos;
        ASSERT_EQ(::write(master, "Ada\n", 4), 4);
        readUntil("got Ada\n");
        readUntil("\x04");  // to the end: nothing writes that byte
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(master);
        EXPECT_TRUE(promptFirst) << shown;
        EXPECT_NE(shown.find("Your name? got Ada\n"), std::string::npos) << shown;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    }
}

}  // namespace
