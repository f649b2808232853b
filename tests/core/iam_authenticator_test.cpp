// The API-key token authenticator against an in-process token service:
// validation, the token request, the cache with its renewal points on a
// test clock, error answers, masked debug dumps, and renewals that are still
// running when their authenticator or the whole process goes away.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/authentication_error.hpp"
#include "core/base_service.hpp"
#include "core/iam_authenticator.hpp"
#include "core/logger.hpp"
#include "core/secret_registry.hpp"
#include "support/debug_log.hpp"
#include "support/http_server.hpp"
#include "support/token_service.hpp"

namespace {

using test_support::HttpServer;
using test_support::TokenService;

constexpr std::int64_t kT = 2'000'000'000;  // expiry of the first token on the test clock

std::string Required(const char* field) {
    return std::string("The ") + field + " property is required but was not specified.";
}
std::string Invalid(const char* field) {
    return std::string("The ") + field + " property is invalid. Please remove any surrounding {, }, or \" characters.";
}

// Checks the form of every token request and answers with numbered tokens
// ("tok-1", "tok-2", ...) whose expiry the test sets, or with the failure it
// is told to give.
class IamTokenServer {
public:
    explicit IamTokenServer(std::string apiKey = "key-1") : apiKey_(std::move(apiKey)) {
        server_.Handle("POST", "/identity/token",
                       [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); });
    }

    void Expiry(std::int64_t expiration, std::int64_t expiresIn) {
        std::lock_guard lock(mutex_);
        expiration_ = expiration;
        expiresIn_ = expiresIn;
    }
    void Fail(int status, std::string body, std::string contentType = "application/json") {
        std::lock_guard lock(mutex_);
        failStatus_ = status;
        failBody_ = std::move(body);
        failType_ = std::move(contentType);
    }
    void Succeed() {
        std::lock_guard lock(mutex_);
        failStatus_ = 0;
    }
    void Delay(int ms) { delayMs_ = ms; }

    std::string url() const { return server_.url(); }
    HttpServer& server() { return server_; }
    std::size_t count() const { return server_.request_count(); }
    test_support::RecordedRequest last() const { return server_.last_request(); }

private:
    void Answer(const httplib::Request& req, httplib::Response& res) {
        if (delayMs_ > 0) server_.WaitForStop(delayMs_);
        std::lock_guard lock(mutex_);
        if (failStatus_ != 0) {
            res.status = failStatus_;
            res.set_content(failBody_, failType_);
            return;
        }
        auto form = TokenService::Form(req.body);
        if (req.get_header_value("Content-Type") != "application/x-www-form-urlencoded" ||
            req.get_header_value("Accept") != "application/json" ||
            form["grant_type"] != "urn:molvo:params:oauth:grant-type:apikey" ||
            form["response_type"] != "cloud_iam" || form["apikey"] != apiKey_) {
            res.status = 400;
            res.set_content(R"({"errorCode":"BXNIM0415E","errorMessage":"Provided API key could not be found."})",
                            "application/json");
            return;
        }
        nlohmann::json body = {{"access_token", "tok-" + std::to_string(++issued_)},
                               {"refresh_token", "not-used"},
                               {"token_type", "Bearer"},
                               {"expires_in", expiresIn_},
                               {"expiration", expiration_}};
        res.set_content(body.dump(), "application/json");
    }

    HttpServer server_;
    std::string apiKey_;
    std::atomic<int> delayMs_{0};
    std::mutex mutex_;
    std::int64_t expiration_ = kT;
    std::int64_t expiresIn_ = 3600;
    int failStatus_ = 0;
    std::string failBody_;
    std::string failType_;
    int issued_ = 0;
};

// A clock the test moves by hand.
struct TestClock {
    std::atomic<std::int64_t> now{kT - 3600};
    std::function<std::int64_t()> fn() {
        return [this] { return now.load(); };
    }
};

core::IamAuthenticatorPtr MakeAuthenticator(const std::string& url, TestClock& clock, std::string apiKey = "key-1") {
    auto made = core::NewIamAuthenticator(std::move(apiKey), url, "", "", false);
    EXPECT_TRUE(made.ok());
    made.value()->SetClock(clock.fn());
    return made.value();
}

// The token Authenticate puts into a fresh request, or the error text.
std::string Authorize(core::IamAuthenticator& authenticator) {
    platform::http::Request request;
    auto done = authenticator.Authenticate(request);
    if (!done) return "error: " + done.error()->message();
    auto values = request.headers.Values("Authorization");
    return values.size() == 1 ? values[0] : "headers: " + std::to_string(values.size());
}

TEST(IamAuthenticator, ValidationReportsTheFirstFailingRule) {
    struct Case {
        const char* apiKey;
        const char* clientId;
        const char* clientSecret;
        std::string error;  // empty: valid
    } cases[] = {
        {"", "", "", Required("ApiKey")},
        {"", "id", "", Required("ApiKey")},
        {"{key", "", "", Invalid("ApiKey")},
        {"key}", "", "", Invalid("ApiKey")},
        {"\"key\"", "", "", Invalid("ApiKey")},
        {"k{e}y", "", "", ""},
        {"key", "id", "", Required("ClientSecret")},
        {"key", "", "secret", Required("ClientId")},
        {"key", "id", "secret", ""},
    };
    for (const auto& c : cases) {
        auto made = core::NewIamAuthenticator(c.apiKey, "", c.clientId, c.clientSecret, false);
        if (c.error.empty()) {
            ASSERT_TRUE(made.ok()) << c.apiKey;
            EXPECT_EQ(made.value()->AuthenticationType(), "iam");
            EXPECT_TRUE(made.value()->Scope.empty());
        } else {
            ASSERT_FALSE(made.ok()) << c.apiKey;
            EXPECT_EQ(made.error()->message(), c.error) << c.apiKey;
        }
    }
}

TEST(IamAuthenticator, FromMapReadsItsPropertiesAndScope) {
    EXPECT_EQ(core::newIamAuthenticatorFromMap(nullptr).error()->message(), "The 'properties' map cannot be nil.");

    core::ServicePropertyMap props{{"APIKEY", "key"},           {"AUTH_URL", "https://tokens.example"},
                                   {"CLIENT_ID", "id"},         {"CLIENT_SECRET", "secret"},
                                   {"AUTH_DISABLE_SSL", "True"}, {"SCOPE", "a b"}};
    auto made = core::newIamAuthenticatorFromMap(&props);
    ASSERT_TRUE(made.ok());
    const auto& a = *made.value();
    EXPECT_EQ(a.ApiKey, "key");
    EXPECT_EQ(a.URL, "https://tokens.example");
    EXPECT_EQ(a.ClientId, "id");
    EXPECT_EQ(a.ClientSecret, "secret");
    EXPECT_TRUE(a.DisableSSLVerification);
    EXPECT_EQ(a.Scope, "a b");
    EXPECT_TRUE(a.Headers.empty());

    // A text outside the boolean forms counts as false.
    props["AUTH_DISABLE_SSL"] = "yes";
    EXPECT_FALSE(core::newIamAuthenticatorFromMap(&props).value()->DisableSSLVerification);

    props.erase("CLIENT_SECRET");
    EXPECT_EQ(core::newIamAuthenticatorFromMap(&props).error()->message(), Required("ClientSecret"));
}

TEST(IamAuthenticator, FirstRequestFetchesThenTheCachedTokenIsUsed) {
    IamTokenServer service;
    TestClock clock;
    auto auth = MakeAuthenticator(service.url(), clock);

    platform::http::Request request;
    request.headers.Add("Authorization", "Basic old");
    request.headers.Add("authorization", "Basic older");
    ASSERT_TRUE(auth->Authenticate(request).ok());
    EXPECT_EQ(request.headers.Values("Authorization"), std::vector<std::string>{"Bearer tok-1"});

    auto sent = service.last();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/identity/token");
    EXPECT_FALSE(sent.has_header("Authorization"));  // no client credentials
    auto form = TokenService::FormValues(sent.body);
    EXPECT_EQ(form.count("scope"), 0u);
    EXPECT_EQ(form.size(), 3u);

    EXPECT_EQ(Authorize(*auth), "Bearer tok-1");
    EXPECT_EQ(service.count(), 1u);
    auto data = auth->getTokenData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->AccessToken, "tok-1");
    EXPECT_EQ(data->Expiration, kT);
    EXPECT_EQ(data->RefreshTime, kT - 720);
}

TEST(IamAuthenticator, ScopeClientCredentialsAndExtraHeadersGoIntoTheRequest) {
    IamTokenServer service;
    TestClock clock;
    auto made = core::NewIamAuthenticator("key-1", service.url(), "client", "s3cret", false,
                                          {{"accept", "application/json"}, {"X-Trace", "t1"}});
    ASSERT_TRUE(made.ok());
    auto auth = made.value();
    auth->SetClock(clock.fn());
    auth->Scope = "openid  extra";

    EXPECT_EQ(Authorize(*auth), "Bearer tok-1");
    auto sent = service.last();
    EXPECT_EQ(sent.header("Authorization"), platform::http::BasicAuthorization("client", "s3cret"));
    EXPECT_EQ(sent.header("X-Trace"), "t1");
    // The extra header replaced the one of the same name in another spelling.
    EXPECT_EQ(sent.header_values("Accept").size(), 1u);
    EXPECT_EQ(TokenService::Form(sent.body)["scope"], "openid  extra");
}

TEST(IamAuthenticator, TheBaseURLMayAlreadyEndWithTheTokenPath) {
    IamTokenServer service;
    for (const std::string& url : {service.url(), service.url() + "/", service.url() + "/identity/token"}) {
        TestClock clock;
        auto auth = MakeAuthenticator(url, clock);
        EXPECT_EQ(Authorize(*auth).substr(0, 10), "Bearer tok") << url;
        EXPECT_EQ(service.last().target, "/identity/token") << url;
    }
}

// A transport that keeps the requests it is given and answers each with one
// token, for the cases where no local server can stand in (the default
// endpoint, the time-out the client sets).
class RecordingTransport : public platform::http::Transport {
public:
    platform::Result<platform::http::Response> Send(const platform::http::Request& request) override {
        std::lock_guard lock(mutex_);
        requests.push_back(request);
        platform::http::Response response;
        response.status = 200;
        response.body = R"({"access_token":"recorded","expires_in":3600,"expiration":)" + std::to_string(kT) + "}";
        return response;
    }
    std::mutex mutex_;
    std::vector<platform::http::Request> requests;
};

TEST(IamAuthenticator, EmptyURLUsesTheDefaultEndpointAndTokenRequestsHaveA30sLimit) {
    auto transport = std::make_shared<RecordingTransport>();
    TestClock clock;
    auto auth = MakeAuthenticator("", clock);
    auth->Client = std::make_shared<core::HttpClient>(transport);
    EXPECT_EQ(Authorize(*auth), "Bearer recorded");
    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(transport->requests[0].url, std::string(core::DEFAULT_IAM_URL) + "/identity/token");
    ASSERT_TRUE(transport->requests[0].timeout);
    EXPECT_EQ(*transport->requests[0].timeout, std::chrono::seconds(30));
}

TEST(IamAuthenticator, TheClientIsMadeOnceAndHonoursDisableSSLVerification) {
    IamTokenServer service;
    for (bool disable : {false, true}) {
        TestClock clock;
        auto auth = MakeAuthenticator(service.url(), clock);
        auth->DisableSSLVerification = disable;
        ASSERT_FALSE(auth->Client);
        ASSERT_TRUE(auth->RequestToken().ok());
        ASSERT_TRUE(auth->Client);
        EXPECT_EQ(auth->Client->InsecureSkipVerify(), disable);
        auto first = auth->Client;
        ASSERT_TRUE(auth->RequestToken().ok());
        EXPECT_EQ(auth->Client, first);
    }
}

TEST(IamAuthenticator, SkippingVerificationReachesATokenServiceWithASelfSignedCertificate) {
    HttpServer tls(HttpServer::Options{true});
    tls.Reply("POST", "/identity/token", 200, R"({"access_token":"tls-token","expires_in":60,"expiration":)" +
                                                   std::to_string(kT) + "}");
    for (bool disable : {false, true}) {
        TestClock clock;
        auto auth = MakeAuthenticator(tls.url(), clock);
        auth->DisableSSLVerification = disable;
        std::string got = Authorize(*auth);
        if (disable) {
            EXPECT_EQ(got, "Bearer tls-token");
        } else {
            EXPECT_EQ(got.substr(0, 7), "error: ") << got;
        }
    }
}

TEST(IamAuthenticator, RenewsInTheBackgroundAfter80PercentAtMostOncePerMinute) {
    IamTokenServer service;
    TestClock clock;
    auto auth = MakeAuthenticator(service.url(), clock);
    service.Expiry(kT, 3600);
    EXPECT_EQ(Authorize(*auth), "Bearer tok-1");

    // Up to the refresh time (T - 720, inclusive) nothing is renewed.
    clock.now = kT - 720;
    EXPECT_EQ(Authorize(*auth), "Bearer tok-1");
    auth->WaitForRefresh();
    EXPECT_EQ(service.count(), 1u);

    // The renewal fails: the request went on with the cached token, the
    // token stays, and within the next 60 s no other renewal starts.
    service.Fail(500, "busy", "text/plain");
    clock.now = kT - 719;
    EXPECT_EQ(Authorize(*auth), "Bearer tok-1");
    auth->WaitForRefresh();
    EXPECT_EQ(service.count(), 2u);
    EXPECT_EQ(auth->getTokenData()->RefreshTime, kT - 719 + 60);
    for (std::int64_t t : {kT - 718, kT - 700, kT - 659}) {
        clock.now = t;
        EXPECT_EQ(Authorize(*auth), "Bearer tok-1");
    }
    auth->WaitForRefresh();
    EXPECT_EQ(service.count(), 2u);

    // Past the moved refresh time the next request renews again, this time
    // successfully; later requests use the new token.
    service.Succeed();
    service.Expiry(kT + 3600, 3600);
    clock.now = kT - 658;
    EXPECT_EQ(Authorize(*auth), "Bearer tok-1");
    auth->WaitForRefresh();
    EXPECT_EQ(service.count(), 3u);
    EXPECT_EQ(Authorize(*auth), "Bearer tok-2");
    EXPECT_EQ(auth->getTokenData()->RefreshTime, kT + 3600 - 720);
}

TEST(IamAuthenticator, ZeroLifetimeIsNeverRenewedInTheBackground) {
    IamTokenServer service;
    TestClock clock;
    auto auth = MakeAuthenticator(service.url(), clock);
    service.Expiry(kT, 0);
    EXPECT_EQ(Authorize(*auth), "Bearer tok-1");
    EXPECT_EQ(auth->getTokenData()->RefreshTime, kT);

    clock.now = kT - 1;
    EXPECT_EQ(Authorize(*auth), "Bearer tok-1");
    auth->WaitForRefresh();
    EXPECT_EQ(service.count(), 1u);

    // At the expiration the token is no longer used: a synchronous fetch.
    service.Expiry(kT + 100, 0);
    clock.now = kT;
    EXPECT_EQ(Authorize(*auth), "Bearer tok-2");
    EXPECT_EQ(service.count(), 2u);
}

TEST(IamAuthenticator, ANegativeRefreshTimeNeverStartsARenewal) {
    IamTokenServer service;
    TestClock clock;
    auto auth = MakeAuthenticator(service.url(), clock);
    auth->setTokenData(core::iamTokenData{"given", -1, kT});
    EXPECT_EQ(Authorize(*auth), "Bearer given");
    auth->WaitForRefresh();
    EXPECT_EQ(service.count(), 0u);
}

TEST(IamAuthenticator, ErrorAnswersBecomeAuthenticationErrorsAndKeepTheCachedToken) {
    IamTokenServer service;
    const std::string tokenURL = service.url() + "/identity/token";
    struct Case {
        int status;
        std::string body;
        std::string contentType;
        std::string message;
    } cases[] = {
        {400, R"({"errorCode":"BXNIM0415E","errorMessage":"bad key"})", "application/json",
         R"({"errorCode":"BXNIM0415E","errorMessage":"bad key"})"},
        {500, "100% broken: %d %s", "text/plain", "100% broken: %d %s"},
        {500, "", "text/plain", "unexpected status code 500 received from IAM token server " + tokenURL},
        {302, "", "text/plain", "unexpected status code 302 received from IAM token server " + tokenURL},
    };
    for (const auto& c : cases) {
        TestClock clock;
        auto auth = MakeAuthenticator(service.url(), clock);
        auth->setTokenData(core::iamTokenData{"expired", kT - 7200, kT - 3600});
        service.Fail(c.status, c.body, c.contentType);

        platform::http::Request request;
        auto done = auth->Authenticate(request);
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error()->message(), c.message);
        EXPECT_FALSE(request.headers.Has("Authorization"));
        auto* authError = dynamic_cast<const core::AuthenticationError*>(done.error().get());
        ASSERT_NE(authError, nullptr);
        ASSERT_TRUE(authError->Response);
        EXPECT_EQ(authError->Response->StatusCode, c.status);
        EXPECT_EQ(authError->Response->RawResult.value_or("<none>"), c.body);
        EXPECT_EQ(authError->Response->Headers.Get("Content-Type").value_or("").substr(0, c.contentType.size()),
                  c.contentType);
        // A failed fetch never removes the cached record.
        ASSERT_TRUE(auth->getTokenData());
        EXPECT_EQ(auth->getTokenData()->AccessToken, "expired");
    }
}

TEST(IamAuthenticator, SuccessAnswersThatCannotBeReadLeaveTheirFieldsEmpty) {
    struct Case {
        std::string body;
        std::string result;  // of Authenticate
        std::int64_t refreshTime;
    } cases[] = {
        {"<html>not json</html>", "error: Error while trying to get access token", 0},
        {"", "error: Error while trying to get access token", 0},
        {R"({"expires_in":3600,"expiration":2000000000})", "error: Error while trying to get access token",
         kT - 720},
        // A value of the wrong type leaves its field zero; the others are read.
        {R"({"access_token":"a","expires_in":"3600","expiration":2000000000})", "Bearer a", kT},
        {R"({"access_token":7,"expires_in":3600,"expiration":2000000000})",
         "error: Error while trying to get access token", kT - 720},
        {R"({"ACCESS_TOKEN":"b","Expires_In":100,"EXPIRATION":2000000000})", "Bearer b", kT - 20},
        {R"({"access_token":"c","expires_in":3,"expiration":2000000000})", "Bearer c", kT},
        // Renewal past 64 bits is held at the limit.
        {R"({"access_token":"d","expires_in":-9223372036854775807,"expiration":9223372036854775807})", "Bearer d",
         std::numeric_limits<std::int64_t>::max()},
    };
    HttpServer server;
    for (const auto& c : cases) {
        server.Reply("POST", "/identity/token", 200, c.body, "application/json");
        TestClock clock;
        auto auth = MakeAuthenticator(server.url(), clock);
        EXPECT_EQ(Authorize(*auth), c.result) << c.body;
        auto data = auth->getTokenData();
        ASSERT_TRUE(data) << c.body;
        EXPECT_EQ(data->RefreshTime, c.refreshTime) << c.body;
    }
}

TEST(IamAuthenticator, TransportFailuresArePassedOn) {
    TestClock clock;
    auto auth = MakeAuthenticator("http://127.0.0.1:" + std::to_string(test_support::RefusedPort()), clock);
    platform::http::Request request;
    auto done = auth->Authenticate(request);
    ASSERT_FALSE(done.ok());
    EXPECT_NE(dynamic_cast<const platform::http::TransportError*>(done.error().get()), nullptr);
}

// "http://tok:TokUrlPw@127.0.0.1:PORT"
std::string WithPassword(int port) { return "http://tok:TokUrlPw@127.0.0.1:" + std::to_string(port); }

TEST(IamAuthenticator, ATokenServiceUrlPasswordIsMaskedInItsFailures) {
    IamTokenServer failing;
    failing.Fail(500, "", "text/plain");
    struct Case {
        std::string url;
        std::string message;  // of the authenticator's error
        bool transportFailure;
    } cases[] = {
        {WithPassword(test_support::RefusedPort()), "Post \"http://tok:[redacted]@127.0.0.1:", true},
        {WithPassword(failing.server().port()),
         "unexpected status code 500 received from IAM token server http://tok:[redacted]@127.0.0.1:", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        TestClock clock;
        auto auth = MakeAuthenticator(c.url, clock);
        platform::http::Request request;
        auto done = auth->Authenticate(request);
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error()->message().rfind(c.message, 0), 0u) << done.error()->message();
        EXPECT_EQ(done.error()->message().find("TokUrlPw"), std::string::npos) << done.error()->message();
        EXPECT_EQ(dynamic_cast<const platform::http::TransportError*>(done.error().get()) != nullptr,
                  c.transportFailure);

        // And through the base service, into the caller's error.
        auto options = std::make_shared<core::ServiceOptions>();
        options->URL = "http://127.0.0.1:" + std::to_string(test_support::RefusedPort());
        options->Authenticator = auth;
        auto base = core::NewBaseService(options);
        ASSERT_TRUE(base.ok());
        core::RequestBuilder builder("GET");
        ASSERT_TRUE(builder.ResolveRequestURL(options->URL, "/db", nullptr).ok());
        auto built = builder.Build();
        ASSERT_TRUE(built.ok());
        auto result = base.value()->Request(built.value());
        ASSERT_TRUE(result.error);
        // A second failure of its own: a refusal's text carries the time libcurl
        // measured, so only its beginning and the masking are compared.
        const std::string step = "An error occurred while performing the 'authenticate' step: ";
        const std::string& wrapped = result.error->message();
        EXPECT_EQ(wrapped.rfind(step + c.message, 0), 0u) << wrapped;
        EXPECT_EQ(wrapped.find("TokUrlPw"), std::string::npos) << wrapped;
        if (!c.transportFailure) {
            EXPECT_EQ(wrapped, step + done.error()->message());
        }
    }
}

TEST(IamAuthenticator, ConcurrentFirstRequestsShareOneFetch) {
    IamTokenServer service;
    service.Delay(200);
    TestClock clock;
    auto auth = MakeAuthenticator(service.url(), clock);
    std::vector<std::thread> threads;
    std::vector<std::string> got(6);
    for (std::size_t i = 0; i < got.size(); ++i) {
        threads.emplace_back([&, i] { got[i] = Authorize(*auth); });
    }
    for (auto& t : threads) t.join();
    for (const auto& g : got) EXPECT_EQ(g, "Bearer tok-1");
    EXPECT_EQ(service.count(), 1u);
}

TEST(IamAuthenticator, ARequestThatStartsARenewalDoesNotWaitForIt) {
    IamTokenServer service;
    TestClock clock;
    auto auth = MakeAuthenticator(service.url(), clock);
    EXPECT_EQ(Authorize(*auth), "Bearer tok-1");
    service.server().Hang("POST", "/identity/token");
    clock.now = kT - 10;
    EXPECT_EQ(Authorize(*auth), "Bearer tok-1");
    EXPECT_EQ(Authorize(*auth), "Bearer tok-1");
    service.server().Stop();  // ends the hanging answer; the renewal fails
    auth->WaitForRefresh();
    EXPECT_EQ(auth->getTokenData()->AccessToken, "tok-1");
}

TEST(IamAuthenticator, ARenewalOutlivesItsAuthenticatorSafely) {
    IamTokenServer service;
    TestClock clock;
    auto auth = MakeAuthenticator(service.url(), clock);
    EXPECT_EQ(Authorize(*auth), "Bearer tok-1");
    service.Delay(300);
    clock.now = kT - 10;
    EXPECT_EQ(Authorize(*auth), "Bearer tok-1");
    auth.reset();  // the renewal keeps the token state alive on its own
    // The renewal's answer arrives and is stored after the authenticator has gone.
    // A loaded machine can take seconds to start the renewal's request.
    for (int i = 0; i < 6000 && service.count() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(service.count(), 2u);
}

TEST(IamAuthenticator, DebugDumpsMaskTheApiKeyAndClientSecret) {
    IamTokenServer service("api-key-not-for-logs");
    TestClock clock;
    auto made = core::NewIamAuthenticator("api-key-not-for-logs", service.url(), "client", "secret-not-for-logs",
                                          false);
    ASSERT_TRUE(made.ok());
    made.value()->SetClock(clock.fn());

    auto log = std::make_shared<std::ostringstream>();
    auto writer = std::make_shared<core::LineWriter>(*log);
    auto previous = core::GetLogger();
    core::SetLogger(core::NewLogger(core::LevelDebug, writer, writer));
    std::string result = Authorize(*made.value());
    core::SetLogger(previous);

    EXPECT_EQ(result, "Bearer tok-1");
    const std::string text = log->str();
    EXPECT_NE(text.find("POST /identity/token"), std::string::npos) << text;
    EXPECT_NE(text.find("200"), std::string::npos) << text;
    EXPECT_EQ(text.find("api-key-not-for-logs"), std::string::npos) << text;
    EXPECT_EQ(text.find(platform::http::BasicAuthorization("client", "secret-not-for-logs")), std::string::npos)
        << text;
    EXPECT_EQ(text.find("tok-1"), std::string::npos) << text;
}

// The client's credentials are held while the authenticator lives: a token
// service that refuses them and echoes them gets the secret, and the pair in
// base64, masked by value in the trace and in the error as the writers print
// it; the API key beside them too.
TEST(IamAuthenticator, CredentialsEchoedByARefusingTokenServiceAreMasked) {
    const std::string basic = platform::http::BasicAuthorization("client-e3", "Echoed-Client-Secret-3");
    ASSERT_EQ(basic.rfind("Basic ", 0), 0u);
    const std::string pair = basic.substr(6);
    const std::vector<std::string> secrets = {"Echoed-Client-Secret-3", pair, "Echoed-Api-Key-3"};
    IamTokenServer service("Echoed-Api-Key-3");
    service.Fail(400, R"({"errorMessage":"client secret Echoed-Client-Secret-3 (credentials )" + pair +
                          R"() and key Echoed-Api-Key-3 refused"})");
    TestClock clock;
    auto made = core::NewIamAuthenticator("Echoed-Api-Key-3", service.url(), "client-e3", "Echoed-Client-Secret-3",
                                          false);
    ASSERT_TRUE(made.ok());
    made.value()->SetClock(clock.fn());

    std::string error;
    std::string trace;
    {
        test_support::DebugLog log;
        error = Authorize(*made.value());
        trace = log.text();
    }
    ASSERT_EQ(error.rfind("error: {", 0), 0u) << error;
    ASSERT_NE(trace.find("400"), std::string::npos) << trace;
    const std::string written = trace + core::secrets::Mask(error);
    EXPECT_NE(written.find("client secret [redacted] (credentials [redacted]) and key [redacted] refused"),
              std::string::npos)
        << written;
    for (const auto& secret : secrets) EXPECT_EQ(written.find(secret), std::string::npos) << secret << " in\n" << written;
}

// A token the program sets is held as a fetched one is: a service that
// echoes it gets it masked by value in the trace and in the error.
TEST(IamAuthenticator, ATokenTheProgramSetsIsMaskedAsAFetchedOneIs) {
    IamTokenServer tokens;  // never asked: the set token is valid
    HttpServer service;
    service.HandleDefault([](const httplib::Request& req, httplib::Response& res) {
        res.status = 401;
        res.set_content("token expired: " + req.get_header_value("Authorization").substr(7), "text/plain");
    });
    TestClock clock;
    auto auth = MakeAuthenticator(tokens.url(), clock);
    auth->setTokenData(core::iamTokenData{"Program-Set-Token-2", kT, kT});
    auto options = std::make_shared<core::ServiceOptions>();
    options->URL = service.url();
    options->Authenticator = auth;
    auto base = core::NewBaseService(options);
    ASSERT_TRUE(base.ok());
    core::RequestBuilder builder("GET");
    ASSERT_TRUE(builder.ResolveRequestURL(service.url(), "/db", nullptr).ok());
    auto request = builder.Build();
    ASSERT_TRUE(request.ok());

    std::string trace;
    core::RequestResult result;
    {
        test_support::DebugLog log;
        result = base.value()->Request(request.value());
        trace = log.text();
    }
    EXPECT_EQ(tokens.count(), 0u);
    EXPECT_EQ(service.last_request().header("Authorization"), "Bearer Program-Set-Token-2");
    ASSERT_TRUE(result.error);
    const std::string written = trace + core::secrets::Mask(result.error->message());
    EXPECT_NE(written.find("token expired: [redacted]"), std::string::npos) << written;
    EXPECT_EQ(written.find("Program-Set-Token-2"), std::string::npos) << written;
}

TEST(IamAuthenticator, ServesABaseServiceAndItsFailuresReachTheCaller) {
    IamTokenServer service;
    service.server().Reply("GET", "/db", 200, R"({"ok":true})");
    TestClock clock;
    auto auth = MakeAuthenticator(service.url(), clock);
    auto options = std::make_shared<core::ServiceOptions>();
    options->URL = service.url();
    options->Authenticator = auth;
    auto base = core::NewBaseService(options);
    ASSERT_TRUE(base.ok());

    auto send = [&] {
        core::RequestBuilder builder("GET");
        EXPECT_TRUE(builder.ResolveRequestURL(service.url(), "/db", nullptr).ok());
        auto request = builder.Build();
        EXPECT_TRUE(request.ok());
        return base.value()->Request(request.value());
    };
    auto ok = send();
    ASSERT_FALSE(ok.error) << ok.error->message();
    EXPECT_EQ(service.last().header("Authorization"), "Bearer tok-1");

    // Once the token has expired and the token service refuses, the call
    // fails at the authentication step with the token service's answer.
    clock.now = kT;
    service.Fail(400, R"({"errorMessage":"key revoked"})");
    auto failed = send();
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->message(),
              R"(An error occurred while performing the 'authenticate' step: {"errorMessage":"key revoked"})");
    ASSERT_TRUE(failed.response);
    EXPECT_EQ(failed.response->StatusCode, 400);
    EXPECT_EQ(service.last().path, "/identity/token");
}

TEST(IamAuthenticatorDeathTest, TheProcessEndsCleanlyWhileARenewalRuns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const test_support::SilentListener silent = test_support::Silent();
            const std::string url = "http://127.0.0.1:" + std::to_string(silent.port);
            auto made = core::NewIamAuthenticator("key-1", url, "", "", false);
            auto auth = made.value();
            auth->setTokenData(core::iamTokenData{"held", 0, kT});
            auth->SetClock([] { return kT - 10; });
            platform::http::Request request;
            if (!auth->Authenticate(request).ok()) std::_Exit(3);
            // The renewal's connection waiting in the backlog: it is inside its request.
            if (!silent.WaitForConnection(60000)) std::_Exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
