#include "kit/ostrel/terminal/streams.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>

#if defined(__GLIBCXX__)
#include <ext/stdio_sync_filebuf.h>
#endif

#include "kit/ostrel/terminal/standard_streams.hpp"
#include "ostrel/terminal/detail/stream_guard.hpp"
#include "platform/terminal/terminal.hpp"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(__GLIBC__)
#include <stdio_ext.h>
#endif

namespace kit::terminal {
namespace {

#if defined(__GLIBC__)
// glibc's own stream drops what it holds once a write is refused (EAGAIN,
// as a full non-blocking stream refuses one) or cut short by a signal
// (EINTR); this one writes through WriteAll, which waits and goes on.
ssize_t writeStandardOutput(void*, const char* bytes, std::size_t size) {
    if (const int error = WriteAll(1, std::string_view(bytes, size)); error != 0) {
        NoteStdoutFailure(error);
        errno = error;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

// Faults a process raises on itself (and sanitizers catch without
// SA_RESTART): they never arrive during a write.
bool isFault(int sig) {
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP || sig == SIGSYS ||
           sig == SIGABRT;
}

// Whether glibc's own stream over descriptor 1 can meet a refused or a cut
// write: the descriptor is non-blocking, or a signal is caught by a handler
// that does not restart what it interrupts. A file never refuses a write,
// nor does a signal cut one.
bool stdioWouldLoseBytes() {
    struct stat st {};
    if (::fstat(1, &st) == 0 && S_ISREG(st.st_mode)) return false;
    const int flags = ::fcntl(1, F_GETFL);
    if (flags != -1 && (flags & O_NONBLOCK)) return true;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (isFault(sig)) continue;
        struct sigaction action {};
        if (::sigaction(sig, nullptr, &action) != 0) continue;
        const bool caught = action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
        if (caught && !(action.sa_flags & SA_RESTART)) return true;
    }
    return false;
}

// Set once, by the start-up or by the first use, each before the other
// reads it (the start-up runs alone; the first use is a static's guard).
bool g_streamTaken = false;

// The buffers of glibc's own stdout and of the kit's stream: glibc takes a
// size only with a buffer of the caller's, and forgets it when it closes its
// streams at exit, so static ones are never lost. One each: glibc's stream,
// once replaced, is still written by whoever kept a pointer to it.
char g_stdioBlock[64 * 1024];
char g_kitBlock[64 * 1024];
#endif

// std::cout over whatever stdout is: its pieces share stdio's buffer.
class StdoutBuf final : public std::streambuf {
protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<std::size_t>(n), stdout));
    }
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        return std::fputc(traits_type::to_char_type(ch), stdout) == EOF ? traits_type::eof() : ch;
    }
    int sync() override { return std::fflush(stdout) == 0 ? 0 : -1; }
};

// Whether std::cout still writes through stdio's stdout, as it starts: not
// when the program gave it a buffer of its own (a file, a string) or took
// it off stdio (sync_with_stdio(false)), which it then keeps.
bool coutOnStdio([[maybe_unused]] std::FILE* file) {
#if defined(__GLIBCXX__)
    auto* synced = dynamic_cast<__gnu_cxx::stdio_sync_filebuf<char>*>(std::cout.rdbuf());
    return synced != nullptr && synced->file() == file;
#else
    return true;
#endif
}

bool stdoutIsTerminal() {
    static const bool terminal = platform::terminal::IsTerminal(platform::terminal::kStdout);
    return terminal;
}

// Standard output has one buffer, stdio's, which printf, std::cout and the
// kit's writers all write into, so that their pieces keep their order.
// Where glibc's own stream would lose bytes, stdout becomes a stream of the
// same descriptor whose writes survive a full non-blocking stream and
// signals, buffered as the program had it (see the header); elsewhere, and
// under the Windows C runtime, whose writes wait on a pipe, stdout stays.
void takeStandardOutput() {
#if defined(__GLIBC__)
    if (g_streamTaken || !stdioWouldLoseBytes()) return;
    std::FILE* out = ::fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, writeStandardOutput, nullptr, nullptr});
    if (!out) return;
    g_streamTaken = true;
    if (__fbufsize(stdout) == 1) {
        std::setvbuf(out, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(out, g_kitBlock, __flbf(stdout) || stdoutIsTerminal() ? _IOLBF : _IOFBF, sizeof g_kitBlock);
    }
    std::cout.flush();
    std::fflush(stdout);  // what the program wrote before, in its place
    const bool moveCout = coutOnStdio(stdout);
    stdout = out;
    static StdoutBuf* const buffer = new StdoutBuf;  // never destroyed: std::cout outlives statics
    if (moveCout) std::cout.rdbuf(buffer);
#endif
}

void ensureStandardOutput() {
    static const bool done = (takeStandardOutput(), true);
    (void)done;
}

}  // namespace

namespace detail {

void TakeStandardOutput() {
    takeStandardOutput();
#if defined(__GLIBC__)
    // glibc's own stdout, not yet written nor set by the program, gets the
    // kit's larger buffer in the mode glibc would give it: a result then
    // takes as few writes as through the kit's stream.
    if (!g_streamTaken && __fbufsize(stdout) == 0 && !__flbf(stdout))
        std::setvbuf(stdout, g_stdioBlock, stdoutIsTerminal() ? _IOLBF : _IOFBF, sizeof g_stdioBlock);
#endif
}

}  // namespace detail

void FlushStdout() {
    ensureStandardOutput();
    // std::cout on glibc's own stdout flushes it: a failure there is
    // stdout's, and the flush after it finds nothing left to fail on.
    const bool coutWasGood = !std::cout.fail();
    std::cout.flush();
    if (coutWasGood && std::cout.fail()) NoteStdoutFailure(errno);
    if (std::fflush(stdout) != 0) NoteStdoutFailure(errno);
}

FileWriter::FileWriter(std::FILE* file)
    : file_(file), stream_(file == stdout ? Stream::Out : file == stderr ? Stream::Err : Stream::Other) {}

void FileWriter::Write(std::string_view text) {
    if (text.empty()) return;
    switch (stream_) {
        case Stream::Out:
            ensureStandardOutput();
            if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) NoteStdoutFailure(errno);
            // A console shows each piece at once (a prompt has no line end).
            if (stdoutIsTerminal()) FlushStdout();
            return;
        case Stream::Err:
            // Standard error never overtakes what standard output holds,
            // wherever the two go.
            FlushStdout();
            WriteAll(2, text);  // nobody to tell when it fails
            return;
        case Stream::Other:
            std::fwrite(text.data(), 1, text.size(), file_);
            return;
    }
}

void FileWriter::Flush() {
    switch (stream_) {
        case Stream::Out: FlushStdout(); return;
        case Stream::Err: return;
        case Stream::Other: std::fflush(file_); return;
    }
}

WriterStream::WriterStream(Writer& writer, std::shared_ptr<Writer> owned)
    : std::ostream(nullptr), buf_(writer, std::move(owned)) {
    rdbuf(&buf_);
}

std::streamsize WriterStream::Buf::xsputn(const char* s, std::streamsize n) {
    writer_->Write(std::string_view(s, static_cast<std::size_t>(n)));
    return n;
}

WriterStream::Buf::int_type WriterStream::Buf::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    writer_->Write(std::string_view(&c, 1));
    return ch;
}

int WriterStream::Buf::sync() {
    writer_->Flush();
    return 0;
}

platform::Result<std::size_t> FdReader::Read(char* buffer, std::size_t size) {
#ifdef _WIN32
    // A console is read as wide characters, handed out as UTF-8.
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    DWORD mode = 0;
    if (size > 0 && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
        if (pending_.empty()) {
            wchar_t wide[256];
            DWORD got = 0;
            if (!ReadConsoleW(h, wide, 256, &got, nullptr)) return platform::make_error("cannot read from the console");
            if (got == 0) return std::size_t{0};
            const int n = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(got), nullptr, 0, nullptr, nullptr);
            pending_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(got), pending_.data(), n, nullptr, nullptr);
        }
        const std::size_t n = std::min(size, pending_.size());
        std::memcpy(buffer, pending_.data(), n);
        pending_.erase(0, n);
        return n;
    }
#endif
    for (;;) {
#ifdef _WIN32
        const int n = ::_read(fd_, buffer, static_cast<unsigned>(size));
#else
        const ssize_t n = ::read(fd_, buffer, size);
#endif
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        return platform::make_error(std::strerror(errno));
    }
}

platform::Result<std::size_t> StringReader::Read(char* buffer, std::size_t size) {
    const std::size_t n = std::min(size, text_.size() - pos_);
    std::memcpy(buffer, text_.data() + pos_, n);
    pos_ += n;
    return n;
}

Reader& Stdin() {
    static FdReader in(0);
    return in;
}

Writer& Stdout() {
    static FileWriter out(stdout);
    return out;
}

}  // namespace kit::terminal
