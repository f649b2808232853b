// Every secret the process holds is masked by its value on standard error
// and in the trace, where no mask of a header, member or URL shape finds it:
// a server that echoes it in a header of its own name, in a member of no
// secret name, in the plain text of an error, percent-encoded or in base64.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/encoding/base64.hpp"
#include "platform/url/values.hpp"
#include "standin/e2e_fixture.hpp"
#include "support/http_server.hpp"
#include "support/recording_proxy.hpp"
#include "support/token_service.hpp"

namespace {

using standin::AccessToken;
using standin::Host;
using standin::NowSeconds;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The texts a server echoes of the secrets it saw: as they are and
// percent-encoded, joined by blanks.
std::string Echo(const std::vector<std::string>& shown) {
    std::string echo;
    for (const auto& text : shown) echo += text + " " + platform::url::QueryEscape(text) + " ";
    return echo;
}

// Answers every request with the echo in a header of its own and in a
// member of no secret name (200), or as the plain text of an error (500).
void EchoFrom(test_support::HttpServer& service, const std::string& echo, bool failing) {
    service.HandleDefault([echo, failing](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Echo", echo);
        if (failing) {
            res.status = 500;
            res.set_content("denied: " + echo, "text/plain");
            return;
        }
        res.set_content(nlohmann::json{{"current", {{"throughput", {{"blocks", 1}}}}}, {"note", echo}}.dump(),
                        "application/json");
    });
}

TEST(EndToEndSecretValues, NoSecretOfAnyKindShowsInTheTraceOrOnStandardError) {
    struct Kind {
        std::string name;
        // The environment, and the secrets it gives; the service's URL.
        std::function<void(Host&, test_support::TokenService&, const std::string& serviceURL)> setUp;
        std::vector<std::string> secrets;
    };
    const std::string password = "E2e pass/1";
    const std::string basic = platform::encoding::base64_encode("tracer:" + password);
    const std::string loginToken = AccessToken(NowSeconds() + 3600);
    // Forwards to the service under a name that is not the loopback's, which
    // a proxy serves.
    test_support::RecordingProxy proxy({.hosts = {{"svc.test", "127.0.0.1"}}});
    auto viaProxy = [](const std::string& url) { return "http://svc.test" + url.substr(url.rfind(':')); };
    const std::vector<Kind> kinds = {
        {"the configured password",
         [&](Host& host, test_support::TokenService&, const std::string& url) {
             host.env = {{"VANDREL_URL", url},
                         {"VANDREL_AUTH_TYPE", "basic"},
                         {"VANDREL_USERNAME", "tracer"},
                         {"VANDREL_PASSWORD", password}};
         },
         {password, basic}},
        {"the API key, the client secret, the token service URL's password and the fetched tokens",
         [](Host& host, test_support::TokenService& tokens, const std::string& url) {
             tokens.Succeed({.access_token = "E2e-Access-2", .refresh_token = "E2e-Refresh-2"});
             host.env = {{"VANDREL_URL", url},
                         {"VANDREL_AUTH_TYPE", "iam"},
                         {"VANDREL_APIKEY", "E2e-ApiKey-2"},
                         {"VANDREL_CLIENT_ID", "cid"},
                         {"VANDREL_CLIENT_SECRET", "E2e-Client-2"},
                         {"VANDREL_AUTH_URL", "http://tok:E2e-TokUrl-2@" + tokens.url().substr(7)}};
         },
         {"E2e-ApiKey-2", "E2e-Client-2", "E2e-TokUrl-2", "E2e-Access-2", "E2e-Refresh-2"}},
        {"the bearer token",
         [](Host& host, test_support::TokenService&, const std::string& url) {
             host.env = {{"VANDREL_URL", url},
                         {"VANDREL_AUTH_TYPE", "bearerToken"},
                         {"VANDREL_BEARER_TOKEN", "E2e-Bearer-3"}};
         },
         {"E2e-Bearer-3"}},
        {"the service URL's password",
         [](Host& host, test_support::TokenService&, const std::string& url) {
             host.env = {{"VANDREL_URL", "http://svc:E2e-SvcUrl-4@" + url.substr(7)},
                         {"VANDREL_AUTH_TYPE", "noAuth"}};
         },
         {"E2e-SvcUrl-4"}},
        {"the service URL's percent-encoded password",
         [](Host& host, test_support::TokenService&, const std::string& url) {
             host.env = {{"VANDREL_URL", "http://svc:E2e%40SvcUrl-6@" + url.substr(7)},
                         {"VANDREL_AUTH_TYPE", "noAuth"}};
         },
         {"E2e@SvcUrl-6"}},
        {"the proxy's percent-encoded password",
         [&](Host& host, test_support::TokenService&, const std::string& url) {
             host.env = {{"VANDREL_URL", viaProxy(url)},
                         {"VANDREL_AUTH_TYPE", "noAuth"},
                         {"HTTP_PROXY", "http://proxyuser:p%40ssword-E2e7@127.0.0.1:" + std::to_string(proxy.port())}};
         },
         {"p@ssword-E2e7"}},
        {"the host login's access and refresh tokens",
         [&](Host& host, test_support::TokenService& tokens, const std::string& url) {
             host.LogIn(loginToken, tokens.url(), {{"IAMRefreshToken", "E2e-Refresh-5"}});
             host.env = {{"VANDREL_URL", url}};
         },
         {loginToken, "E2e-Refresh-5"}},
    };

    for (const auto& kind : kinds) {
        for (bool failing : {false, true}) {
            SCOPED_TRACE(kind.name + (failing ? ", an error" : ", an answer"));
            test_support::HttpServer service;
            test_support::TokenService tokens;
            EchoFrom(service, Echo(kind.secrets), failing);
            Host host;
            kind.setUp(host, tokens, service.url());
            const std::string trace = (host.home() / "trace.log").string();
            host.env["ZUZODORORU_TRACE"] = failing ? "true" : trace;

            auto run = host.Run({"classic", "capacity", "--output", "json"});
            EXPECT_EQ(run.exit_code, failing ? 1 : 0) << run.err;
            const std::string written = failing ? run.err : test_support::read_file(trace) + run.err;
            // The echo reached the trace, masked.
            EXPECT_TRUE(contains(written, "X-Echo: [redacted] [redacted]")) << written;
            if (failing) {
                EXPECT_TRUE(contains(written, "denied: [redacted]")) << written;
            }
            for (const auto& secret : kind.secrets) {
                EXPECT_FALSE(contains(written, secret)) << secret << " in\n" << written;
                EXPECT_FALSE(contains(written, platform::url::QueryEscape(secret))) << secret << " in\n" << written;
                EXPECT_FALSE(contains(run.out, secret)) << run.out;
            }
        }
    }
}

// A server that refuses basic credentials echoes the password in its own
// escaping: the trace (which shows the answer as it came) masks it there.
TEST(EndToEndSecretValues, APasswordEchoedInTheServersOwnEscapingIsMaskedInTheTrace) {
    struct Row {
        std::string name;
        std::string user;
        std::string password;
        std::string content_type;
        std::string body;
        std::string echoed;  // what the body shows of the password
    };
    const std::vector<Row> rows = {
        {"JSON with upper-case \\u", "dbuser", "p\xc3\xa4ssword-77", "application/json",
         R"({"error":"unauthorized","reason":"bad password p\u00E4ssword-77"})", R"(p\u00E4ssword-77)"},
        {"PHP's JSON", "dbuser", "p/\xc3\xa4ss-word", "application/json",
         R"({"error":"unauthorized","reason":"bad password p\/\u00e4ss-word"})", R"(p\/\u00e4ss-word)"},
        {"encodeURIComponent", "dbuser", "p@ss(w)rd 77", "text/plain", "bad password p%40ss(w)rd%2077",
         "p%40ss(w)rd%2077"},
        {"HTML", "dbuser", "p<ss>&word7", "text/html", "<p>bad password p&lt;ss&gt;&amp;word7</p>",
         "p&lt;ss&gt;&amp;word7"},
        {"basic credentials in JSON with \\/", "dbuser", "pass?word~1", "application/json",
         R"({"error":"unauthorized","reason":"credentials Basic ZGJ1c2VyOnBhc3M\/d29yZH4x refused"})",
         R"(ZGJ1c2VyOnBhc3M\/d29yZH4x)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test_support::HttpServer service;
        service.HandleDefault([&row](const httplib::Request&, httplib::Response& res) {
            res.status = 401;
            res.set_content(row.body, row.content_type);
        });
        Host host;
        const std::string trace = (host.home() / "trace.log").string();
        host.env = {{"VANDREL_URL", service.url()},
                    {"VANDREL_AUTH_TYPE", "basic"},
                    {"VANDREL_USERNAME", row.user},
                    {"VANDREL_PASSWORD", row.password},
                    {"ZUZODORORU_TRACE", trace}};
        auto run = host.Run({"classic", "capacity"});
        EXPECT_EQ(run.exit_code, 1) << run.err;
        const std::string written = test_support::read_file(trace);
        EXPECT_TRUE(contains(written, "401")) << written;
        EXPECT_TRUE(contains(written, "[redacted]")) << written;
        EXPECT_FALSE(contains(written, row.echoed)) << written;
        EXPECT_FALSE(contains(run.err, row.echoed)) << run.err;
        EXPECT_FALSE(contains(run.err, row.password)) << run.err;
    }
}

// The host login refreshed by a token service whose answer names no token
// type, or an empty one: the token is saved after a blank and sent so, as
// today, and the database that echoes the bare token finds it masked in the
// trace and on standard error, in the command that refreshed and in the
// next one, which reads the saved file.
TEST(EndToEndSecretValues, AHostTokenRefreshedWithoutATokenTypeIsMasked) {
    for (const auto& type : {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(type ? "an empty token type" : "no token type");
        const std::string fresh = AccessToken(NowSeconds() + 3600, "untyped@example.com");
        test_support::HttpServer tokens;
        tokens.Handle("POST", "/identity/token", [&](const httplib::Request&, httplib::Response& res) {
            nlohmann::json body = {{"access_token", fresh},
                                   {"refresh_token", "Untyped-Refresh-6"},
                                   {"expires_in", 3600},
                                   {"expiration", NowSeconds() + 3600}};
            if (type) body["token_type"] = *type;
            res.set_content(body.dump(), "application/json");
        });
        test_support::HttpServer database;
        database.HandleDefault([](const httplib::Request& req, httplib::Response& res) {
            const std::string authorization = req.get_header_value("Authorization");
            const std::string bare = authorization.substr(authorization.find_last_of(' ') + 1);
            res.status = 401;
            res.set_header("X-Seen", "token=" + bare);
            res.set_content(nlohmann::json{{"error", "token=" + bare + " refused"}}.dump(), "application/json");
        });
        Host host;
        host.LogIn(AccessToken(NowSeconds() + 20), tokens.url());
        host.env["VANDREL_URL"] = database.url();
        const std::string trace = (host.home() / "trace.log").string();

        for (const std::string command : {"the refreshing command", "the next command"}) {
            SCOPED_TRACE(command);
            const bool first = command == "the refreshing command";
            host.env["ZUZODORORU_TRACE"] = first ? trace : "true";
            auto run = host.Run({"classic", "capacity"});
            EXPECT_EQ(run.exit_code, 1) << run.err;
            const std::string written = (first ? test_support::read_file(trace) : "") + run.err;
            EXPECT_TRUE(contains(written, "X-Seen: token=[redacted]")) << written;
            EXPECT_TRUE(contains(run.err, "token=[redacted] refused")) << run.err;
            EXPECT_FALSE(contains(written, fresh)) << written;
            EXPECT_EQ(host.ReadConfig()["IAMToken"], " " + fresh);
            EXPECT_EQ(database.last_request().header("Authorization"), "Bearer  " + fresh);
        }
        EXPECT_EQ(tokens.request_count(), 1u) << "the next command uses the saved token";
    }
}

// A proxy password that holds '/' reads as a path of the proxy's URL: its
// value is masked where the proxy's failure names the setting.
TEST(EndToEndSecretValues, AProxyPasswordIsMaskedWhateverItHolds) {
    for (const std::string trace : {"", "true"}) {
        SCOPED_TRACE(trace.empty() ? "no trace" : "traced");
        Host host;
        host.env = {{"VANDREL_URL", "https://svc.test"},
                    {"VANDREL_AUTH_TYPE", "noAuth"},
                    {"HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(test_support::RefusedPort()) +
                                        "/pw-s3cret@127.0.0.1:3128"}};
        if (!trace.empty()) host.env["ZUZODORORU_TRACE"] = trace;
        auto run = host.Run({"classic", "capacity"});
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_TRUE(contains(run.err, "(HTTPS_PROXY)")) << run.err;
        EXPECT_FALSE(contains(run.err, "pw-s3cret")) << run.err;
    }
}

}  // namespace
