#include "kit/ostrel/terminal/standard_streams.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "ostrel/terminal/detail/stream_guard.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kit::terminal {
namespace {

std::atomic<int>& firstFailure() {
    static std::atomic<int> error{0};
    return error;
}

#ifndef _WIN32
// What takes a closed standard number: the null device for reading, opened
// without waiting (a FIFO in its place would wait for a writer) and kept
// only when it is a device; else the root folder for reading, which every
// write fails on just as well; else the reading end of a pipe of our own.
// Each is opened at the lowest free number, which the caller checks.
int placeholder(const char* nullDevice) {
    int fd = ::open(nullDevice, O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        ::close(fd);
    }
    fd = ::open("/", O_RDONLY | O_DIRECTORY);
    if (fd >= 0) return fd;
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    ::close(ends[1]);
    return ends[0];
}

// Waits until `fd` takes more; 0, or the error number of the wait.
int awaitRoom(int fd) {
    pollfd wanted{fd, POLLOUT, 0};
    for (;;) {
        if (::poll(&wanted, 1, -1) >= 0) return 0;  // also an error state: the next write names it
        if (errno != EINTR) return errno;
    }
}
#endif

}  // namespace

namespace detail {

void GuardStandardStreams(const char* nullDevice) {
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int taken = placeholder(nullDevice);  // the lowest free number: fd itself
        if (taken >= 0 && taken != fd) {
            ::dup2(taken, fd);
            ::close(taken);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
#else
    (void)nullDevice;
#endif
}

}  // namespace detail

// POSIX only: the Windows C runtime sets up descriptors 0 to 2 for its
// standard streams itself, also when no handle stands behind them, and has no
// SIGPIPE.
void GuardStandardStreams() {
    detail::GuardStandardStreams("/dev/null");
    detail::TakeStandardOutput();
}

int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
#ifdef _WIN32
        const int n = ::_write(fd, bytes.data(), static_cast<unsigned>(std::min<std::size_t>(bytes.size(), INT_MAX)));
#else
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
#endif
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return EIO;
        if (errno == EINTR) continue;
#ifndef _WIN32
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (const int error = awaitRoom(fd); error != 0) return error;
            continue;
        }
#endif
        return errno;
    }
    return 0;
}

void NoteStdoutFailure(int error) {
    int none = 0;
    firstFailure().compare_exchange_strong(none, error != 0 ? error : EIO);
}

int StdoutFailure() {
    FlushStdout();
    // A write that went past our writers (std::cout) still marks the stream.
    if (std::ferror(stdout) || !std::cout) NoteStdoutFailure(EIO);
    return firstFailure().load();
}

}  // namespace kit::terminal
