#pragma once
// Runs an executable as a child process and collects what it did.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// Where a standard stream of the child goes.
enum class Sink {
    Collect,     // into ChildResult
    Full,        // /dev/full: every write fails with "No space left on device"
    Closed,      // the descriptor is closed
    ReaderGone,  // a pipe whose reader has gone before the child started
};

struct ChildOptions {
    // Start from an empty environment instead of this process's.
    bool clean_env = false;
    // Variables to set (value) or remove (nullopt) on top of the base.
    std::map<std::string, std::optional<std::string>> env;
    // Text fed to standard input, which is then closed; nullopt: /dev/null.
    std::optional<std::string> stdin_text;
    // Working directory of the child; empty: this process's.
    std::string cwd;
    // Standard output and standard error.
    Sink out = Sink::Collect;
    Sink err = Sink::Collect;
    // The collected streams reach the child with O_NONBLOCK set on their
    // file description, as a parent that made its own end non-blocking
    // leaves a stream it shares with its children.
    bool nonblocking = false;
    // The collected streams are one terminal (a pty in raw mode, so bytes
    // pass unchanged) instead of pipes; both land in ChildResult::out.
    bool terminal = false;
    // Standard error goes where standard output goes, as `2>&1` sends it:
    // onto its pipe or terminal, its bytes in ChildResult::out among the others.
    bool merged = false;
    // Standard output (and with `merged` standard error) is this file,
    // truncated, as `>file` leaves it; what it holds at the end is
    // ChildResult::out.
    std::string out_file;
    // This process reads the collected streams in small pieces with a pause
    // after each, so that the child finds them full.
    bool slow_reader = false;
    // Limits of the child alone (RLIMIT_FSIZE, ... to both its soft and its
    // hard value), as `prlimit` sets them; this process keeps its own.
    std::map<int, std::uint64_t> limits;
    // The child is killed (SIGKILL) when it runs longer.
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    // Called with the child's process id once it is started, before its
    // output is read: it must not wait on the child.
    std::function<void(int pid)> on_start;
};

struct ChildResult {
    // The exit code; -1 when it was killed by a signal or could not start.
    int exit_code = -1;
    // The signal that ended it, 0 if none.
    int signal = 0;
    bool timed_out = false;
    std::string out;
    std::string err;
};

// `program` is a path; `args` are the arguments after the program name.
ChildResult run_child(const std::string& program, const std::vector<std::string>& args,
                      const ChildOptions& options = {});

}  // namespace test_support
