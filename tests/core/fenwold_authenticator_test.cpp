// The Fenwold token authenticator against an in-process authorization
// service that answers with signed-looking tokens built here: validation,
// the JSON request, renewal points taken from the token's own claims, and a
// failed fetch dropping the cached token.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/authentication_error.hpp"
#include "core/fenwold_authenticator.hpp"
#include "core/logger.hpp"
#include "platform/encoding/base64.hpp"
#include "support/http_server.hpp"

namespace {

using test_support::HttpServer;

constexpr std::int64_t kT = 2'000'000'000;

std::string Required(const char* field) {
    return std::string("The ") + field + " property is required but was not specified.";
}
const std::string kExactlyOne = "Exactly one of APIKey or Password must be specified.";

std::string Segment(const nlohmann::json& value) {
    return platform::encoding::base64_encode(value.dump(), platform::encoding::Base64Alphabet::Url,
                                             platform::encoding::Base64Padding::Unpadded);
}

// header.claims.signature; nothing in it is verified by the authenticator.
std::string SignedLookingToken(std::int64_t exp, std::int64_t iat, const std::string& id) {
    nlohmann::json claims = {{"sub", "ann"}, {"jti", id}};
    if (exp != 0) claims["exp"] = exp;
    if (iat != 0) claims["iat"] = iat;
    return Segment({{"alg", "RS256"}, {"typ", "JWT"}}) + "." + Segment(claims) + ".c2lnbmF0dXJl";
}

// Checks the JSON request and answers with numbered tokens whose claims the
// test sets, or with the failure it is told to give.
class FenwoldServer {
public:
    FenwoldServer() {
        server_.Handle("POST", "/v1/authorize",
                       [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); });
    }

    void Claims(std::int64_t exp, std::int64_t iat) {
        std::lock_guard lock(mutex_);
        exp_ = exp;
        iat_ = iat;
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
    // The token the next success answer carries as `id`.
    std::string TokenFor(int n) {
        std::string id = "t";
        id.append(std::to_string(n));
        std::lock_guard lock(mutex_);
        return SignedLookingToken(exp_, iat_, id);
    }

    std::string url() const { return server_.url(); }
    HttpServer& server() { return server_; }
    std::size_t count() const { return server_.request_count(); }
    test_support::RecordedRequest last() const { return server_.last_request(); }

private:
    void Answer(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        if (failStatus_ != 0) {
            res.status = failStatus_;
            res.set_content(failBody_, failType_);
            return;
        }
        nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
        const bool byPassword = body.contains("password") && body["password"] == "pw";
        const bool byKey = body.contains("api_key") && body["api_key"] == "key";
        if (req.get_header_value("Content-Type") != "application/json" || !body.is_object() ||
            body.value("username", "") != "ann" || byPassword == byKey) {
            res.status = 401;
            res.set_content(R"({"_messageCode_":"401","message":"Invalid credentials"})", "application/json");
            return;
        }
        std::string id = "t";
        id.append(std::to_string(++issued_));
        nlohmann::json answer = {
            {"_messageCode_", "200"}, {"message", "Success"}, {"token", SignedLookingToken(exp_, iat_, id)}};
        res.set_content(answer.dump(), "application/json");
    }

    HttpServer server_;
    std::mutex mutex_;
    std::int64_t exp_ = kT;
    std::int64_t iat_ = kT - 3600;
    int failStatus_ = 0;
    std::string failBody_;
    std::string failType_;
    int issued_ = 0;
};

struct TestClock {
    std::atomic<std::int64_t> now{kT - 3600};
    std::function<std::int64_t()> fn() {
        return [this] { return now.load(); };
    }
};

core::FenwoldAuthenticatorPtr Make(const std::string& url, TestClock& clock, std::string password = "pw",
                                   std::string apiKey = "", std::map<std::string, std::string> headers = {}) {
    auto made = core::newAuthenticator(url, "ann", std::move(password), std::move(apiKey), false, std::move(headers));
    EXPECT_TRUE(made.ok());
    made.value()->SetClock(clock.fn());
    return made.value();
}

std::string Authorize(core::FenwoldAuthenticator& authenticator) {
    platform::http::Request request;
    auto done = authenticator.Authenticate(request);
    if (!done) return "error: " + done.error()->message();
    auto values = request.headers.Values("Authorization");
    return values.size() == 1 ? values[0] : "headers: " + std::to_string(values.size());
}

TEST(FenwoldAuthenticator, ValidationReportsTheFirstFailingRule) {
    struct Case {
        const char* url;
        const char* username;
        const char* password;
        const char* apiKey;
        std::string error;
    } cases[] = {
        {"", "", "", "", Required("Username")},
        {"https://f", "", "pw", "", Required("Username")},
        {"https://f", "ann", "", "", kExactlyOne},
        {"https://f", "ann", "pw", "key", kExactlyOne},
        {"", "ann", "pw", "key", kExactlyOne},
        {"", "ann", "pw", "", Required("URL")},
        {"https://f", "ann", "pw", "", ""},
        {"https://f", "{ann}", "", "\"key\"", ""},  // no character rule here
    };
    for (const auto& c : cases) {
        auto made = core::newAuthenticator(c.url, c.username, c.password, c.apiKey, false);
        if (c.error.empty()) {
            ASSERT_TRUE(made.ok()) << c.username;
            EXPECT_EQ(made.value()->AuthenticationType(), "fnwd");
        } else {
            ASSERT_FALSE(made.ok()) << c.username << "/" << c.url;
            EXPECT_EQ(made.error()->message(), c.error);
        }
    }
}

TEST(FenwoldAuthenticator, FromMapReadsItsProperties) {
    EXPECT_EQ(core::newFenwoldAuthenticatorFromMap(nullptr).error()->message(),
              "The 'properties' map cannot be nil.");
    core::ServicePropertyMap props{{"AUTH_URL", "https://fenwold.example"},
                                   {"USERNAME", "ann"},
                                   {"APIKEY", "key"},
                                   {"AUTH_DISABLE_SSL", "1"}};
    auto made = core::newFenwoldAuthenticatorFromMap(&props);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made.value()->URL, "https://fenwold.example");
    EXPECT_EQ(made.value()->Username, "ann");
    EXPECT_EQ(made.value()->APIKey, "key");
    EXPECT_TRUE(made.value()->Password.empty());
    EXPECT_TRUE(made.value()->DisableSSLVerification);

    props["AUTH_DISABLE_SSL"] = "on";
    EXPECT_FALSE(core::newFenwoldAuthenticatorFromMap(&props).value()->DisableSSLVerification);
    props["PASSWORD"] = "pw";
    EXPECT_EQ(core::newFenwoldAuthenticatorFromMap(&props).error()->message(), kExactlyOne);
}

TEST(FenwoldAuthenticator, TheRequestBodyHoldsTheUserNameAndOneSecret) {
    FenwoldServer service;
    struct Case {
        std::string password;
        std::string apiKey;
        nlohmann::json body;
    } cases[] = {
        {"pw", "", {{"username", "ann"}, {"password", "pw"}}},
        {"", "key", {{"username", "ann"}, {"api_key", "key"}}},
    };
    for (const auto& c : cases) {
        TestClock clock;
        auto auth = Make(service.url(), clock, c.password, c.apiKey,
                         {{"content-type", "text/plain"}, {"X-Client", "tests"}});
        EXPECT_EQ(Authorize(*auth).substr(0, 7), "Bearer ");
        auto sent = service.last();
        EXPECT_EQ(sent.target, "/v1/authorize");
        EXPECT_EQ(nlohmann::json::parse(sent.body), c.body);
        EXPECT_EQ(sent.body.back(), '\n');
        // The extra Content-Type is replaced; no Accept is asked for.
        EXPECT_EQ(sent.header_values("Content-Type"), std::vector<std::string>{"application/json"});
        EXPECT_EQ(sent.header("X-Client"), "tests");
        EXPECT_FALSE(sent.has_header("Accept"));
    }
}

TEST(FenwoldAuthenticator, RenewalFallsDueAfter80PercentOfTheStatedLifetime) {
    constexpr std::int64_t kMaxTime = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t exp;
        std::int64_t iat;
        std::int64_t refreshTime;
    } cases[] = {
        {kT, kT - 3600, kT - 720},
        {kT, kT - 3, kT},       // 0.6 s cut to nothing
        {kT, kT - 7, kT - 1},   // 1.4 s cut to 1
        {kT, 0, kT - static_cast<std::int64_t>(0.2 * static_cast<double>(kT))},  // no "iat"
        {kT, kT + 10, kT + 2},  // issued after it expires: a negative lifetime
        // A lifetime past 64 bits is held at the limit.
        {kMaxTime, -kMaxTime, kMaxTime - static_cast<std::int64_t>(0.2 * static_cast<double>(kMaxTime))},
    };
    FenwoldServer service;
    for (const auto& c : cases) {
        service.Claims(c.exp, c.iat);
        TestClock clock;
        auto auth = Make(service.url(), clock);
        EXPECT_EQ(Authorize(*auth).substr(0, 7), "Bearer ");
        auto data = auth->getTokenData();
        ASSERT_TRUE(data);
        EXPECT_EQ(data->Expiration, c.exp);
        EXPECT_EQ(data->RefreshTime, c.refreshTime) << c.iat;
    }
}

TEST(FenwoldAuthenticator, CachedTokenIsUsedAndRenewedInTheBackground) {
    FenwoldServer service;
    TestClock clock;
    auto auth = Make(service.url(), clock);
    const std::string first = service.TokenFor(1);
    EXPECT_EQ(Authorize(*auth), "Bearer " + first);
    clock.now = kT - 720;
    EXPECT_EQ(Authorize(*auth), "Bearer " + first);
    auth->WaitForRefresh();
    EXPECT_EQ(service.count(), 1u);

    service.Claims(kT + 3600, kT);
    const std::string second = service.TokenFor(2);
    clock.now = kT - 719;
    EXPECT_EQ(Authorize(*auth), "Bearer " + first);  // the request does not wait
    auth->WaitForRefresh();
    EXPECT_EQ(service.count(), 2u);
    EXPECT_EQ(Authorize(*auth), "Bearer " + second);
}

TEST(FenwoldAuthenticator, AFailedRenewalDropsTheTokenButNotTheRequestThatStartedIt) {
    FenwoldServer service;
    TestClock clock;
    auto auth = Make(service.url(), clock);
    const std::string first = service.TokenFor(1);
    EXPECT_EQ(Authorize(*auth), "Bearer " + first);

    service.Fail(503, "maintenance", "text/plain");
    clock.now = kT - 100;
    // The renewal may fail before this request reads the cache again; the
    // request still goes out with the token it started with.
    EXPECT_EQ(Authorize(*auth), "Bearer " + first);
    auth->WaitForRefresh();
    EXPECT_FALSE(auth->getTokenData());

    // The old token had not expired, yet the next request fetches and waits.
    service.Succeed();
    const std::string second = service.TokenFor(2);
    EXPECT_EQ(Authorize(*auth), "Bearer " + second);
    EXPECT_EQ(service.count(), 3u);
}

TEST(FenwoldAuthenticator, FailedFetchesGiveTheirErrorAndLeaveNoToken) {
    FenwoldServer service;
    struct Case {
        int status;
        std::string body;
        std::string message;   // prefix of the error text
        int responseStatus;    // 0: not an AuthenticationError
    } cases[] = {
        {401, R"({"_messageCode_":"401","message":"Invalid credentials"})",
         R"({"_messageCode_":"401","message":"Invalid credentials"})", 401},
        {500, "", "", 500},
        {500, "Internal 100% error", "Internal 100% error", 500},
        {200, "<html>", "error unmarshalling authentication response: ", 0},
        {200, R"({"token":42})", "error unmarshalling authentication response: ", 0},
        {200, R"({"token":"a.b"})", "token contains an invalid number of segments", 0},
        {200, R"({"message":"no token"})", "token contains an invalid number of segments", 0},
        {200, R"({"token":"a.!!!.c"})", "error decoding claims segment", 0},
    };
    for (const auto& c : cases) {
        service.Fail(c.status, c.body, "application/json");
        TestClock clock;
        auto auth = Make(service.url(), clock);
        auth->setTokenData(core::fnwdTokenData{"expired", kT - 7200, kT - 3600});
        platform::http::Request request;
        auto done = auth->Authenticate(request);
        ASSERT_FALSE(done.ok()) << c.body;
        if (c.message.empty()) {
            EXPECT_EQ(done.error()->message(), "");
        } else {
            EXPECT_EQ(done.error()->message().substr(0, c.message.size()), c.message) << done.error()->message();
        }
        EXPECT_FALSE(request.headers.Has("Authorization"));
        EXPECT_FALSE(auth->getTokenData()) << c.body;
        auto* authError = dynamic_cast<const core::AuthenticationError*>(done.error().get());
        if (c.responseStatus == 0) {
            EXPECT_EQ(authError, nullptr) << c.body;
        } else {
            ASSERT_NE(authError, nullptr) << c.body;
            ASSERT_TRUE(authError->Response);
            EXPECT_EQ(authError->Response->StatusCode, c.responseStatus);
            EXPECT_EQ(authError->Response->RawResult.value_or("<none>"), c.body);
        }
    }
}

TEST(FenwoldAuthenticator, ATokenServiceUrlPasswordIsMaskedInATransportFailure) {
    TestClock clock;
    auto auth = Make("http://tok:TokUrlPw@127.0.0.1:" + std::to_string(test_support::RefusedPort()), clock);
    platform::http::Request request;
    auto done = auth->Authenticate(request);
    ASSERT_FALSE(done.ok());
    const std::string message = done.error()->message();
    EXPECT_EQ(message.rfind("Post \"http://tok:[redacted]@127.0.0.1:", 0), 0u) << message;
    EXPECT_NE(message.find("/v1/authorize\": "), std::string::npos) << message;
    EXPECT_EQ(message.find("TokUrlPw"), std::string::npos) << message;
    EXPECT_NE(dynamic_cast<const platform::http::TransportError*>(done.error().get()), nullptr);
}

TEST(FenwoldAuthenticator, AnswerKeysMatchIgnoringLetterCase) {
    HttpServer server;
    const std::string token = SignedLookingToken(kT, kT - 100, "x");
    server.Reply("POST", "/v1/authorize", 200, R"({"Token":")" + token + R"(","extra":[1]})");
    TestClock clock;
    auto auth = Make(server.url(), clock);
    EXPECT_EQ(Authorize(*auth), "Bearer " + token);
}

TEST(FenwoldAuthenticator, TheClientIsMadeOnFirstUseWithTheVerificationSetting) {
    FenwoldServer service;
    for (bool disable : {false, true}) {
        TestClock clock;
        auto auth = Make(service.url(), clock);
        auth->DisableSSLVerification = disable;
        EXPECT_EQ(Authorize(*auth).substr(0, 7), "Bearer ");
        ASSERT_TRUE(auth->Client);
        EXPECT_EQ(auth->Client->InsecureSkipVerify(), disable);
    }
}

TEST(FenwoldAuthenticator, DebugDumpsMaskThePasswordAndApiKey) {
    FenwoldServer service;
    auto log = std::make_shared<std::ostringstream>();
    auto writer = std::make_shared<core::LineWriter>(*log);
    auto previous = core::GetLogger();
    core::SetLogger(core::NewLogger(core::LevelDebug, writer, writer));
    std::string results;
    for (auto [password, apiKey] : {std::pair{"pw", ""}, std::pair{"", "key"}}) {
        TestClock clock;
        auto auth = Make(service.url(), clock, password, apiKey);
        results += Authorize(*auth).substr(0, 7);
    }
    core::SetLogger(previous);

    EXPECT_EQ(results, "Bearer Bearer ");
    const std::string text = log->str();
    EXPECT_NE(text.find("POST /v1/authorize"), std::string::npos) << text;
    EXPECT_NE(text.find("\"username\":\"ann\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"pw\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"key\""), std::string::npos) << text;
    EXPECT_EQ(text.find(service.TokenFor(1).substr(0, 20)), std::string::npos) << text;
}

core::FenwoldAuthenticator* exitingAuthenticator = nullptr;

TEST(FenwoldAuthenticatorDeathTest, ExitCancelsARunningRenewalAndWaitsForIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered first, so it runs after the token code's own exit step:
            // by then the hanging renewal has been cancelled and has failed,
            // which drops the token.
            std::atexit([] { std::_Exit(exitingAuthenticator->getTokenData() ? 4 : 0); });
            const test_support::SilentListener silent = test_support::Silent();
            const std::string url = "http://127.0.0.1:" + std::to_string(silent.port);
            auto made = core::newAuthenticator(url, "ann", "pw", "", false);
            auto auth = made.value();
            exitingAuthenticator = auth.get();
            auth->setTokenData(core::fnwdTokenData{"held", 0, kT});
            auth->SetClock([] { return kT - 10; });
            platform::http::Request request;
            if (!auth->Authenticate(request).ok()) std::_Exit(3);
            // The renewal's connection waiting in the backlog: it is inside its request.
            if (!silent.WaitForConnection(60000)) std::_Exit(6);
            if (!auth->getTokenData()) std::_Exit(5);  // the renewal must still be waiting
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
