#include "platform/terminal/terminal.hpp"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

namespace platform::terminal {
namespace {

// A backspace takes the whole last character, not only its last byte, so
// the answer stays valid UTF-8.
void eraseLast(std::string& line) {
    while (!line.empty()) {
        const auto b = static_cast<unsigned char>(line.back());
        line.pop_back();
        if ((b & 0xC0) != 0x80) break;
    }
}

}  // namespace

#ifdef _WIN32

bool IsTerminal(int fd) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

namespace {
HANDLE g_console = INVALID_HANDLE_VALUE;
DWORD g_savedMode = 0;

BOOL WINAPI onInterrupt(DWORD) {
    SetConsoleMode(g_console, g_savedMode);
    ExitProcess(2);
    return TRUE;
}
}  // namespace

Result<std::string> ReadPassword(int fd) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD saved = 0;
    if (!GetConsoleMode(h, &saved)) return make_error("cannot read the console mode");
    g_console = h;
    g_savedMode = saved;
    SetConsoleCtrlHandler(onInterrupt, TRUE);
    DWORD mode = (saved & ~(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT)) | ENABLE_PROCESSED_INPUT;
    SetConsoleMode(h, mode);
    std::string line;
    ErrorPtr error;
    for (;;) {
        wchar_t wc = 0;
        DWORD got = 0;
        if (!ReadConsoleW(h, &wc, 1, &got, nullptr)) {
            error = make_error("cannot read from the console");
            break;
        }
        if (got == 0) {
            if (line.empty()) error = make_error("EOF");
            break;
        }
        if (wc == L'\r' || wc == L'\n') break;
        if (wc == L'\b') {
            eraseLast(line);
            continue;
        }
        char buf[8];
        int n = WideCharToMultiByte(CP_UTF8, 0, &wc, 1, buf, sizeof buf, nullptr, nullptr);
        line.append(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    SetConsoleMode(h, saved);
    SetConsoleCtrlHandler(onInterrupt, FALSE);
    if (error) return error;
    return line;
}

bool EastAsianCodePage() {
    switch (GetConsoleOutputCP()) {
        case 932: case 936: case 949: case 950: case 51932: return true;
        default: return false;
    }
}

#else

bool IsTerminal(int fd) {
    struct termios t;
    return tcgetattr(fd, &t) == 0;
}

namespace {

// Read by the signal handlers, so plain values set before they are installed.
int g_fd = -1;
struct termios g_saved;
struct termios g_hidden;
volatile std::sig_atomic_t g_reading = 0;

// A terminal our process group does not hold belongs to the shell or
// another job: its mode is not ours to set.
bool holdsTerminal() {
    const pid_t group = tcgetpgrp(g_fd);
    return group < 0 || group == getpgrp();
}

// A stop or a continue may interrupt the change; it is made again.
bool setMode(const struct termios& mode) {
    for (;;) {
        if (tcsetattr(g_fd, TCSANOW, &mode) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Takes the default action of `sig` now; returns when that action was a
// stop and the process goes on.
void actByDefault(int sig) {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
}

extern "C" void onInterrupt(int) {
    if (holdsTerminal()) setMode(g_saved);
    _exit(2);
}

// Signals that end the process: the mode back, then the signal's own end.
extern "C" void onFatal(int sig) {
    if (holdsTerminal()) setMode(g_saved);
    actByDefault(sig);
    _exit(128 + sig);
}

struct sigaction g_stopAction;

// The user's shell gets its echo back while the job is stopped; the read
// hides again once it goes on.
extern "C" void onStop(int sig) {
    const int savedErrno = errno;
    if (holdsTerminal()) setMode(g_saved);
    actByDefault(sig);
    if (g_reading) {
        sigaction(sig, &g_stopAction, nullptr);
        if (holdsTerminal()) setMode(g_hidden);
    }
    errno = savedErrno;
}

// Continued after a stop the handler above did not see (SIGSTOP).
extern "C" void onContinue(int) {
    const int savedErrno = errno;
    if (g_reading && holdsTerminal()) setMode(g_hidden);
    errno = savedErrno;
}

// A signal taken over during the read, and its action before.
struct Takeover {
    int sig;
    void (*handler)(int);
    // Else taken only when its action is the default one: what the program
    // ignores or handles itself is left to it.
    bool always;
    bool taken = false;
    struct sigaction previous {};
};

}  // namespace

Result<std::string> ReadPassword(int fd) {
    struct termios saved;
    if (tcgetattr(fd, &saved) != 0) return make_error(std::strerror(errno));
    struct termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON);
    raw.c_lflag |= ISIG;
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Without line editing the terminal no longer reports its end-of-file
    // character as the end of input: the read does.
    const unsigned char eof = saved.c_cc[VEOF] != _POSIX_VDISABLE ? saved.c_cc[VEOF] : 0x04;
    g_fd = fd;
    g_saved = saved;
    g_hidden = raw;
    g_reading = 1;

    Takeover takeovers[] = {
        {SIGINT, onInterrupt, true},  {SIGTERM, onInterrupt, true}, {SIGQUIT, onFatal, false},
        {SIGHUP, onFatal, false},     {SIGPIPE, onFatal, false},    {SIGALRM, onFatal, false},
        {SIGTSTP, onStop, false},     {SIGTTIN, onStop, false},     {SIGTTOU, onStop, false},
        {SIGCONT, onContinue, false},
    };
    std::memset(&g_stopAction, 0, sizeof g_stopAction);
    g_stopAction.sa_handler = onStop;
    // No stop signal while one is handled: its mode change, made in the
    // foreground, must not stop the process a second time.
    sigemptyset(&g_stopAction.sa_mask);
    sigaddset(&g_stopAction.sa_mask, SIGTSTP);
    sigaddset(&g_stopAction.sa_mask, SIGTTIN);
    sigaddset(&g_stopAction.sa_mask, SIGTTOU);
    for (auto& t : takeovers) {
        if (sigaction(t.sig, nullptr, &t.previous) != 0) continue;
        if (!t.always && t.previous.sa_handler != SIG_DFL) continue;
        struct sigaction action;
        if (t.handler == onStop) {
            action = g_stopAction;
        } else {
            std::memset(&action, 0, sizeof action);
            action.sa_handler = t.handler;
            sigemptyset(&action.sa_mask);
        }
        t.taken = sigaction(t.sig, &action, nullptr) == 0;
    }

    ErrorPtr error;
    std::string line;
    if (!setMode(raw)) {
        error = make_error(std::strerror(errno));
    } else {
        for (;;) {
            char c = 0;
            const ssize_t n = ::read(fd, &c, 1);
            if (n < 0) {
                if (errno == EINTR) continue;
                // A closed pseudo-terminal reads as an I/O error: the end of input.
                if (errno == EIO && !line.empty()) break;
                error = make_error(errno == EIO ? "EOF" : std::strerror(errno));
                break;
            }
            if (n == 0 || static_cast<unsigned char>(c) == eof) {
                if (line.empty()) error = make_error("EOF");
                break;
            }
            // A line feed ends the answer too: a script that types
            // "secret\n" would otherwise wait for ever.
            if (c == '\r' || c == '\n') break;
            if (c == '\b' || c == 0x7f) {
                eraseLast(line);
                continue;
            }
            line += c;
        }
    }
    g_reading = 0;
    setMode(saved);
    for (auto& t : takeovers) {
        if (t.taken) sigaction(t.sig, &t.previous, nullptr);
    }
    g_fd = -1;
    if (error) return error;
    return line;
}

bool EastAsianCodePage() { return false; }

#endif

}  // namespace platform::terminal
