// Basic, bearer-token and no authentication: validation, map constructors,
// and what they write into a request.

#include <gtest/gtest.h>

#include "core/authentication_error.hpp"
#include "core/basic_authenticator.hpp"
#include "core/bearer_token_authenticator.hpp"
#include "core/noauth_authenticator.hpp"

namespace {

std::string Required(const char* field) {
    std::string text = "The ";
    text.append(field).append(" property is required but was not specified.");
    return text;
}
std::string Invalid(const char* field) {
    std::string text = "The ";
    text.append(field).append(" property is invalid. Please remove any surrounding {, }, or \" characters.");
    return text;
}

TEST(BasicAuthenticator, ValidationReportsTheFirstFailingRule) {
    struct Case {
        const char* user;
        const char* password;
        std::string error;  // empty: valid
    } cases[] = {
        {"", "", Required("Username")},
        {"ann", "", Required("Password")},
        {"{ann", "pw", Invalid("Username")},
        {"\"ann", "pw", Invalid("Username")},
        {"ann}", "{pw", Invalid("Username")},
        {"ann\"", "pw", Invalid("Username")},
        {"ann", "pw\"", Invalid("Password")},
        {"a{n}n", "p\"w", ""},
    };
    for (const auto& c : cases) {
        auto made = core::NewBasicAuthenticator(c.user, c.password);
        if (c.error.empty()) {
            EXPECT_TRUE(made.ok()) << c.user;
        } else {
            ASSERT_FALSE(made.ok()) << c.user;
            EXPECT_EQ(made.error()->message(), c.error);
        }
    }
}

TEST(BasicAuthenticator, SetsOneBasicAuthorizationHeader) {
    auto made = core::NewBasicAuthenticator("ann", "pä:ss");
    ASSERT_TRUE(made.ok());
    platform::http::Request request;
    request.headers.Add("authorization", "old");
    ASSERT_TRUE(made.value()->Authenticate(request).ok());
    EXPECT_EQ(request.headers.Values("Authorization"),
              std::vector<std::string>{"Basic " + std::string("YW5uOnDDpDpzcw==")});
    EXPECT_EQ(made.value()->AuthenticationType(), "basic");
}

TEST(BasicAuthenticator, FromMap) {
    EXPECT_EQ(core::newBasicAuthenticatorFromMap(nullptr).error()->message(), "The 'properties' map cannot be nil.");
    core::ServicePropertyMap props{{"USERNAME", "u"}};
    EXPECT_EQ(core::newBasicAuthenticatorFromMap(&props).error()->message(), Required("Password"));
    props.insert_or_assign("PASSWORD", std::string("p"));
    auto made = core::newBasicAuthenticatorFromMap(&props);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made.value()->Username, "u");
    EXPECT_EQ(made.value()->Password, "p");
}

TEST(BearerTokenAuthenticator, AnyNonEmptyTokenAndExactlyOneHeader) {
    EXPECT_EQ(core::NewBearerTokenAuthenticator("").error()->message(), Required("BearerToken"));
    auto made = core::NewBearerTokenAuthenticator("{\"odd\"}");
    ASSERT_TRUE(made.ok());
    platform::http::Request request;
    request.headers.Add("Authorization", "Basic x");
    request.headers.Add("Authorization", "Basic y");
    ASSERT_TRUE(made.value()->Authenticate(request).ok());
    EXPECT_EQ(request.headers.Values("Authorization"), std::vector<std::string>{"Bearer {\"odd\"}"});
    EXPECT_EQ(made.value()->AuthenticationType(), "bearerToken");

    EXPECT_EQ(core::newBearerTokenAuthenticatorFromMap(nullptr).error()->message(),
              "The 'properties' map cannot be nil.");
    core::ServicePropertyMap props{{"BEARER_TOKEN", "tok"}};
    EXPECT_EQ(core::newBearerTokenAuthenticatorFromMap(&props).value()->BearerToken, "tok");
}

TEST(NoAuthAuthenticator, LeavesTheRequestAlone) {
    auto made = core::NewNoAuthAuthenticator();
    ASSERT_TRUE(made.ok());
    platform::http::Request request;
    ASSERT_TRUE(made.value()->Authenticate(request).ok());
    EXPECT_TRUE(request.headers.empty());
    EXPECT_TRUE(made.value()->Validate().ok());
    EXPECT_EQ(made.value()->AuthenticationType(), "noAuth");
}

TEST(AuthenticationError, CarriesTheResponseAndTheUnderlyingText) {
    auto response = std::make_shared<core::DetailedResponse>();
    response->StatusCode = 401;
    auto error = core::NewAuthenticationError(response, platform::make_error("bad key"));
    EXPECT_EQ(error->message(), "bad key");
    EXPECT_EQ(error->Response->StatusCode, 401);
    EXPECT_EQ(error->Err->message(), "bad key");
}

}  // namespace
