#include "kit/ostrel/terminal/standard_streams.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "kit/ostrel/terminal/color.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kit::terminal {
namespace {

std::atomic<int>& firstFailure() {
    static std::atomic<int> error{0};
    return error;
}

}  // namespace

// POSIX only: the Windows C runtime sets up descriptors 0 to 2 for its
// standard streams itself, also when no handle stands behind them, and has no
// SIGPIPE.
void GuardStandardStreams() {
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", O_RDONLY);  // the lowest free number: fd itself
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

void NoteStdoutFailure(int error) {
    int none = 0;
    firstFailure().compare_exchange_strong(none, error != 0 ? error : EIO);
}

int StdoutFailure() {
    Output().Flush();
    Stdout().Flush();
    std::cout.flush();
    // A write that went past our writers (std::cout) still marks the stream.
    if (std::ferror(stdout) || !std::cout) NoteStdoutFailure(EIO);
    return firstFailure().load();
}

}  // namespace kit::terminal
