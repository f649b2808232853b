// What a failed transfer says, from what it saw, where a transfer cannot
// make it happen at will: libcurl's CURLE_OUT_OF_MEMORY, which is also its
// word for a line of an answer's head past its limit. Only a transfer that
// went out, met it before its head ended, wrote no text and was refused no
// memory met that limit; every other keeps libcurl's words.
#include <gtest/gtest.h>

#include "http/transfer_failure.hpp"

namespace {

using platform::http::TransportError;
using platform::http::TransportErrorKind;
using platform::http::detail::TransferFailure;
using platform::http::detail::TransferSeen;

TEST(HttpTransferFailure, OutOfMemoryIsTheHeadsLimitOnlyWhereNoMemoryRanOut) {
    const char* kLimit = "the answer's head is larger than libcurl's limit: a line of more than 102400 bytes";
    struct Case {
        const char* name;
        bool request_sent;
        bool head_ended;
        bool memory_may_have_run_out;
        const char* curl_text;
        TransportErrorKind kind;
        const char* detail;
    };
    const Case cases[] = {
        {"a head line past the limit", true, false, false, "", TransportErrorKind::Recv, kLimit},
        {"memory refused during the transfer", true, false, true, "", TransportErrorKind::Other, "Out of memory"},
        {"after the head ended", true, true, false, "", TransportErrorKind::Other, "Out of memory"},
        {"before the request went out", false, false, false, "", TransportErrorKind::Other, "Out of memory"},
        {"with a text of libcurl's", true, false, false, "Failed to alloc memory", TransportErrorKind::Other,
         "Failed to alloc memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransferSeen seen;
        seen.method = "GET";
        seen.url = "http://127.0.0.1:1/doc";
        seen.result = CURLE_OUT_OF_MEMORY;
        seen.attempts = 1;
        seen.request_sent = c.request_sent;
        seen.head_ended = c.head_ended;
        seen.memory_may_have_run_out = c.memory_may_have_run_out;
        seen.curl_text = c.curl_text;
        auto failure = TransferFailure(seen);
        auto* transport = dynamic_cast<const TransportError*>(failure.get());
        ASSERT_NE(transport, nullptr);
        EXPECT_EQ(transport->kind(), c.kind);
        EXPECT_EQ(transport->detail(), c.detail);
        EXPECT_EQ(transport->message(), std::string("Get \"http://127.0.0.1:1/doc\": ") + c.detail);
        EXPECT_EQ(transport->curl_code(), static_cast<int>(CURLE_OUT_OF_MEMORY));
    }
}

}  // namespace
