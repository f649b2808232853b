// The form that a token request writes.

#include <gtest/gtest.h>

#include "kit/ostrel/authentication/token_request.hpp"

namespace {

using kit::authentication::TokenRequest;
using kit::rest::Values;

// Each case builds its request through make and compares the whole form, so a missing key, an
// extra key or a second value under one key fails it.
TEST(TokenRequest, SetValueWritesGrantResponseTypesAndParameters) {
    struct Case {
        const char* name;
        std::function<TokenRequest()> make;
        Values want;
    };
    const Case cases[] = {
        {"no response types",
         [] { return kit::authentication::NewTokenRequest("password"); },
         {{"grant_type", {"password"}}, {"response_type", {""}}}},
        {"types joined in order",
         [] {
             auto r = kit::authentication::NewTokenRequest("refresh_token");
             // Both types end up in one value, "cloud_iam,uaa", joined by a comma in the order
             // given. They don't become two values of response_type.
             r.SetResponseType({"cloud_iam", "uaa"});
             r.SetTokenParam("refresh_token", "rt");
             return r;
         },
         {{"grant_type", {"refresh_token"}},
          {"response_type", {"cloud_iam,uaa"}},
          {"refresh_token", {"rt"}}}},
        {"a parameter named like a fixed key replaces it",
         [] {
             auto r = kit::authentication::NewTokenRequest("a");
             // The expected form holds only "b" and "c", so a parameter takes the place of the
             // fixed key's value and isn't appended to it.
             r.SetTokenParam("grant_type", "b");
             r.SetTokenParam("response_type", "c");
             return r;
         },
         {{"grant_type", {"b"}}, {"response_type", {"c"}}}},
        {"the last value of a parameter wins",
         [] {
             auto r = kit::authentication::NewTokenRequest("g");
             r.SetTokenParam("p", "first");
             r.SetTokenParam("p", "second");
             return r;
         },
         {{"grant_type", {"g"}}, {"response_type", {""}}, {"p", {"second"}}}},
    };
    for (const auto& c : cases) {
        // The form starts with a key the request knows nothing of. SetValue has to leave it alone:
        // if it cleared the form first, each case would fail.
        Values form{{"stale", {"kept"}}};
        c.make().SetValue(form);
        Values want = c.want;
        want["stale"] = {"kept"};
        EXPECT_EQ(form, want) << c.name;
    }
}

TEST(TokenRequest, OptionsChangeTheRequest) {
    auto request = kit::authentication::NewTokenRequest("g");
    // The options are chained on the result of WithOption, yet the checks read request itself. If
    // WithOption handed back a copy, the "uaa" type set by the second option would be lost here.
    request.WithOption([](TokenRequest& r) { r.SetTokenParam("scope", "s"); })
        .WithOption([](TokenRequest& r) { r.SetResponseType({"uaa"}); });
    EXPECT_EQ(request.GrantType().String(), "g");
    ASSERT_EQ(request.ResponseTypes().size(), 1u);
    EXPECT_EQ(request.ResponseTypes()[0].String(), "uaa");
    EXPECT_EQ(request.Params().at("scope"), std::vector<std::string>{"s"});
}

}  // namespace
