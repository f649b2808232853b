/*
 * Serves, compresses and decompresses bodies as pull streams, where a Read that gives 0 bytes
 * means the end. A memory stream hands out a string; the two zlib streams wrap another stream and
 * pull input from it in chunks, only when their own reader asks for output. Failures travel as
 * Results, and the Guarded functions turn what a stream throws into one too, except on closing,
 * where it is dropped. A failed zlib stream repeats its error until a Rewind succeeds, which
 * restarts the source first and zlib after it.
 */
#include "platform/http/body.hpp"

#include <zlib.h>

#include <cstring>
#include <exception>
#include <vector>

namespace platform::http {

Result<void> BodyStream::Rewind() { return make_error("body stream cannot be rewound"); }

ErrorPtr ClaimedMoreThanAsked(std::size_t given, std::size_t asked) {
    return make_error("the body stream said it gave " + std::to_string(given) + " bytes when asked for at most " +
                      std::to_string(asked));
}

// Near the end a read is cut to what is left: 10 bytes read 4 at a time come as 4, 4, 2 and then
// 0, the end mark that ReadAll waits for.
Result<std::size_t> MemoryBodyStream::Read(char* buffer, std::size_t size) {
    std::size_t n = std::min(size, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

Result<void> MemoryBodyStream::Rewind() {
    pos_ = 0;
    return {};
}

BodyStreamPtr MemoryBody(std::string data) {
    return std::make_shared<MemoryBodyStream>(std::move(data));
}

Result<std::string> ReadAll(BodyStream& stream) {
    std::string out;
    char buffer[16384];
    while (true) {
        auto n = stream.Read(buffer, sizeof buffer);
        if (!n) return n.error();
        if (*n == 0) return out;
        // A caller's stream may claim more than the buffer holds.
        if (*n > sizeof buffer) return ClaimedMoreThanAsked(*n, sizeof buffer);
        out.append(buffer, *n);
    }
}

// Rethrows the exception being handled to learn its type, so it may run only inside a catch block:
// with none in flight, the bare throw ends the process through std::terminate.
std::string CaughtExceptionText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception that is no std::exception";
    }
}

Result<bool> GuardedCanRewind(const BodyStream& stream) {
    try {
        return stream.CanRewind();
    } catch (...) {
        return make_error(CaughtExceptionText());
    }
}

Result<void> GuardedRewind(BodyStream& stream) {
    try {
        return stream.Rewind();
    } catch (...) {
        return make_error(CaughtExceptionText());
    }
}

Result<std::string> GuardedReadAll(BodyStream& stream) {
    try {
        return ReadAll(stream);
    } catch (...) {
        return make_error(CaughtExceptionText());
    }
}

void GuardedClose(BodyStream& stream) noexcept {
    try {
        stream.Close();
    } catch (...) {
    }
}

namespace {

constexpr std::size_t kChunk = 16384;

// Shared input handling of the two zlib streams.
class ZlibStream : public BodyStream {
public:
    explicit ZlibStream(BodyStreamPtr source) : source_(std::move(source)), in_(kChunk) {
        // Null allocator pointers select zlib's own allocator, and a null state lets deflateEnd or
        // inflateEnd just return an error code after a failed initialisation.
        std::memset(&z_, 0, sizeof z_);
    }
    bool CanRewind() const override { return source_->CanRewind(); }
    void Close() override { source_->Close(); }

protected:
    // Refills the input when it is used up; false with error_ set on failure.
    bool Refill() {
        // Input that zlib has not consumed still lies in in_, and reading now would overwrite it.
        // Once the source has ended it is not read again, and avail_in stays 0.
        if (z_.avail_in > 0 || source_eof_) return true;
        auto n = source_->Read(in_.data(), in_.size());
        if (!n) {
            error_ = n.error();
            return false;
        }
        if (*n > in_.size()) {
            error_ = ClaimedMoreThanAsked(*n, in_.size());
            return false;
        }
        if (*n == 0) source_eof_ = true;
        z_.next_in = reinterpret_cast<Bytef*>(in_.data());
        z_.avail_in = static_cast<uInt>(*n);
        return true;
    }
    // Resetting zlib itself is left to the derived Rewind, after this succeeds. When the source
    // cannot rewind, nothing here changes.
    Result<void> RewindSource() {
        auto r = source_->Rewind();
        if (!r) return r;
        z_.avail_in = 0;
        source_eof_ = false;
        finished_ = false;
        error_.reset();
        return {};
    }

    BodyStreamPtr source_;
    std::vector<char> in_;
    z_stream z_;
    bool source_eof_ = false;
    bool finished_ = false;
    ErrorPtr error_;  // sticky: every later read fails the same way
};

class GzipCompressionStream : public ZlibStream {
public:
    explicit GzipCompressionStream(BodyStreamPtr source) : ZlibStream(std::move(source)) {
        if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            error_ = make_error("gzip: cannot initialise the compressor");
    }
    ~GzipCompressionStream() override { deflateEnd(&z_); }

    Result<std::size_t> Read(char* buffer, std::size_t size) override {
        if (error_) return error_;
        if (size == 0) return std::size_t{0};
        z_.next_out = reinterpret_cast<Bytef*>(buffer);
        z_.avail_out = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        const uInt room = z_.avail_out;
        // deflate may swallow many chunks before it emits anything, and returning 0 then would
        // look like the end. So the loop runs until at least one byte is out or the stream is
        // finished.
        while (!finished_ && z_.avail_out == room) {
            if (!Refill()) return error_;
            // Z_FINISH is passed only once the source has ended; it brings out what deflate still
            // holds and the trailer, over several reads if the buffer is small. An empty source
            // thus still gives a valid gzip member.
            int rc = deflate(&z_, source_eof_ ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                finished_ = true;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                error_ = make_error("gzip: compression failed");
                return error_;
            }
        }
        return static_cast<std::size_t>(room - z_.avail_out);
    }

    Result<void> Rewind() override {
        auto r = RewindSource();
        if (!r) return r;
        deflateReset(&z_);
        return {};
    }
};

class GzipDecompressionStream : public ZlibStream {
public:
    explicit GzipDecompressionStream(BodyStreamPtr source) : ZlibStream(std::move(source)) {
        if (inflateInit2(&z_, kGzipOrZlib) != Z_OK) {
            error_ = make_error("gzip: cannot initialise the decompressor");
            return;
        }
        WatchHeader();
    }
    ~GzipDecompressionStream() override { inflateEnd(&z_); }

    Result<std::size_t> Read(char* buffer, std::size_t size) override {
        if (error_) return error_;
        if (size == 0) return std::size_t{0};
        z_.next_out = reinterpret_cast<Bytef*>(buffer);
        z_.avail_out = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        const uInt room = z_.avail_out;
        while (!finished_ && z_.avail_out == room) {
            if (!Refill()) return error_;
            // Checked after Refill, so that an avail_in of 0 means that the source has ended, not
            // merely that the last chunk is used up.
            if (member_ended_) {
                // Concatenated members continue; otherwise this is the end.
                if (z_.avail_in == 0) {
                    finished_ = true;
                    break;
                }
                // Only another gzip member may follow a gzip member, and
                // nothing a zlib stream.
                if (header_.done != 1) {
                    error_ = make_error("gzip: invalid data: data after the end of a zlib stream");
                    return error_;
                }
                // The reset also detaches header_, so done stays 1 from the first member and a
                // third member passes the check above as well.
                inflateReset2(&z_, kGzipOnly);
                member_ended_ = false;
            }
            // This must come before inflate: without input that would answer Z_BUF_ERROR, which is
            // tolerated below, and the loop would never end.
            if (z_.avail_in == 0 && source_eof_) {
                if (!started_) {
                    finished_ = true;  // an empty body is an empty body
                    break;
                }
                error_ = make_error("gzip: unexpected EOF");
                return error_;
            }
            started_ = true;
            int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                // What the member gave goes out before more input is waited for.
                member_ended_ = true;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                error_ = make_error(std::string("gzip: invalid data: ") + (z_.msg ? z_.msg : "corrupt stream"));
                return error_;
            }
        }
        return static_cast<std::size_t>(room - z_.avail_out);
    }

    Result<void> Rewind() override {
        auto r = RewindSource();
        if (!r) return r;
        // After a second member the stream accepts gzip only, so a restart must go back to
        // detecting either format. The header is watched anew because the reset discards that
        // request.
        inflateReset2(&z_, kGzipOrZlib);
        WatchHeader();
        started_ = false;
        member_ended_ = false;
        return {};
    }

private:
    static constexpr int kGzipOrZlib = 15 + 32;
    static constexpr int kGzipOnly = 15 + 16;

    // header_.done turns 1 for a gzip header and -1 for a zlib one.
    void WatchHeader() {
        std::memset(&header_, 0, sizeof header_);
        inflateGetHeader(&z_, &header_);
    }

    // zlib keeps a pointer to this from WatchHeader on and writes through it during inflate, so it
    // must stay in place while the stream is in use.
    gz_header header_;
    bool started_ = false;
    bool member_ended_ = false;
};

}  // namespace

BodyStreamPtr NewGzipCompressionStream(BodyStreamPtr source) {
    return std::make_shared<GzipCompressionStream>(std::move(source));
}

BodyStreamPtr NewGzipDecompressionStream(BodyStreamPtr source) {
    return std::make_shared<GzipDecompressionStream>(std::move(source));
}

}  // namespace platform::http
