// A token service's URL may carry a user and password: when a token request
// fails, the password reaches neither standard error nor the trace log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/e2e_fixture.hpp"
#include "support/http_server.hpp"

namespace {

using standin::Host;
using standin::StandinProcess;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// "http://tok:TokUrlPw@127.0.0.1:PORT"
std::string WithPassword(int port) { return "http://tok:TokUrlPw@127.0.0.1:" + std::to_string(port); }

TEST(EndToEndTokenUrlSecret, TheTokenServicePasswordIsMaskedInTheErrorAndTheTrace) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> env;
        std::string errorPart;  // in standard error, after the authenticate step's text
    };
    const std::string refused = WithPassword(test_support::RefusedPort());
    const std::vector<Case> cases = {
        {"iam, no service",
         {{"VANDREL_AUTH_TYPE", "iam"}, {"VANDREL_APIKEY", "key"}, {"VANDREL_AUTH_URL", refused}},
         "\"http://tok:[redacted]@127.0.0.1:"},
        {"fnwd, no service",
         {{"VANDREL_AUTH_TYPE", "fnwd"},
          {"VANDREL_USERNAME", "u"},
          {"VANDREL_APIKEY", "key"},
          {"VANDREL_AUTH_URL", refused}},
         "\"http://tok:[redacted]@127.0.0.1:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandinProcess service;
        Host host;
        host.env = c.env;
        host.env["VANDREL_URL"] = service.url();
        const std::string trace = (host.home() / "trace.log").string();
        host.env["ZUZODORORU_TRACE"] = trace;

        auto run = host.Run({"classic", "capacity"});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(contains(run.err, "An error occurred while performing the 'authenticate' step: ")) << run.err;
        EXPECT_TRUE(contains(run.err, c.errorPart)) << run.err;
        EXPECT_FALSE(contains(run.err, "TokUrlPw")) << run.err;
        const std::string log = test_support::read_file(trace);
        EXPECT_TRUE(contains(log, "[Debug] Request:\nPOST ")) << log;  // the token request
        EXPECT_FALSE(contains(log, "TokUrlPw")) << log;
        EXPECT_TRUE(service.Requests().empty());

        // The trace on standard error, mixed with the report.
        host.env["ZUZODORORU_TRACE"] = "true";
        auto traced = host.Run({"classic", "capacity"});
        EXPECT_EQ(traced.exit_code, 1);
        EXPECT_FALSE(contains(traced.err, "TokUrlPw")) << traced.err;
    }
}

// The host login's token service, when its refresh fails.
TEST(EndToEndTokenUrlSecret, TheHostLoginsTokenServicePasswordIsMaskedWhenARefreshFails) {
    Host host;
    host.LogIn(standin::AccessToken(standin::NowSeconds() - 60), WithPassword(test_support::RefusedPort()));
    host.env["ZUZODORORU_TRACE"] = "true";
    auto run = host.Run({"classic", "capacity"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(contains(run.err, "The access token of the zuzodororu login could not be refreshed: ")) << run.err;
    EXPECT_FALSE(contains(run.err, "TokUrlPw")) << run.err;
}

}  // namespace
