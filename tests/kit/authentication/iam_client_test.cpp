// The platform token-service client against a token service on 127.0.0.1.

#include <gtest/gtest.h>

#include <chrono>

#include "kit/common/rest/errors.hpp"
#include "kit/ostrel/authentication/errors.hpp"
#include "kit/ostrel/authentication/iam/client.hpp"
#include "platform/encoding/base64.hpp"
#include "support/token_service.hpp"

namespace {

namespace auth = kit::authentication;
namespace iam = kit::authentication::iam;
using test_support::TokenService;

// Goes through the same DefaultConfig that the first test pins, with only the address changed to
// the local service. A test that calls this twice builds a separate client for each request, while
// the service and its recorded requests stay shared.
std::unique_ptr<iam::Interface> clientFor(const TokenService& service,
                                          std::chrono::milliseconds timeout = kit::rest::kDefaultTimeout) {
    kit::rest::Client rest;
    rest.Timeout = timeout;
    return iam::NewClient(iam::DefaultConfig(service.url()), rest);
}

TEST(IamClient, DefaultConfig) {
    const auto config = iam::DefaultConfig("https://iam.example");
    EXPECT_EQ(config.IAMEndpoint, "https://iam.example");
    EXPECT_EQ(config.TokenEndpoint, "https://iam.example/identity/token");
    EXPECT_EQ(config.ClientID, "qx");
    // Only the length of the built-in secret is fixed here; the Basic header test below reads the
    // secret from the config instead of spelling it out.
    EXPECT_EQ(config.ClientSecret.size(), 2u);
    EXPECT_EQ(config.UAAClientID, "cf");
    EXPECT_EQ(config.UAAClientSecret, "");
    iam::Config custom;
    custom.IAMEndpoint = "http://x";
    EXPECT_EQ(custom.tokenEndpoint(), "http://x/identity/token");
}

TEST(IamClient, RefreshPostsTheFormWithBasicClientAuthentication) {
    TokenService service;
    // The expiry expected below is the last number, an absolute Unix time. It is not worked out
    // from 3600 and the clock, so the comparison can be exact.
    service.Succeed({"acc", "ref", "Bearer", 3600, 1900000000});
    auto token = clientFor(service)->GetToken(iam::RefreshTokenRequest("old-refresh"));
    ASSERT_TRUE(token) << token.error()->message();
    EXPECT_EQ(token->AccessToken, "acc");
    EXPECT_EQ(token->RefreshToken, "ref");
    EXPECT_EQ(token->TokenType, "Bearer");
    EXPECT_EQ(token->Expiry, platform::time::from_unix(1900000000));

    const auto r = service.server().last_request();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/identity/token");
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    // The body is compared as one string, which pins the order of the fields as well as their
    // values. The caller set no response type: "cloud_iam" comes with RefreshTokenRequest.
    EXPECT_EQ(r.body, "grant_type=refresh_token&refresh_token=old-refresh&response_type=cloud_iam");
    EXPECT_EQ(r.header("Authorization"),
              "Basic " + platform::encoding::base64_encode("qx:" + iam::DefaultConfig("").ClientSecret));
}

TEST(IamClient, UaaResponseTypeAddsTheUaaClient) {
    TokenService service;
    // The second argument is a list of options, functions that change the request before it is
    // sent. The two response types set here go out as one field joined by a comma, and it is "uaa"
    // among them that brings in the UAA client's fields.
    auto request = iam::RefreshTokenRequest("r", {[](auth::TokenRequest& t) {
                                                 t.SetResponseType({"cloud_iam", "uaa"});
                                             }});
    ASSERT_TRUE(clientFor(service)->GetToken(request));
    const auto form = TokenService::FormValues(service.server().last_request().body);
    EXPECT_EQ(form.at("response_type"), std::vector<std::string>{"cloud_iam,uaa"});
    EXPECT_EQ(form.at("uaa_client_id"), std::vector<std::string>{"cf"});
    // The UAA secret is empty by default but must still be sent: at() throws if the field is left
    // out.
    EXPECT_EQ(form.at("uaa_client_secret"), std::vector<std::string>{""});

    // The same service gets a second request, so last_request() now gives one with the default
    // response type, which must carry no UAA client.
    ASSERT_TRUE(clientFor(service)->GetToken(iam::RefreshTokenRequest("r")));
    EXPECT_EQ(TokenService::Form(service.server().last_request().body).count("uaa_client_id"), 0u);
}

TEST(IamClient, ErrorAnswersBecomeTypedErrors) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        // Each isA call returns a lambda of its own type; std::function lets the rows of one table
        // hold them all.
        std::function<bool(const platform::Error*)> isType;
        std::string text;
    };
    // The argument is a null pointer used only for its type and never dereferenced. The check is a
    // dynamic_cast, so a class derived from T passes too.
    const auto isA = [](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        return [](const platform::Error* e) { return dynamic_cast<const T*>(e) != nullptr; };
    };
    // The code in the body, not the status, picks the error type: four rows answer 400 and expect
    // three different types. Non-empty details replace the message, keys in lower case are read as
    // well, and an empty code or a body that is not JSON falls back to ErrorResponse with the raw
    // body in its text.
    const Case cases[] = {
        {"invalid token, message", 400,
         R"({"errorCode":"QXNIM0407E","errorMessage":"bad token","errorDetails":""})",
         isA((auth::InvalidTokenError*)nullptr), "Invalid token: bad token"},
        {"invalid token, details win", 400,
         R"({"errorCode":"QXNIM0407E","errorMessage":"bad token","errorDetails":"expired at 5"})",
         isA((auth::InvalidTokenError*)nullptr), "Invalid token: expired at 5"},
        {"refresh token expired", 400,
         R"({"errorCode":"QXNIM0408E","errorMessage":"The refresh token has expired."})",
         isA((auth::RefreshTokenExpiryError*)nullptr), "The refresh token has expired."},
        {"external authentication", 401,
         R"({"errorCode":"QXNIM0400E","errorMessage":"x","requirements":{"code":"MFA1","error":"needs a code"}})",
         isA((auth::ExternalAuthenticationError*)nullptr),
         "External authentication failed. Error code: MFA1, message: needs a code"},
        {"other code", 503, R"({"errorcode":"QXNIM0999E","errormessage":"busy"})",
         isA((auth::ServerError*)nullptr),
         "Remote server error. Status code: 503, error code: QXNIM0999E, message: busy"},
        {"no code", 400, R"({"errorCode":"","errorMessage":"m"})",
         isA((kit::rest::ErrorResponse*)nullptr),
         R"(Error response from server. Status code: 400; message: {"errorCode":"","errorMessage":"m"})"},
        {"not JSON", 502, "<html>gateway</html>", isA((kit::rest::ErrorResponse*)nullptr),
         "Error response from server. Status code: 502; message: <html>gateway</html>"},
    };
    for (const auto& c : cases) {
        TokenService service;
        service.Fail(c.status, c.body);
        auto token = clientFor(service)->GetToken(iam::RefreshTokenRequest("r"));
        // Stops the whole test, as the next lines need an error to look into; the EXPECT checks
        // after it let the remaining rows run.
        ASSERT_FALSE(token) << c.name;
        EXPECT_TRUE(c.isType(token.error().get())) << c.name << ": " << token.error()->message();
        EXPECT_EQ(token.error()->message(), c.text) << c.name;
    }
}

TEST(IamClient, TypedErrorsKeepTheirFields) {
    TokenService service;
    // The fields come from the nested "requirements" object: ErrorCode must be "C", not the outer
    // QXNIM0400E that selects the type.
    service.Fail(403, R"({"errorCode":"QXNIM0400E","requirements":{"code":"C","error":"E"}})");
    auto token = clientFor(service)->GetToken(iam::RefreshTokenRequest("r"));
    ASSERT_FALSE(token);
    const auto* external = dynamic_cast<const auth::ExternalAuthenticationError*>(token.error().get());
    ASSERT_NE(external, nullptr);
    EXPECT_EQ(external->ErrorCode, "C");
    EXPECT_EQ(external->ErrorMessage, "E");

    service.FailWithCode(500, "QXNIM0001E", "m");
    // This replaces the result that held the first error, so `external` must not be used from here
    // on.
    token = clientFor(service)->GetToken(iam::RefreshTokenRequest("r"));
    const auto* server = dynamic_cast<const auth::ServerError*>(token.error().get());
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->StatusCode, 500);
    EXPECT_EQ(server->ErrorCode, "QXNIM0001E");
    EXPECT_EQ(server->Description, "m");
}

TEST(IamClient, UndecodableSuccessAnswers) {
    TokenService service;
    // Fail with status 200 serves a success whose body cannot be decoded: "expiration" is a text
    // where a number is needed, and the error must name that field.
    service.Fail(200, R"({"access_token":"a","expiration":"soon"})");
    auto wrongType = clientFor(service)->GetToken(iam::RefreshTokenRequest("r"));
    ASSERT_FALSE(wrongType);
    EXPECT_NE(wrongType.error()->message().find("expiration"), std::string::npos)
        << wrongType.error()->message();

    service.AnswerBroken(200);
    auto broken = clientFor(service)->GetToken(iam::RefreshTokenRequest("r"));
    ASSERT_FALSE(broken);
    // rfind from position 0 is a test for a prefix; the parser's own words after it are left open.
    EXPECT_EQ(broken.error()->message().rfind(
                  "the token service's answer is not JSON (status code 200): ", 0),
              0u)
        << broken.error()->message();

    // An empty body is an error of its own kind, told apart from broken JSON by
    // IsEmptyResponseBody.
    service.Fail(200, "");
    auto empty = clientFor(service)->GetToken(iam::RefreshTokenRequest("r"));
    ASSERT_FALSE(empty);
    EXPECT_TRUE(kit::rest::IsEmptyResponseBody(empty.error()));
}

TEST(IamClient, AServiceThatNeverAnswersTimesOut) {
    TokenService service;
    service.Hang();
    // The short limit bounds how long the test waits for a service that never replies.
    auto token = clientFor(service, std::chrono::milliseconds(300))
                     ->GetToken(iam::RefreshTokenRequest("r"));
    ASSERT_FALSE(token);
    const auto* transport = dynamic_cast<const platform::http::TransportError*>(token.error().get());
    ASSERT_NE(transport, nullptr) << token.error()->message();
    EXPECT_EQ(transport->kind(), platform::http::TransportErrorKind::Timeout);
}

TEST(IamClient, SecretNeverAppearsInErrors) {
    TokenService service;
    service.Fail(401, R"({"errorCode":"QXNIM0999E","errorMessage":"no"})");
    iam::Config config = iam::DefaultConfig(service.url());
    // A long, distinctive secret makes the search below meaningful; the built-in one has two
    // characters and could turn up in a message by chance.
    config.ClientSecret = "s3cr3t-value";
    auto token = iam::NewClient(config, kit::rest::Client{})->GetToken(iam::RefreshTokenRequest("r"));
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error()->message().find("s3cr3t-value"), std::string::npos);
}

TEST(IamClient, EndpointAndPhoneFactor) {
    TokenService service;
    service.server().Reply("GET", "/identity/.well-known/openid-configuration", 200,
                           R"({"authorization_endpoint":"A","token_endpoint":"T","passcode_endpoint":"P"})");
    service.server().Reply("POST", "/identity/initiate_zkt_2fa", 200,
                           R"({"authenticationToken":"zkt-123"})");
    auto client = clientFor(service);

    auto endpoint = client->GetEndpoint();
    ASSERT_TRUE(endpoint) << endpoint.error()->message();
    EXPECT_EQ(endpoint->AuthURL, "A");
    EXPECT_EQ(endpoint->TokenURL, "T");
    EXPECT_EQ(endpoint->PasscodeURL, "P");
    // Reading the endpoints sends no client credentials, unlike the POST below. This has to be
    // checked before that POST, which becomes the last request.
    EXPECT_FALSE(service.server().last_request().has_header("Authorization"));

    auto request = auth::NewTokenRequest("urn:zkt");
    request.SetTokenParam("phone", "1");
    auto zkt = client->InitiateZKTPhoneFactor(request);
    ASSERT_TRUE(zkt) << zkt.error()->message();
    EXPECT_EQ(*zkt, "zkt-123");
    const auto r = service.server().last_request();
    // The colon in "urn:zkt" is percent-encoded as %3A. A request from NewTokenRequest has no
    // response type, yet the field is sent, empty.
    EXPECT_EQ(r.body, "grant_type=urn%3Azkt&phone=1&response_type=");
    EXPECT_EQ(r.header("Authorization").rfind("Basic ", 0), 0u);
}

// A grant's form is not resent to another server by a 307 or 308: that
// answer fails the request, and the other server receives nothing.
TEST(IamClient, AGrantIsNotResentToAnotherServer) {
    // These two statuses tell a client to repeat the same method and body at the new address,
    // which would carry the grant along.
    for (int status : {307, 308}) {
        SCOPED_TRACE(status);
        test_support::HttpServer other;
        TokenService service;
        const std::string elsewhere = "http://localhost:" + std::to_string(other.port());
        for (const char* path : {"/identity/token", "/identity/initiate_zkt_2fa"}) {
            // The other server would answer either path with success, as the one body holds both
            // calls' tokens. A redirect that was followed would therefore show up as a successful
            // call and a counted request.
            other.Reply("POST", path, 200, R"({"access_token":"a","authenticationToken":"z"})");
            service.server().Reply("POST", path, status, "", "", {{"Location", elsewhere + path}});
        }
        auto client = clientFor(service);
        auto grant = auth::NewTokenRequest("urn:molvo:params:oauth:grant-type:apikey");
        grant.SetTokenParam("apikey", "SecretKey");
        EXPECT_FALSE(client->GetToken(grant));
        EXPECT_FALSE(client->InitiateZKTPhoneFactor(grant));
        // One request for each of the two calls: the redirect is not retried at the first server
        // either.
        EXPECT_EQ(service.server().request_count(), 2u);
        EXPECT_EQ(other.request_count(), 0u);
    }
}

}  // namespace
