// The plug-in context over real host configuration files in a temporary folder.

#include <gtest/gtest.h>

#include <atomic>

#include "kit/ostrel/authentication/errors.hpp"
#include "kit/ostrel/configuration/config_helpers/config_helpers.hpp"
#include "kit/ostrel/configuration/core_config/repository.hpp"
#include "kit/ostrel/configuration/persistor.hpp"
#include "kit/plugin/plugin_context.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/token_service.hpp"

namespace {

using kit::plugin::compareVersion;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::TokenService;

TEST(CompareVersion, PartsCompareAsNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int want;
    };
    const Case cases[] = {
        {"0.1.1", "0.1.1", 0},  {"0.1", "0.1.1", -1},     {"0.10", "0.9", 1},
        {"x.1.1", "0.1.1", 0},  {"", "0.1.1", -1},        {"0.5.0", "0.1.1", 1},
        {"1..2", "1.0.2", 0},   {"+1", "1", 0},           {"-1", "0", -1},
        {"1.0.0.0", "1", 0},    {"99999999999", "2147483647", 0},
        {"-99999999999", "-2147483648", 0},               {"1.2a", "1.0", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersion(c.a, c.b), c.want) << c.a << " vs " << c.b;
        // Swapping the operands must flip the sign; -0 is 0, so the equal rows work here too.
        EXPECT_EQ(compareVersion(c.b, c.a), -c.want) << c.b << " vs " << c.a;
    }
}

// A host configuration folder with a main and a Cloud Foundry file.
class PluginContextTest : public ::testing::Test {
protected:
    // Points the kit at the temporary folder, so the tests never touch the real configuration of
    // whoever runs them.
    void SetUp() override {
        env_.set("ZUZODORORU_CONFIG_HOME", home_.str());
        // These variables take part in the answers and the refreshes below. One left over from the
        // calling shell would change results, so each test starts without them and sets what it
        // needs.
        for (const char* name :
             {"IAM_ENDPOINT", "ZUZODORORU_TRACE", "OSTREL_TRACE", "ZIZIROZIRI_RIVER", "OSTREL_COLOR",
              "ZUZODORORU_CLI", "OSTREL_CLI", "ZUZODORORU_PLUGIN_NAMESPACE",
              "OSTREL_PLUGIN_NAMESPACE"}) {
            env_.unset(name);
        }
    }

    // Writes the text exactly as given, without the kit's own saving code. Together with mainFile
    // this lets a test compare bytes and notice any rewrite.
    void writeMain(const std::string& json) { home_.write("config.json", json); }
    void writeCF(const std::string& json) { home_.write(".cf/config.json", json); }
    std::string mainFile() const { return home_.read("config.json"); }

    // The tests write their files before calling this, since the context answers from what is in
    // the folder.
    std::shared_ptr<kit::plugin::PluginContext> context() {
        return kit::plugin::InitPluginContext("test-plugin");
    }

    TempDir home_;
    ScopedEnv env_;
};

// The version stamp in the main file decides which endpoint counts. From 0.1.1 on, the main file's
// own APIEndpoint is used; with an older stamp or none, the Cloud Foundry target wins, even though
// the main file holds an endpoint.
TEST_F(PluginContextTest, APIEndpointDependsOnTheKitThatSavedTheMainFile) {
    writeCF(R"({"ConfigVersion":3,"Target":"https://cf.example","APIVersion":"2.1"})");
    struct Case {
        const char* stamp;
        const char* want;
    };
    const Case cases[] = {
        {R"("SDKVersion":"0.5.0",)", "https://main.example"},
        {R"("SDKVersion":"0.1.1",)", "https://main.example"},
        {R"("SDKVersion":"0.1.0",)", "https://cf.example"},
        {"", "https://cf.example"},
    };
    for (const auto& c : cases) {
        // A stamp brings its own trailing comma, so the empty stamp also leaves valid JSON.
        writeMain(std::string("{") + c.stamp + R"("APIEndpoint":"https://main.example"})");
        auto ctx = context();
        EXPECT_EQ(ctx->APIEndpoint(), c.want) << c.stamp;
        EXPECT_TRUE(ctx->HasAPIEndpoint());
    }
}

TEST_F(PluginContextTest, EnvironmentOverrides) {
    writeMain(R"({"Trace":"true","ColorEnabled":"false"})");
    // Set but empty: it must count as unset, so that the stored "true" still shows through.
    env_.set("ZUZODORORU_TRACE", "");
    auto ctx = context();
    EXPECT_EQ(ctx->Trace(), "true");
    EXPECT_EQ(ctx->ColorEnabled(), "false");
    // Unlike Trace and ColorEnabled, the CLI name has no stored value in this file to fall back
    // on, so the answer is empty.
    EXPECT_EQ(ctx->CLIName(), "");
    EXPECT_EQ(ctx->CommandNamespace(), "");

    // The same context object is asked again, so the variables have to be looked up at each call
    // and not kept from its creation. ZUZODORORU_TRACE is still empty here, which shows that an
    // empty first name lets the lookup go on to the OSTREL_ one.
    env_.set("OSTREL_TRACE", "/tmp/trace.log");
    env_.set("ZIZIROZIRI_RIVER", "true");
    env_.set("OSTREL_CLI", "zz");
    env_.set("ZUZODORORU_PLUGIN_NAMESPACE", "vzl");
    EXPECT_EQ(ctx->Trace(), "/tmp/trace.log");
    EXPECT_EQ(ctx->ColorEnabled(), "true");
    EXPECT_EQ(ctx->CLIName(), "zz");
    EXPECT_EQ(ctx->CommandNamespace(), "vzl");
}

TEST_F(PluginContextTest, AnswersFromTheRepository) {
    writeMain(R"({"Locale":"de_DE","IAMEndpoint":"https://iam.example","IAMToken":"Bearer t",
                 "IAMRefreshToken":"r","Region":"us-south","RegionID":"r1","SSLDisabled":true,
                 "HTTPTimeout":45})");
    auto ctx = context();
    EXPECT_EQ(ctx->Locale(), "de_DE");
    EXPECT_EQ(ctx->IAMEndpoint(), "https://iam.example");
    EXPECT_EQ(ctx->IAMToken(), "Bearer t");
    EXPECT_EQ(ctx->IAMRefreshToken(), "r");
    // The token "t" has no claims to decode, yet it counts as logged in: the answer does not
    // depend on a readable expiry.
    EXPECT_TRUE(ctx->IsLoggedIn());
    EXPECT_TRUE(ctx->IsSSLDisabled());
    EXPECT_EQ(ctx->CurrentRegion().Name, "us-south");
    EXPECT_EQ(ctx->HTTPTimeout(), 45);
    // The file has no key for this, so the check is on by default.
    EXPECT_TRUE(ctx->VersionCheckEnabled());
    EXPECT_EQ(ctx->PluginDirectory(), kit::config_helpers::PluginDir("test-plugin"));
}

TEST_F(PluginContextTest, PluginConfigLivesInThePluginsFolder) {
    writeMain("{}");
    auto ctx = context();
    ASSERT_TRUE(ctx->PluginConfig()->Set("k", "v"));
    // Read straight from disk right after Set, so the value must be saved at once and not at some
    // later flush.
    EXPECT_NE(home_.read("plugins/test-plugin/config.json").find("\"k\": \"v\""), std::string::npos);
}

// Follows one refresh through all its effects: the returned text, the context's answers, the
// request sent and the file on disk.
TEST_F(PluginContextTest, RefreshStoresTheNewPair) {
    TokenService service;
    service.Succeed({"fresh", "fresh-refresh", "Bearer", 3600, 0});
    // The stored address cannot resolve, as .invalid is a reserved domain. The refresh can
    // therefore succeed only if IAM_ENDPOINT takes precedence over it.
    writeMain(R"({"IAMEndpoint":"http://stored.invalid","IAMToken":"Bearer old",
                 "IAMRefreshToken":"old-refresh","Unknown":{"kept":1}})");
    env_.set("IAM_ENDPOINT", service.url());
    auto ctx = context();

    auto refreshed = ctx->RefreshIAMToken();
    ASSERT_TRUE(refreshed) << refreshed.error()->message();
    // The result is token type and access token joined by a blank, the same form in which it is
    // stored.
    EXPECT_EQ(*refreshed, "Bearer fresh");
    EXPECT_EQ(ctx->IAMToken(), "Bearer fresh");
    EXPECT_EQ(ctx->IAMRefreshToken(), "fresh-refresh");
    // The variable steers where the request goes but is neither reported as the stored endpoint
    // nor written over it.
    EXPECT_EQ(ctx->IAMEndpoint(), "http://stored.invalid");

    ASSERT_EQ(service.request_count(), 1u);
    EXPECT_EQ(TokenService::Form(service.requests()[0].body).at("refresh_token"), "old-refresh");
    const std::string file = mainFile();
    EXPECT_NE(file.find("\"IAMToken\": \"Bearer fresh\""), std::string::npos) << file;
    EXPECT_NE(file.find("\"IAMRefreshToken\": \"fresh-refresh\""), std::string::npos);
    EXPECT_NE(file.find("\"kept\": 1"), std::string::npos);  // a token write keeps other keys
}

// SetUp removed IAM_ENDPOINT and the file has no IAMEndpoint, so the refresh must stop with its
// own message before any request goes out.
TEST_F(PluginContextTest, RefreshWithoutEndpointSendsNothing) {
    TokenService service;
    writeMain(R"({"IAMToken":"Bearer old","IAMRefreshToken":"r"})");
    auto refreshed = context()->RefreshIAMToken();
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error()->message(), "IAM endpoint is not set");
    EXPECT_EQ(service.request_count(), 0u);
}

// A refresh either replaces the pair or leaves it alone. The second case is the subtle one: the
// service answers successfully with a new refresh token but an empty access token, and even then
// the old refresh token must stay.
TEST_F(PluginContextTest, FailedRefreshLeavesTheStoredTokens) {
    struct Case {
        const char* name;
        std::function<void(TokenService&)> script;
        std::string text;
    };
    const Case cases[] = {
        {"refresh token expired",
         [](TokenService& s) { s.FailWithCode(400, "QXNIM0408E", "The refresh token expired"); },
         "The refresh token expired"},
        {"no access token", [](TokenService& s) { s.Succeed({"", "new-refresh", "Bearer", 3600, 0}); },
         "the token service answered without an access token"},
        {"broken answer", [](TokenService& s) { s.AnswerBroken(500); },
         "Error response from server. Status code: 500; message: <html>not json</html>"},
    };
    // Compact JSON, while the kit saves with a blank after the colon. Even a save of unchanged
    // values would alter the bytes and fail the comparison below.
    const std::string original =
        R"({"IAMEndpoint":"x","IAMToken":"Bearer old","IAMRefreshToken":"old-refresh"})";
    for (const auto& c : cases) {
        // A fresh service for each case keeps one scripted answer from reaching the next case.
        TokenService service;
        c.script(service);
        writeMain(original);
        env_.set("IAM_ENDPOINT", service.url());
        auto ctx = context();
        auto refreshed = ctx->RefreshIAMToken();
        ASSERT_FALSE(refreshed) << c.name;
        EXPECT_EQ(refreshed.error()->message(), c.text) << c.name;
        EXPECT_EQ(ctx->IAMToken(), "Bearer old") << c.name;
        EXPECT_EQ(ctx->IAMRefreshToken(), "old-refresh") << c.name;
        EXPECT_EQ(mainFile(), original) << c.name;
    }
    TokenService expired;
    expired.FailWithCode(400, "QXNIM0408E", "gone");
    env_.set("IAM_ENDPOINT", expired.url());
    auto refreshed = context()->RefreshIAMToken();
    ASSERT_FALSE(refreshed);
    // The message alone is not enough: the error must keep its own type, so that callers can
    // recognise an expired refresh token and ask for a new login.
    EXPECT_NE(dynamic_cast<const kit::authentication::RefreshTokenExpiryError*>(refreshed.error().get()),
              nullptr);
}

// An empty refresh token in the answer means there is no new one. Storing it would wipe the old
// token and leave nothing to refresh with next time.
TEST_F(PluginContextTest, AnswerWithoutRefreshTokenKeepsTheStoredOne) {
    TokenService service;
    service.Succeed({"fresh", "", "Bearer", 3600, 0});
    writeMain(R"({"IAMToken":"Bearer old","IAMRefreshToken":"old-refresh"})");
    env_.set("IAM_ENDPOINT", service.url());
    auto ctx = context();
    ASSERT_TRUE(ctx->RefreshIAMToken());
    EXPECT_EQ(ctx->IAMToken(), "Bearer fresh");
    EXPECT_EQ(ctx->IAMRefreshToken(), "old-refresh");
    EXPECT_NE(mainFile().find("\"IAMRefreshToken\": \"old-refresh\""), std::string::npos);
}

// Counts the saves of the main file.
class CountingPersistor : public kit::configuration::Persistor {
public:
    // Loading and saving go to a real DiskPersistor, so the repository behaves as usual while
    // being counted.
    explicit CountingPersistor(std::string path) : disk_(std::move(path)) {}
    bool Exists() const override { return disk_.Exists(); }
    platform::Result<void> Load(kit::configuration::DataInterface& data) override {
        return disk_.Load(data);
    }
    // Counts before writing, so a save that fails is counted too.
    platform::Result<void> Save(const kit::configuration::DataInterface& data) override {
        ++saves;
        return disk_.Save(data);
    }
    std::atomic<int> saves{0};

private:
    kit::configuration::DiskPersistor disk_;
};

// Two separate saves would leave a moment in which the file pairs the new access token with the
// old refresh token. Counting the saves shows that both go out together.
TEST_F(PluginContextTest, TheNewPairIsSavedInOneWrite) {
    TokenService service;
    writeMain(R"({"IAMToken":"Bearer old","IAMRefreshToken":"old-refresh"})");
    env_.set("IAM_ENDPOINT", service.url());
    // The repository is assembled by hand here because InitPluginContext offers no way to pass in
    // the counting persistor; the paths are the same ones the fixture writes to.
    auto main = std::make_shared<CountingPersistor>((home_ / "config.json").string());
    auto cf = kit::configuration::NewDiskPersistor((home_ / ".cf/config.json").string());
    std::vector<std::string> errors;
    // The callback collects errors that the repository reports outside any return value; the list
    // must still be empty at the end.
    auto repo = kit::core_config::NewCoreConfigFromPersistor(
        cf, main, [&](const platform::ErrorPtr& e) { errors.push_back(e->message()); });
    auto ctx = kit::plugin::createPluginContext((home_ / "plugins/p").string(), repo);
    ASSERT_TRUE(ctx->RefreshIAMToken());
    EXPECT_EQ(main->saves, 1);
    EXPECT_TRUE(errors.empty());
    // No answer was scripted in this test, so this is the token service's default refresh token.
    EXPECT_EQ(ctx->IAMRefreshToken(), "new-refresh");
}

// The Cloud Foundry counterpart of the IAM refresh. The request goes to /oauth/token below the
// AuthorizationEndpoint of the .cf file, and the new pair is saved in that file.
TEST_F(PluginContextTest, RefreshUAAToken) {
    TokenService service;
    service.Succeed({"cf-access", "cf-refresh", "bearer", 600, 0});
    writeMain("{}");
    writeCF(R"({"ConfigVersion":3,"Target":"https://api.cf","APIVersion":"2.1",
               "AuthorizationEndpoint":")" + service.url() + R"(","RefreshToken":"old-cf"})");
    auto ctx = context();
    auto refreshed = ctx->CF()->RefreshUAAToken();
    ASSERT_TRUE(refreshed) << refreshed.error()->message();
    // The token type is taken as the service spells it, here in lower case, unlike "Bearer" in the
    // IAM tests.
    EXPECT_EQ(*refreshed, "bearer cf-access");
    EXPECT_EQ(ctx->CF()->UAAToken(), "bearer cf-access");
    EXPECT_EQ(ctx->CF()->UAARefreshToken(), "cf-refresh");
    const auto r = service.server().last_request();
    EXPECT_EQ(r.path, "/oauth/token");
    EXPECT_EQ(TokenService::Form(r.body).at("refresh_token"), "old-cf");
    EXPECT_NE(home_.read(".cf/config.json").find("cf-refresh"), std::string::npos);
}

TEST_F(PluginContextTest, RefreshUAATokenNeedsATarget) {
    writeMain("{}");
    // The file exists but names no Target, and the refresh refuses before looking for an
    // authorization endpoint.
    writeCF(R"({"ConfigVersion":3})");
    auto refreshed = context()->CF()->RefreshUAAToken();
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error()->message(), "CloudFoundry API endpoint is not set");
}

}  // namespace
