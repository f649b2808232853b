// Credentials end to end: the plug-in executable against the stand-in and an
// in-process token service. The service configuration's authenticator when it
// is valid, else the host login's token (refreshed when it is about to
// expire), else a reported failure; the host token only over https or to
// this machine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "standin/e2e_fixture.hpp"
#include "support/token_service.hpp"

namespace {

using nlohmann::json;
using standin::AccessToken;
using standin::Host;
using standin::NowSeconds;
using standin::StandinProcess;

const std::string kCredentialsFailure =
    "FAILED\nCould not authenticate the plugin.\nYou must either log in with 'zuzodororu login', export credentials "
    "as environment variables, or store them in a credentials file.\nFor more information, see "
    "https://github.com/zuzodororu/vandrel-cli-plugin/blob/main/docs/configuration.md.\nError:\n";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An hour of lifetime lies far outside the 30-second window of the next test, so there is no cause
// for a refresh.
TEST(EndToEndCredentials, AHostTokenThatDoesNotExpireSoonIsSentAsItIs) {
    test_support::TokenService tokens;
    auto token = AccessToken(NowSeconds() + 3600);
    StandinProcess service("bearer:" + token);
    Host host;
    host.LogIn(token, tokens.url());
    // Only a URL: the default kind "iam" has no API key, so the login counts.
    host.env["VANDREL_URL"] = service.url();

    auto run = host.Run({"classic", "throughput", "--output", "json", "-j", "throughput.read"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "25\n");
    EXPECT_EQ(tokens.request_count(), 0u);
    auto requests = service.Requests();
    // An assertion rather than an expectation, as the next line reads the first element and must
    // not run on an empty list.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(standin::HeaderOf(requests[0], "Authorization"), "Bearer " + token);
}

TEST(EndToEndCredentials, AHostTokenThatExpiresWithin30SecondsIsRefreshedAndTheNewPairSaved) {
    test_support::TokenService tokens;
    StandinProcess service("bearer:new-access");
    Host host;
    // Region has nothing to do with the refresh; it is there to show that the save keeps keys it
    // does not change.
    host.LogIn(AccessToken(NowSeconds() + 20), tokens.url(), {{"Region", "us-south"}});
    host.env["VANDREL_URL"] = service.url();
    // The user's own mode on the file outlives the save.
    ASSERT_EQ(::chmod(host.configFile().c_str(), 0640), 0);

    auto run = host.Run({"classic", "capacity", "--output", "json", "-j", "current.throughput.blocks"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "1\n");

    ASSERT_EQ(tokens.request_count(), 1u);
    auto form = test_support::TokenService::Form(tokens.requests()[0].body);
    EXPECT_EQ(form["grant_type"], "refresh_token");
    // No argument above names old-refresh: it is the refresh token that the fixture's LogIn
    // stores.
    EXPECT_EQ(form["refresh_token"], "old-refresh");

    auto saved = host.ReadConfig();
    EXPECT_EQ(saved["IAMToken"], "Bearer new-access");
    EXPECT_EQ(saved["IAMRefreshToken"], "new-refresh");
    EXPECT_EQ(saved["Region"], "us-south");
    struct stat st {};
    ASSERT_EQ(::stat(host.configFile().c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode carries beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(EndToEndCredentials, AValidConfiguredAuthenticatorWinsOverTheHostLogin) {
    test_support::TokenService tokens;
    StandinProcess service("basic:dbuser:dbpass");
    Host host;
    // Expiring: reading the login would refresh it.
    host.LogIn(AccessToken(NowSeconds() + 5), tokens.url());
    host.env["VANDREL_URL"] = service.url();
    host.env["VANDREL_AUTH_TYPE"] = "basic";
    host.env["VANDREL_USERNAME"] = "dbuser";
    host.env["VANDREL_PASSWORD"] = "dbpass";

    auto run = host.Run({"classic", "events-config", "--output", "json"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(tokens.request_count(), 0u);
    EXPECT_EQ(host.ReadConfig()["IAMRefreshToken"], "old-refresh");
}

TEST(EndToEndCredentials, WithoutUsableCredentialsNothingIsSent) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> env;
        std::string errorText;
    };
    const std::vector<Case> cases = {
        {"nothing at all", {}, "No credentials provided."},
        // A URL alone is a configuration of the default kind "iam".
        {"only a URL", {{"VANDREL_URL", ""}}, "The ApiKey property is required but was not specified."},
        {"session kind, no login", {{"VANDREL_AUTH_TYPE", "COUCHDB_SESSION"}},
         "Unrecognized authentication type: COUCHDB_SESSION"},
        {"basic without a password, no login", {{"VANDREL_AUTH_TYPE", "basic"}, {"VANDREL_USERNAME", "u"}},
         "The Password property is required but was not specified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandinProcess service;
        Host host;
        host.env = c.env;
        if (!c.env.empty()) host.env["VANDREL_URL"] = service.url();
        auto run = host.Run({"classic", "capacity"});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        // Compares the whole of standard error, so any additional line fails the test as well.
        EXPECT_EQ(run.err, kCredentialsFailure + c.errorText + "\n\n");
        EXPECT_EQ(service.Requests().size(), 0u);
    }
}

// The configured authenticator is unusable but the login is good: the command succeeds with the
// login's token, and only the trace tells why the configuration was passed over.
TEST(EndToEndCredentials, AConfigurationThatIsNotUsedIsToldInTheTraceLog) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{{"VANDREL_AUTH_TYPE", "COUCHDB_SESSION"}}, "Unrecognized authentication type: COUCHDB_SESSION"},
        {{{"VANDREL_AUTH_TYPE", "basic"}, {"VANDREL_USERNAME", "u"}},
         "The Password property is required but was not specified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        auto token = AccessToken(NowSeconds() + 3600);
        StandinProcess service("bearer:" + token);
        Host host;
        host.LogIn(token);
        // This replaces the whole map, so the URL and the trace switch have to be set after it.
        host.env = c.env;
        host.env["VANDREL_URL"] = service.url();
        host.env["ZUZODORORU_TRACE"] = "true";
        auto run = host.Run({"classic", "capacity", "-q"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(contains(run.err, "[Warn] The authenticator of the service configuration 'vandrel' is not used: " +
                                          c.reason))
            << run.err;
    }
}

TEST(EndToEndCredentials, AFailedRefreshIsReportedWithItsReason) {
    test_support::TokenService tokens;
    tokens.FailWithCode(400, "QXNIM0408E", "The refresh token has expired.");
    Host host;
    // A token that expired a minute ago forces the refresh that the token service is set to
    // refuse.
    host.LogIn(AccessToken(NowSeconds() - 60), tokens.url());
    host.env["ZUZODORORU_TRACE"] = "true";

    auto run = host.Run({"classic", "capacity"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(tokens.request_count(), 1u);
    EXPECT_TRUE(contains(run.err, "[Warn] The access token of the host login could not be refreshed: ")) << run.err;
    // With the trace on, warnings share standard error with the report, so the report is cut out
    // from its heading onward.
    auto report = run.err.substr(run.err.find("FAILED\n"));
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix. The login's reason follows the configuration's, which is that no credentials were
    // provided, as no service variable is set.
    EXPECT_EQ(report.rfind(kCredentialsFailure + "No credentials provided.\n"
                                                 "The access token of the zuzodororu login could not be refreshed: ",
                           0),
              0u)
        << report;
    EXPECT_TRUE(contains(report, "The refresh token has expired.")) << report;
    // Nothing changed in the host configuration.
    EXPECT_EQ(host.ReadConfig()["IAMRefreshToken"], "old-refresh");
}

// The login is good for an hour in every case, so the URL alone decides whether the token may
// leave.
TEST(EndToEndCredentials, TheHostTokenGoesOnlyOverHttpsOrToThisMachine) {
    auto token = AccessToken(NowSeconds() + 3600);
    StandinProcess service("bearer:" + token);
    struct Case {
        std::string url;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {service.url(), true},
        {"http://localhost:" + std::to_string(service.port()), true},
        {"http://db.example.invalid:5984", false},
        {"http://10.11.12.13:5984", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Host host;
        host.LogIn(token);
        host.env["VANDREL_URL"] = c.url;
        host.env["ZUZODORORU_TRACE"] = "true";
        auto run = host.Run({"classic", "throughput", "--output", "json", "-j", "throughput.query"});
        if (c.allowed) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(run.out, "1\n");
            continue;
        }
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(contains(run.err, kCredentialsFailure +
                                          "The access token of your zuzodororu login is sent only over https or to "
                                          "this machine"))
            << run.err;
        EXPECT_TRUE(contains(run.err, "VANDREL_AUTH_TYPE=basic")) << run.err;
        // The trace is switched on so that this absence means something: a request that was sent
        // would have left this line.
        EXPECT_FALSE(contains(run.err, "[Debug] Request:")) << run.err;
        // Neither the message nor the trace may print the token itself.
        EXPECT_FALSE(contains(run.err, token));
    }
}

TEST(EndToEndCredentials, TheServicesOwnCredentialsMayGoOverPlainHttpAnywhere) {
    // A configured bearer token is the service's own: the https rule is for
    // the login's token only. The request fails to connect, not before.
    Host host;
    // The login is present as well, so the run also has to prefer the configured token; falling
    // back to the login would bring up the https message ruled out below.
    host.LogIn(AccessToken(NowSeconds() + 3600));
    host.env["VANDREL_URL"] = "http://db.example.invalid:5984";
    host.env["VANDREL_AUTH_TYPE"] = "bearerToken";
    host.env["VANDREL_BEARER_TOKEN"] = "service-token";
    auto run = host.Run({"classic", "throughput", "-q"});
    EXPECT_EQ(run.exit_code, 1);
    // This error belongs to the request stage, so reaching it shows that the credentials were
    // accepted for a plain http address.
    EXPECT_TRUE(contains(run.err, "Error processing the response received")) << run.err;
    EXPECT_FALSE(contains(run.err, "sent only over https")) << run.err;
}

TEST(EndToEndCredentials, ACredentialFileConfiguresTheService) {
    StandinProcess service("basic:fileuser:filepass");
    Host host;
    auto file = host.dir().write("creds/vandrel.env", "VANDREL_URL=" + service.url() +
                                                          "\nVANDREL_AUTH_TYPE=basic\nVANDREL_USERNAME=fileuser\n"
                                                          "VANDREL_PASSWORD=filepass\n");
    // The path is the only variable set; URL, kind, user and password all have to come out of the
    // file.
    host.env["MOLVO_CREDENTIALS_FILE"] = file.string();
    auto run = host.Run({"classic", "events-config", "--output", "yaml"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "- management\n\n");
}

}  // namespace
