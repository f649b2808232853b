// Sending through the REST client against a real server on 127.0.0.1.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "kit/common/rest/client.hpp"
#include "platform/json/errors.hpp"
#include "support/http_server.hpp"

namespace {

using kit::rest::Client;
using test_support::HttpServer;

// Target for decoded bodies; the tests reuse one object, so a value from an earlier answer stays
// until a later one overwrites it.
struct Answer {
    std::string name;
    int count = 0;
};

// The decoder keeps a reference to out, so out has to outlive it. Missing keys leave their member
// as it was, and a "name" of the wrong type is reported before anything is assigned.
kit::rest::Decoder decodeInto(Answer& out) {
    return [&out](const nlohmann::json& j) -> platform::Result<void> {
        if (!j.is_object()) return platform::make_error("not an object");
        if (j.contains("name")) {
            if (!j["name"].is_string()) return platform::make_error("name is not a string");
            out.name = j["name"].get<std::string>();
        }
        if (j.contains("count")) out.count = j["count"].get<int>();
        return {};
    };
}

TEST(RestClient, DefaultsAcceptContentTypeAndDefaultHeaders) {
    HttpServer server;
    server.Reply("*", "/h", 200, "{}");
    Client client = kit::rest::NewClient();
    // Two values under one name must arrive as two header values in this order, not joined or cut
    // to the first.
    client.DefaultHeader["X-Default"] = {"d1", "d2"};
    client.DefaultHeader["X-Mine"] = {"from-client"};

    auto plain = client.Do(kit::rest::GetRequest(server.url() + "/h"));
    ASSERT_FALSE(plain.error) << plain.error->message();
    auto r = server.last_request();
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header_values("X-Default"), (std::vector<std::string>{"d1", "d2"}));

    auto own = kit::rest::GetRequest(server.url() + "/h");
    // Header names match regardless of case: "accept" replaces the default Accept, and "x-mine"
    // replaces the client's X-Mine. The request's value takes the place of the client's and is not
    // added to it.
    own.Set("accept", "text/plain").Set("x-mine", "from-request");
    ASSERT_FALSE(client.Do(own).error);
    r = server.last_request();
    EXPECT_EQ(r.header("Accept"), "text/plain");
    EXPECT_EQ(r.header_values("X-Mine"), std::vector<std::string>{"from-request"});
}

TEST(RestClient, SuccessBodies) {
    HttpServer server;
    // The reader stops after the first complete JSON value, so the text behind it does no harm.
    server.Reply("GET", "/ok", 200, R"({"name":"n","count":3} trailing garbage)");
    server.Reply("GET", "/empty", 204, "");
    server.Reply("GET", "/blank", 200, " \n\t ");
    server.Reply("GET", "/broken", 200, "{not json");
    server.Reply("GET", "/wrongtype", 200, R"({"name":5})");
    Client client;

    Answer answer;
    auto ok = client.Do(kit::rest::GetRequest(server.url() + "/ok"), decodeInto(answer));
    ASSERT_FALSE(ok.error) << ok.error->message();
    EXPECT_EQ(answer.name, "n");
    EXPECT_EQ(answer.count, 3);
    ASSERT_TRUE(ok.response);
    EXPECT_EQ(ok.response->status, 200);

    // A body of nothing but white space is treated like no body at all. With a target waiting for
    // data this is an error, but one that IsEmptyResponseBody lets a caller recognise and accept.
    for (const char* path : {"/empty", "/blank"}) {
        auto empty = client.Do(kit::rest::GetRequest(server.url() + path), decodeInto(answer));
        ASSERT_TRUE(empty.error) << path;
        EXPECT_TRUE(kit::rest::IsEmptyResponseBody(empty.error)) << path;
        EXPECT_EQ(empty.error->message(), "empty response body");
    }

    auto broken = client.Do(kit::rest::GetRequest(server.url() + "/broken"), decodeInto(answer));
    ASSERT_TRUE(broken.error);
    EXPECT_NE(dynamic_cast<const platform::json::ParseError*>(broken.error.get()), nullptr);

    // Nested past the reader's limit: refused as text that does not read.
    server.Reply("GET", "/deep", 200, std::string(100000, '[') + std::string(100000, ']'));
    // 100000 open brackets would take a reader without a limit very deep. The refusal has the same
    // ParseError type as broken text, and its message gives the reason.
    auto deep = client.Do(kit::rest::GetRequest(server.url() + "/deep"), decodeInto(answer));
    ASSERT_TRUE(deep.error);
    EXPECT_NE(dynamic_cast<const platform::json::ParseError*>(deep.error.get()), nullptr);
    EXPECT_NE(deep.error->message().find("nested deeper than"), std::string::npos) << deep.error->message();

    auto wrong = client.Do(kit::rest::GetRequest(server.url() + "/wrongtype"), decodeInto(answer));
    ASSERT_TRUE(wrong.error);
    // A body that parses but does not suit the target fails with the decoder's own message, passed
    // on unchanged.
    EXPECT_EQ(wrong.error->message(), "name is not a string");

    // No target: the body is not looked at.
    EXPECT_FALSE(client.Do(kit::rest::GetRequest(server.url() + "/broken")).error);

    std::ostringstream sink;
    // A stream target receives the raw bytes without parsing, so the same broken body that failed
    // above is copied successfully.
    auto copied = client.Do(kit::rest::GetRequest(server.url() + "/broken"),
                            kit::rest::ResultTarget(&sink));
    EXPECT_FALSE(copied.error);
    EXPECT_EQ(sink.str(), "{not json");
}

TEST(RestClient, ErrorAnswers) {
    HttpServer server;
    server.Reply("GET", "/400", 400, "{}");
    server.Reply("GET", "/401", 401, "");
    server.Reply("GET", "/500", 500, "<html>down</html>", "text/html");
    Client client;
    Answer details;
    bool targetCalled = false;
    // Notes the call before decoding, so the test can tell an error target that ran from one that
    // was skipped.
    auto errorTarget = [&](const nlohmann::json& j) -> platform::Result<void> {
        targetCalled = true;
        return decodeInto(details)(j);
    };

    auto withTarget = client.Do(kit::rest::GetRequest(server.url() + "/400"), {}, errorTarget);
    // An error target that takes the body settles the matter: the call reports no error although
    // the status is 400. Callers who pass one must check response->status themselves.
    EXPECT_FALSE(withTarget.error);
    EXPECT_TRUE(targetCalled);
    ASSERT_TRUE(withTarget.response);
    EXPECT_EQ(withTarget.response->status, 400);

    struct Case {
        const char* path;
        int status;
        const char* text;
    };
    // Neither body suits the error target: the first is empty and the second is HTML. Both fall
    // back to an ErrorResponse that carries the status and the body text as received.
    const Case cases[] = {
        {"/401", 401, "Error response from server. Status code: 401; message: "},
        {"/500", 500, "Error response from server. Status code: 500; message: <html>down</html>"},
    };
    for (const auto& c : cases) {
        // An error target that cannot take the body does not hide the error.
        auto result = client.Do(kit::rest::GetRequest(server.url() + c.path), {}, errorTarget);
        ASSERT_TRUE(result.error) << c.path;
        const auto* response = dynamic_cast<const kit::rest::ErrorResponse*>(result.error.get());
        ASSERT_NE(response, nullptr) << c.path;
        EXPECT_EQ(response->StatusCode, c.status);
        EXPECT_EQ(response->message(), c.text);
        // The response is still handed over next to the error, unlike with transport failures,
        // where no answer arrived.
        ASSERT_TRUE(result.response);
        EXPECT_EQ(result.response->status, c.status);
    }
}

TEST(RestClient, EveryCallEndsWithinItsTimeout) {
    HttpServer server;
    server.Hang("POST", "/never");
    Client client;
    // Short enough to keep the test quick; the server never answers, so only this limit can end
    // the call.
    client.Timeout = std::chrono::milliseconds(300);
    auto result = client.Do(kit::rest::PostRequest(server.url() + "/never"));
    ASSERT_TRUE(result.error);
    EXPECT_FALSE(result.response);
    const auto* transport = dynamic_cast<const platform::http::TransportError*>(result.error.get());
    ASSERT_NE(transport, nullptr) << result.error->message();
    // The kind tells a timeout from other transport failures, so callers can treat it differently.
    EXPECT_EQ(transport->kind(), platform::http::TransportErrorKind::Timeout);
}

// With a refused connection the client adds no wrapper of its own: the error keeps its
// TransportError type, and the response stays empty.
TEST(RestClient, TransportErrorsComeBackUnchanged) {
    Client client;
    auto refused = client.Do(kit::rest::GetRequest(
        "http://127.0.0.1:" + std::to_string(test_support::RefusedPort()) + "/x"));
    ASSERT_TRUE(refused.error);
    EXPECT_NE(dynamic_cast<const platform::http::TransportError*>(refused.error.get()), nullptr);
    EXPECT_FALSE(refused.response);
}

}  // namespace
