#pragma once
// The byte streams the console code reads and writes: the process's standard
// streams, and texts in memory for callers that collect output.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kit::terminal {

class Writer {
public:
    virtual ~Writer() = default;
    // Write errors are not returned: a failed write to standard output is kept
    // for the end of the process (StdoutFailure in standard_streams.hpp).
    virtual void Write(std::string_view text) = 0;
    virtual void Flush() {}
};

class Reader {
public:
    virtual ~Reader() = default;
    // Up to `size` bytes; 0 means the end of the input.
    virtual platform::Result<std::size_t> Read(char* buffer, std::size_t size) = 0;
    // The file descriptor when the reader is a file of the process, else -1.
    virtual int Fd() const { return -1; }
};

// Writes to a C stream (stdout, stderr, a file). Standard output goes
// into stdio's buffer, which printf and std::cout share (FlushStdout in
// standard_streams.hpp); standard error is written at once, on its
// descriptor, whole (WriteAll), after what standard output holds.
class FileWriter : public Writer {
public:
    explicit FileWriter(std::FILE* file);
    void Write(std::string_view text) override;
    void Flush() override;
    std::FILE* file() const { return file_; }

private:
    enum class Stream { Out, Err, Other };
    std::FILE* file_;
    Stream stream_;
};

// An unbuffered std::ostream over a writer: each piece written reaches the
// writer at once (a line of the SDK logger in one piece), and flushing the
// stream flushes the writer. `owned`, when set, lives as long as the stream.
class WriterStream final : public std::ostream {
public:
    explicit WriterStream(Writer& writer, std::shared_ptr<Writer> owned = nullptr);

private:
    class Buf final : public std::streambuf {
    public:
        Buf(Writer& writer, std::shared_ptr<Writer> owned) : writer_(&writer), owned_(std::move(owned)) {}

    protected:
        std::streamsize xsputn(const char* s, std::streamsize n) override;
        int_type overflow(int_type ch) override;
        int sync() override;

    private:
        Writer* writer_;
        std::shared_ptr<Writer> owned_;
    };
    Buf buf_;
};

// Reads a file descriptor of the process directly (no buffering, so nothing
// is read past the line a question asked for).
class FdReader : public Reader {
public:
    explicit FdReader(int fd) : fd_(fd) {}
    platform::Result<std::size_t> Read(char* buffer, std::size_t size) override;
    int Fd() const override { return fd_; }

private:
    int fd_;
#ifdef _WIN32
    std::string pending_;  // UTF-8 bytes of console characters not yet handed out
#endif
};

// Collects everything written.
class StringWriter : public Writer {
public:
    void Write(std::string_view text) override { text_.append(text); }
    const std::string& str() const { return text_; }
    void clear() { text_.clear(); }

private:
    std::string text_;
};

// Reads a fixed text.
class StringReader : public Reader {
public:
    explicit StringReader(std::string text) : text_(std::move(text)) {}
    platform::Result<std::size_t> Read(char* buffer, std::size_t size) override;

private:
    std::string text_;
    std::size_t pos_ = 0;
};

// The process's standard input, read unbuffered.
Reader& Stdin();
// The process's plain standard output (no colour translation).
Writer& Stdout();

}  // namespace kit::terminal
