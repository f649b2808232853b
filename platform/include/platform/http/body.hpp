#pragma once
// The one byte-stream abstraction of request and response bodies.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform::http {

class BodyStream {
public:
    virtual ~BodyStream() = default;
    // Reads up to `size` bytes into `buffer`; 0 means the end of the data.
    virtual Result<std::size_t> Read(char* buffer, std::size_t size) = 0;
    // Streams that can start again from their first byte (needed to resend).
    virtual bool CanRewind() const { return false; }
    virtual Result<void> Rewind();
    // Total length when known in advance (bodies held in memory).
    virtual std::optional<std::int64_t> Length() const { return std::nullopt; }
    // Releases the source; a response stream aborts its transfer, from any
    // thread, and a Read that waits meanwhile returns. Idempotent.
    virtual void Close() {}
};

using BodyStreamPtr = std::shared_ptr<BodyStream>;

// Bytes held in memory: rewindable, with a known length.
class MemoryBodyStream : public BodyStream {
public:
    explicit MemoryBodyStream(std::string data) : data_(std::move(data)) {}
    Result<std::size_t> Read(char* buffer, std::size_t size) override;
    bool CanRewind() const override { return true; }
    Result<void> Rewind() override;
    std::optional<std::int64_t> Length() const override {
        return static_cast<std::int64_t>(data_.size());
    }
    const std::string& data() const { return data_; }

private:
    std::string data_;
    std::size_t pos_ = 0;
};

BodyStreamPtr MemoryBody(std::string data);

// Reads the stream to its end (it is not closed). A Read that says it gave
// more than it was asked for is an error.
Result<std::string> ReadAll(BodyStream& stream);

// The failure of a Read that says it gave more than it was asked for, as
// every reader of a caller's stream words it.
ErrorPtr ClaimedMoreThanAsked(std::size_t given, std::size_t asked);

// Calls into a caller's stream: whatever it throws, of any type, comes back
// as an error with the exception's text, so that no call returning a Result
// throws, and nothing crosses libcurl's C frames.
Result<bool> GuardedCanRewind(const BodyStream& stream);
Result<void> GuardedRewind(BodyStream& stream);
Result<std::string> GuardedReadAll(BodyStream& stream);
// Close returns nothing to report a failure by, and what it releases has
// been read already: what it throws is dropped.
void GuardedClose(BodyStream& stream) noexcept;

// The text of the exception being handled ("an exception that is no
// std::exception" for any other type). Only inside a handler.
std::string CaughtExceptionText();

// Compresses `source` with gzip (default level) as it is read; no thread, no
// whole copy in memory. Rewindable when the source is. A read error of the
// source (one that says it gave more than asked included) is the read error
// of this stream, never a clean end.
BodyStreamPtr NewGzipCompressionStream(BodyStreamPtr source);

// Decompresses a gzip (or zlib) stream as it is read; corrupt data is an
// error. Gzip members one after the other read as one body; anything else
// after a member, and anything at all after a zlib stream, is corrupt data.
BodyStreamPtr NewGzipDecompressionStream(BodyStreamPtr source);

}  // namespace platform::http
