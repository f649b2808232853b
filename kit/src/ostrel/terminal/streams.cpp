#include "kit/ostrel/terminal/streams.hpp"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kit::terminal {

void FileWriter::Write(std::string_view text) {
    if (!text.empty()) (void)std::fwrite(text.data(), 1, text.size(), file_);
}

void FileWriter::Flush() { (void)std::fflush(file_); }

platform::Result<std::size_t> FdReader::Read(char* buffer, std::size_t size) {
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
