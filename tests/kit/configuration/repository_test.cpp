// The repository's own operations: the answers and changes that reach both
// configuration files.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "config_fixture.hpp"
#include "support/scoped_env.hpp"
#include "token_fixture.hpp"

using config_test::ErrorLog;
using config_test::fixture;
using config_test::HostFolder;
using config_test::token_with_claims;

namespace {

// Text that is not valid JSON throws here, so a damaged file ends the test with the parser's
// message instead of a misleading comparison.
nlohmann::json parse(const std::string& text) { return nlohmann::json::parse(text); }

}  // namespace

// Loading is put off until something asks for a value. The missing files are the evidence: a load
// of an absent file would leave a new one behind, and neither path may exist after construction
// alone.
TEST(Repository, MakingOneReadsNoFile) {
    HostFolder host;
    ErrorLog log;
    auto repo = host.repository(log);
    EXPECT_FALSE(std::filesystem::exists(host.main()));
    EXPECT_FALSE(std::filesystem::exists(host.cf()));
    EXPECT_EQ(log.count(), 0u);
}

// The login question stops at the first token it finds. No CF file is written beforehand, so its
// continued absence shows that the main file's token settled the answer alone.
TEST(Repository, LoggedInThroughTheMainFileDoesNotLoadTheCFFile) {
    HostFolder host;
    // The claims in this token cannot be decoded, which does not matter here: being logged in
    // needs a token that is present, not one that can be read.
    host.writeMain(R"({"IAMToken": "Bearer x.y.z"})");
    ErrorLog log;
    auto repo = host.repository(log);
    EXPECT_TRUE(repo->IsLoggedIn());
    EXPECT_FALSE(std::filesystem::exists(host.cf()));
}

// Either token is enough to be logged in, but the service identity comes from the IAM token's
// sub_type claim alone. Hence a CF token by itself gives true for the first question and false for
// the second.
TEST(Repository, LoginStateAndServiceIdentity) {
    struct Case {
        const char* name;
        std::string iamToken;
        std::string uaaToken;
        bool loggedIn;
        bool serviceID;
    };
    // The claim is compared with its exact case: "ServiceId" counts and "serviceid" does not,
    // though both rows are logged in. "Bearer broken" has no claims segment, so it gives logged in
    // and no service identity.
    const Case cases[] = {
        {"nobody", "", "", false, false},
        {"CF login only", "", "bearer cf", true, false},
        {"user login", token_with_claims({{"sub_type", "User"}}), "", true, false},
        {"service identity", token_with_claims({{"sub_type", "ServiceId"}}), "", true, true},
        {"service identity in lower case", token_with_claims({{"sub_type", "serviceid"}}), "", true, false},
        {"token that does not decode", "Bearer broken", "", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own folder and repository, so no file or loaded value carries over
        // from the row before.
        HostFolder host;
        host.writeMain(nlohmann::json{{"IAMToken", c.iamToken}}.dump());
        host.writeCF(nlohmann::json{{"ConfigVersion", 4}, {"AccessToken", c.uaaToken}}.dump());
        ErrorLog log;
        auto repo = host.repository(log);
        EXPECT_EQ(repo->IsLoggedIn(), c.loggedIn);
        EXPECT_EQ(repo->IsLoggedInWithServiceID(), c.serviceID);
        // This holds for the undecodable token too: failing to read its claims is an ordinary "no"
        // and is not passed to the error handler.
        EXPECT_EQ(log.count(), 0u);
    }
}

// The main file's token has priority for the address, and the CF token is asked only when that one
// gives none. The token type may be written in lower case, as the CF token here shows.
TEST(Repository, UserEmailFallsBackToTheCFToken) {
    HostFolder host;
    host.writeMain(R"({"IAMToken": ""})");
    host.writeCF(nlohmann::json{{"ConfigVersion", 4},
                                {"AccessToken", token_with_claims({{"email", "cf@example.com"}}, "bearer")}}
                     .dump());
    ErrorLog log;
    auto repo = host.repository(log);
    EXPECT_EQ(repo->UserEmail(), "cf@example.com");

    repo->SetIAMToken(token_with_claims({{"email", "main@example.com"}}));
    EXPECT_EQ(repo->UserEmail(), "main@example.com");
    EXPECT_EQ(log.count(), 0u);
}

// The answers combine a flag in the main file with an endpoint in the CF file. Without the
// endpoint all three are false, whatever the flag says; with it, the flag decides between DNMR and
// public, so those two are never true together.
TEST(Repository, TargetsNeedTheCFEndpoint) {
    struct Case {
        const char* name;
        bool cfEndpoint;
        bool dnmr;
        bool targetedCF, targetedDNMR, targetedPublicCF;
    };
    // For instance, the first row has the flag but no endpoint and gives three times false, while
    // the third has both and gives true, true, false.
    const Case cases[] = {
        {"no CF endpoint, DNMR flag set", false, true, false, false, false},
        {"no CF endpoint", false, false, false, false, false},
        {"CF endpoint and DNMR", true, true, true, true, false},
        {"CF endpoint, public", true, false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostFolder host;
        host.writeMain(nlohmann::json{{"DNMRTargeted", c.dnmr}}.dump());
        nlohmann::json cf = {{"ConfigVersion", 4}};
        // The merge keeps ConfigVersion and adds both keys at once. A row without an endpoint
        // leaves the keys out of the file altogether instead of storing empty text.
        if (c.cfEndpoint) cf.update({{"Target", "https://api.cf"}, {"APIVersion", "3"}});
        host.writeCF(cf.dump());
        ErrorLog log;
        auto repo = host.repository(log);
        EXPECT_EQ(repo->HasTargetedCF(), c.targetedCF);
        EXPECT_EQ(repo->HasTargetedDNMR(), c.targetedDNMR);
        EXPECT_EQ(repo->HasTargetedPublicCF(), c.targetedPublicCF);
        EXPECT_EQ(log.count(), 0u);
    }
}

// One call on the main repository has to reach both files. The results are read back from disk and
// not through getters, so a change held only in memory would fail.
TEST(Repository, SettersThatWriteBothFiles) {
    struct Case {
        const char* key;
        // Lambdas without captures convert to this plain function pointer, so a row can't refer to
        // local state.
        void (*set)(kit::core_config::ReadWriter&);
        // Being JSON, the value is compared with its type: SSLDisabled must be stored as a
        // boolean, ColorEnabled as the text "false".
        nlohmann::json value;
    };
    const Case cases[] = {
        {"Locale", [](kit::core_config::ReadWriter& r) { r.SetLocale("de_DE"); }, "de_DE"},
        {"SSLDisabled", [](kit::core_config::ReadWriter& r) { r.SetSSLDisabled(true); }, true},
        {"Trace", [](kit::core_config::ReadWriter& r) { r.SetTrace("/tmp/trace.log"); }, "/tmp/trace.log"},
        {"ColorEnabled", [](kit::core_config::ReadWriter& r) { r.SetColorEnabled("false"); }, "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        HostFolder host;
        host.writeMain(fixture("qx_config.json"));
        host.writeCF(fixture("cf_config.json"));
        ErrorLog log;
        auto repo = host.repository(log);
        c.set(*repo);
        // The parsed document is a temporary that may be changed, so a missing key reads as null
        // and fails the comparison without throwing.
        EXPECT_EQ(parse(host.readMain())[c.key], c.value);
        EXPECT_EQ(parse(host.readCF())[c.key], c.value);
        EXPECT_EQ(log.count(), 0u);
    }
}

// Clearing the API is not a logout: the endpoints in both files go, while tokens, account and
// space stay.
TEST(Repository, UnsetAPIClearsEndpointsAndTheDNMRTargetButKeepsTokens) {
    HostFolder host;
    auto main = parse(fixture("qx_config.json"));
    // The DNMR target is set here so that its clearing is visible; env-1 must turn into empty text
    // and the flag into false.
    main["DNMRTargeted"] = true;
    main["DNMREnvID"] = "env-1";
    host.writeMain(main.dump());
    host.writeCF(fixture("cf_config.json"));
    ErrorLog log;
    auto repo = host.repository(log);
    repo->UnsetAPI();

    const auto savedMain = parse(host.readMain());
    // Cleared keys stay in the file with empty text instead of being dropped, and this lookup on a
    // const document relies on their presence.
    for (const char* key : {"APIEndpoint", "Region", "RegionID", "ConsoleEndpoint", "IAMEndpoint", "CloudName",
                            "CloudType", "DNMREnvID"})
        EXPECT_EQ(savedMain[key], "") << key;
    EXPECT_EQ(savedMain["DNMRTargeted"], false);
    EXPECT_EQ(savedMain["IAMToken"], main["IAMToken"]);
    EXPECT_EQ(savedMain["Account"]["GUID"], "8d0c5a1e");

    const auto savedCF = parse(host.readCF());
    for (const char* key : {"APIVersion", "Target", "AuthorizationEndpoint", "UaaEndpoint", "RoutingAPIEndpoint",
                            "DopplerEndpoint"})
        EXPECT_EQ(savedCF[key], "") << key;
    // This endpoint keeps its value while the six above are emptied.
    EXPECT_EQ(savedCF["LogCacheEndPoint"], "https://log-cache.cf.example.com");
    EXPECT_EQ(savedCF["RefreshToken"], "uaa-refresh-0001");
    EXPECT_EQ(savedCF["SpaceFields"]["Name"], "dev");
    EXPECT_EQ(log.count(), 0u);
}

// The link works from the CF side as well, but reaches less: clearing the CF API resets the DNMR
// target in the main file and leaves that file's own API endpoint alone.
TEST(Repository, CFUnsetAPIAlsoClearsTheMainDNMRTarget) {
    HostFolder host;
    host.writeMain(R"({"DNMRTargeted": true, "DNMREnvID": "env-1", "APIEndpoint": "https://keep"})");
    host.writeCF(fixture("cf_config.json"));
    ErrorLog log;
    auto repo = host.repository(log);
    repo->CFConfig()->UnsetAPI();
    // Asked through the main repository after a change made through the CF one, so both must work
    // on the same main settings.
    EXPECT_EQ(repo->DNMREnvID(), "");
    EXPECT_FALSE(parse(host.readMain())["DNMRTargeted"].get<bool>());
    EXPECT_EQ(repo->APIEndpoint(), "https://keep");
    EXPECT_EQ(repo->CFConfig()->APIEndpoint(), "");
    EXPECT_EQ(log.count(), 0u);
}

// The opposite of clearing the API: tokens, account, resource group, organization, space and login
// time go, while endpoints and region stay for the next login.
TEST(Repository, ClearSessionEmptiesTheLoginButKeepsTheTargets) {
    HostFolder host;
    host.writeMain(fixture("qx_config.json"));
    host.writeCF(fixture("cf_config.json"));
    ErrorLog log;
    auto repo = host.repository(log);
    repo->ClearSession();

    EXPECT_FALSE(repo->IsLoggedIn());
    EXPECT_EQ(repo->IAMRefreshToken(), "");
    EXPECT_EQ(repo->CurrentAccount(), kit::models::Account{});
    EXPECT_EQ(repo->CurrentResourceGroup(), kit::models::ResourceGroup{});
    EXPECT_TRUE(repo->LoginAt().IsZero());
    EXPECT_EQ(repo->APIEndpoint(), "https://cloud.example.com");
    EXPECT_EQ(repo->CurrentRegion().Name, "eu-de");

    auto cf = repo->CFConfig();
    EXPECT_EQ(cf->UAAToken(), "");
    EXPECT_EQ(cf->UAARefreshToken(), "");
    EXPECT_FALSE(cf->HasTargetedOrganization());
    EXPECT_FALSE(cf->HasTargetedSpace());
    EXPECT_EQ(cf->APIEndpoint(), "https://api.cf.example.com");
    EXPECT_EQ(cf->APIVersion(), "3.150.0");
    // The getters above could be answered from memory; this shows that the emptied token also
    // reached the disk.
    EXPECT_EQ(parse(host.readCF())["AccessToken"], "");
    EXPECT_EQ(log.count(), 0u);
}

// The CF configuration must keep alive whatever it needs. Its first value is requested only after
// the repository handle is gone, so the read itself has to work without that handle.
TEST(Repository, CFConfigOutlivesTheRepositoryHandle) {
    HostFolder host;
    host.writeCF(fixture("cf_config.json"));
    ErrorLog log;
    auto repo = host.repository(log);
    auto cf = repo->CFConfig();
    repo.reset();
    EXPECT_EQ(cf->Username(), "ada");
}

TEST(Repository, NewCoreConfigUsesTheHostConfigurationFolder) {
    test_support::TempDir dir;
    // The cfg folder does not exist yet. The variable has to be set before NewCoreConfig runs, and
    // the first setter then has to create the folder, its .cf subfolder and both files.
    test_support::ScopedEnv env("ZUZODORORU_CONFIG_HOME", (dir / "cfg").string());
    ErrorLog log;
    auto repo = kit::core_config::NewCoreConfig(log.handler());
    repo->SetLocale("fr_FR");
    EXPECT_EQ(parse(test_support::read_file(dir / "cfg/config.json"))["Locale"], "fr_FR");
    EXPECT_EQ(parse(test_support::read_file(dir / "cfg/.cf/config.json"))["Locale"], "fr_FR");
    EXPECT_EQ(log.count(), 0u);
}
