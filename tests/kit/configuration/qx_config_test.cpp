// The host's main configuration file as the repository reads and writes it.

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
using kit::core_config::Duration;
using kit::core_config::Timestamp;

namespace {

// Returns 0 when the path cannot be read, so a missing file shows up as a failed comparison with
// the expected mode.
unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

// Throws on text that is not JSON, so a test that reads back a broken file fails at that point.
nlohmann::json parse(const std::string& text) { return nlohmann::json::parse(text); }

}  // namespace

// Covers the ordinary write path, which saves the declared record. Token writes take another path,
// covered by the next test.
TEST(QXConfigGolden, OrdinaryWriteKeepsDeclaredFieldsInOrderAndStamps) {
    HostFolder host;
    host.writeMain(fixture("qx_config.json"));
    ErrorLog log;
    auto repo = host.repository(log);
    repo->SetAPIEndpoint("https://cloud2.example.com");
    // Compares the whole text, so key order, indentation and escaping are pinned along with the
    // values. A change to the record's fields or their order needs new fixture files.
    EXPECT_EQ(host.readMain(), fixture("qx_config_after_set_api.json"));
    EXPECT_EQ(log.count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(host.cf())) << "the main setter must not touch the CF file";
}

TEST(QXConfigGolden, TokenWriteKeepsEveryKeyOfTheLoadedFile) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*write)(kit::core_config::ReadWriter&);
    };
    // Both rows must end in the same file. The second one shows that a later token write builds on
    // the earlier one and does not start again from the file as first loaded.
    const Case cases[] = {
        {"one write of the pair",
         [](kit::core_config::ReadWriter& r) { r.SetIAMTokens("Bearer new.access.token", "refresh-0002"); }},
        {"two token writes",
         [](kit::core_config::ReadWriter& r) {
             r.SetIAMToken("Bearer new.access.token");
             r.SetIAMRefreshToken("refresh-0002");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostFolder host;
        host.writeMain(fixture("qx_config.json"));
        ErrorLog log;
        auto repo = host.repository(log);
        c.write(*repo);
        // A token write saves the loaded map with the token keys replaced, so keys that the record
        // does not declare survive, unlike in an ordinary write.
        EXPECT_EQ(host.readMain(), fixture("qx_config_after_token.json"));
        EXPECT_EQ(repo->IAMToken(), "Bearer new.access.token");
        EXPECT_EQ(repo->IAMRefreshToken(), "refresh-0002");
        EXPECT_EQ(log.count(), 0u);
    }
}

TEST(QXConfigGolden, MissingFileIsCreatedWithTheEmptyRecord) {
    HostFolder host;
    ErrorLog log;
    auto repo = host.repository(log);
    // The getter is what triggers the load, and the load creates the file. The checks below would
    // find nothing without it.
    EXPECT_EQ(repo->APIEndpoint(), "");
    EXPECT_EQ(host.readMain(), fixture("qx_config_new.json"));
    // The file will hold tokens, so it is created with access for its owner alone, and its folder
    // likewise.
    EXPECT_EQ(mode_of(host.main()), 0600u);
    EXPECT_EQ(mode_of(host.main().parent_path()), 0700u);
    EXPECT_EQ(log.count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(host.cf()));
}

TEST(QXConfig, TokenWriteAfterTheLoadCreatedTheFileReadsBack) {
    HostFolder host;
    {
        // The inner block ends the first repository before the second one opens the file, so the
        // later answers come from disk.
        ErrorLog log;
        auto repo = host.repository(log);
        repo->SetIAMToken("Bearer t1");
        // The load found no file, so its map has no keys and the token write saves the token
        // alone. It replaces the empty record that the load had just created.
        EXPECT_EQ(host.readMain(), "{\n  \"IAMToken\": \"Bearer t1\"\n}");
        EXPECT_EQ(log.count(), 0u);
    }
    ErrorLog log;
    auto again = host.repository(log);
    // Fields absent from the short file read as empty values and are not reported as errors.
    EXPECT_EQ(again->IAMToken(), "Bearer t1");
    EXPECT_EQ(again->APIEndpoint(), "");
    EXPECT_EQ(log.count(), 0u);
}

TEST(QXConfig, TokenWriteAfterAnOrdinaryWriteSavesTheMapForm) {
    HostFolder host;
    host.writeMain(R"({"CloudName": "a", "Unknown": 1})");
    ErrorLog log;
    auto repo = host.repository(log);
    // This order is the point of the test. The ordinary write saves the declared fields and drops
    // "Unknown"; the token write after it must start from that record, not from the map first
    // loaded, or "Unknown" would return and the cloud type would be lost.
    repo->SetCloudType("dedicated");
    repo->SetIAMToken("Bearer t2");

    const auto saved = parse(host.readMain());
    // The number must be raised whenever a field is added to the saved record.
    EXPECT_EQ(saved.size(), 29u) << "every field of the record, nothing else";
    EXPECT_FALSE(saved.contains("Unknown"));
    EXPECT_EQ(saved["SDKVersion"], "0.5.0");
    // An empty list is saved as [] and not as null, and an unset time as the first instant of year
    // 1.
    EXPECT_EQ(saved["PluginRepos"], nlohmann::json::array());
    EXPECT_EQ(saved["IAMToken"], "Bearer t2");
    EXPECT_EQ(saved["LoginAt"], "0001-01-01T00:00:00Z");
    // Sorting goes by byte value: "APIEndpoint" comes before "Account" because the capital P sorts
    // before the small c. Finding the text at position 0 makes this a check of how the file
    // begins.
    EXPECT_EQ(host.readMain().find("{\n  \"APIEndpoint\": \"\",\n  \"Account\": {"), 0u) << "keys sorted";

    ErrorLog log2;
    auto again = host.repository(log2);
    EXPECT_EQ(again->CloudName(), "a");
    EXPECT_EQ(again->CloudType(), "dedicated");
    EXPECT_EQ(again->IAMToken(), "Bearer t2");
    EXPECT_TRUE(again->PluginRepos().empty());
    EXPECT_EQ(log.count() + log2.count(), 0u);
}

TEST(QXConfig, GettersOfTheHandWrittenFile) {
    HostFolder host;
    host.writeMain(fixture("qx_config.json"));
    ErrorLog log;
    auto repo = host.repository(log);

    EXPECT_EQ(repo->APIEndpoint(), "https://cloud.example.com");
    EXPECT_TRUE(repo->HasAPIEndpoint());
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces. The region is built with its id first and its name second.
    EXPECT_EQ(repo->CurrentRegion(), (kit::models::Region{"zuzo:public:eu-de", "eu-de"}));
    EXPECT_TRUE(repo->HasTargetedRegion());
    EXPECT_EQ(repo->CurrentAccount().Name, "Team <Ops> & Dev");
    EXPECT_TRUE(repo->HasTargetedAccount());
    EXPECT_TRUE(repo->HasTargetedResourceGroup());
    EXPECT_TRUE(repo->CurrentResourceGroup().Default);
    EXPECT_EQ(repo->IAMID(), "IBMid-270001");
    EXPECT_EQ(repo->UserEmail(), "ada@example.com");
    EXPECT_EQ(repo->UserDisplayText(), "ada@example.com");
    EXPECT_EQ(repo->ZKTAccountID(), "zkt-4711");
    EXPECT_TRUE(repo->IsLoggedIn());
    EXPECT_FALSE(repo->IsLoggedInWithServiceID());
    // The time keeps its own offset when formatted, while the seconds count in UTC: 09:30 at
    // +01:00 is 08:30 UTC.
    EXPECT_EQ(repo->LoginAt().Format(), "2026-12-01T09:30:00.25+01:00");
    EXPECT_EQ(repo->LoginAt().UnixSeconds(), 1796113800);
    EXPECT_EQ(repo->HTTPTimeout(), 60);
    EXPECT_EQ(repo->ColorEnabled(), "true");
    EXPECT_EQ(repo->Locale(), "en_US");
    EXPECT_EQ(repo->UpdateCheckInterval(), std::chrono::hours(24));
    EXPECT_EQ(repo->UpdateRetryCheckInterval(), std::chrono::hours(1));
    EXPECT_EQ(repo->UpdateNotificationInterval(), Duration(0));
    EXPECT_TRUE(repo->UsageStatsEnabled());
    EXPECT_EQ(repo->SDKVersion(), "0.4.2");
    // Checks for a value before the next line reads through it; an unknown name gives an empty
    // optional and no error.
    ASSERT_TRUE(repo->PluginRepo("zz CLOUD").has_value());
    EXPECT_EQ(repo->PluginRepo("zz CLOUD")->URL, "https://plugins.example.com");
    EXPECT_FALSE(repo->PluginRepo("other").has_value());
    EXPECT_EQ(log.count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(host.cf())) << "main answers never load the CF file";
}

TEST(QXConfig, DerivedAnswers) {
    using config_test::token_with_claims;
    // Leaves out the e-mail claim, so the display text has to fall back on the subject.
    const std::string noEmail = token_with_claims({{"sub", "ServiceId-42"}, {"iam_id", "iam-42"}});
    struct Case {
        const char* name;
        nlohmann::json file;
        bool usageStats, targetedGroup, targetedAccount, targetedRegion;
        std::string displayText, email;
    };
    // Each row sets just the keys its rule depends on. Usage statistics need the flag and a
    // non-zero stamp, a resource group needs both GUID and name, an account needs its GUID, and a
    // region needs its name because an id by itself is not enough.
    const Case cases[] = {
        {"stats enabled but never stamped",
         {{"UsageStatsEnabled", true}, {"UsageStatsEnabledLastUpdate", "0001-01-01T00:00:00Z"}},
         false, false, false, false, "", ""},
        {"stats enabled with a stamp",
         {{"UsageStatsEnabled", true}, {"UsageStatsEnabledLastUpdate", "2026-01-02T03:04:05-08:00"}},
         true, false, false, false, "", ""},
        {"group with GUID but no name", {{"ResourceGroup", {{"GUID", "g"}}}}, false, false, false, false, "", ""},
        {"group with GUID and name", {{"ResourceGroup", {{"GUID", "g"}, {"Name", "n"}}}}, false, true, false, false,
         "", ""},
        {"account needs only the GUID", {{"Account", {{"GUID", "a"}}}}, false, false, true, false, "", ""},
        {"region needs its name", {{"RegionID", "id-only"}}, false, false, false, false, "", ""},
        {"region name alone", {{"Region", "us-south"}}, false, false, false, true, "", ""},
        {"token without e-mail shows its subject", {{"IAMToken", noEmail}}, false, false, false, false,
         "ServiceId-42", ""},
        {"token that does not decode", {{"IAMToken", "Bearer not-a-token"}}, false, false, false, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder and repository per row, since a repository loads once and would go on
        // answering from the previous row's file.
        HostFolder host;
        host.writeMain(c.file.dump());
        ErrorLog log;
        auto repo = host.repository(log);
        EXPECT_EQ(repo->UsageStatsEnabled(), c.usageStats);
        EXPECT_EQ(repo->HasTargetedResourceGroup(), c.targetedGroup);
        EXPECT_EQ(repo->HasTargetedAccount(), c.targetedAccount);
        EXPECT_EQ(repo->HasTargetedRegion(), c.targetedRegion);
        EXPECT_EQ(repo->UserDisplayText(), c.displayText);
        EXPECT_EQ(repo->UserEmail(), c.email);
        // A token that cannot be decoded gives empty answers, not a report to the handler.
        EXPECT_EQ(log.count(), 0u);
    }
}

TEST(QXConfig, KeysMatchWithoutRegardToCase) {
    HostFolder host;
    // The spelling differs at both levels: "ACCOUNT" and the "guid" inside it must match as well
    // as the top keys.
    host.writeMain(R"({"apiendpoint": "https://lower.example.com", "ACCOUNT": {"guid": "g-1"}, "httpTimeout": 7})");
    ErrorLog log;
    auto repo = host.repository(log);
    EXPECT_EQ(repo->APIEndpoint(), "https://lower.example.com");
    EXPECT_EQ(repo->CurrentAccount().GUID, "g-1");
    EXPECT_EQ(repo->HTTPTimeout(), 7);
    EXPECT_EQ(log.count(), 0u);
}

TEST(QXConfig, PluginRepositories) {
    HostFolder host;
    ErrorLog log;
    auto repo = host.repository(log);
    // Adding does not look for an existing name: the first two differ just in case, yet both are
    // kept, which gives three entries.
    repo->SetPluginRepo({"Ärger", "https://one.example.com"});
    repo->SetPluginRepo({"ärger", "https://two.example.com"});
    repo->SetPluginRepo({"Other", "https://three.example.com"});
    ASSERT_EQ(repo->PluginRepos().size(), 3u);
    // Lookup ignores case beyond ASCII too, so "Ä" matches "ä". With two matches the first one
    // added wins.
    ASSERT_TRUE(repo->PluginRepo("ÄRGER").has_value());
    EXPECT_EQ(repo->PluginRepo("ÄRGER")->URL, "https://one.example.com");

    // Removes the first match alone. Of the two entries that fit, "one" goes and "two" stays, so
    // the list becomes two, Other.
    repo->UnsetPluginRepo("äRGER");
    auto repos = repo->PluginRepos();
    ASSERT_EQ(repos.size(), 2u);
    EXPECT_EQ(repos[0].URL, "https://two.example.com");
    EXPECT_EQ(repos[1].Name, "Other");

    repo->UnsetPluginRepo("Other");
    repo->UnsetPluginRepo("ärger");
    EXPECT_TRUE(repo->PluginRepos().empty());
    EXPECT_EQ(parse(host.readMain())["PluginRepos"], nlohmann::json::array()) << "an emptied list is []";
    EXPECT_EQ(log.count(), 0u);
}

TEST(QXConfig, UnsetPluginRepoWithoutMatchStillSavesWithAFreshStamp) {
    HostFolder host;
    host.writeMain(fixture("qx_config.json"));
    ErrorLog log;
    auto repo = host.repository(log);
    // Nothing is removed, but the record is saved all the same. The sign of it is the SDK version,
    // which the fixture holds as 0.4.2 and a write stamps as 0.5.0.
    repo->UnsetPluginRepo("nothing like it");
    EXPECT_EQ(repo->PluginRepos().size(), 1u);
    EXPECT_EQ(parse(host.readMain())["SDKVersion"], "0.5.0");
    EXPECT_EQ(log.count(), 0u);
}

TEST(QXConfig, SettersChangeOnlyTheirFields) {
    HostFolder host;
    host.writeMain(fixture("qx_config.json"));
    ErrorLog log;
    auto repo = host.repository(log);

    repo->SetRegion({"zuzo:public:us-east", "us-east"});
    repo->SetHTTPTimeout(30);
    // Durations are saved as whole nanoseconds: 5 minutes are 300 seconds, or 300000000000.
    repo->SetUpdateCheckInterval(std::chrono::minutes(5));
    // The arguments are seconds since 1970, nanoseconds and the offset in seconds. 1700000000 is
    // 22:13:20 UTC, so five hours back gives 17:13:20, and 5 nanoseconds are written as
    // .000000005.
    repo->SetLoginAt(Timestamp(1700000000, 5, -5 * 3600));
    // Switching the statistics off also renews the time of the last change, which is why the
    // fixture's stamp must be gone below.
    repo->SetUsageStatsEnabled(false);
    repo->SetDNMRTargeted(true);
    repo->SetCheckCLIVersionDisabled(true);

    const auto saved = parse(host.readMain());
    EXPECT_EQ(saved["Region"], "us-east");
    EXPECT_EQ(saved["RegionID"], "zuzo:public:us-east");
    EXPECT_EQ(saved["HTTPTimeout"], 30);
    EXPECT_EQ(saved["UpdateCheckInterval"], 300000000000);
    EXPECT_EQ(saved["LoginAt"], "2023-11-14T17:13:20.000000005-05:00");
    EXPECT_EQ(saved["UsageStatsEnabled"], false);
    EXPECT_NE(saved["UsageStatsEnabledLastUpdate"], "2026-11-20T08:00:00.123456789Z");
    EXPECT_FALSE(repo->UsageStatsEnabledLastUpdate().IsZero());
    // The flag was set to true above, but the answer also depends on a CF API endpoint, which this
    // host does not have.
    EXPECT_TRUE(repo->HasTargetedDNMR() == false) << "no CF API endpoint: never a DNMR target";
    EXPECT_TRUE(repo->CheckCLIVersionDisabled());
    // An ordinary write carries the stored token over unchanged.
    EXPECT_EQ(saved["IAMToken"], parse(fixture("qx_config.json"))["IAMToken"]);
    EXPECT_EQ(log.count(), 0u);
}

TEST(QXConfigBadInput, LoadErrorReachesTheHandlerOnceAndTheFileStaysAsItWas) {
    struct Case {
        const char* name;
        const char* text;
        const char* reason;  // a part of the handler's text
    };
    // The rows go from text that is not JSON, through a wrong kind at the top, to single fields of
    // the wrong type. Fractions and values above 2147483647 are refused for a 32-bit field, not
    // cut. Nested fields are named by their path, as in Account.GUID.
    const Case cases[] = {
        {"not JSON", "{\"APIEndpoint\": ", ""},
        {"empty file", "", ""},
        {"a list, not an object", "[1, 2]", "array"},
        {"text for an integer", R"({"HTTPTimeout": "60"})", "HTTPTimeout"},
        {"fraction for an integer", R"({"HTTPTimeout": 1.5})", "HTTPTimeout"},
        {"integer beyond 32 bits", R"({"HTTPTimeout": 3000000000})", "HTTPTimeout"},
        {"text for a boolean", R"({"SSLDisabled": "yes"})", "SSLDisabled"},
        {"nested field of the wrong type", R"({"Account": {"GUID": 5}})", "Account.GUID"},
        {"time that is not RFC 3339", R"({"LoginAt": "yesterday"})", "LoginAt"},
        {"duration as text", R"({"UpdateCheckInterval": "24h"})", "UpdateCheckInterval"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostFolder host;
        host.writeMain(c.text);
        ErrorLog log;
        auto repo = host.repository(log);
        (void)repo->APIEndpoint();
        (void)repo->IsLoggedIn();
        // Two reads were made above, so a count of 1 shows that a failed load is not tried again.
        // As an ASSERT it also protects the index into the messages below.
        ASSERT_EQ(log.count(), 1u) << "the load runs and fails once";
        EXPECT_NE(log.messages()[0].find(host.main().string()), std::string::npos) << log.messages()[0];
        EXPECT_NE(log.messages()[0].find(c.reason), std::string::npos) << log.messages()[0];

        // A change is kept in memory but never replaces the unreadable file.
        repo->SetCloudName("changed");
        repo->SetIAMToken("Bearer changed");
        EXPECT_EQ(repo->CloudName(), "changed");
        EXPECT_EQ(host.readMain(), c.text);
        // One report from the load plus one from each of the two writes. The setters return
        // nothing, so the handler is how a refused save becomes known.
        EXPECT_EQ(log.count(), 3u);
    }
}

TEST(Timestamp, FormsReadAndWritten) {
    struct Case {
        const char* text;
        std::int64_t unix;
        std::int32_t nanos;
        const char* written;  // nullptr: the same text
    };
    // Writing normalises some forms: zeros at the end of the fraction go, a tenth digit is
    // dropped, and +00:00 becomes Z. Seconds are in UTC: 23:59:59.5 at -00:30 is 00:29:59.5 on the
    // next day, and 29 * 60 + 59 = 1799. The fraction counts forward from that second.
    const Case cases[] = {
        {"0001-01-01T00:00:00Z", -62135596800, 0, nullptr},
        {"1970-01-01T00:00:00Z", 0, 0, nullptr},
        {"2026-12-01T09:30:00.25+01:00", 1796113800, 250000000, nullptr},
        {"2026-11-20T08:00:00.123456789Z", 1795161600, 123456789, nullptr},
        {"2026-11-20T08:00:00.100000000Z", 1795161600, 100000000, "2026-11-20T08:00:00.1Z"},
        {"2026-11-20T08:00:00.1234567891Z", 1795161600, 123456789, "2026-11-20T08:00:00.123456789Z"},
        {"1969-12-31T23:59:59.5-00:30", 1799, 500000000, nullptr},
        {"2024-02-29T23:59:59+14:00", 1709200799, 0, nullptr},
        {"2026-11-20T08:00:00+00:00", 1795161600, 0, "2026-11-20T08:00:00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto t = Timestamp::Parse(c.text);
        ASSERT_TRUE(t.ok()) << t.error()->message();
        EXPECT_EQ(t->UnixSeconds(), c.unix);
        EXPECT_EQ(t->Nanos(), c.nanos);
        EXPECT_EQ(t->Format(), c.written ? c.written : c.text);
    }
    // Zero is judged by the instant: 01:00 at +01:00 is midnight UTC, although the fields differ
    // from those of the zero time.
    EXPECT_TRUE(Timestamp::Parse("0001-01-01T01:00:00+01:00")->IsZero()) << "the same instant in another zone";
    // Covers missing parts, values out of range (month 13, 30 February, hour 24), a dot without
    // digits, a one-digit offset hour, a trailing space, and a space in place of the T. Nothing is
    // trimmed or carried over into the next day.
    for (const char* bad : {"", "2026-11-20", "2026-11-20T08:00:00", "2026-13-01T00:00:00Z", "2026-02-30T00:00:00Z",
                            "2026-11-20T24:00:00Z", "2026-11-20T08:00:00.Z", "2026-11-20T08:00:00+1:00",
                            "2026-11-20T08:00:00Z ", "2026-11-20 08:00:00Z"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Timestamp::Parse(bad).ok());
    }
}

TEST(QXConfigBadInput, FieldsBesideAWrongTypeAreStillRead) {
    // What a handler that does not stop the program (the catalogue set-up's)
    // goes on with.
    HostFolder host;
    host.writeMain(R"({"HTTPTimeout": "60", "Locale": "de_DE", "Account": {"GUID": "g"}})");
    ErrorLog log;
    auto repo = host.repository(log);
    // Locale stands after the bad field in the file, so reading must go on past the error. The bad
    // field itself keeps its zero value, and three reads still make one report.
    EXPECT_EQ(repo->Locale(), "de_DE");
    EXPECT_EQ(repo->CurrentAccount().GUID, "g");
    EXPECT_EQ(repo->HTTPTimeout(), 0);
    EXPECT_EQ(log.count(), 1u);
}

TEST(QXConfig, TokenWriteKeepsNumbersOfUndeclaredKeys) {
    struct Case {
        const char* text;  // as the file holds it and the token write writes it back
    };
    // The large integers reach the ends of the signed and unsigned 64-bit ranges. 9007199254740993
    // is 2^53 + 1, which a double cannot hold, so reading integers as floating point would change
    // it. The fractions and exponents must come back in the same spelling.
    const Case cases[] = {
        {"1765432109876543210"},  {"9223372036854775807"}, {"-9223372036854775808"},
        {"9223372036854775808"},  {"18446744073709551615"}, {"9007199254740993"},
        {"0.1"},  {"-2.5"},  {"1e-7"},  {"1e+21"},  {"123456.789"},  {"0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HostFolder host;
        host.writeMain(std::string("{\n  \"Number\": ") + c.text + "\n}");
        ErrorLog log;
        auto repo = host.repository(log);
        repo->SetIAMToken("Bearer t");
        // The input already has the writer's layout, so the new token line is the sole difference.
        // It comes first because "IAMToken" sorts before "Number".
        EXPECT_EQ(host.readMain(), std::string("{\n  \"IAMToken\": \"Bearer t\",\n  \"Number\": ") + c.text + "\n}");
        EXPECT_EQ(log.count(), 0u);
    }
}
