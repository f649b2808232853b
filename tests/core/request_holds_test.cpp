// A request holds what its authenticator put on it (a token from the token
// cache, basic credentials, a fixed bearer token) and the password of the
// service's URL until its answer's dump
// and its error have been written, however often another thread renews or
// replaces them meanwhile; the error it returns holds them for whoever
// writes it later, and letting the error go lets them go. A slow service
// echoes what it was sent in a header and a JSON member.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base_service.hpp"
#include "core/basic_authenticator.hpp"
#include "core/bearer_token_authenticator.hpp"
#include "core/fenwold_authenticator.hpp"
#include "core/iam_authenticator.hpp"
#include "core/noauth_authenticator.hpp"
#include "core/secret_registry.hpp"
#include "platform/encoding/base64.hpp"
#include "support/debug_log.hpp"
#include "support/http_server.hpp"

namespace {

using test_support::HttpServer;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A clock the test moves by hand.
struct TestClock {
    std::atomic<std::int64_t> now{2'000'000'000};
    std::function<std::int64_t()> fn() {
        return [this] { return now.load(); };
    }
};

std::string Segment(const nlohmann::json& value) {
    return platform::encoding::base64_encode(value.dump(), platform::encoding::Base64Alphabet::Url,
                                             platform::encoding::Base64Padding::Unpadded);
}

// Both token services, each answer a token of its own that expires an hour
// after the test clock's time.
class TokenServices {
public:
    explicit TokenServices(TestClock& clock) {
        server_.Handle("POST", "/identity/token", [&clock, this](const httplib::Request&, httplib::Response& res) {
            const int n = ++issued_;
            res.set_content(nlohmann::json{{"access_token", "iam-access-" + std::to_string(n)},
                                           {"refresh_token", "iam-refresh-" + std::to_string(n)},
                                           {"token_type", "Bearer"},
                                           {"expires_in", 3600},
                                           {"expiration", clock.now + 3600}}
                                .dump(),
                            "application/json");
        });
        server_.Handle("POST", "/v1/authorize", [&clock, this](const httplib::Request&, httplib::Response& res) {
            const int n = ++issued_;
            const std::string token = Segment({{"alg", "RS256"}}) + "." +
                                      Segment({{"jti", "fnwd-" + std::to_string(n)},
                                               {"exp", clock.now + 3600},
                                               {"iat", clock.now.load()}}) +
                                      ".c2lnbmF0dXJl";
            res.set_content(nlohmann::json{{"token", token}}.dump(), "application/json");
        });
    }
    std::string url() const { return server_.url(); }

private:
    HttpServer server_;
    std::atomic<int> issued_{0};
};

// Answers the first request at /slow once the test lets it, with a 401 that
// echoes the credential it was sent (the Authorization header's value after
// its type word) in a header and in the error member.
class SlowEcho {
public:
    SlowEcho() {
        server_.Handle("GET", "/slow", [this](const httplib::Request& req, httplib::Response& res) {
            std::string seen = req.get_header_value("Authorization");
            seen.erase(0, seen.find(' ') + 1);
            std::unique_lock lock(mutex_);
            seen_ = seen;
            changed_.notify_all();
            // Bounded, so that a broken test ends rather than hangs.
            changed_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
            res.status = 401;
            res.set_header("X-Seen", seen);
            res.set_content(nlohmann::json{{"error", "refused " + seen}}.dump(), "application/json");
        });
    }
    std::string url() const { return server_.url(); }

    // What the request sent, once it has arrived.
    std::string WaitForArrival() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [this] { return !seen_.empty(); });
        return seen_;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    HttpServer server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string seen_;
    bool released_ = false;
};

TEST(RequestHolds, WhatARequestSentStaysMaskedInItsDumpAndErrorWhateverIsRenewedMeanwhile) {
    struct Kind {
        std::string name;
        // The authenticator, and what renews or replaces its secret (or the
        // service's) once.
        std::function<core::AuthenticatorPtr(const std::string& tokenURL, TestClock&)> make;
        std::function<void(core::BaseService&, core::Authenticator&, TestClock&, int)> renew;
        // Before the service's host: a user and password of the URL's own.
        std::string userInformation = "";
    };
    // A token cache renews once its token has expired.
    auto expire = [](core::BaseService&, core::Authenticator& authenticator, TestClock& clock, int) {
        clock.now += 7200;
        platform::http::Request request;
        ASSERT_TRUE(authenticator.Authenticate(request).ok());
    };
    const std::vector<Kind> kinds = {
        {"IAM",
         [](const std::string& url, TestClock& clock) {
             auto made = core::NewIamAuthenticator("iam-api-key", url, "", "", false);
             made.value()->SetClock(clock.fn());
             return core::AuthenticatorPtr(made.value());
         },
         expire},
        {"Fenwold",
         [](const std::string& url, TestClock& clock) {
             auto made = core::newAuthenticator(url, "ann", "fnwd-password", "", false, {});
             made.value()->SetClock(clock.fn());
             return core::AuthenticatorPtr(made.value());
         },
         expire},
        // A program sets another token or password, and sends it.
        {"bearer token",
         [](const std::string&, TestClock&) {
             return core::AuthenticatorPtr(core::NewBearerTokenAuthenticator("fixed-token-0").value());
         },
         [](core::BaseService&, core::Authenticator& authenticator, TestClock&, int n) {
             dynamic_cast<core::BearerTokenAuthenticator&>(authenticator).BearerToken =
                 "fixed-token-" + std::to_string(n);
             platform::http::Request request;
             ASSERT_TRUE(authenticator.Authenticate(request).ok());
         }},
        {"basic credentials",
         [](const std::string&, TestClock&) {
             return core::AuthenticatorPtr(core::NewBasicAuthenticator("tenant", "tenant-password-0").value());
         },
         [](core::BaseService&, core::Authenticator& authenticator, TestClock&, int n) {
             dynamic_cast<core::BasicAuthenticator&>(authenticator).Password = "tenant-password-" + std::to_string(n);
             platform::http::Request request;
             ASSERT_TRUE(authenticator.Authenticate(request).ok());
         }},
        // The service's URL holds the credentials; a program sets another.
        {"the service URL's password",
         [](const std::string&, TestClock&) { return core::AuthenticatorPtr(core::NewNoAuthAuthenticator().value()); },
         [](core::BaseService& base, core::Authenticator&, TestClock&, int n) {
             const std::string url = base.GetServiceURL();
             ASSERT_TRUE(base.SetServiceURL("http://svc:Url-Pass-" + std::to_string(n) + url.substr(url.find('@')))
                             .ok());
         },
         "svc:Url-Pass-0@"},
    };

    for (const auto& kind : kinds) {
        for (int renewals : {2, 3}) {
            SCOPED_TRACE(kind.name + ", renewed " + std::to_string(renewals) + " times");
            TestClock clock;
            TokenServices tokens(clock);
            SlowEcho service;
            auto authenticator = kind.make(tokens.url(), clock);
            auto options = std::make_shared<core::ServiceOptions>();
            options->URL = "http://" + kind.userInformation + service.url().substr(7);
            options->Authenticator = authenticator;
            auto base = core::NewBaseService(options);
            ASSERT_TRUE(base.ok());

            test_support::DebugLog log;
            core::RequestResult result;
            std::thread caller([&] {
                // The request itself is gone once the call returns.
                core::RequestBuilder builder("GET");
                ASSERT_TRUE(builder.ResolveRequestURL(base.value()->GetServiceURL(), "/slow", nullptr).ok());
                auto request = builder.Build();
                ASSERT_TRUE(request.ok());
                result = base.value()->Request(request.value());
            });
            const std::string sent = service.WaitForArrival();
            for (int n = 1; n <= renewals; ++n) kind.renew(*base.value(), *authenticator, clock, n);
            service.Release();
            caller.join();

            ASSERT_TRUE(result.error);
            EXPECT_EQ(core::secrets::Mask(result.error->message()), "refused [redacted]");
            const std::string text = log.text();
            EXPECT_TRUE(contains(text, "X-Seen: [redacted]")) << text;
            EXPECT_TRUE(contains(text, R"({"error":"refused [redacted]"})")) << text;
            EXPECT_FALSE(contains(text, sent)) << sent << " in\n" << text;

            // The error and the answer each hold it on their own (either may
            // go first), and were its last holders.
            const bool errorFirst = renewals == 2;
            if (errorFirst) {
                result.error.reset();
            } else {
                result.response.reset();
            }
            EXPECT_EQ(core::secrets::Mask(sent), "[redacted]") << (errorFirst ? "the answer" : "the error");
            result = {};
            EXPECT_EQ(core::secrets::Mask(sent), sent);
        }
    }
}

}  // namespace
