// The standard streams as a program of its own meets them, each case in a
// forked child: every writer of standard output and standard error gets a
// long text through a non-blocking pipe, through writes that a signal
// keeps interrupting, or both, whole and in order; and the start-up guard
// keeps each closed descriptor 0 to 2 taken, whatever the null device is,
// without waiting on it.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit/ostrel/terminal/color.hpp"
#include "kit/ostrel/terminal/standard_streams.hpp"
#include "kit/ostrel/terminal/streams.hpp"
#include "kit/plugin/metadata_answer.hpp"
#include "kit/plugin/plugin_config.hpp"
#include "kit/plugin/plugin_context.hpp"
#include "kit/plugin/plugin.hpp"
#include "ostrel/terminal/detail/stream_guard.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kit::terminal;

struct Finished {
    bool ended = false;  // false: killed after the deadline
    int exit_code = -1;
    std::string bytes;  // what arrived on the child's stream
};

// Runs `body` in a forked child whose descriptor `stream` is a pipe
// (non-blocking when asked), read here slowly, so that the child finds it
// full, and only after `firstRead` has passed; the child's exit code is
// what `body` gives.
Finished runForked(int stream, bool nonblocking, const std::function<int()>& body,
                   std::chrono::milliseconds firstRead = {}) {
    Finished result;
    int ends[2];
    if (::pipe(ends) != 0) return result;
    std::fflush(nullptr);  // nothing of this process's buffers may reach the child's stream
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (ends[0] != stream) ::close(ends[0]);
        if (ends[1] != stream) {
            ::dup2(ends[1], stream);
            ::close(ends[1]);
        }
        if (nonblocking) ::fcntl(stream, F_SETFL, ::fcntl(stream, F_GETFL) | O_NONBLOCK);
        ::_exit(body());
    }
    ::close(ends[1]);
    ::usleep(static_cast<useconds_t>(firstRead.count() * 1000));
    // A generous bound that only a hang reaches.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[4096];
    for (;;) {
        pollfd ready{ends[0], POLLIN, 0};
        if (::poll(&ready, 1, 1000) == 0) {
            if (std::chrono::steady_clock::now() < deadline) continue;
            ::kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.bytes.append(buffer, static_cast<std::size_t>(n));
        ::usleep(1000);
    }
    ::close(ends[0]);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() >= deadline) ::kill(pid, SIGKILL);
        ::usleep(1000);
    }
    result.ended = WIFEXITED(status);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// 1.3 MB of numbered lines: a lost or repeated piece shows.
std::string longText() {
    std::string text;
    for (int i = 0; text.size() < 1300 * 1000; ++i) text += "line " + std::to_string(i) + " of a long result\n";
    return text;
}

// A SIGALRM every millisecond, whose handler does not restart what it
// interrupts: a write waiting on a full pipe then fails with EINTR.
void interruptOften() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGALRM, &action, nullptr);
    const itimerval often{{0, 1000}, {0, 1000}};
    ::setitimer(ITIMER_REAL, &often, nullptr);
}

void stopInterrupting() {
    const itimerval never{};
    ::setitimer(ITIMER_REAL, &never, nullptr);
}

class ManyCommands : public kit::plugin::Plugin {
public:
    kit::plugin::PluginMetadata GetMetadata() override {
        kit::plugin::PluginMetadata metadata;
        metadata.Name = "many";
        std::vector<kit::plugin::Command> commands(12000);
        for (std::size_t i = 0; i < commands.size(); ++i) {
            commands[i].Name = "command-" + std::to_string(i);
            commands[i].Description = "what command " + std::to_string(i) + " does, said at some length";
        }
        metadata.Commands = commands;
        return metadata;
    }
    void Run(kit::plugin::PluginContext&, const std::vector<std::string>&) override {}
};

std::string metadataOf(kit::plugin::Plugin& plugin) {
    auto metadata = plugin.GetMetadata();
    kit::plugin::fillMetadata(metadata);
    return kit::plugin::EncodeMetadata(metadata).value();
}

TEST(StandardStreams, EveryWriterWritesAllThroughAFullOrInterruptedStream) {
    const std::string text = longText();
    ManyCommands plugin;
    const std::string metadata = metadataOf(plugin);
    ASSERT_GT(metadata.size(), 1000u * 1000u);
    auto inPieces = [&](Writer& writer) {
        for (std::size_t at = 0; at < text.size(); at += 1000) writer.Write(std::string_view(text).substr(at, 1000));
        writer.Flush();
    };
    struct Case {
        std::string name;
        int stream;
        std::string expected;
        std::function<void()> write;
    };
    const std::vector<Case> cases = {
        {"Output() in small pieces", 1, text, [&] { inPieces(Output()); }},
        {"Output() in one piece", 1, text, [&] { Output().Write(text); }},
        {"Output() as a stream", 1, text, [&] { OutputStream() << text << std::flush; }},
        {"Stdout()", 1, text, [&] { inPieces(Stdout()); }},
        // Once the kit has written to standard output, stdio and iostreams
        // share its buffer, and so its guarantees.
        {"printf", 1, text, [&] {
             Output().Write(std::string_view(text).substr(0, 1000));
             for (std::size_t at = 1000; at < text.size(); at += 1000)
                 std::printf("%.*s", 1000, text.c_str() + at);
         }},
        {"std::cout", 1, text, [&] {
             Output().Write(std::string_view(text).substr(0, 1000));
             std::cout << text.substr(1000);
         }},
        {"ErrOutput()", 2, text, [&] { inPieces(ErrOutput()); }},
        {"the metadata answer", 1, metadata, [&] { (void)kit::plugin::SendMetadata(plugin); }},
        {"WriteAll", 1, text, [&] {
             if (const int error = WriteAll(1, text); error != 0) NoteStdoutFailure(error);
         }},
    };
    // Signals cut a blocking write short, and the wait of a write that a
    // full non-blocking stream refused: then the reader starts late, so that
    // the wait is long and is cut many times.
    const struct {
        const char* name;
        bool nonblocking;
        bool interrupted;
        std::chrono::milliseconds firstRead;
    } modes[] = {
        {"non-blocking", true, false, {}},
        {"interrupted by signals", false, true, {}},
        {"non-blocking, its wait interrupted by signals", true, true, std::chrono::milliseconds(200)},
    };
    for (const auto& c : cases) {
        for (const auto& mode : modes) {
            SCOPED_TRACE(c.name + ", " + mode.name);
            // The child exits with standard output's recorded failure.
            const auto run = runForked(
                c.stream, mode.nonblocking,
                [&] {
                    if (mode.interrupted) interruptOften();
                    c.write();
                    const int failure = StdoutFailure();
                    stopInterrupting();
                    return failure;
                },
                mode.firstRead);
            ASSERT_TRUE(run.ended);
            EXPECT_EQ(run.exit_code, 0) << std::strerror(run.exit_code);
            EXPECT_EQ(run.bytes.size(), c.expected.size());
            EXPECT_TRUE(run.bytes == c.expected);
        }
    }
}

// The kit's two stops leave at once (_Exit), with locks held; what the run
// wrote to standard output before still arrives, before the stop's message,
// with both streams on one pipe.
TEST(StandardStreams, AStopOnAConfigurationErrorWritesStandardOutputFirst) {
    const platform::ErrorPtr error = platform::make_error("the file system is read-only");
    const struct {
        const char* name;
        std::string message;
        std::function<void()> stop;
    } stops[] = {
        {"the host configuration's", "configuration error: the file system is read-only\n",
         [&] { kit::plugin::ConfigurationErrorHandler(error); }},
        {"the plug-in configuration's", "the file system is read-only\n",
         [&] { kit::plugin::StopOnPluginConfigLoadError(error); }},
    };
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.name);
        const auto run = runForked(1, false, [&] {
            ::dup2(1, 2);
            Output().Write("a result line\n");
            stop.stop();
            return 0;
        });
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.bytes, "a result line\n" + stop.message);
    }
}

// What the guard left at each standard number, seen by the child itself.
enum Seen : int {
    kAllTaken = 0,
    kLeftClosed = 10,   // + the number
    kWritable = 20,     // + the number: a write to it did not fail with EBADF
    kFileTookIt = 30,   // a file opened after the guard got a standard number
};

int guardAndLook(const std::vector<int>& closed, const std::string& nullDevice, const std::string& laterFile) {
    for (int fd : closed) ::close(fd);
    detail::GuardStandardStreams(nullDevice.c_str());
    for (int fd : closed) {
        if (::fcntl(fd, F_GETFD) == -1) return kLeftClosed + fd;
        if (::write(fd, "x", 1) != -1 || errno != EBADF) return kWritable + fd;
    }
    const int later = ::open(laterFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    return later >= 0 && later <= 2 ? kFileTookIt : kAllTaken;
}

TEST(StandardStreams, TheGuardKeepsClosedDescriptorsTakenWhateverTheNullDeviceIs) {
    test_support::TempDir dir;
    const std::string fifo = (dir / "null-fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    dir.write("null-file", "");
    struct Case {
        std::string name;
        std::string nullDevice;
    };
    const std::vector<Case> devices = {
        {"the null device", "/dev/null"},
        {"missing", (dir / "missing").string()},
        {"a FIFO, which waits for a writer when opened plainly", fifo},
        {"a plain file", (dir / "null-file").string()},
    };
    const std::vector<std::vector<int>> closings = {{0}, {1}, {2}, {0, 1, 2}, {1, 2}};
    for (const auto& device : devices) {
        for (const auto& closed : closings) {
            SCOPED_TRACE(device.name + ", closed: " + ::testing::PrintToString(closed));
            const auto run =
                runForked(3, false, [&] { return guardAndLook(closed, device.nullDevice, (dir / "trace").string()); });
            ASSERT_TRUE(run.ended) << "the guard did not return";
            EXPECT_EQ(run.exit_code, kAllTaken);
        }
    }
}

}  // namespace
