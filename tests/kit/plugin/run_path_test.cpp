// The start function end to end: the test plug-in runs as a child process
// over a temporary host configuration folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/encoding/base64.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/token_service.hpp"

#ifndef KIT_TESTPLUGIN_PATH
#error "KIT_TESTPLUGIN_PATH is set by tests/kit/tests.cmake"
#endif

namespace {

using test_support::ChildResult;
using test_support::TempDir;
using test_support::TokenService;

// A token whose claims say it expires `seconds` from now.
std::string tokenExpiringIn(long long seconds) {
    // Real time is needed because the child process judges expiry by its own clock. Negative
    // seconds give a token that has already expired: -5 puts "exp" five seconds in the past.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::string claims = nlohmann::json{{"exp", now + seconds}, {"sub", "u"}}.dump();
    using platform::encoding::Base64Alphabet;
    using platform::encoding::Base64Padding;
    // The first and third parts are fixed text; only the claims in the middle vary. They use the
    // unpadded URL form that the kit's token reader expects.
    return "eyJhbGciOiJub25lIn0." +
           platform::encoding::base64_encode(claims, Base64Alphabet::Url, Base64Padding::Unpadded) +
           ".sig";
}

// Each run is a separate process, so files in home_ are what carries state from one run to the
// next, and output, exit code and folder contents are what a test can observe.
class RunPathTest : public ::testing::Test {
protected:
    ChildResult run(const std::vector<std::string>& args,
                    std::map<std::string, std::optional<std::string>> env = {}) {
        test_support::ChildOptions options;
        // The child inherits nothing from the calling shell; whatever a test wants it to see must
        // be passed in env.
        options.clean_env = true;
        options.env = std::move(env);
        // Set after the caller's map is taken over, so no test can send the child to another
        // folder by accident.
        options.env["ZUZODORORU_CONFIG_HOME"] = home_.str();
        return test_support::run_child(KIT_TESTPLUGIN_PATH, args, options);
    }

    // Counts folders as well as files, at any depth, so even an empty folder created by the child
    // would show.
    std::size_t filesInHome() const {
        std::size_t n = 0;
        for (auto it = std::filesystem::recursive_directory_iterator(home_.path());
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            ++n;
        }
        return n;
    }

    TempDir home_;
};

// The answer must come without reading or creating configuration, so it works even while the
// host's file is unreadable.
TEST_F(RunPathTest, MetadataRequest) {
    home_.write("config.json", "{broken");  // never opened for this request
    const auto result = run({"SendMetadata"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind(R"({"Name":"kit-test-plugin",)", 0), 0u) << result.out;
    EXPECT_NE(result.out.find(R"("SDKVersion":{"Major":0,"Minor":5,"Build":0})"), std::string::npos);
    EXPECT_NE(result.out.find(R"("Version":{"Major":1,"Minor":2,"Build":3})"), std::string::npos);
    EXPECT_NE(result.out.find(R"(Print \u003cthe\u003e token \u0026 more)"), std::string::npos);
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.back(), '}');
    EXPECT_EQ(home_.read("config.json"), "{broken");
    // The one entry is the broken file itself; the request left nothing else behind.
    EXPECT_EQ(filesInHome(), 1u);
}

// These lists come close to a metadata request without being one.
TEST_F(RunPathTest, AnyOtherArgumentListRunsThePlugin) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"SendMetadata", "x"}, {"sendmetadata"}, {"SendMetadata "}};
    for (const auto& args : cases) {
        const auto result = run(args);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        // The test plug-in echoes its arguments one per line: {"SendMetadata", "x"} gives "run
        // with 2 arguments", then "SendMetadata", then "x".
        std::string want = "run with " + std::to_string(args.size()) + " arguments\n";
        for (const auto& a : args) want += a + "\n";
        EXPECT_EQ(result.out, want);
    }
    // The run created the missing main file with the record's defaults.
    EXPECT_TRUE(std::filesystem::exists(home_ / "config.json"));
}

// Ten seconds left already counts as expiring, while the 3600 seconds in the next test do not; the
// refresh margin lies between the two.
TEST_F(RunPathTest, ExpiringTokenIsRefreshedAndTheNewPairWritten) {
    TokenService service;
    service.Succeed({"fresh-access", "fresh-refresh", "Bearer", 3600, 0});
    const nlohmann::json main = {{"IAMEndpoint", service.url()},
                                 {"IAMToken", "Bearer " + tokenExpiringIn(10)},
                                 {"IAMRefreshToken", "old-refresh"}};
    home_.write("config.json", main.dump(2));

    const auto result = run({"token"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "Bearer fresh-access\n");
    // Exactly one request: the plug-in asks for the token once and the refreshed one is not
    // refreshed again.
    ASSERT_EQ(service.request_count(), 1u);
    const auto form = TokenService::Form(service.requests()[0].body);
    EXPECT_EQ(form.at("grant_type"), "refresh_token");
    EXPECT_EQ(form.at("refresh_token"), "old-refresh");
    EXPECT_EQ(form.at("response_type"), "cloud_iam");

    const auto stored = nlohmann::json::parse(home_.read("config.json"));
    EXPECT_EQ(stored.at("IAMToken"), "Bearer fresh-access");
    EXPECT_EQ(stored.at("IAMRefreshToken"), "fresh-refresh");
    EXPECT_EQ(stored.at("IAMEndpoint"), service.url());
}

// Also guards against refreshing too eagerly: the token has to come out unchanged and the service
// must see no request.
TEST_F(RunPathTest, TokenWithTimeLeftIsUsedAsItIs) {
    TokenService service;
    const std::string token = "Bearer " + tokenExpiringIn(3600);
    home_.write("config.json", nlohmann::json{{"IAMEndpoint", service.url()},
                                              {"IAMToken", token}}.dump());
    const auto result = run({"token"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, token + "\n");
    EXPECT_EQ(service.request_count(), 0u);
}

// With the token expired and the refresh refused, the plug-in ends with code 1 and the service's
// own text, and the stored pair stays for a later try.
TEST_F(RunPathTest, FailedRefreshChangesNothing) {
    TokenService service;
    service.FailWithCode(400, "QXNIM0408E", "Refresh token expired; log in again");
    const std::string original = nlohmann::json{{"IAMToken", "Bearer " + tokenExpiringIn(-5)},
                                                {"IAMRefreshToken", "old-refresh"}}
                                     .dump(2);
    home_.write("config.json", original);
    // The file names no endpoint, so the address reaches the child through the environment.
    const auto result = run({"token"}, {{"IAM_ENDPOINT", service.url()}});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "refresh failed: Refresh token expired; log in again\n");
    EXPECT_EQ(home_.read("config.json"), original);
}

// Covers JSON that breaks off and JSON that is valid but not an object. Code 2 sets a
// configuration error apart from the 1 of a failed refresh.
TEST_F(RunPathTest, BrokenConfigurationStopsWithExitCode2) {
    struct Case {
        const char* file;
        const char* content;
    };
    const Case cases[] = {
        {"config.json", "{\"IAMToken\": "},
        {"config.json", "[1, 2]"},
    };
    for (const auto& c : cases) {
        home_.write(c.file, c.content);
        const auto result = run({"token"});
        EXPECT_EQ(result.exit_code, 2) << c.content;
        EXPECT_EQ(result.out, "") << c.content;
        EXPECT_EQ(result.err.rfind("configuration error: ", 0), 0u) << result.err;
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.back(), '\n');
        // The broken file must not be replaced by defaults, or the user's data would be lost.
        EXPECT_EQ(home_.read(c.file), c.content);
    }
}

// The output holds two locale values joined by '|', and both must be the stored one. As the
// child's environment is clean, neither can come from the shell's language settings.
TEST_F(RunPathTest, TheKitTranslatorGetsTheHostLocale) {
    home_.write("config.json", R"({"Locale":"de_DE"})");
    const auto result = run({"locale"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "de_DE|de_DE\n");
}

}  // namespace
