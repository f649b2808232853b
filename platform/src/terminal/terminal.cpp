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

// Read by the signal handler, so plain values set before it is installed.
int g_fd = -1;
struct termios g_saved;

extern "C" void onInterrupt(int) {
    tcsetattr(g_fd, TCSANOW, &g_saved);
    _exit(2);
}

}  // namespace

Result<std::string> ReadPassword(int fd) {
    struct termios saved;
    if (tcgetattr(fd, &saved) != 0) return make_error(std::strerror(errno));
    g_fd = fd;
    g_saved = saved;

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt, oldTerm;
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);

    struct termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON);
    raw.c_lflag |= ISIG;
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    ErrorPtr error;
    std::string line;
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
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
            if (n == 0) {
                if (line.empty()) error = make_error("EOF");
                break;
            }
            if (c == '\r' || c == '\n') break;
            if (c == '\b' || c == 0x7f) {
                eraseLast(line);
                continue;
            }
            line += c;
        }
    }
    tcsetattr(fd, TCSANOW, &saved);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    g_fd = -1;
    if (error) return error;
    return line;
}

bool EastAsianCodePage() { return false; }

#endif

}  // namespace platform::terminal
