// The set-up's parts in the test process, over a real host configuration in
// a temporary folder: where the host token may go, the token's prefix, the
// trace destination and file, and the host's certificate setting applied to
// the service and its authenticator.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bearer_token_authenticator.hpp"
#include "core/iam_authenticator.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "kit/plugin/plugin_context.hpp"
#include "kit/ostrel/terminal/ui.hpp"
#include "platform/encoding/base64.hpp"
#include "plugin/utils/service_setup.hpp"
#include "plugin/utils/trace_log.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/token_service.hpp"

namespace {

using plugin::utils::TraceDestination;

// The rule is about where the host's token may travel: any https address passes, while plain http
// passes only when the address is this machine's own. The scheme and "localhost" are matched
// without regard to case.
TEST(HostTokenRule, OnlyHttpsOrLoopbackAddresses) {
    struct Case {
        std::string url;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"https://db.example.com", true},
        {"HTTPS://db.example.com:443/path", true},
        {"http://127.0.0.1:5984", true},
        {"http://127.255.0.9", true},
        {"http://localhost:5984", true},
        {"http://LocalHost", true},
        {"http://[::1]:5984", true},
        {"http://[::ffff:127.0.0.1]:5984", true},
        {"http://[0:0:0:0:0:0:0:1]:5984", true},
        {"http://2130706433:5984", true},
        {"http://0x7f.1:5984", true},
        {"http://localhost.:5984", false},
        {"http://db.localhost:5984", false},
        {"http://db.example.com:5984", false},
        {"http://128.0.0.1", false},
        {"http://10.0.0.1:5984", false},
        {"http://[::2]:5984", false},
        {"http://localhost.example.com", false},
        {"http://127.0.0.1.example.com", false},
        {"", false},
        {"not a url at all", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plugin::utils::HostTokenMayGoTo(c.url), c.allowed) << c.url;
    }
}

TEST(SanitizeToken, RemovesOneExactBearerPrefix) {
    // The prefix is the seven characters "Bearer " in exactly this case and with the space, and it
    // is taken off once. "Bearer Bearer abc" therefore keeps its second prefix, and "Bearer"
    // without a space stays whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Bearer abc", "abc"},
        {"Bearer Bearer abc", "Bearer abc"},
        {"bearer abc", "bearer abc"},
        {"BEARER abc", "BEARER abc"},
        {"Bearer ", ""},
        {"Bearer", "Bearer"},
        {"abc", "abc"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(plugin::utils::sanitizeToken(in), out) << in;
}

TEST(TraceLog, DestinationFromTheSetting) {
    // Only the empty setting and the words "true" and "false", in any of the cases listed, are
    // special. Other text is a file name, with no trimming: "true " with a trailing space names a
    // file, and so does "0".
    const std::vector<std::pair<std::string, TraceDestination>> cases = {
        {"", TraceDestination::None},
        {"false", TraceDestination::None},
        {"FALSE", TraceDestination::None},
        {"true", TraceDestination::StandardError},
        {"True", TraceDestination::StandardError},
        {"true ", TraceDestination::File},
        {"/tmp/trace.log", TraceDestination::File},
        {"0", TraceDestination::File},
    };
    for (const auto& [setting, destination] : cases) {
        // The quotes make an empty setting or a trailing space visible in a failure.
        EXPECT_EQ(plugin::utils::ChooseTraceDestination(setting), destination) << "'" << setting << "'";
    }
}

TEST(TraceLog, FileIsCreatedOwnerOnlyAndAppendedTo) {
    test_support::TempDir dir;
    auto fresh = (dir / "fresh.log").string();
    {
        // Each writer lives in its own block, so it is destroyed before the file is opened again
        // or read. The first open creates the file, the second must keep "one" and add after it.
        auto writer = plugin::utils::OpenTraceFile(fresh);
        ASSERT_TRUE(writer) << writer.error()->message();
        writer.value()->Write("one\n");
    }
    {
        auto writer = plugin::utils::OpenTraceFile(fresh);
        ASSERT_TRUE(writer);
        writer.value()->Write("two\n");
    }
    EXPECT_EQ(test_support::read_file(fresh), "one\ntwo\n");
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode. A file created as 0666 under the usual umask
    // of 022 would show 0644 here and fail.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The folder "none" does not exist, and opening the trace file must not create it; the error
    // carries the path and the system's reason.
    auto missing = (dir / "none" / "t.log").string();
    auto failed = plugin::utils::OpenTraceFile(missing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error()->message(), "open " + missing + ": No such file or directory");
}

// A host login whose token's "exp" is anywhere in 64 bits: the refresh is due
// when the expiry minus 30 seconds is before now, without overflowing.
TEST(HostTokenExpiry, RefreshIsDueOverTheWholeRangeOfExp) {
    using platform::encoding::Base64Alphabet;
    using platform::encoding::Base64Padding;
    struct Case {
        std::int64_t exp;
        bool refreshed;
    };
    // The smallest value is the hard one: subtracting 30 from it overflows, and a wrapped result
    // would be a huge positive time that looks far from expiry. For -1 the sum is -31, long past.
    // The largest value minus 30 is still far ahead, so that token is kept.
    const std::vector<Case> cases = {
        {std::numeric_limits<std::int64_t>::min(), true},
        {-1, true},
        {0, true},
        {std::numeric_limits<std::int64_t>::max(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exp);
        test_support::TokenService tokens;
        test_support::TempDir dir;
        test_support::ScopedEnv env;
        env.set("ZUZODORORU_CONFIG_HOME", (dir / "config").string()).set("HOME", dir.str());
        // These are cleared so that values from the runner's environment cannot replace the host
        // login as the source of the credentials.
        for (const char* name : {"ZUZODORORU_TRACE", "OSTREL_TRACE", "MOLVO_CREDENTIALS_FILE", "VCAP_SERVICES",
                                 "IAM_ENDPOINT", "VANDREL_AUTH_TYPE", "VANDREL_APIKEY", "VANDREL_URL"})
            env.unset(name);
        // A token is three parts joined by dots, and the claims with "exp" are the middle one, in
        // URL-safe base64 without padding as the JWT format demands.
        const std::string token =
            "eyJhbGciOiJSUzI1NiJ9." +
            platform::encoding::base64_encode(nlohmann::json{{"sub", "user@example.com"}, {"exp", c.exp}}.dump(),
                                              Base64Alphabet::Url, Base64Padding::Unpadded) +
            ".c2ln";
        dir.write("config/config.json", nlohmann::json{{"IAMToken", "Bearer " + token},
                                                       {"IAMRefreshToken", "old-refresh"},
                                                       {"IAMEndpoint", tokens.url()}}
                                            .dump());
        plugin::utils::Utils::SetContext(kit::plugin::InitPluginContext("vandrel"));
        plugin::utils::Utils u(kit::terminal::NewStdUI());
        auto authenticator = u.GetAuthenticator("vandrel");
        // The context is static and outlives this row, so it is reset before the assertions, which
        // would leave the test early on a failure.
        plugin::utils::Utils::SetContext(nullptr);

        ASSERT_TRUE(authenticator) << authenticator.error()->message();
        auto* bearer = dynamic_cast<core::BearerTokenAuthenticator*>(authenticator.value().get());
        ASSERT_NE(bearer, nullptr);
        // The configuration stores the token with "Bearer " in front, but the authenticator must
        // hold it bare.
        EXPECT_EQ(bearer->BearerToken, c.refreshed ? "new-access" : token);
        // A token that is not due must be used without a single request to the token service.
        EXPECT_EQ(tokens.request_count(), c.refreshed ? 1u : 0u);
    }
}

// The host's "skip certificate verification" over a real host configuration.
class CertificateSetting : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("ZUZODORORU_CONFIG_HOME", (dir_ / "config").string())
            .set("HOME", dir_.str())
            .set("ZUZODORORU_TRACE", std::nullopt)
            .set("OSTREL_TRACE", std::nullopt)
            .set("MOLVO_CREDENTIALS_FILE", std::nullopt)
            .set("VANDREL_AUTH_TYPE", "iam")
            .set("VANDREL_APIKEY", "a-key")
            .set("VANDREL_URL", "https://db.example.com");
        // Every test of this fixture starts with the host asking to skip verification; the tests
        // differ only in VANDREL_DISABLE_SSL.
        dir_.write("config/config.json", R"({"SSLDisabled": true})");
        plugin::utils::Utils::SetContext(kit::plugin::InitPluginContext("vandrel"));
    }
    void TearDown() override { plugin::utils::Utils::SetContext(nullptr); }

    struct Outcome {
        bool serviceSkips;
        bool authenticatorSkips;
    };
    // Follows the order of a real set-up: authenticator, service from the external configuration,
    // then the host's settings on top. A test must set its variables before calling this.
    Outcome postProcess() {
        plugin::utils::Utils u(kit::terminal::NewStdUI());
        auto authenticator = u.GetAuthenticator("vandrel");
        EXPECT_TRUE(authenticator);
        dbclient::vandrelv1::VandrelV1Options options;
        options.Authenticator = authenticator.value();
        auto [service, err] = dbclient::vandrelv1::NewVandrelV1UsingExternalConfig(options);
        EXPECT_FALSE(err) << err->message();
        EXPECT_FALSE(u.PostProcessServiceConfiguration(*service->Service, "vandrel"));
        auto* iam = dynamic_cast<core::IamAuthenticator*>(service->Service->Options->Authenticator.get());
        EXPECT_NE(iam, nullptr);
        EXPECT_EQ(service->GetServiceURL(), "https://db.example.com");
        // The null check is needed because EXPECT_NE reports a wrong type but carries on; the
        // ASSERT forms cannot be used in a function that returns a value.
        return {service->Service->IsSSLDisabled(), iam && iam->DisableSSLVerification};
    }

    // Declared before env_ and so destroyed after it: the folder outlasts the variables that point
    // into it.
    test_support::TempDir dir_;
    test_support::ScopedEnv env_;
};

TEST_F(CertificateSetting, HostSettingReachesTheServiceAndTheTokenAuthenticator) {
    auto outcome = postProcess();
    EXPECT_TRUE(outcome.serviceSkips);
    EXPECT_TRUE(outcome.authenticatorSkips);
}

// An explicit "false" counts as a setting, not as an absent one, so the host's true reaches
// neither the service nor its authenticator.
TEST_F(CertificateSetting, TheServiceConfigurationsOwnSettingWins) {
    env_.set("VANDREL_DISABLE_SSL", "false");
    auto outcome = postProcess();
    EXPECT_FALSE(outcome.serviceSkips);
    EXPECT_FALSE(outcome.authenticatorSkips);
}

// The variable speaks for the service alone. Its presence also keeps the host's setting away from
// the authenticator, although both say to skip.
TEST_F(CertificateSetting, DisableSslInTheConfigurationLeavesTheTokenRequestsVerified) {
    env_.set("VANDREL_DISABLE_SSL", "true");
    auto outcome = postProcess();
    EXPECT_TRUE(outcome.serviceSkips);
    EXPECT_FALSE(outcome.authenticatorSkips);
}

}  // namespace
