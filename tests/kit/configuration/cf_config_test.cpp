// The host's Cloud Foundry configuration file as the repository reads and
// writes it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "config_fixture.hpp"
#include "token_fixture.hpp"

using config_test::ErrorLog;
using config_test::fixture;
using config_test::HostFolder;

namespace {

// Malformed text makes the library throw, so a half-written file fails the calling test instead of
// passing as an empty value.
nlohmann::json parse(const std::string& text) { return nlohmann::json::parse(text); }

// Gives just the permission bits: a regular file's 0100600 masked with 0777 is 0600. A path that
// can't be examined gives 0, which matches none of the modes the tests expect.
unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

}  // namespace

TEST(CFConfigGolden, OrdinaryWriteKeepsDeclaredFieldsAndVersion3) {
    HostFolder host;
    host.writeCF(fixture("cf_config.json"));
    ErrorLog log;
    auto cf = host.repository(log)->CFConfig();
    // SetSpace is an ordinary write: it saves the record's declared fields anew, unlike the token
    // writes tested next. The file is compared as text, so key order, layout and the way the
    // ampersand is written all count.
    cf->SetSpace({"space-guid-2", "prod & stage", false});
    EXPECT_EQ(host.readCF(), fixture("cf_config_after_set_space.json"));
    EXPECT_EQ(log.count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(host.main())) << "a CF setter must not touch the main file";
}

// Token writes put the new tokens into the JSON already on disk and leave its other keys alone.
// Writing the pair at once or in two steps must end in the same text.
TEST(CFConfigGolden, TokenWriteKeepsEveryKeyAndExactIntegers) {
    struct Case {
        const char* name;
        // The cases' lambdas capture nothing, so they convert to plain function pointers. A case
        // that needs to capture something would call for std::function here.
        void (*write)(kit::core_config::CFConfig&);
    };
    const Case cases[] = {
        {"one write of the pair",
         [](kit::core_config::CFConfig& c) { c.SetUAATokens("bearer new.uaa.token", "uaa-refresh-0002"); }},
        {"two token writes",
         [](kit::core_config::CFConfig& c) {
             c.SetUAAToken("bearer new.uaa.token");
             c.SetUAARefreshToken("uaa-refresh-0002");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostFolder host;
        host.writeCF(fixture("cf_config.json"));
        ErrorLog log;
        auto cf = host.repository(log)->CFConfig();
        c.write(*cf);
        EXPECT_EQ(host.readCF(), fixture("cf_config_after_token.json"));
        // The getters are asked on the same object after the write, so the record in memory must
        // have changed along with the file.
        EXPECT_EQ(cf->UAAToken(), "bearer new.uaa.token");
        EXPECT_EQ(cf->UAARefreshToken(), "uaa-refresh-0002");
        EXPECT_EQ(log.count(), 0u);
    }
}

TEST(CFConfigGolden, MissingFileIsCreatedWithTheDefaults) {
    HostFolder host;
    ErrorLog log;
    auto cf = host.repository(log)->CFConfig();
    // No setter runs in this test. The file checked below therefore comes from loading alone: a
    // load that finds no file writes one with the defaults.
    EXPECT_FALSE(cf->IsLoggedIn());
    EXPECT_EQ(host.readCF(), fixture("cf_config_new.json"));
    // The file holds tokens, so only its owner may read or write it, and only the owner may enter
    // its folder.
    EXPECT_EQ(mode_of(host.cf()), 0600u);
    EXPECT_EQ(mode_of(host.cf().parent_path()), 0700u);
    EXPECT_EQ(log.count(), 0u);
}

TEST(CFConfig, GettersOfTheHandWrittenFile) {
    HostFolder host;
    host.writeCF(fixture("cf_config.json"));
    ErrorLog log;
    auto cf = host.repository(log)->CFConfig();
    EXPECT_EQ(cf->APIEndpoint(), "https://api.cf.example.com");
    EXPECT_EQ(cf->APIVersion(), "3.150.0");
    EXPECT_TRUE(cf->HasAPIEndpoint());
    EXPECT_EQ(cf->AuthenticationEndpoint(), "https://login.cf.example.com");
    EXPECT_EQ(cf->DopplerEndpoint(), "wss://doppler.cf.example.com:443");
    EXPECT_EQ(cf->UAAEndpoint(), "https://uaa.cf.example.com");
    EXPECT_EQ(cf->RoutingAPIEndpoint(), "https://api.cf.example.com/routing");
    EXPECT_EQ(cf->SSHOAuthClient(), "ssh-proxy");
    EXPECT_EQ(cf->MinCFCLIVersion(), "6.23.0");
    EXPECT_EQ(cf->MinRecommendedCFCLIVersion(), "6.23.0");
    EXPECT_EQ(cf->UAARefreshToken(), "uaa-refresh-0001");
    EXPECT_TRUE(cf->IsLoggedIn());
    EXPECT_EQ(cf->UserEmail(), "ada@cf.example.com");
    EXPECT_EQ(cf->UserGUID(), "5e2f-ua");
    EXPECT_EQ(cf->Username(), "ada");
    EXPECT_TRUE(cf->HasTargetedOrganization());
    EXPECT_TRUE(cf->HasTargetedSpace());
    const auto quota = cf->CurrentOrganization().QuotaDefinition;
    EXPECT_EQ(quota.GUID, "quota-guid-1");
    EXPECT_EQ(quota.MemoryLimitInMB, 102400);
    // The value must come back as -1, so this limit has to stay a signed number.
    EXPECT_EQ(quota.InstanceMemoryLimitInMB, -1);
    EXPECT_EQ(quota.RoutesLimit, 1000);
    EXPECT_TRUE(quota.NonBasicServicesAllowed);
    EXPECT_TRUE(cf->CurrentSpace().AllowSSH);
    EXPECT_TRUE(cf->LoginAt().IsZero());
    EXPECT_EQ(log.count(), 0u);
}

// Versions 3 and 4 are read and kept as they are. With another version, or none, the content is
// dropped and the record starts out empty, to be saved as version 4. This isn't a load error: the
// handler hears nothing. Version 2, for example, leaves the user logged out, and the next ordinary
// write saves an empty AccessToken.
TEST(CFConfig, FormatVersions) {
    struct Case {
        const char* name;
        nlohmann::json version;  // null: no key
        bool understood;
        int saved;
    };
    const Case cases[] = {
        {"version 3", 3, true, 3},
        {"version 4", 4, true, 4},
        {"version 2", 2, false, 4},
        {"version 5", 5, false, 4},
        {"no version", nullptr, false, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Extra isn't a declared field. Whether it survives tells the two kinds of write apart.
        nlohmann::json file = {{"Target", "https://api.cf.example.com"},
                               {"APIVersion", "3.1"},
                               {"AccessToken", "bearer old"},
                               {"UAAOAuthClient", "cf"},
                               {"Extra", "kept by token writes"}};
        // A null in the table means that the key is left out of the file, not that it is written
        // as null.
        if (!c.version.is_null()) file["ConfigVersion"] = c.version;

        // An ordinary write.
        {
            HostFolder host;
            host.writeCF(file.dump());
            ErrorLog log;
            auto cf = host.repository(log)->CFConfig();
            EXPECT_EQ(cf->IsLoggedIn(), c.understood);
            EXPECT_EQ(cf->HasAPIEndpoint(), c.understood);
            // An ordinary write saves declared fields alone, so Extra disappears even when the
            // version was understood.
            cf->SetDopplerEndpoint("wss://d");
            const auto saved = parse(host.readCF());
            EXPECT_EQ(saved["ConfigVersion"], c.saved);
            EXPECT_EQ(saved["DopplerEndpoint"], "wss://d");
            EXPECT_EQ(saved["AccessToken"], c.understood ? "bearer old" : "");
            // The defaults are for a missing file. A file that exists but has another version
            // leads to empty fields, so the client name isn't filled in either.
            EXPECT_EQ(saved["UAAOAuthClient"], c.understood ? "cf" : "") << "no defaults after another version";
            EXPECT_TRUE(saved["PluginRepos"].is_null());
            EXPECT_FALSE(saved.contains("Extra"));
            EXPECT_EQ(log.count(), 0u);
        }
        // A token write, first thing after the load: it must read back.
        {
            HostFolder host;
            host.writeCF(file.dump());
            ErrorLog log;
            // Nothing is read before this write, so the setter itself has to load first and learn
            // whether the file's version is understood. If it is, Extra stays. If not, the old
            // keys must go and version 4 must be written, or the next load would drop the new
            // token as well.
            host.repository(log)->CFConfig()->SetUAAToken("bearer new");
            const auto saved = parse(host.readCF());
            EXPECT_EQ(saved["ConfigVersion"], c.saved);
            EXPECT_EQ(saved.contains("Extra"), c.understood);
            ErrorLog log2;
            // A second repository reads the file afresh, so the token can't come from the first
            // one's memory.
            auto again = host.repository(log2)->CFConfig();
            EXPECT_EQ(again->UAAToken(), "bearer new");
            EXPECT_EQ(again->HasAPIEndpoint(), c.understood);
            EXPECT_EQ(log.count() + log2.count(), 0u);
        }
    }
}

TEST(CFConfig, TokenWriteAfterTheLoadCreatedTheFileReadsBack) {
    HostFolder host;
    {
        ErrorLog log;
        // The file doesn't exist yet. The load behind this call creates it with the defaults, and
        // the token write then has to build on that new file and keep its defaults.
        host.repository(log)->CFConfig()->SetUAATokens("bearer t", "r");
        EXPECT_EQ(log.count(), 0u);
    }
    const auto saved = parse(host.readCF());
    EXPECT_EQ(saved["ConfigVersion"], 4);
    EXPECT_EQ(saved["UAAOAuthClient"], "cf");
    EXPECT_EQ(saved["PluginRepos"][0]["Name"], "CF-Community");
    ErrorLog log;
    auto again = host.repository(log)->CFConfig();
    EXPECT_EQ(again->UAAToken(), "bearer t");
    EXPECT_EQ(again->UAARefreshToken(), "r");
    EXPECT_EQ(log.count(), 0u);
}

TEST(CFConfig, TokenWriteAfterAnOrdinaryWriteKeepsTheQuotaReadable) {
    HostFolder host;
    host.writeCF(fixture("cf_config.json"));
    {
        ErrorLog log;
        auto cf = host.repository(log)->CFConfig();
        // The order matters: the ordinary write first replaces the file with the declared fields,
        // then the token write changes that result. The quota must have been saved under the same
        // keys that loading looks for, or the reload below would find its limits missing.
        cf->SetAPIVersion("3.160.0");
        cf->SetUAAToken("bearer after");
        EXPECT_EQ(log.count(), 0u);
    }
    const auto saved = parse(host.readCF());
    // A key that an ordinary write leaves out doesn't return with a later token write, which
    // starts from the file as last saved.
    EXPECT_FALSE(saved.contains("CFOnK8s"));
    EXPECT_EQ(saved["ConfigVersion"], 3);
    EXPECT_EQ(saved["OrganizationFields"]["QuotaDefinition"]["memory_limit"], 102400);

    ErrorLog log;
    auto cf = host.repository(log)->CFConfig();
    EXPECT_EQ(cf->APIVersion(), "3.160.0");
    EXPECT_EQ(cf->UAAToken(), "bearer after");
    const auto quota = cf->CurrentOrganization().QuotaDefinition;
    EXPECT_EQ(quota.GUID, "quota-guid-1");
    EXPECT_EQ(quota.MemoryLimitInMB, 102400);
    EXPECT_EQ(quota.RoutesLimit, 1000);
    EXPECT_EQ(quota.AppInstanceLimit, -1);
    EXPECT_EQ(log.count(), 0u);
}

// These answers are worked out from several fields. An API endpoint counts only with both Target
// and APIVersion, an organization with a GUID but no name isn't targeted, and a token that doesn't
// decode gives an empty email without calling the handler.
TEST(CFConfig, DerivedAnswers) {
    struct Case {
        const char* name;
        nlohmann::json file;
        bool hasAPI, org, space;
        std::string email;
    };
    const Case cases[] = {
        {"target without API version", {{"Target", "https://api"}}, false, false, false, ""},
        {"API version without target", {{"APIVersion", "3"}}, false, false, false, ""},
        {"both", {{"Target", "https://api"}, {"APIVersion", "3"}}, true, false, false, ""},
        {"organization without name", {{"OrganizationFields", {{"GUID", "o"}}}}, false, false, false, ""},
        {"space with GUID and name", {{"SpaceFields", {{"GUID", "s"}, {"Name", "n"}}}}, false, false, true, ""},
        {"token that does not decode", {{"AccessToken", "bearer x.y"}}, false, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = c.file;
        // Without an understood version the whole file would be dropped, and the cases that expect
        // true would fail for the wrong reason.
        file["ConfigVersion"] = 4;
        HostFolder host;
        host.writeCF(file.dump());
        ErrorLog log;
        auto cf = host.repository(log)->CFConfig();
        EXPECT_EQ(cf->HasAPIEndpoint(), c.hasAPI);
        EXPECT_EQ(cf->HasTargetedOrganization(), c.org);
        EXPECT_EQ(cf->HasTargetedSpace(), c.space);
        EXPECT_EQ(cf->UserEmail(), c.email);
        // APIEndpoint returns the stored target even where HasAPIEndpoint is false, as in the case
        // without an API version.
        EXPECT_EQ(cf->APIEndpoint(), file.value("Target", ""));
        EXPECT_EQ(log.count(), 0u);
    }
}

TEST(CFConfig, QuotaWithoutGUID) {
    HostFolder host;
    host.writeCF(R"({"ConfigVersion": 4, "OrganizationFields": {"GUID": "o", "Name": "n",
                     "QuotaDefinition": {"name": "small", "memory_limit": 10}}})");
    ErrorLog log;
    auto cf = host.repository(log)->CFConfig();
    EXPECT_EQ(cf->CurrentOrganization().QuotaDefinition.GUID, "");
    EXPECT_EQ(cf->CurrentOrganization().QuotaDefinition.Name, "small");
    // The login time matters little here. Setting it forces an ordinary write, which saves the
    // quota anew.
    cf->SetLoginAt(kit::core_config::Timestamp(1700000000, 0));
    const auto quota = parse(host.readCF())["OrganizationFields"]["QuotaDefinition"];
    // An empty GUID is left out when saving, not written as an empty string, and the rest of the
    // quota is still written.
    EXPECT_FALSE(quota.contains("guid"));
    EXPECT_EQ(quota["memory_limit"], 10);
    EXPECT_EQ(parse(host.readCF())["LoginAt"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(log.count(), 0u);
}

TEST(CFConfig, ExistingFileGetsNoCommunityRepository) {
    HostFolder host;
    host.writeCF(R"({"ConfigVersion": 4})");
    ErrorLog log;
    auto cf = host.repository(log)->CFConfig();
    // The setter forces a save so that the list held in memory shows in the file. It is null here,
    // whereas a file created by loading lists CF-Community.
    cf->SetAPIVersion("3");
    EXPECT_TRUE(parse(host.readCF())["PluginRepos"].is_null());
    EXPECT_EQ(log.count(), 0u);
}

TEST(CFConfig, BadInputReachesTheHandlerOnceAndTheFileStays) {
    // The four texts fail in different ways: JSON that is cut short, a version given as a string,
    // a negative AsyncTimeout, and an array where an object belongs.
    for (const char* text : {"{\"ConfigVersion\": 4,", R"({"ConfigVersion": "4"})",
                             R"({"ConfigVersion": 4, "AsyncTimeout": -1})", R"({"ConfigVersion": 4, "SpaceFields": []})"}) {
        SCOPED_TRACE(text);
        HostFolder host;
        host.writeCF(text);
        ErrorLog log;
        auto cf = host.repository(log)->CFConfig();
        (void)cf->UAAToken();
        (void)cf->HasAPIEndpoint();
        // Two getters have run but there is one message, so a failed load counts as done and isn't
        // tried again. ASSERT stops the test here if there is none, since the next line reads the
        // first message.
        ASSERT_EQ(log.count(), 1u);
        EXPECT_NE(log.messages()[0].find(host.cf().string()), std::string::npos);
        // After a failed load neither kind of write may save, because that would replace content
        // the program couldn't read. The text must stay the same to the last byte.
        cf->SetUAAToken("bearer t");
        cf->SetAPIVersion("3");
        EXPECT_EQ(host.readCF(), text);
    }
}
