#pragma once
// A caller's request body as libcurl reads it: it goes out whole, or the
// transfer fails with the reason. A body of a stated length is held to it:
// libcurl would wait for bytes that never come, or send the first ones and
// drop the rest unnoticed. No stream is asked for more than libcurl's buffer
// holds, nor believed when it says it gave more than that.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/http/body.hpp"

namespace platform::http::detail {

class RequestBody {
public:
    // `length`: what the body said of its length (asked by the caller, which
    // guards that call). `body` may be null: no body.
    RequestBody(BodyStreamPtr body, std::optional<std::int64_t> length);

    // What the body says it holds; none when it does not know.
    const std::optional<std::int64_t>& length() const { return length_; }

    // What libcurl cannot hold a stated length to, checked before anything
    // goes out: a negative one, and one of 0 (such a body is never read).
    // The failure's detail, or nothing.
    std::optional<std::string> CheckStatedLength();

    // At most `room` bytes into `out`: how many, or CURL_READFUNC_ABORT,
    // error() then saying why.
    std::size_t Read(char* out, std::size_t room);

    // Starts the body again: false when it cannot.
    bool Rewind();

    // Why the body failed, if it did.
    const ErrorPtr& error() const { return error_; }

    // What the body's stream threw, as its failure. Called in a handler
    // only; should even the text fail to be made, the transfer still fails,
    // with libcurl's words.
    void Caught() noexcept;

private:
    // Whether the body gives no more bytes once it has given its length;
    // error_ says why not.
    bool EndsHere();

    BodyStreamPtr body_;
    std::optional<std::int64_t> length_;
    std::int64_t sent_ = 0;  // what it gave so far
    ErrorPtr error_;
};

}  // namespace platform::http::detail
