// The Cloud Foundry account-service client against a service on 127.0.0.1.

#include <gtest/gtest.h>

#include <chrono>

#include "kit/common/rest/errors.hpp"
#include "kit/ostrel/authentication/errors.hpp"
#include "kit/ostrel/authentication/uaa/client.hpp"
#include "support/token_service.hpp"

namespace {

namespace auth = kit::authentication;
namespace uaa = kit::authentication::uaa;
using test_support::TokenService;

// The client is built from the default configuration with just the service's address filled in, so
// the client name and the empty secret seen in the Authorization header below come from those
// defaults.
std::unique_ptr<uaa::Interface> clientFor(const TokenService& service) {
    return uaa::NewClient(uaa::DefaultConfig(service.url()), kit::rest::Client{});
}

TEST(UaaClient, RefreshPostsScopeFirstAndDefaultsTheResponseType) {
    TokenService service;
    service.Succeed({"acc", "ref", "bearer", 3600, 0});
    // The clock is read on both sides of the call because the client adds the lifetime to its own
    // reading of the time. With 3600 seconds the expiry must lie between before plus one hour and
    // after plus one hour, however slow the call is.
    const auto before = platform::time::now_seconds();
    auto token = clientFor(service)->GetToken(uaa::RefreshTokenRequest("old"));
    const auto after = platform::time::now_seconds();
    ASSERT_TRUE(token) << token.error()->message();
    EXPECT_EQ(token->AccessToken, "acc");
    EXPECT_EQ(token->RefreshToken, "ref");
    EXPECT_EQ(token->TokenType, "bearer");
    EXPECT_GE(token->Expiry, before + std::chrono::hours(1));
    EXPECT_LE(token->Expiry, after + std::chrono::hours(1));

    const auto r = service.server().last_request();
    EXPECT_EQ(r.path, "/oauth/token");
    EXPECT_EQ(r.header("Authorization"), "Basic Y2Y6");  // "cf:"
    // The whole body is compared, so the order of the keys counts too. The request sets neither
    // response_type nor scope: the client adds "uaa" for the first and sends the second with an
    // empty value.
    EXPECT_EQ(r.body, "grant_type=refresh_token&refresh_token=old&response_type=uaa&scope=");
}

TEST(UaaClient, RequestScopeFollowsTheEmptyOne) {
    TokenService service;
    // Scope isn't replaced as a repeated parameter is within a TokenRequest. The client's empty
    // value stays and the request's value comes after it, so the form carries scope twice.
    auto request = uaa::RefreshTokenRequest(
        "r", {[](auth::TokenRequest& t) { t.SetTokenParam("scope", "cloud_controller.read"); }});
    ASSERT_TRUE(clientFor(service)->GetToken(request));
    const auto form = TokenService::FormValues(service.server().last_request().body);
    EXPECT_EQ(form.at("scope"), (std::vector<std::string>{"", "cloud_controller.read"}));
}

TEST(UaaClient, NoExpiresInGivesTheZeroTime) {
    TokenService service;
    // Fail takes a status and a raw body, so with 200 it serves as a successful answer whose JSON
    // can leave out expires_in.
    service.Fail(200, R"({"access_token":"a"})");
    auto token = clientFor(service)->GetToken(uaa::RefreshTokenRequest("r"));
    ASSERT_TRUE(token);
    EXPECT_EQ(token->Expiry, platform::time::kZeroTime);
}

TEST(UaaClient, ALifetimePastTheClocksEndEndsThere) {
    TokenService service;
    // This is the largest signed 64-bit number. Adding it to the present time would overflow, so
    // the client has to stop at the largest time it can hold, and the token still counts as
    // received.
    service.Fail(200, R"({"access_token":"a","expires_in":9223372036854775807})");
    auto token = clientFor(service)->GetToken(uaa::RefreshTokenRequest("r"));
    ASSERT_TRUE(token) << token.error()->message();
    EXPECT_EQ(token->Expiry, platform::time::Seconds::max());
}

// The type of the error follows from the error code in the body, not from the status, which is 401
// in each case. The spelling matters: "invalid-token" gives InvalidTokenError, while
// "invalid_token" falls through to ServerError, which keeps the code in its text. A body without a
// code stays a plain ErrorResponse that quotes the body.
TEST(UaaClient, ErrorAnswersBecomeTypedErrors) {
    struct Case {
        const char* body;
        std::function<bool(const platform::Error*)> isType;
        const char* text;
    };
    const Case cases[] = {
        {R"({"error":"invalid_grant","error_description":"expired"})",
         [](const platform::Error* e) { return dynamic_cast<const auth::InvalidGrantTypeError*>(e); },
         "Invalid grant type: expired"},
        {R"({"error":"invalid-token","error_description":"bad"})",
         [](const platform::Error* e) { return dynamic_cast<const auth::InvalidTokenError*>(e); },
         "Invalid token: bad"},
        {R"({"error":"invalid_token","error_description":"bad"})",
         [](const platform::Error* e) { return dynamic_cast<const auth::ServerError*>(e); },
         "Remote server error. Status code: 401, error code: invalid_token, message: bad"},
        {R"({"error_description":"no code"})",
         [](const platform::Error* e) { return dynamic_cast<const kit::rest::ErrorResponse*>(e); },
         R"(Error response from server. Status code: 401; message: {"error_description":"no code"})"},
    };
    for (const auto& c : cases) {
        TokenService service;
        service.Fail(401, c.body);
        auto token = clientFor(service)->GetToken(uaa::RefreshTokenRequest("r"));
        ASSERT_FALSE(token) << c.body;
        // The lambda's dynamic_cast gives null for another type, which turns into false. The type
        // is checked apart from the text because callers can branch on it.
        EXPECT_TRUE(c.isType(token.error().get())) << token.error()->message();
        EXPECT_EQ(token.error()->message(), c.text);
    }
}

TEST(UaaClient, ConnectAndDisconnect) {
    TokenService service;
    // Disconnecting uses a path of its own, so it needs its own reply. ConnectToIAM goes to the
    // ordinary token path and gets the service's standing answer.
    service.server().Reply("POST", "/oauth/token/disconnect", 200, "");
    auto client = clientFor(service);

    ASSERT_TRUE(client->ConnectToIAM("iam-access"));
    EXPECT_EQ(service.server().last_request().body,
              "grant_type=iam_token&iam_token=iam-access&response_type=uaa&scope=");

    // The token is passed with its "bearer" prefix and must reach the header unchanged. The client
    // adds no prefix and sends nothing in the body.
    auto done = client->DisconnectIAM("bearer uaa-access");
    ASSERT_TRUE(done) << done.error()->message();
    const auto r = service.server().last_request();
    EXPECT_EQ(r.path, "/oauth/token/disconnect");
    EXPECT_EQ(r.header("Authorization"), "bearer uaa-access");
    EXPECT_EQ(r.body, "");

    // This reply takes over from the 200 registered above for the same path. The failure then
    // shows that a disconnect turns error bodies into typed errors just as a token request does.
    service.server().Reply("POST", "/oauth/token/disconnect", 400,
                           R"({"error":"invalid_grant","error_description":"gone"})");
    auto failed = client->DisconnectIAM("t");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error()->message(), "Invalid grant type: gone");
}

// The password or refresh token of a grant is not resent to another server
// by a 307 or 308.
TEST(UaaClient, AGrantIsNotResentToAnotherServer) {
    test_support::HttpServer other;
    // The second server would hand out a valid token. If the client followed the redirect,
    // GetToken would succeed and the check for failure below would catch it.
    other.Reply("POST", "/oauth/token", 200, R"({"access_token":"a"})");
    TokenService service;
    service.server().Reply("POST", "/oauth/token", 307, "", "",
                           {{"Location", "http://localhost:" + std::to_string(other.port()) + "/oauth/token"}});
    EXPECT_FALSE(clientFor(service)->GetToken(uaa::RefreshTokenRequest("SecretRefresh")));
    // One request here and none at the other server: the client neither follows the redirect nor
    // tries the first server again.
    EXPECT_EQ(service.server().request_count(), 1u);
    EXPECT_EQ(other.request_count(), 0u);
}

}  // namespace
