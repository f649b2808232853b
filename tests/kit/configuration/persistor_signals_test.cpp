// A program of its own with threads, forks and signal handlers, while a save
// holds interrupts off. Each case runs in a child process of the test: its
// saving thread is held at one system call (the test traces that thread
// alone) while the case's step runs on another thread of the child, or
// comes from the test itself; the child then reports what it saw.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "persistor_fixture.hpp"
#include "support/temp_dir.hpp"

using namespace persistor_test;
using test_support::read_file;
using test_support::TempDir;
namespace fs = std::filesystem;

namespace {

class Pipe {
public:
    Pipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Pipe() {
        close_reading();
        close_writing();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool ok() const { return fds_[0] >= 0; }
    void close_reading() { close_end(0); }
    void close_writing() { close_end(1); }

    bool send(const void* data, std::size_t size) {
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = ::write(fds_[1], static_cast<const char*>(data) + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool receive(void* data, std::size_t size) {
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = ::read(fds_[0], static_cast<char*>(data) + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool signal() { return send("!", 1); }
    bool wait() {
        char c;
        return receive(&c, 1);
    }
    // Everything until the other end is closed.
    std::string rest() {
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    void close_end(int end) {
        if (fds_[end] >= 0) ::close(fds_[end]);
        fds_[end] = -1;
    }
    int fds_[2];
};

// One case: the program's set-up, where its save is held, and what happens
// meanwhile.
struct HeldSave {
    std::function<void()> set_up;  // in the child, before its threads start
    std::function<void()> on_saving_thread = [] {};  // first thing there
    std::function<bool(const SystemCallInfo&)> held_at;
    std::function<void(pid_t child)> from_outside = [](pid_t) {};  // in the test, while it is held
    std::function<void()> meanwhile = [] {};  // in the child on a thread of its own, after that
    // In the child once the save is done (and every held signal blocked on
    // the thread that asks): "" or what went wrong.
    std::function<std::string()> check;
};

// Runs the case; the child's report, or what kept it from giving one.
std::string run_held(const HeldSave& c, const fs::path& file, bool& traced) {
    traced = true;
    Pipe tid_pipe, go, cue, answer, report;
    if (!tid_pipe.ok() || !go.ok() || !cue.ok() || !answer.ok() || !report.ok()) return "pipe failed";
    std::fflush(nullptr);  // the child's exit would write it again
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        c.set_up();
        std::thread other([&] {
            if (cue.wait()) c.meanwhile();
            answer.signal();
        });
        std::string saved;
        std::thread saving([&] {
            c.on_saving_thread();
            const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
            if (!tid_pipe.send(&tid, sizeof tid) || !go.wait()) ::_exit(3);
            const Outcome result = save(file);
            if (!result.ok) saved = "the save failed: " + result.message;
        });
        sigset_t held;
        sigemptyset(&held);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, sig);
        ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
        saving.join();
        other.join();
        std::string text = saved;
        if (text.empty() && read_file(file) != kNew) text = "the file is not the new one";
        if (text.empty()) text = c.check();
        if (!report.send(text.data(), text.size())) ::_exit(4);
        ::_exit(0);
    }
    tid_pipe.close_writing();
    go.close_reading();
    cue.close_reading();
    answer.close_writing();
    report.close_writing();
    auto end_child = [&](std::string why) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return why;
    };
    pid_t tid = 0;
    if (!tid_pipe.receive(&tid, sizeof tid)) return end_child("the child did not start its save");
    if (::ptrace(PTRACE_SEIZE, tid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)) !=
        0) {
        traced = false;
        return end_child(std::string("cannot trace the saving thread: ") + std::strerror(errno));
    }
    int status = 0;
    if (::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0 || ::waitpid(tid, &status, __WALL) != tid)
        return end_child("cannot stop the saving thread");
    go.signal();
    bool held = false;
    for (long sig = 0; !held;) {
        if (::ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void*>(sig)) != 0 ||
            ::waitpid(tid, &status, __WALL) != tid || !WIFSTOPPED(status))
            return end_child("the save ended before the call it is held at");
        sig = 0;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            SystemCallInfo call{};
            held = ::ptrace(PTRACE_GET_SYSCALL_INFO, tid, reinterpret_cast<void*>(sizeof call), &call) > 0 &&
                   call.op == 1 && c.held_at(call);
        } else if (status >> 16 == 0) {
            sig = WSTOPSIG(status);  // a signal of the thread's own, passed on
        }
    }
    c.from_outside(pid);
    cue.signal();
    answer.wait();
    ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    std::string text = report.rest();
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child did not report (status " + std::to_string(status) + ")" + text;
    return text;
}

// Waits for `done`, for a generous time; whether it came.
bool comes(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

extern "C" void on_hangup(int) {}
extern "C" void on_interrupt(int) {}

struct sigaction action_of(int sig) {
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    return now;
}

void set_handler(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    ::sigaction(sig, &action, nullptr);
}

bool renames(const SystemCallInfo& call) { return is_rename(call.nr); }

#define RUN_HELD(c, file)                                   \
    do {                                                    \
        bool traced = true;                                 \
        const std::string seen = run_held(c, file, traced); \
        if (!traced) GTEST_SKIP() << seen;                  \
        EXPECT_EQ(seen, "");                                \
    } while (false)

// A fork on another thread while the save is held at its rename: the child
// starts with the program's own actions, and a SIGTERM ends it.
TEST(PersistorSignals, AChildForkedDuringASaveHasTheProgramsActions) {
    TempDir tmp;
    const fs::path file = tmp.write("config.json", kOld);
    std::string forked;  // what the fork's child did, in the saving process
    HeldSave c;
    c.set_up = [] {
        set_handler(SIGHUP, on_hangup);
        set_handler(SIGQUIT, SIG_IGN);
    };
    c.held_at = renames;
    c.meanwhile = [&] {
        Pipe ready;
        const pid_t child = ::fork();
        if (child == 0) {
            const bool same = action_of(SIGINT).sa_handler == SIG_DFL && action_of(SIGTERM).sa_handler == SIG_DFL &&
                              action_of(SIGHUP).sa_handler == on_hangup && action_of(SIGQUIT).sa_handler == SIG_IGN;
            ready.send(same ? "1" : "0", 1);
            for (;;) ::pause();
        }
        char as_before = 0;
        ready.close_writing();
        if (child < 0 || !ready.receive(&as_before, 1)) {
            forked = "the fork's child did not start";
            if (child > 0) ::waitpid(child, nullptr, 0);
            return;
        }
        if (as_before != '1') forked = "the fork's child has other signal actions than the program";
        auto add = [&](const std::string& what) { forked += (forked.empty() ? "" : "; ") + what; };
        ::kill(child, SIGTERM);
        int status = 0;
        if (!comes([&] { return ::waitpid(child, &status, WNOHANG) == child; })) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            add("SIGTERM did not end the fork's child");
        } else if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM) {
            add("the fork's child ended with status " + std::to_string(status));
        }
    };
    c.check = [&] { return forked; };
    RUN_HELD(c, file);
}

// The program's own SA_SIGINFO handler of SIGTERM, told what it is told
// without a save: a SIGTERM from another process, queued with a value or
// sent plainly, while the save runs on a thread of its own.
std::atomic<int> g_terms{0};
siginfo_t g_term_info;

extern "C" void on_term(int, siginfo_t* info, void*) {
    if (g_terms.load() == 0) g_term_info = *info;
    g_terms.fetch_add(1);
}

TEST(PersistorSignals, TheProgramsHandlerGetsTheSignalsOwnSiginfo) {
    const pid_t test = ::getpid();
    const struct {
        const char* name;
        bool queued;           // sigqueue with a value, else kill
        bool saver_blocks_it;  // the saving thread blocks SIGTERM of its own
        bool sender_known;     // the handler can be told who sent it
    } rows[] = {
        {"queued with a value", true, false, true},
        {"sent by kill", false, false, true},
        {"queued, the saving thread blocking it", true, true, true},
        {"sent by kill, the saving thread blocking it", false, true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir tmp;
        const fs::path file = tmp.write("config.json", kOld);
        HeldSave c;
        c.set_up = [] {
            struct sigaction action {};
            action.sa_sigaction = on_term;
            action.sa_flags = SA_SIGINFO;
            ::sigaction(SIGTERM, &action, nullptr);
        };
        c.on_saving_thread = [&] {
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            if (r.saver_blocks_it) ::pthread_sigmask(SIG_BLOCK, &term, nullptr);
        };
        c.held_at = renames;
        // The child's other thread, the only one that takes SIGTERM now,
        // has taken it before it answers the cue that follows.
        c.from_outside = [&](pid_t child) {
            if (r.queued) {
                union sigval value {};
                value.sival_int = 4242;
                ::sigqueue(child, SIGTERM, value);
            } else {
                ::kill(child, SIGTERM);
            }
        };
        c.check = [&]() -> std::string {
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            ::pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
            if (!comes([] { return g_terms.load() > 0; })) return "the handler was not called";
            std::string wrong;
            auto expect = [&](const char* what, long seen, long wanted) {
                if (seen != wanted)
                    wrong += std::string(wrong.empty() ? "" : ", ") + what + " " + std::to_string(seen) +
                             " (wanted " + std::to_string(wanted) + ")";
            };
            expect("signal", g_term_info.si_signo, SIGTERM);
            if (!r.sender_known) return wrong;
            expect("si_code", g_term_info.si_code, r.queued ? SI_QUEUE : SI_USER);
            expect("si_pid", g_term_info.si_pid, test);
            expect("si_uid", g_term_info.si_uid, ::getuid());
            if (r.queued) expect("value", g_term_info.si_value.sival_int, 4242);
            return wrong;
        };
        RUN_HELD(c, file);
    }
}

// Another thread sets its own SIGINT handler just as the save puts its
// keeper in: that handler is the action the save puts back.
TEST(PersistorSignals, AHandlerSetAsTheSaveBeginsIsKept) {
    TempDir tmp;
    const fs::path file = tmp.write("config.json", kOld);
    HeldSave c;
    c.set_up = [] {};
    c.held_at = [](const SystemCallInfo& call) {
        return call.nr == SYS_rt_sigaction && call.args[0] == SIGINT && call.args[1] != 0;
    };
    c.meanwhile = [] { set_handler(SIGINT, on_interrupt); };
    c.check = []() -> std::string {
        const struct sigaction now = action_of(SIGINT);
        if (now.sa_flags & SA_SIGINFO || now.sa_handler != on_interrupt) return "the thread's handler is gone";
        return "";
    };
    RUN_HELD(c, file);
}

}  // namespace
