/*
 * Feeds a caller's stream to libcurl, counting the bytes given in sent_ against the stated length,
 * if there is one. CheckStatedLength has to run before the transfer, as Read relies on a length
 * that is not negative. Failures are kept in error_, since Read can return only an abort code.
 */
#include "request_body.hpp"

#include <curl/curl.h>

#include <utility>

namespace platform::http::detail {

RequestBody::RequestBody(BodyStreamPtr body, std::optional<std::int64_t> length)
    : body_(std::move(body)), length_(length) {}

std::optional<std::string> RequestBody::CheckStatedLength() {
    // A positive length is left for Read to check; zero goes on to the probe.
    if (!length_ || *length_ > 0) return std::nullopt;
    if (*length_ < 0) return "the body stream states a negative length " + std::to_string(*length_);
    bool ends = false;
    try {
        ends = EndsHere();
    } catch (...) {
        error_ = make_error(CaughtExceptionText());
    }
    if (ends) return std::nullopt;
    // error_ is set either way: by EndsHere as it returns false, or by the handler.
    return "reading the request body: " + error_->message();
}

std::size_t RequestBody::Read(char* out, std::size_t room) {
    if (length_) {
        // Never negative: the length is checked before sending, and no read
        // gives more than it was asked for.
        const std::int64_t left = *length_ - sent_;
        // With a length of 10 and 8 sent, a room of 4096 shrinks to 2.
        if (static_cast<std::uint64_t>(left) < room) room = static_cast<std::size_t>(left);
    }
    auto got = room == 0 ? Result<std::size_t>(std::size_t{0}) : body_->Read(out, room);
    if (!got) {
        error_ = got.error();
        return CURL_READFUNC_ABORT;
    }
    if (*got > room) {
        error_ = ClaimedMoreThanAsked(*got, room);
        return CURL_READFUNC_ABORT;
    }
    sent_ += static_cast<std::int64_t>(*got);
    if (!length_) return *got;
    if (*got == 0 && sent_ < *length_) {
        error_ = make_error("the body stream ended after " + std::to_string(sent_) + " of its " +
                            std::to_string(*length_) + " bytes");
        return CURL_READFUNC_ABORT;
    }
    // Its end must be here too.
    if (sent_ == *length_ && !EndsHere()) return CURL_READFUNC_ABORT;
    return *got;
}

bool RequestBody::EndsHere() {
    char probe[4096];
    auto more = body_->Read(probe, sizeof probe);
    if (!more) {
        error_ = more.error();
        return false;
    }
    if (*more > 0) {
        error_ = make_error("the body stream gave at least " +
                            std::to_string(sent_ + static_cast<std::int64_t>(*more)) +
                            " bytes, more than its length of " + std::to_string(*length_));
        return false;
    }
    return true;
}

bool RequestBody::Rewind() {
    if (!body_->CanRewind() || !body_->Rewind()) return false;
    // Reset only after the stream has rewound, so a failed rewind keeps the count.
    sent_ = 0;
    return true;
}

void RequestBody::Caught() noexcept {
    try {
        error_ = make_error(CaughtExceptionText());
    } catch (...) {
    }
}

}  // namespace platform::http::detail
