// The token request's debug dump with a caller's body stream. The IAM and
// Fenwold authenticators send only forms they built in memory, so no caller
// reaches it with a stream of their own; this drives the routine they share.

#include <gtest/gtest.h>

#include <sstream>

#include "core/logger.hpp"
#include "detail/token_request.hpp"
#include "support/faulty_stream.hpp"
#include "support/http_server.hpp"

namespace {

using test_support::StreamFault;

// What the body throws, of any type, leaves the request as it would be
// without the dump, or sends nothing when no whole body is left to send.
TEST(TokenRequestDump, AThrowingBodyStreamGoesOutWholeOrNotAtAll) {
    test_support::HttpServer server;
    server.Reply("POST", "/token", 200, R"({"access_token":"t"})");
    auto client = core::detail::NewTokenClient(false);
    const std::string form = test_support::PatternBytes(10000);
    struct Case {
        const char* name;
        test_support::StreamScript script;
        std::string error;  // "": the request goes out with the whole body
    };
    for (const auto kind : {StreamFault::Throws, StreamFault::ThrowsInt}) {
        auto text = [&](const std::string& call) { return test_support::FaultText(kind, call); };
        const Case cases[] = {
            {"CanRewind", {.canRewind = kind}, ""},
            {"Read once", {.read = kind, .once = true}, ""},
            {"Rewind", {.rewind = kind}, ""},
            {"Rewind, known length", {.rewind = kind, .knownLength = true}, ""},
            {"Read and Rewind", {.read = kind, .rewind = kind},
             "the request was not sent: reading its body for the debug dump failed (" + text("Read") +
                 "), and starting the body again failed (" + text("Rewind") + ")"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (kind == StreamFault::Throws ? ", std::exception" : ", int"));
            server.clear_requests();
            std::ostringstream out;
            auto writer = std::make_shared<core::LineWriter>(out);
            auto logger = core::NewLogger(core::LevelDebug, writer, writer);
            platform::http::Request request;
            request.method = "POST";
            request.url = server.url() + "/token";
            request.body = std::make_shared<test_support::FaultyStream>(form, c.script);

            auto response = core::detail::SendTokenRequest(request, client, logger, nullptr);
            if (!c.error.empty()) {
                ASSERT_FALSE(response);
                EXPECT_EQ(response.error()->message(), c.error);
                EXPECT_EQ(server.request_count(), 0u);
                continue;
            }
            ASSERT_TRUE(response) << response.error()->message();
            EXPECT_EQ(response->status, 200);
            ASSERT_EQ(server.request_count(), 1u);
            EXPECT_TRUE(server.last_request().body == form) << server.last_request().body.size() << " bytes";
            EXPECT_NE(out.str().find("Request:\nPOST /token HTTP/1.1\r\n"), std::string::npos);
        }
    }
}

}  // namespace
