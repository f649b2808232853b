#include "platform/terminal/terminal.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

using platform::terminal::IsTerminal;
using platform::terminal::ReadPassword;

// A pseudo-terminal pair, closed at scope end.
struct Pty {
    int master = -1;
    int slave = -1;
    Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    ~Pty() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    termios mode() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    bool echoOn() const { return (mode().c_lflag & ECHO) != 0; }
    // The mode a reader found and must leave: echo, line editing, CR to LF.
    bool restored() const {
        const termios t = mode();
        return (t.c_lflag & ECHO) && (t.c_lflag & ICANON) && (t.c_iflag & ICRNL);
    }
    // Waits until the reader has switched echo off, so typed bytes are not
    // processed by the line discipline before the read starts.
    void waitForHiddenRead() const {
        for (int i = 0; i < 10000 && echoOn(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Waits for echo to be switched on or off by another process; a bound
    // against a hang only.
    bool waitForEcho(bool on) const {
        for (int i = 0; i < 30000; ++i) {
            if (echoOn() == on) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void type(const std::string& text) const { ASSERT_EQ(write(master, text.data(), text.size()), (ssize_t)text.size()); }
    // What the terminal showed so far: a mark written after it is read back.
    std::string shown() const {
        const std::string mark = "<mark>";
        EXPECT_EQ(write(slave, mark.data(), mark.size()), (ssize_t)mark.size());
        std::string out;
        while (out.size() < mark.size() || out.compare(out.size() - mark.size(), mark.size(), mark) != 0) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 30000) != 1) break;
            char buf[256];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        const auto at = out.rfind(mark);
        return at == std::string::npos ? "<no mark> " + out : out.substr(0, at);
    }
};

// A hidden read in a child process over the pseudo-terminal's slave; the
// child writes what it read (or "error: ...") to a pipe and exits with 0.
class HiddenReader {
public:
    // `prepare` runs in the child before the read; `check`, after it, makes
    // the child exit with 1 when it fails.
    explicit HiddenReader(const Pty& pty, void (*prepare)() = nullptr, bool (*check)() = nullptr) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        std::fflush(nullptr);  // the child must not write this process's output again
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            if (prepare) prepare();
            auto got = ReadPassword(pty.slave);
            const std::string text = got.ok() ? *got : "error: " + got.error()->message();
            (void)!write(fds[1], text.data(), text.size());
            _exit(check && !check() ? 1 : 0);
        }
        close(fds[1]);
        answer_ = fds[0];
    }
    ~HiddenReader() {
        close(answer_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The child's next change of state (waitpid options).
    int wait(int options = 0) {
        int status = 0;
        EXPECT_EQ(waitpid(pid_, &status, options), pid_);
        if (!WIFSTOPPED(status) && !WIFCONTINUED(status)) reaped_ = true;
        return status;
    }
    // What the child wrote, once it has ended.
    std::string answer() {
        std::string text;
        char buf[256];
        ssize_t n = 0;
        while ((n = read(answer_, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
        return text;
    }

private:
    pid_t pid_ = -1;
    int answer_ = -1;
    bool reaped_ = false;
};

TEST(IsTerminal, PipeIsNotPtyIs) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_FALSE(IsTerminal(fds[0]));
    close(fds[0]);
    close(fds[1]);
    Pty pty;
    EXPECT_TRUE(IsTerminal(pty.slave));
    EXPECT_FALSE(IsTerminal(-1));
}

TEST(ReadPassword, HiddenLinesAndRestore) {
    struct Case {
        const char* typed;
        const char* want;
    };
    const Case cases[] = {
        {"secret\r", "secret"},
        {"secret\n", "secret"},
        {"  spaced  \r", "  spaced  "},  // hidden answers are not trimmed
        {"abx\x7f" "c\r", "abc"},          // DEL erases
        {"abx\b" "c\r", "abc"},            // backspace erases
        {"pä\x7f" "a\r", "pa"},            // a whole character is erased
        {"日本\r", "日本"},
        {"\r", ""},
    };
    for (const auto& c : cases) {
        Pty pty;
        ASSERT_TRUE(pty.echoOn());
        std::thread typist([&] {
            pty.waitForHiddenRead();
            pty.type(c.typed);
        });
        auto got = ReadPassword(pty.slave);
        typist.join();
        ASSERT_TRUE(got.ok()) << c.typed;
        EXPECT_EQ(*got, c.want) << c.typed;
        EXPECT_TRUE(pty.echoOn()) << "echo restored";
        termios t{};
        tcgetattr(pty.slave, &t);
        EXPECT_TRUE(t.c_lflag & ICANON) << "line editing restored";
    }
}

// Bytes read so far (the read calls' count) by a thread or process; -1
// when unknown.
long BytesReadFrom(const std::string& ioFile) {
    std::ifstream io(ioFile);
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}
long BytesRead(pid_t tid) { return BytesReadFrom("/proc/self/task/" + std::to_string(tid) + "/io"); }
long BytesReadByChild(pid_t pid) { return BytesReadFrom("/proc/" + std::to_string(pid) + "/io"); }

TEST(ReadPassword, EndOfInput) {
    // Closing the terminal after some bytes ends the line; with none it is an error.
    {
        Pty pty;
        const pid_t reader = static_cast<pid_t>(::syscall(SYS_gettid));
        std::thread typist([&] {
            pty.waitForHiddenRead();
            const long before = BytesRead(reader);
            pty.type("abc");
            // A hang-up drops input not yet read: the close waits for the reader.
            for (int i = 0; i < 60000 && BytesRead(reader) < before + 3; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            close(pty.master);
            pty.master = -1;
        });
        auto got = ReadPassword(pty.slave);
        typist.join();
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(*got, "abc");
    }
    {
        Pty pty;
        std::thread closer([&] {
            pty.waitForHiddenRead();
            close(pty.master);
            pty.master = -1;
        });
        auto got = ReadPassword(pty.slave);
        closer.join();
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error()->message(), "EOF");
    }
}

TEST(ReadPassword, NotAConsoleIsAnError) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto got = ReadPassword(fds[0]);
    EXPECT_FALSE(got.ok());
    close(fds[0]);
    close(fds[1]);
}

TEST(ReadPassword, InterruptRestoresConsoleAndExitsWithTwo) {
    for (int sig : {SIGINT, SIGTERM}) {
        Pty pty;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            (void)ReadPassword(pty.slave);
            _exit(0);
        }
        pty.waitForHiddenRead();
        ASSERT_FALSE(pty.echoOn());
        kill(child, sig);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig;
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_TRUE(pty.echoOn());
    }
}

TEST(ReadPassword, EndOfFileCharacter) {
    // The terminal's end-of-file character: the end of input first, else the
    // line's end; never kept. What follows it is the next read's.
    struct Case {
        cc_t veof;
        const char* typed;
        const char* want;  // nullptr: the end of input
    };
    const Case cases[] = {
        {0x04, "\x04" "x\r", nullptr},
        {0x04, "ab\x04" "cd\r", "ab"},
        {0x04, "p\xc3\xa4\x04" "cd\r", "p\xc3\xa4"},
        {0x01, "\x01" "x\r", nullptr},
        {0x01, "a\x04\x01" "cd\r", "a\x04"},  // Ctrl-D is a byte like others then
        {_POSIX_VDISABLE, "\x04" "x\r", nullptr},
    };
    for (const auto& c : cases) {
        Pty pty;
        termios t = pty.mode();
        t.c_cc[VEOF] = c.veof;
        ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &t), 0);
        std::thread typist([&] {
            pty.waitForHiddenRead();
            pty.type(c.typed);
        });
        auto got = ReadPassword(pty.slave);
        typist.join();
        if (c.want) {
            EXPECT_TRUE(got.ok() && *got == c.want) << c.typed;
        } else {
            EXPECT_TRUE(!got.ok() && got.error()->message() == "EOF") << c.typed;
        }
        EXPECT_TRUE(pty.restored());
    }
}

TEST(ReadPassword, EndingSignalsRestoreTheModeThenEndAsTheyWould) {
    for (int sig : {SIGQUIT, SIGHUP, SIGPIPE, SIGALRM}) {
        Pty pty;
        HiddenReader reader(pty, [] {
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            for (int s : {SIGQUIT, SIGHUP, SIGPIPE, SIGALRM}) signal(s, SIG_DFL);
        });
        ASSERT_TRUE(pty.waitForEcho(false));
        kill(reader.pid(), sig);
        const int status = reader.wait();
        ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(sig);
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(pty.restored()) << strsignal(sig);
    }
}

int g_noteFd = -1;
extern "C" void noteHangUp(int) { (void)!write(g_noteFd, "h", 1); }

TEST(ReadPassword, SignalsTheProgramTakesCareOfAreLeftToIt) {
    // The program ignores SIGPIPE and handles SIGHUP itself: neither ends the
    // read, and both are as they were after it, the others as before.
    Pty pty;
    int notes[2];
    ASSERT_EQ(pipe(notes), 0);
    g_noteFd = notes[1];
    HiddenReader reader(
        pty,
        [] {
            signal(SIGPIPE, SIG_IGN);
            signal(SIGHUP, noteHangUp);
            for (int s : {SIGQUIT, SIGTSTP, SIGCONT}) signal(s, SIG_DFL);
        },
        [] {
            struct sigaction a;
            sigaction(SIGPIPE, nullptr, &a);
            bool kept = a.sa_handler == SIG_IGN;
            sigaction(SIGHUP, nullptr, &a);
            kept = kept && a.sa_handler == noteHangUp;
            for (int s : {SIGINT, SIGQUIT, SIGTSTP, SIGCONT}) {
                sigaction(s, nullptr, &a);
                kept = kept && a.sa_handler == SIG_DFL;
            }
            return kept;
        });
    close(notes[1]);
    ASSERT_TRUE(pty.waitForEcho(false));
    kill(reader.pid(), SIGPIPE);
    kill(reader.pid(), SIGHUP);
    pollfd p{notes[0], POLLIN, 0};
    char note = 0;
    EXPECT_EQ(poll(&p, 1, 30000), 1);
    EXPECT_EQ(read(notes[0], &note, 1), 1);
    EXPECT_EQ(note, 'h');
    close(notes[0]);
    pty.type("x\r");
    const int status = reader.wait();
    EXPECT_EQ(reader.answer(), "x");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "dispositions changed";
}

TEST(ReadPassword, StopShowsTheShellItsModeAndContinueHidesTheRest) {
    // SIGSTOP reaches no handler: the shell puts its own mode back, as it
    // does when a job stops.
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGSTOP}) {
        Pty pty;
        // A group of its own, not orphaned, so that stops stop it.
        HiddenReader reader(pty, [] {
            setpgid(0, 0);
            for (int s : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) signal(s, SIG_DFL);
        });
        ASSERT_TRUE(pty.waitForEcho(false));
        const long before = BytesReadByChild(reader.pid());
        pty.type("sec");
        // The stop comes once the first part is read, not still queued.
        for (int i = 0; before >= 0 && i < 30000 && BytesReadByChild(reader.pid()) < before + 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        kill(reader.pid(), sig);
        int status = reader.wait(WUNTRACED);
        ASSERT_TRUE(WIFSTOPPED(status)) << strsignal(sig);
        EXPECT_EQ(WSTOPSIG(status), sig);
        if (sig == SIGSTOP) {
            termios shell = pty.mode();
            shell.c_lflag |= ECHO | ICANON;
            shell.c_iflag |= ICRNL;
            ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &shell), 0);
        }
        EXPECT_TRUE(pty.restored()) << "while stopped by " << strsignal(sig);

        kill(reader.pid(), SIGCONT);
        ASSERT_TRUE(pty.waitForEcho(false)) << "hidden again after " << strsignal(sig);
        pty.type("ret\r");
        status = reader.wait();
        EXPECT_EQ(reader.answer(), "secret") << strsignal(sig);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(pty.shown(), "") << strsignal(sig);
        EXPECT_TRUE(pty.restored());
    }
}

}  // namespace
