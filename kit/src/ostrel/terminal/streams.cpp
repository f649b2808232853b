#include "kit/ostrel/terminal/streams.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kit/ostrel/terminal/standard_streams.hpp"
#include "platform/terminal/terminal.hpp"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kit::terminal {
namespace {

// Standard output and standard error are written on their descriptors
// through WriteAll, never by stdio, which drops what it holds once a write
// is refused (as a full non-blocking stream refuses one). Every writer of
// one stream shares its buffer, so their pieces keep their order; standard
// error and a console get each piece at once, as stdio gives them.
class StandardStream {
public:
    StandardStream(std::FILE* file, int fd, bool buffered) : file_(file), fd_(fd), buffered_(buffered) {}

    int Write(std::string_view text) {
        std::lock_guard lock(mutex_);
        if (buffered_ && pending_.size() + text.size() < kBlock) {
            pending_.append(text);
            return 0;
        }
        const int held = flushLocked();
        const int error = WriteAll(fd_, text);
        return held != 0 ? held : error;
    }

    int Flush() {
        std::lock_guard lock(mutex_);
        return flushLocked();
    }

    // At the process's end: what is held goes out, and what comes later
    // (a destructor's last line) goes out at once.
    void Finish() {
        std::lock_guard lock(mutex_);
        flushLocked();
        buffered_ = false;
    }

private:
    static constexpr std::size_t kBlock = 64 * 1024;

    int flushLocked() {
        // What went past our writers through stdio (std::cout) goes first.
        std::fflush(file_);
        if (pending_.empty()) return 0;
        const int error = WriteAll(fd_, pending_);
        pending_.clear();
        return error;
    }

    std::mutex mutex_;
    std::FILE* const file_;
    const int fd_;
    bool buffered_;
    std::string pending_;
};

// Never destroyed: a writer may still write while statics are torn down.
StandardStream* standardStream(std::FILE* file) {
    if (file == stdout) {
        static StandardStream* const out = [] {
            auto* stream = new StandardStream(stdout, 1, !platform::terminal::IsTerminal(platform::terminal::kStdout));
            std::atexit([] { standardStream(stdout)->Finish(); });
            return stream;
        }();
        return out;
    }
    if (file == stderr) {
        static StandardStream* const err = new StandardStream(stderr, 2, false);
        return err;
    }
    return nullptr;
}

}  // namespace

void FileWriter::Write(std::string_view text) {
    if (text.empty()) return;
    if (StandardStream* stream = standardStream(file_)) {
        if (const int error = stream->Write(text); error != 0) failed(error);
    } else if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        failed(errno);
    }
}

void FileWriter::Flush() {
    if (StandardStream* stream = standardStream(file_)) {
        if (const int error = stream->Flush(); error != 0) failed(error);
    } else if (std::fflush(file_) != 0) {
        failed(errno);
    }
}

// Standard error has nobody to tell; standard output's failure ends the run
// with a failure.
void FileWriter::failed(int error) const {
    if (file_ == stdout) NoteStdoutFailure(error);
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
