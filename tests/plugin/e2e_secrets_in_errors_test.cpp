// A file or an answer broken around a token or key: what the plug-in prints
// and traces says where and what is wrong, and shows no piece of the secret.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/encoding/base64.hpp"
#include "standin/e2e_fixture.hpp"
#include "support/http_server.hpp"
#include "support/secret_pieces.hpp"
#include "support/slipped_urls.hpp"

namespace {

using standin::Host;
using standin::StandinProcess;

const std::string kSecret = "Zq7Xw9Kp4Vb";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A shape of broken JSON around the secret, which stands at the start of a
// string value.
struct Shape {
    std::string name;
    std::string text;  // JSON text with the secret in it
    bool first_value_reads = false;  // the fault comes after the first value
};

// `open` is the document up to the opening quote of the value that holds
// the secret.
std::vector<Shape> BrokenAround(const std::string& open) {
    return {
        {"cut inside the secret", open + "Zq7Xw9"},
        {"cut after the secret", open + kSecret},
        {"a stray byte after the document", open + kSecret + "\"}g", true},
        {"a control character", open + "Zq7Xw\x01" "9Kp4Vb\"}"},
        {"an unknown escape", open + "Zq7Xw\\q9Kp4Vb\"}"},
        {"invalid UTF-8", open + "Zq7Xw\xff" "9Kp4Vb\"}"},
        {"a lone surrogate", open + "Zq7Xw\\ud8009Kp4Vb\"}"},
        {"a short escape", open + "Zq7Xw\\u9Kp4Vb\"}"},
        {"a second value run on", open + kSecret + "\" \"" + kSecret + "\"}", true},
    };
}

// What a run shows of the secret, on either stream.
void ExpectNoSecret(const test_support::ChildResult& run) {
    EXPECT_EQ(test_support::SecretPieces(run.out, kSecret), std::vector<std::string>{}) << run.out;
    EXPECT_EQ(test_support::SecretPieces(run.err, kSecret), std::vector<std::string>{}) << run.err;
}

std::string Base64Url(const std::string& bytes) {
    using platform::encoding::Base64Alphabet;
    using platform::encoding::Base64Padding;
    return platform::encoding::base64_encode(bytes, Base64Alphabet::Url, Base64Padding::Unpadded);
}

// A token whose claims segment holds `claims` as it is.
std::string TokenWithClaims(const std::string& claims) {
    return Base64Url(R"({"alg":"RS256"})") + "." + Base64Url(claims) + ".c2lnbmF0dXJl";
}

// A token service that answers every request with `body`.
void AnswerEveryRequest(test_support::HttpServer& tokens, const std::string& body) {
    tokens.HandleDefault([body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/json");
    });
}

TEST(EndToEndSecretsInErrors, AHostConfigurationBrokenAroundATokenIsReportedWithoutIt) {
    std::vector<Shape> shapes = BrokenAround(R"({"IAMToken":"Bearer abc","IAMRefreshToken":")");
    // A write in place over a longer file leaves the old file's end behind.
    shapes.push_back({"an old file's end after the document",
                      R"({"IAMRefreshToken":"a"})" + std::string("\n") + kSecret + R"("})"});
    shapes.push_back({"the secret where a time belongs", R"({"LoginAt":")" + kSecret + R"("})"});
    shapes.push_back({"the secret as a bare word", R"({"IAMRefreshToken":)" + kSecret + "}"});
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        Host host;
        host.dir().write("config/config.json", shape.text);
        host.env["ZUZODORORU_TRACE"] = "true";
        auto run = host.Run({"classic", "capacity"});
        EXPECT_NE(run.exit_code, 0);
        EXPECT_TRUE(contains(run.err, "configuration error: " + host.configFile().string() + ": ")) << run.err;
        ExpectNoSecret(run);
        EXPECT_EQ(host.dir().read("config/config.json"), shape.text) << "the file is left as it was";
    }
}

// The host login's token, whose claims are read for its expiry: one that
// does not read is refreshed, and shown nowhere.
TEST(EndToEndSecretsInErrors, AHostTokenWhoseClaimsDoNotReadIsNotShown) {
    const std::string refused = "http://127.0.0.1:" + std::to_string(test_support::RefusedPort());
    for (const auto& claims : BrokenAround(R"({"exp":4102444800,"sub":")")) {
        SCOPED_TRACE(claims.name);
        Host host;
        host.LogIn(TokenWithClaims(claims.text), refused);
        host.env["ZUZODORORU_TRACE"] = "true";
        auto run = host.Run({"classic", "capacity"});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(contains(run.err, "The access token of the zuzodororu login could not be refreshed: ")) << run.err;
        ExpectNoSecret(run);
    }
}

TEST(EndToEndSecretsInErrors, ARefreshAnswerBrokenAroundATokenIsReportedWithoutIt) {
    std::vector<Shape> shapes = BrokenAround(R"({"access_token":")");
    for (auto& more : BrokenAround(R"({"access_token":"a","refresh_token":")")) {
        more.name += " (refresh token)";
        shapes.push_back(std::move(more));
    }
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        test_support::HttpServer tokens;
        AnswerEveryRequest(tokens, shape.text);
        Host host;
        host.LogIn(standin::AccessToken(standin::NowSeconds() - 60), tokens.url());
        host.env["ZUZODORORU_TRACE"] = "true";
        auto run = host.Run({"classic", "capacity"});
        EXPECT_EQ(run.exit_code, 1);
        // The first value is read, and the rest left: a value run on reads.
        if (!shape.first_value_reads) {
            EXPECT_TRUE(contains(run.err,
                                 "The access token of the zuzodororu login could not be refreshed: the token "
                                 "service's answer is not JSON (status code 200): invalid JSON at byte offset "))
                << run.err;
        }
        ExpectNoSecret(run);
    }
}

// The service's own token services: the data platform's answer, a token in
// it whose claims do not read, and the API-key token service's answer.
TEST(EndToEndSecretsInErrors, ATokenServiceAnswerBrokenAroundATokenIsReportedWithoutIt) {
    struct Case {
        std::string name;
        std::string type;  // VANDREL_AUTH_TYPE
        std::string answer;
        std::string errorPart;  // in standard error; empty: any failure
    };
    const std::string step = "An error occurred while performing the 'authenticate' step: ";
    std::vector<Case> cases;
    for (const auto& shape : BrokenAround(R"({"token":")")) {
        cases.push_back({"fnwd answer, " + shape.name, "fnwd", shape.text,
                         step + "error unmarshalling authentication response: invalid JSON at byte offset "});
    }
    for (const auto& shape : BrokenAround(R"({"exp":4102444800,"sub":")")) {
        cases.push_back({"fnwd token claims, " + shape.name, "fnwd",
                         R"({"token":")" + TokenWithClaims(shape.text) + R"("})",
                         step + "error unmarshalling token: invalid JSON at byte offset "});
    }
    for (const auto& shape : BrokenAround(R"({"access_token":")")) {
        cases.push_back({"iam answer, " + shape.name, "iam", shape.text, step});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::HttpServer tokens;
        AnswerEveryRequest(tokens, c.answer);
        StandinProcess service;
        Host host;
        host.env = {{"VANDREL_AUTH_TYPE", c.type},
                    {"VANDREL_USERNAME", "u"},
                    {"VANDREL_APIKEY", "key"},
                    {"VANDREL_AUTH_URL", tokens.url()},
                    {"VANDREL_URL", service.url()},
                    {"ZUZODORORU_TRACE", "true"}};
        auto run = host.Run({"classic", "capacity"});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(contains(run.err, c.errorPart)) << run.err;
        ExpectNoSecret(run);
        EXPECT_TRUE(service.Requests().empty());
    }
}

// A password that the URL does not encode ends the parser's authority early:
// it is masked however the URL reads, in the report and in the trace.
TEST(EndToEndSecretsInErrors, APasswordInAServiceOrTokenUrlIsMaskedWhereverItEnds) {
    const std::vector<std::string> passwords = {
        kSecret + "/x", kSecret + "#x", kSecret + "?x", "Zq7\"Xw9Kp4Vb", "Zq7<Xw9Kp4Vb",
        "Zq7Xw 9Kp4Vb", "Zq7Xw%zz9Kp4Vb", "Zq7Xw9Kp4Vb@x", "Zq7Xw\x01" "9Kp4Vb",
    };
    for (const auto& password : passwords) {
        for (const char* variable : {"VANDREL_URL", "VANDREL_AUTH_URL"}) {
            SCOPED_TRACE(std::string(variable) + " with " + password);
            StandinProcess service;
            Host host;
            host.env = {{"VANDREL_AUTH_TYPE", "iam"},
                        {"VANDREL_APIKEY", "key"},
                        {"VANDREL_URL", service.url()},
                        {"VANDREL_AUTH_URL", "http://127.0.0.1:" + std::to_string(test_support::RefusedPort())},
                        {"ZUZODORORU_TRACE", "true"}};
            host.env[variable] = "http://u:" + password + "@127.0.0.1:1/";
            auto run = host.Run({"classic", "capacity"});
            EXPECT_EQ(run.exit_code, 1);
            // Where the report names the URL, it names it masked.
            EXPECT_TRUE(!contains(run.err, "http://u:") || contains(run.err, "http://u:[redacted]")) << run.err;
            ExpectNoSecret(run);
            EXPECT_TRUE(service.Requests().empty());
        }
    }
}

// A service URL whose "//" slipped never goes out: it is refused before a
// path joins it, shown as given with its password masked, and nothing is
// sent or traced of it.
TEST(EndToEndSecretsInErrors, AServiceUrlWithoutItsSlashesShowsNoPassword) {
    test_support::HttpServer service;
    const std::string authority = service.url().substr(std::string("http://").size());
    const std::pair<std::string, std::string> cases[] = {
        {"http:u:" + kSecret + "@" + authority + "/", "http:u:[redacted]@" + authority + "/"},
        {"http:/u:" + kSecret + "@" + authority + "/", "http:/u:[redacted]@" + authority + "/"},
        // A mail address as the user name.
        {"http:me@example.com:" + kSecret + "@" + authority + "/", "http:me@example.com:[redacted]@" + authority + "/"},
        {"http:///me@example.com:" + kSecret + "@" + authority + "/",
         "http:///me@example.com:[redacted]@" + authority + "/"},
        // A query that writing the URL again would escape, and an escaped '@'.
        {"http:u:" + kSecret + "?x@" + authority + "/", "http:u:[redacted]@" + authority + "/"},
        {"http:///me%40example.com:" + kSecret + "@" + authority + "/d\\x",
         "http:///me%40example.com:[redacted]@" + authority + "/d\\\\x"},
    };
    for (const auto& [url, shown] : cases) {
        SCOPED_TRACE(url);
        Host host;
        host.env = {{"VANDREL_AUTH_TYPE", "basic"},
                    {"VANDREL_USERNAME", "u"},
                    {"VANDREL_PASSWORD", "p"},
                    {"VANDREL_URL", url},
                    {"ZUZODORORU_TRACE", "true"}};
        auto run = host.Run({"classic", "capacity"});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(contains(run.err, "error parsing service URL: parse \"" + shown + "\": no host in URL")) << run.err;
        ExpectNoSecret(run);
        EXPECT_TRUE(service.requests().empty());
    }
}

// With retries on, a password holding a quote: the trace's lines of the
// retry loop show none of it.
TEST(EndToEndSecretsInErrors, AServiceUrlWithAQuoteInItsPasswordIsMaskedWithRetriesOn) {
    const std::string refused = "127.0.0.1:" + std::to_string(test_support::RefusedPort());
    const std::string urls[] = {"http:u:Zq7X'w9Kp4Vb@127.0.0.2:P", "http://u:Zq7X'w9Kp4Vb@" + refused + "/",
                                "http://a'b:" + kSecret + "@" + refused + "/"};
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        Host host;
        host.env = {{"VANDREL_AUTH_TYPE", "noAuth"},
                    {"VANDREL_URL", url},
                    {"VANDREL_ENABLE_RETRIES", "true"},
                    {"VANDREL_MAX_RETRIES", "1"},
                    {"VANDREL_RETRY_INTERVAL", "0"},
                    {"ZUZODORORU_TRACE", "true"}};
        auto run = host.Run({"classic", "capacity"});
        EXPECT_EQ(run.exit_code, 1);
        ExpectNoSecret(run);
        EXPECT_FALSE(contains(run.err, "w9Kp4Vb")) << run.err;
    }
}

// Random service URLs without their "//" (a fixed seed), passwords holding
// bytes that a URL may not hold unencoded: none shows its password, on
// either stream or in the trace.
TEST(EndToEndSecretsInErrors, NoRandomServiceUrlWithoutItsSlashesShowsItsPassword) {
    test_support::HttpServer service;
    const std::string authority = service.url().substr(std::string("http://").size());
    for (const auto& url : test_support::RandomSlippedUrls(400, 72, kSecret, authority)) {
        SCOPED_TRACE(url);
        Host host;
        host.env = {{"VANDREL_AUTH_TYPE", "noAuth"}, {"VANDREL_URL", url}, {"ZUZODORORU_TRACE", "true"}};
        auto run = host.Run({"classic", "capacity"});
        EXPECT_EQ(run.exit_code, 1);
        ExpectNoSecret(run);
    }
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
