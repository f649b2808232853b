// The five account operations end to end against an in-process server:
// what each sends, what each answer decodes into, and the records with
// missing required fields.

#include <gtest/gtest.h>

#include "core/noauth_authenticator.hpp"
#include "dbclient/common/headers.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/http_server.hpp"

namespace {

using namespace dbclient::vandrelv1;
using test_support::HttpServer;

// Runs the account calls of a VandrelV1 service against canned answers and checks both the request
// that went out and the value that came back. The fixture registers an answer per method and path,
// then builds the service on the server's address, so a test body only has to make its call.
// ExpectSent looks at the server's last request, so it must run before another call is made.
// Successful reads and writes of the capacity share the JSON below, which ExpectCapacity checks
// number by number.
constexpr const char* kCapacity =
    R"({"current":{"throughput":{"blocks":5,"query":25,"read":500,"write":250}},)"
    R"("target":{"throughput":{"blocks":10,"query":50,"read":1000,"write":500}}})";

// GoogleTest builds a new fixture for each test, so an answer replaced or a gzip setting changed
// in one test does not reach the next.
class AccountOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.Reply("GET", "/_api/v2/user/capacity/throughput", 200, kCapacity);
        server.Reply("PUT", "/_api/v2/user/capacity/throughput", 202, kCapacity);
        server.Reply("GET", "/_api/v2/user/auvex/events", 200, R"({"types":["management","data"]})");
        server.Reply("POST", "/_api/v2/user/auvex/events", 200, R"({"ok":true})");
        server.Reply("GET", "/_api/v2/user/current/throughput", 200,
                     R"({"throughput":{"query":1,"read":-2,"write":9007199254740993}})");
        auto made = NewVandrelV1(VandrelV1Options{"", server.url(), core::NewNoAuthAuthenticator().value()});
        // A fatal failure in SetUp keeps the test body from running, so no test dereferences a
        // service that was not made.
        ASSERT_TRUE(made.ok());
        service = made.value();
        // Plain bodies are the rule for these tests; ErrorAnswersAndCompressedBodies turns
        // compression on again to see the Content-Encoding header.
        service->SetEnableGzipCompression(false);
    }

    // An empty body stands for a request without one, and then Content-Type must be absent too.
    // The analytics header is built from the operation id, so a call that reports another
    // operation's name fails here even if its method and path are right.
    void ExpectSent(const std::string& method, const std::string& path, const std::string& operationId,
                    const std::string& body) {
        const auto request = server.last_request();
        EXPECT_EQ(request.method, method);
        EXPECT_EQ(request.target, path);
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("X-ZuzodOroru-SDK-Analytics"),
                  "service_name=vandrel;service_version=V1;operation_id=" + operationId);
        EXPECT_EQ(request.header("User-Agent"), dbclient::common::GetUserAgent());
        EXPECT_EQ(request.has_header("Content-Type"), !body.empty());
        if (!body.empty()) {
            EXPECT_EQ(request.header("Content-Type"), "application/json");
        }
        EXPECT_EQ(request.body, body);
    }

    // Declared before the service, so it is destroyed after it: the server outlives the client
    // that holds its address.
    HttpServer server;
    std::shared_ptr<VandrelV1> service;
};

void ExpectCapacity(const CapacityThroughputInformation& info) {
    // The nested records may be absent, so they are tested before being dereferenced. A fatal
    // failure here returns from this helper only; the calling test carries on.
    ASSERT_TRUE(info.Current && info.Current->Throughput);
    EXPECT_EQ(info.Current->Throughput->Blocks, 5);
    EXPECT_EQ(info.Current->Throughput->Query, 25);
    EXPECT_EQ(info.Current->Throughput->Read, 500);
    EXPECT_EQ(info.Current->Throughput->Write, 250);
    ASSERT_TRUE(info.Target && info.Target->Throughput);
    EXPECT_EQ(info.Target->Throughput->Blocks, 10);
}

TEST_F(AccountOperationsTest, GetCapacityThroughputInformation) {
    auto [result, response, err] =
        service->GetCapacityThroughputInformation(service->NewGetCapacityThroughputInformationOptions());
    // The message after << is evaluated only when the assertion fails, so err is not dereferenced
    // when it is null.
    ASSERT_EQ(err, nullptr) << err->message();
    ExpectSent("GET", "/_api/v2/user/capacity/throughput", "GetCapacityThroughputInformation", "");
    ASSERT_TRUE(result);
    ExpectCapacity(*result);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->StatusCode, 200);
    // The response carries the decoded result as well. The any_cast throws unless the stored type
    // is exactly this shared_ptr, and comparing pointers proves both refer to one object, not two
    // equal ones.
    EXPECT_EQ(std::any_cast<std::shared_ptr<CapacityThroughputInformation>>(response->Result), result);
}

TEST_F(AccountOperationsTest, PutCapacityThroughputConfiguration) {
    // Zero must count as a given value: it goes out as {"blocks":0} and passes the required check
    // that an unset Blocks fails in MissingRecordsAndFields. The -1 shows that the client leaves
    // the range to the server. The null context passed below must work as well.
    for (std::int64_t blocks : {0, 10, -1}) {
        auto [result, response, err] = service->PutCapacityThroughputConfigurationWithContext(
            nullptr, service->NewPutCapacityThroughputConfigurationOptions(blocks));
        ASSERT_EQ(err, nullptr) << err->message();
        ExpectSent("PUT", "/_api/v2/user/capacity/throughput", "PutCapacityThroughputConfiguration",
                   "{\"blocks\":" + std::to_string(blocks) + "}\n");
        ASSERT_TRUE(result);
        ExpectCapacity(*result);
        EXPECT_EQ(response->StatusCode, 202);
    }
}

TEST_F(AccountOperationsTest, GetAuvexEvents) {
    auto [result, response, err] =
        service->GetAuvexEventsWithContext(platform::http::Context::Background(), service->NewGetAuvexEventsOptions());
    ASSERT_EQ(err, nullptr) << err->message();
    ExpectSent("GET", "/_api/v2/user/auvex/events", "GetAuvexEvents", "");
    ASSERT_TRUE(result && result->Types);
    EXPECT_EQ(*result->Types, (std::vector<std::string>{"management", "data"}));
}

TEST_F(AccountOperationsTest, PostAuvexEvents) {
    // An empty list is still a list: it goes out as "types":[] and passes validation, whereas a
    // record whose Types was never set is refused. The expected bodies end in a newline, which is
    // part of what the client sends.
    struct Case {
        std::vector<std::string> types;
        std::string body;
    } cases[] = {
        {{}, "{\"types\":[]}\n"},
        {{"management", "data"}, "{\"types\":[\"management\",\"data\"]}\n"},
    };
    for (const auto& c : cases) {
        auto options = service->NewPostAuvexEventsOptions(std::make_shared<std::vector<std::string>>(c.types));
        auto [result, response, err] = service->PostAuvexEvents(options);
        ASSERT_EQ(err, nullptr) << err->message();
        ExpectSent("POST", "/_api/v2/user/auvex/events", "PostAuvexEvents", c.body);
        ASSERT_TRUE(result && result->Ok);
        EXPECT_TRUE(*result->Ok);
    }
}

TEST_F(AccountOperationsTest, GetCurrentThroughputInformation) {
    auto [result, response, err] =
        service->GetCurrentThroughputInformation(service->NewGetCurrentThroughputInformationOptions());
    ASSERT_EQ(err, nullptr) << err->message();
    ExpectSent("GET", "/_api/v2/user/current/throughput", "GetCurrentThroughputInformation", "");
    ASSERT_TRUE(result && result->Throughput);
    EXPECT_EQ(result->Throughput->Query, 1);
    EXPECT_EQ(result->Throughput->Read, -2);
    // This is 2^53 + 1. Read through a double it would come back as 9007199254740992, so the
    // number has to be decoded as an integer all the way.
    EXPECT_EQ(result->Throughput->Write, 9007199254740993);  // exact beyond double precision
}

TEST_F(AccountOperationsTest, MissingRecordsAndFields) {
    // Each call is wrapped in a lambda so that it runs inside the loop, next to its expected text.
    // Two kinds of failure are covered: a null record, and a record made without its required
    // field, whose message names the type, the field and the failed rule.
    struct Case {
        std::function<platform::ErrorPtr()> call;
        std::string text;
    } cases[] = {
        {[&] { return service->PutCapacityThroughputConfiguration(nullptr).err; },
         "putCapacityThroughputConfigurationOptions cannot be nil"},
        {[&] { return service->PutCapacityThroughputConfiguration(std::make_shared<PutCapacityThroughputConfigurationOptions>()).err; },
         "putCapacityThroughputConfigurationOptions failed validation:\nKey: "
         "'PutCapacityThroughputConfigurationOptions.Blocks' Error:Field validation for 'Blocks' failed on the "
         "'required' tag"},
        {[&] { return service->PostAuvexEvents(nullptr).err; }, "postAuvexEventsOptions cannot be nil"},
        {[&] { return service->PostAuvexEvents(std::make_shared<PostAuvexEventsOptions>()).err; },
         "postAuvexEventsOptions failed validation:\nKey: 'PostAuvexEventsOptions.Types' Error:Field validation "
         "for 'Types' failed on the 'required' tag"},
        {[&] { return service->GetCapacityThroughputInformation(nullptr).err; },
         "getCapacityThroughputInformationOptions cannot be nil"},
        {[&] { return service->GetAuvexEvents(nullptr).err; }, "getAuvexEventsOptions cannot be nil"},
        {[&] { return service->GetCurrentThroughputInformation(nullptr).err; },
         "getCurrentThroughputInformationOptions cannot be nil"},
    };
    for (const auto& c : cases) {
        auto err = c.call();
        ASSERT_NE(err, nullptr) << c.text;
        EXPECT_EQ(err->message(), c.text);
    }
    // Holds only if the checks come before any network traffic, and if building the service in
    // SetUp sends nothing either.
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(AccountOperationsTest, ErrorAnswersAndCompressedBodies) {
    // Takes the place of the 202 answer that SetUp registered for this method and path.
    server.Reply("PUT", "/_api/v2/user/capacity/throughput", 400,
                 R"({"error":"bad_request","reason":"blocks must be positive"})");
    auto [result, response, err] =
        service->PutCapacityThroughputConfiguration(service->NewPutCapacityThroughputConfigurationOptions(-5));
    ASSERT_NE(err, nullptr);
    // The error text is taken from the "error" member of the body, not from "reason". The result
    // stays null, but the response is still handed back so that a caller can read the status.
    EXPECT_EQ(err->message(), "bad_request");
    EXPECT_EQ(result, nullptr);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->StatusCode, 400);

    // By default updates go out compressed.
    service->SetEnableGzipCompression(true);
    auto posted = service->PostAuvexEvents(
        service->NewPostAuvexEventsOptions(std::make_shared<std::vector<std::string>>(std::vector<std::string>{"x"})));
    ASSERT_EQ(posted.err, nullptr) << posted.err->message();
    EXPECT_EQ(server.last_request().header("Content-Encoding"), "gzip");
    // The recorded body compares equal to the plain JSON although the header says gzip, so the
    // test server gives it back already decompressed.
    EXPECT_EQ(server.last_request().body, "{\"types\":[\"x\"]}\n");

    // Extra headers of the record go out; the SDK's own user agent wins.
    auto options = service->NewGetAuvexEventsOptions();
    // One header the client does not set itself and one that it does, to tell adding from
    // overriding.
    options->SetHeaders(std::make_shared<HeaderMap>(HeaderMap{{"X-Request-Id", "r1"}, {"User-Agent", "mine"}}));
    ASSERT_EQ(service->GetAuvexEvents(options).err, nullptr);
    EXPECT_EQ(server.last_request().header("X-Request-Id"), "r1");
    EXPECT_EQ(server.last_request().header("User-Agent"), dbclient::common::GetUserAgent());
}

}  // namespace
