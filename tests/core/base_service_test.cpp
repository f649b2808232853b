// The base service against real servers on 127.0.0.1: headers, user agent,
// authentication, decoding of success and error answers, certificates,
// configuration from the environment, retries and masked debug dumps.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "core/authentication_error.hpp"
#include "core/base_service.hpp"
#include "core/basic_authenticator.hpp"
#include "core/bearer_token_authenticator.hpp"
#include "core/logger.hpp"
#include "core/model/property_map.hpp"
#include "core/noauth_authenticator.hpp"
#include "core/retry_policy.hpp"
#include "core/secret_registry.hpp"
#include "platform/json/nesting.hpp"
#include "support/debug_log.hpp"
#include "support/faulty_stream.hpp"
#include "support/http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;

core::BaseServicePtr NewService(const std::string& url, core::AuthenticatorPtr auth = nullptr) {
    auto options = std::make_shared<core::ServiceOptions>();
    options->URL = url;
    options->Authenticator = auth ? auth : core::NewNoAuthAuthenticator().value();
    auto service = core::NewBaseService(options);
    EXPECT_TRUE(service.ok());
    return service.value();
}

platform::http::Request Get(const core::BaseService& service, const std::string& path,
                            std::string method = "GET") {
    core::RequestBuilder builder(std::move(method));
    EXPECT_TRUE(builder.ResolveRequestURL(service.GetServiceURL(), path, nullptr).ok());
    auto request = builder.Build();
    EXPECT_TRUE(request.ok());
    return std::move(request.value());
}

TEST(NewBaseService, RefusesBadUrlsAndMissingOrInvalidAuthenticators) {
    struct Case {
        std::string url;
        core::AuthenticatorPtr auth;
        std::string error;
    } cases[] = {
        {"{http://h}", core::NewNoAuthAuthenticator().value(),
         "The URL property is invalid. Please remove any surrounding {, }, or \" characters."},
        {"http://h", nullptr, "Authentication information was not properly configured."},
        {"http://h", std::make_shared<core::BasicAuthenticator>("", "p"),
         "The Username property is required but was not specified."},
    };
    for (const auto& c : cases) {
        auto options = std::make_shared<core::ServiceOptions>();
        options->URL = c.url;
        options->Authenticator = c.auth;
        auto service = core::NewBaseService(options);
        ASSERT_FALSE(service.ok());
        EXPECT_EQ(service.error()->message(), c.error);
    }
    auto service = NewService("http://h");
    EXPECT_EQ(service->UserAgent.rfind("molvo-cpp-sdk-core-5.4.2 (arch=", 0), 0u) << service->UserAgent;
    EXPECT_FALSE(service->IsSSLDisabled());
    EXPECT_FALSE(service->GetEnableGzipCompression());
}

TEST(BaseService, SettersCloneAndUrlRules) {
    auto service = NewService("http://h");
    EXPECT_FALSE(service->SetServiceURL("http://x\"").ok());
    EXPECT_EQ(service->GetServiceURL(), "http://h");
    EXPECT_TRUE(service->SetURL("").ok());
    EXPECT_EQ(service->GetServiceURL(), "");
    ASSERT_TRUE(service->SetServiceURL("http://source").ok());

    auto headers = std::make_shared<core::HeaderMap>();
    service->SetDefaultHeaders(headers);
    auto clone = service->Clone();
    ASSERT_TRUE(clone->SetServiceURL("http://clone").ok());
    clone->SetEnableGzipCompression(true);
    EXPECT_EQ(service->GetServiceURL(), "http://source");
    EXPECT_FALSE(service->GetEnableGzipCompression());
    EXPECT_EQ(clone->DefaultHeaders, service->DefaultHeaders);
    EXPECT_EQ(clone->Client, service->Client);
    EXPECT_EQ(clone->Options->Authenticator, service->Options->Authenticator);

    service->SetUserAgent("mine/1");
    EXPECT_EQ(service->UserAgent, "mine/1");
    service->SetUserAgent("");
    EXPECT_EQ(service->UserAgent, core::buildUserAgent());
}

TEST(BaseServiceRequest, UserAgentAndDefaultHeaders) {
    test_support::HttpServer server;
    server.Reply("GET", "/x", 200, "{}");
    auto service = NewService(server.url());
    auto defaults = std::make_shared<core::HeaderMap>();
    (*defaults)["x-joined"] = {"a", "b"};
    (*defaults)["X-Twice"] = {"second"};
    service->SetDefaultHeaders(defaults);

    auto request = Get(*service, "/x");
    request.headers.Add("X-Twice", "first");
    auto result = service->Request(request);
    ASSERT_FALSE(result.error) << result.error->message();
    auto recorded = server.last_request();
    EXPECT_EQ(recorded.header("User-Agent"), service->UserAgent);
    EXPECT_EQ(recorded.header_values("X-Joined"), std::vector<std::string>{"ab"});
    EXPECT_EQ(recorded.header_values("X-Twice"), (std::vector<std::string>{"first", "second"}));

    auto own = Get(*service, "/x");
    own.headers.Add("user-agent", "caller/2");
    ASSERT_FALSE(service->Request(own).error);
    EXPECT_EQ(server.last_request().header_values("User-Agent"), std::vector<std::string>{"caller/2"});
}

// A default header cannot frame the body: the transport sends the body's
// own length, or chunks a compressed one, and the server reads exactly one
// request.
TEST(BaseServiceRequest, ADefaultContentLengthDoesNotFrameTheBody) {
    test_support::HttpServer server;
    server.Reply("POST", "/db", 201, R"({"ok":true})");
    auto service = NewService(server.url());
    auto defaults = std::make_shared<core::HeaderMap>();
    (*defaults)["Content-Length"] = {"10"};
    service->SetDefaultHeaders(defaults);
    const nlohmann::json doc = {{"_id", "a"}, {"text", std::string(3000, 'x')}};
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        server.clear_requests();
        core::RequestBuilder builder("POST");
        ASSERT_TRUE(builder.ResolveRequestURL(server.url(), "/db", nullptr).ok());
        builder.EnableGzipCompression = compressed;
        ASSERT_TRUE(builder.SetBodyContentJSON(doc).ok());
        auto request = builder.Build().value();
        request.timeout = 20s;
        auto result = service->Request(request);
        ASSERT_FALSE(result.error) << result.error->message();
        EXPECT_EQ(server.request_count(), 1u);
        auto seen = server.last_request();
        EXPECT_EQ(nlohmann::json::parse(seen.body, nullptr, false), doc);
        if (compressed) {
            EXPECT_FALSE(seen.has_header("Content-Length"));
            EXPECT_EQ(seen.header_values("Transfer-Encoding"), std::vector<std::string>{"chunked"});
        } else {
            EXPECT_EQ(seen.header_values("Content-Length"), std::vector<std::string>{std::to_string(seen.body.size())});
            EXPECT_FALSE(seen.has_header("Transfer-Encoding"));
        }
    }
}

class FailingAuthenticator : public core::Authenticator {
public:
    explicit FailingAuthenticator(bool withResponse) : withResponse_(withResponse) {}
    platform::Result<void> Authenticate(platform::http::Request&) override {
        if (!withResponse_) return platform::make_error("no token");
        auto response = std::make_shared<core::DetailedResponse>();
        response->StatusCode = 400;
        return platform::ErrorPtr(core::NewAuthenticationError(response, platform::make_error("bad apikey")));
    }
    std::string AuthenticationType() const override { return "failing"; }
    platform::Result<void> Validate() const override { return {}; }

private:
    bool withResponse_;
};

TEST(BaseServiceRequest, AuthenticationFailuresSendNothing) {
    test_support::HttpServer server;
    server.Reply("GET", "/x", 200, "{}");
    for (bool withResponse : {false, true}) {
        auto service = NewService(server.url(), std::make_shared<FailingAuthenticator>(withResponse));
        auto request = Get(*service, "/x");
        auto result = service->Request(request);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->message(), std::string("An error occurred while performing the 'authenticate' step: ") +
                                               (withResponse ? "bad apikey" : "no token"));
        EXPECT_EQ(result.response != nullptr, withResponse);
        if (withResponse) {
            EXPECT_EQ(result.response->StatusCode, 400);
        }
    }
    auto service = NewService(server.url());
    service->Options->Authenticator = nullptr;
    auto request = Get(*service, "/x");
    EXPECT_EQ(service->Request(request).error->message(), "Authentication information was not properly configured.");
    EXPECT_EQ(server.request_count(), 0u);
}

TEST(BaseServiceRequest, HeaderWithLineBreaksIsRefusedBeforeSending) {
    test_support::HttpServer server;
    server.Reply("GET", "/x", 200, "{}");
    auto service = NewService(server.url(), core::NewBearerTokenAuthenticator("tok\r\nX-Evil: 1").value());
    auto request = Get(*service, "/x");
    auto result = service->Request(request);
    ASSERT_TRUE(result.error);
    EXPECT_FALSE(result.response);
    EXPECT_EQ(server.request_count(), 0u);

    auto plain = NewService(server.url());
    auto defaults = std::make_shared<core::HeaderMap>();
    (*defaults)["X-Bad"] = {"a\nb"};
    plain->SetDefaultHeaders(defaults);
    auto second = Get(*plain, "/x");
    EXPECT_TRUE(plain->Request(second).error);
    EXPECT_EQ(server.request_count(), 0u);
}

TEST(BaseServiceRequest, SuccessAnswersByDestination) {
    test_support::HttpServer server;
    server.Reply("GET", "/nocontent", 204, "");
    server.Reply("GET", "/empty", 200, "");
    server.Reply("GET", "/json", 200, "{\"a\":1} trailing");
    server.Reply("GET", "/badjson", 200, "{\"a\":", "application/json");
    server.Reply("GET", "/text", 200, "plain text", "text/plain");
    server.Reply("GET", "/jsontext", 200, "\"quoted\"", "application/json; charset=utf-8");
    auto service = NewService(server.url());

    {
        nlohmann::json out = "untouched";
        auto dest = core::DecodeJsonInto(out);
        for (const char* path : {"/nocontent", "/empty"}) {
            auto request = Get(*service, path);
            auto result = service->Request(request, &dest);
            EXPECT_FALSE(result.error) << path;
            ASSERT_TRUE(result.response) << path;
            EXPECT_FALSE(result.response->Result.has_value()) << path;
            EXPECT_EQ(out, "untouched") << path;
        }
        auto request = Get(*service, "/json");
        auto result = service->Request(request, &dest);
        ASSERT_FALSE(result.error) << result.error->message();
        EXPECT_EQ(out, (nlohmann::json{{"a", 1}}));
        EXPECT_EQ(std::any_cast<nlohmann::json>(result.response->Result), out);
    }
    {
        nlohmann::json out;
        auto dest = core::DecodeJsonInto(out);
        auto request = Get(*service, "/badjson");
        auto result = service->Request(request, &dest);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->message().rfind("An error occurred while unmarshalling the response body: ", 0), 0u);
        EXPECT_EQ(result.response->RawResult, "{\"a\":");
    }
    {
        std::shared_ptr<std::string> text;
        auto request = Get(*service, "/text");
        auto result = service->Request(request, &text);
        ASSERT_FALSE(result.error);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, "plain text");

        auto quoted = Get(*service, "/jsontext");
        ASSERT_FALSE(service->Request(quoted, &text).error);
        EXPECT_EQ(*text, "quoted");

        std::string bytes;
        auto raw = Get(*service, "/text");
        ASSERT_FALSE(service->Request(raw, &bytes).error);
        EXPECT_EQ(bytes, "plain text");
    }
    {
        nlohmann::json out;
        auto dest = core::DecodeJsonInto(out);
        auto request = Get(*service, "/text");
        auto result = service->Request(request, &dest);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->message(), "The response contained unexpected content");
        EXPECT_EQ(std::any_cast<std::string>(result.response->Result), "plain text");
    }
    {
        auto request = Get(*service, "/json");
        auto result = service->Request(request);
        EXPECT_FALSE(result.error);
        EXPECT_EQ(result.response->StatusCode, 200);
        EXPECT_EQ(result.response->Headers.Get("content-type"), "application/json");
    }
}

TEST(BaseServiceRequest, RawPropertyMapAndListDestinations) {
    test_support::HttpServer server;
    server.Reply("GET", "/object", 200, R"({"blocks":5,"nested":{"a":[1]}})");
    server.Reply("GET", "/array", 200, R"([{"a":1},2])");
    server.Reply("GET", "/null", 200, "null");
    auto service = NewService(server.url());

    std::optional<core::PropertyMap> map;
    auto toMap = core::DecodeJsonInto(map);
    auto request = Get(*service, "/object");
    auto result = service->Request(request, &toMap);
    ASSERT_FALSE(result.error) << result.error->message();
    ASSERT_TRUE(map);
    ASSERT_NE(map->Find("nested"), nullptr);
    EXPECT_EQ(*map->Find("nested"), R"({"a":[1]})");
    EXPECT_NE(std::any_cast<core::PropertyMap>(&result.response->Result), nullptr);

    std::optional<core::RawList> list;
    auto toList = core::DecodeJsonInto(list);
    auto arrayRequest = Get(*service, "/array");
    ASSERT_FALSE(service->Request(arrayRequest, &toList).error);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 2u);

    auto objectAsList = Get(*service, "/object");
    auto wrongShape = service->Request(objectAsList, &toList);
    ASSERT_TRUE(wrongShape.error);
    EXPECT_EQ(wrongShape.error->message().rfind("An error occurred while unmarshalling the response body: ", 0), 0u);

    map.reset();
    auto nullRequest = Get(*service, "/null");
    auto nothing = service->Request(nullRequest, &toMap);
    EXPECT_FALSE(nothing.error);
    EXPECT_FALSE(map);
    EXPECT_FALSE(nothing.response->Result.has_value());
}

TEST(BaseServiceRequest, ErrorAnswersTakeTheirTextFromTheBody) {
    struct Case {
        int status;
        std::string body;
        std::string contentType;
        std::string error;
        bool map;  // Result holds the decoded object; else RawResult holds the body
    } cases[] = {
        {404, R"({"error":"not_found","reason":"missing"})", "application/json", "not_found", true},
        {400, R"({"errors":[{"message":"first"},{"message":"second"}],"error":"e"})", "application/json", "first", true},
        {400, R"({"errors":[],"message":"from message"})", "application/json", "from message", true},
        {400, R"({"errors":[{}],"error":"falls through"})", "application/json", "falls through", true},
        {400, R"({"errors":"odd","errorMessage":"last source"})", "application/json", "last source", true},
        {400, R"({"errors":[{"Message":"any case"}]})", "application/json", "any case", true},
        {400, R"({"errors":[{"message":"m"},"x"],"error":"list unreadable"})", "application/json",
         "list unreadable", true},
        {400, R"({"errors":[{"message":7}],"message":"not a text"})", "application/json", "not a text", true},
        {404, R"({"error":{"nested":true}})", "application/json", "Not Found", true},
        {409, R"({"error":"100% conflict %s %d"})", "application/json", "100% conflict %s %d", true},
        {500, "<html>oops</html>", "text/html", "Internal Server Error", false},
        {500, "[1,2]", "application/json", "Internal Server Error", false},
        {520, R"({"message":""})", "application/json", "HTTP status 520", true},
        {599, "", "text/plain", "HTTP status 599", false},
        {304, "", "application/json", "Not Modified", false},
    };
    test_support::HttpServer server;
    auto service = NewService(server.url());
    for (const auto& c : cases) {
        server.Reply("GET", "/e", c.status, c.body, c.contentType);
        nlohmann::json out;
        auto dest = core::DecodeJsonInto(out);
        auto request = Get(*service, "/e");
        auto result = service->Request(request, &dest);
        ASSERT_TRUE(result.error) << c.body;
        EXPECT_EQ(result.error->message(), c.error) << c.body;
        ASSERT_TRUE(result.response);
        EXPECT_EQ(result.response->StatusCode, c.status);
        if (c.map) {
            ASSERT_NE(result.response->GetResultAsMap(), nullptr) << c.body;
            EXPECT_FALSE(result.response->RawResult.has_value());
        } else {
            EXPECT_EQ(result.response->GetResultAsMap(), nullptr) << c.body;
            if (!c.body.empty()) {
                EXPECT_EQ(result.response->RawResult, c.body);
            }
        }
        EXPECT_TRUE(out.is_null());
    }
}

TEST(BaseServiceRequest, ErrorBodyNumbersAreDoubles) {
    auto map = core::detail::decodeAsMap(R"({"code":404,"nested":{"n":[1,2.5]}})");
    ASSERT_TRUE(map.ok());
    EXPECT_TRUE((*map)["code"].is_number_float());
    EXPECT_TRUE((*map)["nested"]["n"][0].is_number_float());
    EXPECT_FALSE(core::detail::decodeAsMap("[1]").ok());
    EXPECT_FALSE(core::detail::decodeAsMap("nope").ok());
}

TEST(BaseServiceRequest, StreamDestinationGetsTheBodyUnread) {
    test_support::HttpServer server;
    std::string big(300000, 'z');
    server.Reply("GET", "/feed", 200, big, "application/json");
    auto service = NewService(server.url());
    platform::http::BodyStreamPtr stream;
    auto request = Get(*service, "/feed");
    auto result = service->Request(request, &stream);
    ASSERT_FALSE(result.error) << result.error->message();
    ASSERT_TRUE(stream);
    EXPECT_EQ(std::any_cast<platform::http::BodyStreamPtr>(result.response->Result), stream);
    auto text = platform::http::ReadAll(*stream);
    stream->Close();
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value(), big);

    server.Reply("GET", "/gone", 404, R"({"error":"gone"})");
    platform::http::BodyStreamPtr none;
    auto missing = Get(*service, "/gone");
    auto failed = service->Request(missing, &none);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->message(), "gone");
    EXPECT_FALSE(none);
}

TEST(BaseServiceRequest, UntrustedCertificateGivesTheAdviceUntilVerificationIsOff) {
    test_support::HttpServer server(test_support::HttpServer::Options{true});
    server.Reply("GET", "/x", 200, "{}");
    auto service = NewService(server.url());
    auto request = Get(*service, "/x");
    auto result = service->Request(request);
    ASSERT_TRUE(result.error);
    EXPECT_FALSE(result.response);
    const std::string advice = core::SSL_CERTIFICATION_ERROR_MESSAGE;
    EXPECT_EQ(result.error->message().rfind(advice + "\n", 0), 0u) << result.error->message();

    service->DisableSSLVerification();
    EXPECT_TRUE(service->IsSSLDisabled());
    auto again = Get(*service, "/x");
    EXPECT_FALSE(service->Request(again).error);

    // Neither switch undoes the other: retries keep verification off, and
    // turning verification off keeps retries on.
    service->EnableRetries(0, 0s);
    ASSERT_TRUE(service->Client->Retrying());
    EXPECT_TRUE(service->IsSSLDisabled());
    auto retried = Get(*service, "/x");
    EXPECT_FALSE(service->Request(retried).error);

    service->DisableRetries();
    EXPECT_FALSE(service->IsSSLDisabled());
    service->EnableRetries(3, 5s);
    auto verified = Get(*service, "/x");
    auto refused = service->Request(verified);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->message().rfind(advice, 0), 0u);
    service->DisableSSLVerification();
    ASSERT_TRUE(service->Client->Retrying());
    EXPECT_EQ(service->Client->Retrying()->RetryMax, 3);
    EXPECT_TRUE(service->IsSSLDisabled());
    auto skipped = Get(*service, "/x");
    EXPECT_FALSE(service->Request(skipped).error);
}

TEST(BaseServiceRequest, UrlWithoutSchemeIsAnErrorNotAGuess) {
    test_support::HttpServer server;
    server.Reply("GET", "/x", 200, "{}");
    auto service = NewService(server.url());
    service->EnableRetries(3, 1s);
    std::vector<core::Duration> waits;
    service->Client->Retrying()->Sleep = [&](const platform::http::ContextPtr&, core::Duration d) {
        waits.push_back(d);
        return true;
    };
    std::string noScheme = "127.0.0.1:" + std::to_string(server.port());
    // Whichever step refuses it (URL parser or transport), it fails and nothing is sent.
    auto refusal = [&]() -> platform::ErrorPtr {
        core::RequestBuilder builder("GET");
        if (auto resolved = builder.ResolveRequestURL(noScheme, "/x", nullptr); !resolved) return resolved.error();
        auto request = builder.Build();
        if (!request) return request.error();
        return service->Request(request.value()).error;
    }();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_TRUE(waits.empty());
}

TEST(BaseServiceRequest, TransportFailureTextHidesAUrlPassword) {
    auto service = NewService("http://ann:secret@127.0.0.1:" + std::to_string(test_support::RefusedPort()));
    auto request = Get(*service, "/x");
    auto result = service->Request(request);
    ASSERT_TRUE(result.error);
    EXPECT_FALSE(result.response);
    EXPECT_EQ(result.error->message().find("secret"), std::string::npos) << result.error->message();
}

// A service URL's password is held while the service lives, from its
// making on: a line written before its first request masks it by value, and
// so does the trace and the error of an answer that echoes it.
TEST(BaseServiceRequest, TheServiceURLsPasswordIsMaskedWhileTheServiceLives) {
    test_support::HttpServer server;
    server.HandleDefault([](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        res.set_content("bad password Svc-Url-Pw-4", "text/plain");
    });
    test_support::DebugLog log;
    auto service = NewService("http://ann:Svc-Url-Pw-4@127.0.0.1:" + std::to_string(server.port()));
    core::GetLogger()->Info("the program's own line: Svc-Url-Pw-4");
    auto request = Get(*service, "/x");
    auto result = service->Request(request);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(server.request_count(), 1u);
    const std::string written = log.text() + core::secrets::Mask(result.error->message());
    EXPECT_NE(written.find("the program's own line: [redacted]"), std::string::npos) << written;
    EXPECT_NE(written.find("bad password [redacted]"), std::string::npos) << written;
    EXPECT_EQ(written.find("Svc-Url-Pw-4"), std::string::npos) << written;
}

class ConfigureService : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        env_.unset("MOLVO_CREDENTIALS_FILE").unset("VCAP_SERVICES").set("HOME", dir_.str());
        for (const char* name : {"URL", "DISABLE_SSL", "ENABLE_GZIP", "ENABLE_RETRIES", "MAX_RETRIES",
                                 "RETRY_INTERVAL"}) {
            env_.unset(std::string("MY_SERVICE_") + name);
        }
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    test_support::TempDir dir_;
    test_support::ScopedEnv env_;
    std::filesystem::path previous_;
};

TEST_F(ConfigureService, AppliesUrlSslCompressionAndRetries) {
    auto service = NewService("http://before");
    EXPECT_EQ(service->ConfigureService("").error()->message(), "serviceName was not specified");
    ASSERT_TRUE(service->ConfigureService("my-service").ok());  // nothing configured
    EXPECT_EQ(service->GetServiceURL(), "http://before");

    env_.set("MY_SERVICE_URL", "http://after").set("MY_SERVICE_ENABLE_GZIP", "true");
    ASSERT_TRUE(service->ConfigureService("my-service").ok());
    EXPECT_EQ(service->GetServiceURL(), "http://after");
    EXPECT_TRUE(service->GetEnableGzipCompression());
    env_.set("MY_SERVICE_ENABLE_GZIP", "maybe");
    ASSERT_TRUE(service->ConfigureService("my-service").ok());
    EXPECT_TRUE(service->GetEnableGzipCompression());
    env_.set("MY_SERVICE_ENABLE_GZIP", "False");
    ASSERT_TRUE(service->ConfigureService("my-service").ok());
    EXPECT_FALSE(service->GetEnableGzipCompression());

    env_.set("MY_SERVICE_DISABLE_SSL", "true");
    ASSERT_TRUE(service->ConfigureService("my-service").ok());
    EXPECT_TRUE(service->IsSSLDisabled());

    // Both on: requests are retried and verification stays off.
    env_.set("MY_SERVICE_ENABLE_RETRIES", "1");
    ASSERT_TRUE(service->ConfigureService("my-service").ok());
    ASSERT_TRUE(service->Client->Retrying());
    EXPECT_TRUE(service->IsSSLDisabled());
    EXPECT_TRUE(service->Client->Retrying()->HTTPClient->InsecureSkipVerify());
}

TEST_F(ConfigureService, RetrySettings) {
    struct Case {
        std::optional<std::string> maxRetries, interval;
        int retryMax;
        core::Duration waitMax;
    } cases[] = {
        {std::nullopt, std::nullopt, 4, 30s}, {"0", "0", 4, 30s},       {"-3", "x", 4, 30s},
        {"many", "-2", 4, 30s},               {"7", "10", 7, 10s},      {"+2", "1", 2, 1s},
        {"1000000", "5", core::kMaxRetriesLimit, 5s},
    };
    env_.set("MY_SERVICE_ENABLE_RETRIES", "true");
    for (const auto& c : cases) {
        env_.set("MY_SERVICE_MAX_RETRIES", c.maxRetries).set("MY_SERVICE_RETRY_INTERVAL", c.interval);
        auto service = NewService("http://h");
        ASSERT_TRUE(service->ConfigureService("my-service").ok());
        ASSERT_TRUE(service->Client->Retrying());
        EXPECT_EQ(service->Client->Retrying()->RetryMax, c.retryMax) << c.maxRetries.value_or("-");
        EXPECT_EQ(service->Client->Retrying()->RetryWaitMax, c.waitMax) << c.interval.value_or("-");
        EXPECT_EQ(service->Client->Retrying()->RetryWaitMin, 1s);
    }
}

TEST_F(ConfigureService, ValuesThatDoNotReadAreNamedInAWarning) {
    env_.set("MY_SERVICE_ENABLE_GZIP", "maybe").set("MY_SERVICE_ENABLE_RETRIES", "true");
    env_.set("MY_SERVICE_MAX_RETRIES", "lots");
    std::ostringstream out;
    auto writer = std::make_shared<core::LineWriter>(out);
    auto previous = core::GetLogger();
    core::SetLogger(core::NewLogger(core::LevelWarn, writer, writer));
    auto service = NewService("http://h");
    auto configured = service->ConfigureService("my-service");
    core::SetLogger(previous);
    ASSERT_TRUE(configured.ok());
    EXPECT_NE(out.str().find("[Warn] The ENABLE_GZIP property of the service \"my-service\" is not a boolean"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("The MAX_RETRIES property"), std::string::npos) << out.str();
    EXPECT_EQ(service->Client->Retrying()->RetryMax, 4);
}

TEST_F(ConfigureService, BadUrlStopsTheLaterProperties) {
    env_.set("MY_SERVICE_URL", "{http://x}").set("MY_SERVICE_ENABLE_GZIP", "true");
    auto service = NewService("http://before");
    auto configured = service->ConfigureService("my-service");
    ASSERT_FALSE(configured.ok());
    EXPECT_EQ(configured.error()->message(),
              "The URL property is invalid. Please remove any surrounding {, }, or \" characters.");
    EXPECT_EQ(service->GetServiceURL(), "http://before");
    EXPECT_FALSE(service->GetEnableGzipCompression());
}

using test_support::DebugLog;

TEST(BaseServiceRequest, RetriesThroughTheServiceLogOneLinePerRetry) {
    test_support::HttpServer server;
    server.Reply("GET", "/busy", 503, R"({"error":"busy"})");
    auto service = NewService(server.url());
    service->EnableRetries(2, 10s);
    std::vector<core::Duration> waits;
    service->Client->Retrying()->Sleep = [&](const platform::http::ContextPtr&, core::Duration d) {
        waits.push_back(d);
        return true;
    };
    DebugLog log;
    auto request = Get(*service, "/busy");
    auto result = service->Request(request);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message(), "busy");
    EXPECT_EQ(result.response->StatusCode, 503);
    EXPECT_EQ(waits, (std::vector<core::Duration>{1s, 2s}));
    EXPECT_EQ(server.request_count(), 3u);
    std::string text = log.text();
    EXPECT_NE(text.find(" [DEBUG] GET " + server.url() + "/busy (status: 503): retrying in 1s (2 left)\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("[Debug] [DEBUG]"), std::string::npos);
}

TEST(BaseServiceRequest, DebugDumpsMaskCredentialsAndKeepTheBodySent) {
    test_support::HttpServer server;
    server.Reply("POST", "/_session", 200, R"({"ok":true,"password":"echoed"})", "application/json",
                 {{"Set-Cookie", "AuthSession=cookie-secret; Path=/"}});
    auto service = NewService(server.url(), core::NewBasicAuthenticator("ann", "hunter2").value());
    core::RequestBuilder builder("POST");
    ASSERT_TRUE(builder.ResolveRequestURL(server.url(), "/_session", nullptr).ok());
    builder.AddHeader("Cookie", "AuthSession=request-cookie");
    ASSERT_TRUE(builder.SetBodyContentJSON(nlohmann::json{{"name", "ann"}, {"password", "hunter2"}}).ok());
    auto request = builder.Build().value();

    DebugLog log;
    auto result = service->Request(request);
    ASSERT_FALSE(result.error) << result.error->message();
    EXPECT_EQ(server.last_request().body, "{\"name\":\"ann\",\"password\":\"hunter2\"}\n");

    std::string text = log.text();
    EXPECT_NE(text.find("[Debug] Request:\nPOST /_session HTTP/1.1"), std::string::npos) << text;
    EXPECT_NE(text.find("[Debug] Response:\nHTTP/1.1 200 OK"), std::string::npos) << text;
    for (const char* secret : {"hunter2", "YW5uOmh1bnRlcjI", "request-cookie", "cookie-secret", "echoed"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
    }
    EXPECT_NE(text.find("\"name\":\"ann\""), std::string::npos);
}

TEST(BaseServiceRequest, NothingIsDumpedBelowDebugLevel) {
    test_support::HttpServer server;
    server.Reply("GET", "/x", 200, "{}");
    std::ostringstream out;
    auto writer = std::make_shared<core::LineWriter>(out);
    auto previous = core::GetLogger();
    core::SetLogger(core::NewLogger(core::LevelInfo, writer, writer));
    auto service = NewService(server.url());
    service->EnableRetries(1, 1s);
    auto request = Get(*service, "/x");
    EXPECT_FALSE(service->Request(request).error);
    core::SetLogger(previous);
    EXPECT_EQ(out.str(), "");
}

// What a caller's stream throws, of any type, in the calls the retry loop
// and the dump make into it, is a failure with its text, never a crash. A
// failure of the dump alone leaves the request as it would be without the
// dump; one that leaves no whole body to send sends nothing.
TEST(BaseServiceRequest, ThrowingBodyStreamsFailWithTheirTextOrGoOutWhole) {
    using test_support::StreamFault;
    const std::string content = test_support::PatternBytes(10000);
    struct Case {
        const char* name;
        bool dump;
        bool retries;  // the server is then busy once, so the loop starts the body again
        test_support::StreamScript script;
        std::string error;        // "": success
        std::size_t sent;         // requests the server receives, each with the whole body
        std::string dumpFailure;  // the text of the dump's failure line; "": none
    };
    for (const auto kind : {StreamFault::Throws, StreamFault::ThrowsInt}) {
        auto text = [&](const std::string& call) { return test_support::FaultText(kind, call); };
        const std::string retryable = "An error occurred while creating a retryable http Request: ";
        const Case cases[] = {
            {"retry loop, CanRewind", false, true, {.canRewind = kind}, retryable + text("CanRewind"), 0, ""},
            {"retry loop, Rewind", false, true, {.rewind = kind}, retryable + text("Rewind"), 1, ""},
            {"dump, CanRewind", true, false, {.canRewind = kind}, "", 1, text("CanRewind")},
            {"dump, Read once", true, false, {.read = kind, .once = true}, "", 1, text("Read")},
            {"dump, Rewind", true, false, {.rewind = kind}, "", 1, text("Rewind")},
            {"dump, Rewind, known length", true, false, {.rewind = kind, .knownLength = true}, "", 1, text("Rewind")},
            {"dump, Read and Rewind", true, false, {.read = kind, .rewind = kind},
             "the request was not sent: reading its body for the debug dump failed (" + text("Read") +
                 "), and starting the body again failed (" + text("Rewind") + ")",
             0, text("Read")},
            // As without the dump: the bytes it read go out once, and the retry fails to start them again.
            {"dump and retry loop, Rewind", true, true, {.rewind = kind}, retryable + text("Rewind"), 1, text("Rewind")},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (kind == StreamFault::Throws ? ", std::exception" : ", int"));
            std::atomic<int> calls{0};
            test_support::HttpServer server;
            server.Handle("POST", "/up", [&](const httplib::Request&, httplib::Response& res) {
                res.status = c.retries && calls++ == 0 ? 503 : 200;
                res.set_content("{}", "application/json");
            });
            auto service = NewService(server.url());
            if (c.retries) {
                service->EnableRetries(2, 10s);
                service->Client->Retrying()->Sleep = [](const platform::http::ContextPtr&, core::Duration) {
                    return true;
                };
            }
            auto request = Get(*service, "/up", "POST");
            request.body = std::make_shared<test_support::FaultyStream>(content, c.script);

            std::optional<DebugLog> log;
            if (c.dump) log.emplace();
            auto result = service->Request(request);
            const std::string logged = log ? log->text() : "";
            log.reset();

            if (c.error.empty()) {
                EXPECT_FALSE(result.error) << result.error->message();
            } else {
                ASSERT_TRUE(result.error);
                EXPECT_EQ(result.error->message(), c.error);
            }
            const auto requests = server.requests();
            EXPECT_EQ(requests.size(), c.sent);
            for (const auto& sent : requests) EXPECT_TRUE(sent.body == content) << sent.body.size() << " bytes";
            const std::string failureLine = "error while attempting to log outbound request: ";
            if (c.dumpFailure.empty()) {
                EXPECT_EQ(logged.find(failureLine), std::string::npos) << logged;
            } else {
                EXPECT_NE(logged.find(failureLine + c.dumpFailure + "\n"), std::string::npos) << logged;
            }
        }
    }
}

std::string Gzipped(const std::string& text) {
    auto compressed = platform::http::NewGzipCompressionStream(platform::http::MemoryBody(text));
    return platform::http::ReadAll(*compressed).value();
}

TEST(BaseServiceRequest, CompressedAnswersAreDecompressedAndCorruptOnesFail) {
    test_support::HttpServer server;
    server.Handle("GET", "/gz", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(Gzipped(R"({"compressed":true})"), "application/json");
    });
    server.Handle("GET", "/broken", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content("definitely not gzip", "application/json");
    });
    auto service = NewService(server.url());
    nlohmann::json out;
    auto dest = core::DecodeJsonInto(out);
    auto request = Get(*service, "/gz");
    auto result = service->Request(request, &dest);
    ASSERT_FALSE(result.error) << result.error->message();
    EXPECT_EQ(out, (nlohmann::json{{"compressed", true}}));
    EXPECT_NE(server.last_request().header("Accept-Encoding").find("gzip"), std::string::npos);

    auto broken = Get(*service, "/broken");
    auto failed = service->Request(broken, &dest);
    ASSERT_TRUE(failed.error);
    EXPECT_FALSE(failed.error->message().empty());
}

// A generic result holds what the reader allows; a deeper first value is
// refused before anything copies or walks it.
TEST(BaseServiceRequest, AGenericResultNestedPastTheLimitIsRefused) {
    constexpr std::size_t limit = platform::json::kMaxNestingDepth;
    const std::pair<std::size_t, bool> rows[] = {{limit, true}, {limit + 1, false}, {1000000, false}};
    for (const auto& [depth, reads] : rows) {
        SCOPED_TRACE(depth);
        test_support::HttpServer server;
        server.Reply("GET", "/deep", 200, std::string(depth, '[') + std::string(depth, ']'));
        auto service = NewService(server.url());
        nlohmann::json out;
        auto dest = core::DecodeJsonInto(out);
        auto request = Get(*service, "/deep");
        auto result = service->Request(request, &dest);
        if (reads) {
            EXPECT_FALSE(result.error) << result.error->message();
            EXPECT_TRUE(out.is_array());
        } else {
            ASSERT_TRUE(result.error);
            EXPECT_EQ(result.error->message(),
                      "An error occurred while unmarshalling the response body: invalid JSON at byte offset " +
                          std::to_string(limit) + ": nested deeper than " + std::to_string(limit) + " levels");
        }
    }
}

TEST(BaseServiceRequest, DebugDumpsShowACompressedBodyAsItWasBeforeCompression) {
    test_support::HttpServer server;
    server.Reply("POST", "/_session", 200, "{}");
    struct Case {
        const char* name;
        std::string callerEncoding;  // the caller's own Content-Encoding, if any
        std::string body;            // the caller's body; empty: a JSON body from the builder
        std::string shown;
    };
    const Case cases[] = {
        {"compressed by the builder", "", "", R"({"name":"ann","password":"[redacted]"})"},
        {"compressed by the caller", "gzip", Gzipped(R"({"name":"bob","password":"hunter2"})"),
         R"({"name":"bob","password":"[redacted]"})"},
        {"marked gzip but is not", "gzip", R"({"name":"eve","password":"hunter2"})", "[compressed body not shown]"},
    };
    auto service = NewService(server.url());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::RequestBuilder builder("POST");
        ASSERT_TRUE(builder.ResolveRequestURL(server.url(), "/_session", nullptr).ok());
        builder.EnableGzipCompression = true;
        if (c.body.empty()) {
            ASSERT_TRUE(builder.SetBodyContentJSON(nlohmann::json{{"name", "ann"}, {"password", "hunter2"}}).ok());
        } else {
            builder.AddHeader("Content-Encoding", c.callerEncoding);
            builder.Body = platform::http::MemoryBody(c.body);
        }
        auto request = builder.Build().value();
        DebugLog log;
        (void)service->Request(request);
        const std::string text = log.text();
        EXPECT_NE(text.find("Content-Encoding: gzip\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\r\n\r\n" + c.shown + "\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    }
    // What went out is still the compressed body.
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests()[0].body, "{\"name\":\"ann\",\"password\":\"hunter2\"}\n");
}

TEST(BaseServiceRequest, CredentialsStayBehindOnARedirectToAnotherHost) {
    test_support::HttpServer target;
    target.Reply("GET", "/landing", 200, "{}");
    test_support::HttpServer origin;
    std::string elsewhere = "http://localhost:" + std::to_string(target.port()) + "/landing";
    origin.Handle("GET", "/moved", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", elsewhere);
    });
    auto service = NewService(origin.url(), core::NewBearerTokenAuthenticator("tok").value());
    auto request = Get(*service, "/moved");
    request.headers.Add("Cookie", "a=b");
    auto result = service->Request(request);
    ASSERT_FALSE(result.error) << result.error->message();
    ASSERT_EQ(target.request_count(), 1u);
    EXPECT_FALSE(target.last_request().has_header("Authorization"));
    EXPECT_FALSE(target.last_request().has_header("Cookie"));
    EXPECT_EQ(origin.last_request().header("Authorization"), "Bearer tok");
}

TEST(BaseServiceRequest, CancelledContextFailsWithItsError) {
    test_support::HttpServer server;
    server.Reply("GET", "/x", 200, "{}");
    auto service = NewService(server.url());
    auto ctx = platform::http::Context::WithCancel(platform::http::Context::Background());
    ctx->Cancel();
    core::RequestBuilder builder("GET");
    builder.WithContext(ctx);
    ASSERT_TRUE(builder.ResolveRequestURL(server.url(), "/x", nullptr).ok());
    auto request = builder.Build().value();
    auto result = service->Request(request);
    ASSERT_TRUE(result.error);
    EXPECT_FALSE(result.response);
    EXPECT_NE(result.error->message().find("context canceled"), std::string::npos) << result.error->message();
}

// A request with a body is not moved by 301 to 303: the answer is the error.
TEST(BaseServiceRequest, RedirectThatWouldDropTheBodyIsTheErrorAnswer) {
    test_support::HttpServer server;
    server.Reply("*", "/_all_docs", 302, "", "", {{"Location", "/elsewhere"}});
    server.Reply("*", "/elsewhere", 200, "{\"rows\":[]}");
    auto service = NewService(server.url());
    core::RequestBuilder builder("POST");
    ASSERT_TRUE(builder.ResolveRequestURL(server.url(), "/_all_docs", nullptr).ok());
    ASSERT_TRUE(builder.SetBodyContentJSON(nlohmann::json{{"keys", {"a"}}}).ok());
    auto request = builder.Build().value();
    nlohmann::json out;
    auto dest = core::DecodeJsonInto(out);
    auto result = service->Request(request, &dest);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message(), "Found");
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->StatusCode, 302);
    EXPECT_EQ(result.response->Headers.Get("Location").value_or(""), "/elsewhere");
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.last_request().body, "{\"keys\":[\"a\"]}\n");
}

// Bytes waiting unread in this process's sockets connected to `port`; -1
// when there is no such socket.
long UnreadFrom(int port) {
    long total = -1;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET ||
            ntohs(peer.sin_port) != port)
            continue;
        int unread = 0;
        if (::ioctl(fd, FIONREAD, &unread) == 0) total = std::max(total, 0L) + unread;
    }
    return total;
}

// The head of the answer and a first piece of its body have arrived when the
// context ends: the answer comes back with the error.
TEST(BaseServiceRequest, BodyCutOffByTheContextKeepsTheAnswer) {
    test_support::HttpServer server;
    std::atomic<bool> sent{false};  // the head and the first piece are on their way
    auto replyThenIdle = [&](int status, std::string first, std::string trace) {
        return [&, status, first, trace](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_header("X-Trace", trace);
            res.set_chunked_content_provider("application/octet-stream",
                                             [&, first](std::size_t offset, httplib::DataSink& sink) {
                                                 if (offset == 0) {
                                                     sink.write(first.data(), first.size());
                                                     sent = true;
                                                     return true;
                                                 }
                                                 server.WaitForStop(60 * 60 * 1000);
                                                 return false;
                                             });
        };
    };
    server.Handle("GET", "/rows", replyThenIdle(200, "{\"rows\":[", "t1"));
    server.Handle("GET", "/missing", replyThenIdle(404, "{\"error\":", "t2"));
    server.Handle("GET", "/busy", replyThenIdle(503, "{\"error\":", "t3"));
    struct Case {
        std::string path;
        bool deadline;  // else cancelled from another thread
        int status;
        std::string trace;
        std::string reason;
        bool retries = false;  // the retrying client stops on the context too
    };
    const Case cases[] = {
        {"/rows", false, 200, "t1", "context canceled"},
        {"/rows", true, 200, "t1", "context deadline exceeded"},
        {"/missing", false, 404, "t2", "context canceled"},
        {"/rows", false, 200, "t1", "context canceled", true},
        {"/rows", true, 200, "t1", "context deadline exceeded", true},
        // A status that is retried is not, once the context has ended.
        {"/busy", false, 503, "t3", "context canceled", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.deadline ? " deadline" : " cancel") + (c.retries ? " retrying" : ""));
        sent = false;
        auto service = NewService(server.url());
        if (c.retries) service->EnableRetries(2, 1s);
        // Time enough for the head to arrive on a loaded machine.
        auto ctx = c.deadline ? platform::http::Context::WithTimeout(platform::http::Context::Background(), 3s)
                              : platform::http::Context::WithCancel(platform::http::Context::Background());
        core::RequestBuilder builder("GET");
        builder.WithContext(ctx);
        ASSERT_TRUE(builder.ResolveRequestURL(server.url(), c.path, nullptr).ok());
        auto request = builder.Build().value();
        std::thread canceller([&] {
            if (c.deadline) return;
            // Cancelled once the client has read what the server sent.
            const auto limit = std::chrono::steady_clock::now() + 60s;
            while (!(sent && UnreadFrom(server.port()) == 0) && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(1ms);
            ctx->Cancel();
        });
        nlohmann::json out;
        auto dest = core::DecodeJsonInto(out);
        auto result = service->Request(request, &dest);
        canceller.join();
        ASSERT_TRUE(result.error);
        const std::string message = result.error->message();
        EXPECT_EQ(message.rfind("An error occurred while reading the response body: ", 0), 0u) << message;
        EXPECT_TRUE(message.ends_with(c.reason)) << message;
        ASSERT_TRUE(result.response) << message;
        EXPECT_EQ(result.response->StatusCode, c.status);
        EXPECT_EQ(result.response->Headers.Get("X-Trace").value_or(""), c.trace);
    }
}

}  // namespace
