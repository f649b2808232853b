/*
 * Runs a program as a child process and collects its output, exit code or signal within a time
 * limit. run_child() prepares the environment, arguments and pipes before the fork; the child then
 * arranges its own descriptors, limits and directory and executes the program. The parent feeds
 * input and reads both outputs in one poll loop, so neither side can block the other, and then
 * reaps the child. Descriptors are set to -1 when closed, and the loop relies on this to know
 * which streams are still open.
 */
#include "support/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace test_support {
namespace {

std::map<std::string, std::string> current_environment() {
    std::map<std::string, std::string> env;
    // Only the first "=" splits an entry, so values may hold more of them; entries without one are
    // left out.
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return env;
}

// Marking the descriptor as -1 makes a second close harmless.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// In the child: what `fd` becomes for a sink that is not collected.
// `gone` is the writing end of a pipe whose reader has gone.
void redirect(int fd, Sink sink, int gone) {
    if (sink == Sink::Full) {
        // Writes to this device fail with ENOSPC, as on a full disk.
        const int full = ::open("/dev/full", O_WRONLY);
        ::dup2(full, fd);
    } else if (sink == Sink::Closed) {
        ::close(fd);
    } else if (sink == Sink::ReaderGone) {
        ::dup2(gone, fd);
    }
}

// A pty in raw mode: `master` for this process, `slave` for the child.
bool open_terminal(int& master, int& slave) {
    // O_NOCTTY keeps the pty from becoming the controlling terminal of this process.
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
    const char* name = ::ptsname(master);
    slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    // Raw mode passes bytes through unchanged; otherwise a newline would arrive as a carriage
    // return and newline.
    termios mode{};
    if (slave < 0 || ::tcgetattr(slave, &mode) != 0) return false;
    ::cfmakeraw(&mode);
    return ::tcsetattr(slave, TCSANOW, &mode) == 0;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

ChildResult run_child(const std::string& program, const std::vector<std::string>& args,
                      const ChildOptions& options) {
    ChildResult result;
    // A child that exits before reading its input must not kill us.
    ::signal(SIGPIPE, SIG_IGN);

    std::map<std::string, std::string> env;
    if (!options.clean_env) env = current_environment();
    // An entry without a value removes the variable, which is different from setting it to an
    // empty text.
    for (const auto& [name, value] : options.env) {
        if (value) env[name] = *value;
        else env.erase(name);
    }
    std::vector<std::string> env_strings;
    for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
    // Pointers are taken only after the vector of strings is complete, since growing it could move
    // the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
        ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        // Failures to set up are reported as text in `err`, not thrown.
        result.err = std::string("pipe: ") + std::strerror(errno);
        return result;
    }

    // Its reader is closed before the child starts.
    int gone_pipe[2] = {-1, -1};
    if (options.out == Sink::ReaderGone || options.err == Sink::ReaderGone) {
        if (::pipe2(gone_pipe, O_CLOEXEC) != 0) {
            result.err = std::string("pipe: ") + std::strerror(errno);
            return result;
        }
        // With no reader left, the child's writes to this pipe raise SIGPIPE, or fail with EPIPE
        // if it ignores that signal.
        close_fd(gone_pipe[0]);
    }

    int master = -1, slave = -1;
    if (options.terminal && !open_terminal(master, slave)) {
        result.err = std::string("pty: ") + std::strerror(errno);
        close_fd(master);
        close_fd(slave);
        return result;
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        result.err = std::string("fork: ") + std::strerror(errno);
        return result;
    }
    if (pid == 0) {
        // Without input text the child reads /dev/null and meets the end of input at once.
        if (options.stdin_text) {
            ::dup2(in_pipe[0], 0);
        } else {
            const int null_fd = ::open("/dev/null", O_RDONLY);
            ::dup2(null_fd, 0);
        }
        ::dup2(options.terminal ? slave : out_pipe[1], 1);
        ::dup2(options.terminal ? slave : err_pipe[1], 2);
        if (!options.out_file.empty()) {
            const int file = ::open(options.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Each failed step before the program runs has its own exit code: 124 for the output
            // file, 125 for a limit, 126 for the directory and 127 for the exec.
            if (file < 0) ::_exit(124);
            ::dup2(file, 1);
        }
        // Comes after the terminal and file are in place, so standard error follows standard
        // output to wherever it now goes.
        if (options.merged) ::dup2(1, 2);
        if (options.nonblocking) {
            if (options.out == Sink::Collect) set_nonblocking(1);
            if (options.err == Sink::Collect) set_nonblocking(2);
        }
        // Done last, so that a special sink replaces whatever was set up before; a collected
        // stream stays as it is.
        redirect(1, options.out, gone_pipe[1]);
        redirect(2, options.err, gone_pipe[1]);
        // As a shell starts it: this process ignores SIGPIPE, the child must not inherit that.
        ::signal(SIGPIPE, SIG_DFL);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
        for (const auto& [resource, value] : options.limits) {
            // Soft and hard limits are equal, so a program without privileges cannot raise its
            // own.
            const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
            // glibc takes the resource as an enumeration of its own.
            if (::setrlimit(static_cast<decltype(RLIMIT_FSIZE)>(resource), &limit) != 0) ::_exit(125);
        }
        // SIGXFSZ at its default action: under a file-size limit the test
        // sees what the program does with it, not what this process did.
        ::signal(SIGXFSZ, SIG_DFL);
        ::execve(program.c_str(), argv.data(), envp.data());
        const char msg[] = "exec failed\n";
        [[maybe_unused]] auto n = ::write(2, msg, sizeof msg - 1);
        ::_exit(127);
    }

    // The parent must drop its copies of the child's ends: while it held a writing end itself,
    // reading would never reach the end of output.
    close_fd(in_pipe[0]);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    close_fd(gone_pipe[1]);
    close_fd(slave);
    // A terminal carries both streams, so the master takes the place of the output pipe and both
    // arrive in `out`.
    if (master >= 0) {
        close_fd(out_pipe[0]);
        close_fd(err_pipe[0]);
        out_pipe[0] = master;
    }
    // A stream that is not collected here must be closed, or the loop below would wait on it.
    if (options.out != Sink::Collect || !options.out_file.empty()) close_fd(out_pipe[0]);
    if (options.err != Sink::Collect || options.merged) close_fd(err_pipe[0]);
    if (options.on_start) options.on_start(pid);
    std::string input = options.stdin_text.value_or("");
    std::size_t written = 0;
    // Closing at once gives the child its end of input. Otherwise the pipe must not block, or a
    // child slow to read a large input would stop this process from reading its output.
    if (!options.stdin_text || input.empty()) close_fd(in_pipe[1]);
    else ::fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);

    // One deadline covers both the reading and the wait for the exit.
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    char buffer[65536];
    // Runs until both outputs have ended, not until the child exits: another process that
    // inherited them can keep the loop going up to the deadline.
    while (out_fd >= 0 || err_fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
        if (in_pipe[1] >= 0) fds[n++] = {in_pipe[1], POLLOUT, 0};
        const int ready = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count()));
        // An interrupted poll goes round again with the time left worked out anew.
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < n && ready > 0; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in_pipe[1]) {
                const ssize_t w = ::write(in_pipe[1], input.data() + written, input.size() - written);
                // A write may take only part of the input, so the next one goes on from here.
                if (w > 0) written += static_cast<std::size_t>(w);
                if (w < 0 || written == input.size()) close_fd(in_pipe[1]);
                continue;
            }
            // Small reads with a pause of 1 ms, at most about 4 MB a second, let the pipe fill up
            // so that the child meets a slow consumer.
            const ssize_t r = ::read(fds[i].fd, buffer, options.slow_reader ? 4096 : sizeof buffer);
            std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
            if (r > 0) {
                sink.append(buffer, static_cast<std::size_t>(r));
                if (options.slow_reader) ::usleep(1000);
            } else if (r == 0 || errno != EINTR) {
                // A terminal whose child side has closed reads as EIO.
                if (fds[i].fd == out_fd) close_fd(out_fd);
                else close_fd(err_fd);
            }
        }
    }
    close_fd(in_pipe[1]);
    close_fd(out_fd);
    close_fd(err_fd);

    int status = 0;
    for (;;) {
        // Polls instead of blocking, because a child can close its outputs and still run on; the
        // deadline must hold for it too.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (done == 0 && std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            // After SIGKILL a blocking wait is enough to reap it, repeated if a signal interrupts.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (done == 0) ::usleep(1000);
    }
    // Read only after the child has been waited for, so that what it wrote is there.
    if (!options.out_file.empty()) {
        int file = ::open(options.out_file.c_str(), O_RDONLY | O_CLOEXEC);
        for (ssize_t n; file >= 0 && (n = ::read(file, buffer, sizeof buffer)) > 0;)
            result.out.append(buffer, static_cast<std::size_t>(n));
        close_fd(file);
    }
    // Only one of the two is set: a child ended by a signal has no exit code.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace test_support
