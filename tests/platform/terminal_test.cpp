#include "platform/terminal/terminal.hpp"

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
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
    bool echoOn() const {
        termios t{};
        tcgetattr(slave, &t);
        return (t.c_lflag & ECHO) != 0;
    }
    // Waits until the reader has switched echo off, so typed bytes are not
    // processed by the line discipline before the read starts.
    void waitForHiddenRead() const {
        for (int i = 0; i < 10000 && echoOn(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void type(const std::string& text) const { ASSERT_EQ(write(master, text.data(), text.size()), (ssize_t)text.size()); }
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

// Bytes the thread has read so far (its read calls' count); -1 when unknown.
long BytesRead(pid_t tid) {
    std::ifstream io("/proc/self/task/" + std::to_string(tid) + "/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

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

}  // namespace
