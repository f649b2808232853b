#include "detail/request_dump.hpp"

#include "platform/url/url.hpp"

namespace core::detail {

namespace {

using platform::http::BodyStream;
using platform::http::BodyStreamPtr;

// The bytes a dump read from a stream that then failed to start again, sent
// in its place. Length and Close stay the stream's own, so that the framing
// is what it would have been without the dump; and it starts again no better
// than the stream did, so that a retry or a redirect fails as it would have
// without the dump instead of resending the bytes from memory.
class DumpedBytesBody : public BodyStream {
public:
    DumpedBytesBody(std::string bytes, BodyStreamPtr original, platform::ErrorPtr rewindFailure)
        : bytes_(std::move(bytes)), original_(std::move(original)), rewind_failure_(std::move(rewindFailure)) {}
    platform::Result<std::size_t> Read(char* buffer, std::size_t size) override { return bytes_.Read(buffer, size); }
    bool CanRewind() const override { return true; }
    platform::Result<void> Rewind() override { return rewind_failure_; }
    std::optional<std::int64_t> Length() const override { return original_->Length(); }
    void Close() override { original_->Close(); }

private:
    platform::http::MemoryBodyStream bytes_;
    BodyStreamPtr original_;
    platform::ErrorPtr rewind_failure_;
};

// One "Name: value\r\n" line per field, in order.
std::string HeaderBlock(const platform::http::Headers& headers) {
    std::string block;
    for (const auto& field : headers) block += field.name + ": " + field.value + "\r\n";
    return block;
}

}  // namespace

std::string RequestHead(const platform::http::Request& request) {
    // A URL without a host never goes out: it is shown whole, masked.
    std::string target = platform::url::MaskPassword(request.url);
    std::string host;
    if (auto parsed = platform::url::Parse(request.url); parsed && !parsed->host.empty()) {
        target = parsed->RequestURI();
        host = parsed->host;
    }
    return request.method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + HeaderBlock(request.headers) +
           "\r\n";
}

std::string ResponseHead(const platform::http::Response& response) {
    return (response.protocol.empty() ? std::string("HTTP/1.1") : response.protocol) + " " +
           std::to_string(response.status) + " " + response.reason + "\r\n" + HeaderBlock(response.headers) + "\r\n";
}

BodyForDump ReadBodyForDump(platform::http::Request& request) {
    BodyForDump out;
    if (!request.body) return out;
    auto rewindable = platform::http::GuardedCanRewind(*request.body);
    if (!rewindable) {
        out.failure = rewindable.error();
        return out;
    }
    if (!*rewindable) {
        out.streamed = true;
        return out;
    }
    auto bytes = platform::http::GuardedReadAll(*request.body);
    auto rewound = platform::http::GuardedRewind(*request.body);
    if (rewound) {
        if (bytes) {
            out.bytes = std::move(bytes.value());
        } else {
            out.failure = bytes.error();
        }
        return out;
    }
    if (!bytes) {
        out.failure = bytes.error();
        out.fatal = platform::make_error(
            "the request was not sent: reading its body for the debug dump failed (" + bytes.error()->message() +
            "), and starting the body again failed (" + rewound.error()->message() + ")");
        return out;
    }
    out.failure = rewound.error();
    request.body = std::make_shared<DumpedBytesBody>(std::move(bytes.value()), request.body, rewound.error());
    return out;
}

}  // namespace core::detail
