// A program of its own that uses the client leaves SIGPIPE as it set it up:
// the transport's one-time set-up ignores it only where the program kept the
// default action, so that a peer closing early gives an error instead of
// ending the program; a handler or an ignore of the program's own stays.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/child_process.hpp"
#include "support/http_server.hpp"
#include "support/standin_service.hpp"

namespace {

constexpr const char* kActionVariable = "DBCLIENT_TEST_SIGPIPE_ACTION";
constexpr const char* kServerVariable = "DBCLIENT_TEST_SERVER_URL";

void ownHandler(int) {}

// The program: sets SIGPIPE's action as told, makes a service object and
// one call, then looks at the action. The server runs in the test's own
// process, since the test server ignores SIGPIPE for the process it is in.
TEST(CallerSignalActions, Program) {
    const char* given = std::getenv(kActionVariable);
    if (!given) GTEST_SKIP() << "runs only as a child";
    const std::string action = given;
    struct sigaction set {};
    sigemptyset(&set.sa_mask);
    set.sa_handler = action == "handler" ? ownHandler : action == "ignore" ? SIG_IGN : SIG_DFL;
    ASSERT_EQ(::sigaction(SIGPIPE, &set, nullptr), 0);

    auto service = test_support::NewStandinService(std::getenv(kServerVariable));
    ASSERT_TRUE(service);
    ASSERT_EQ(service->GetServerInformation(service->NewGetServerInformationOptions()).err, nullptr);

    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &now), 0);
    if (action == "handler") {
        EXPECT_EQ(now.sa_handler, &ownHandler);
    } else {
        // The default would end the program on a peer's early close.
        EXPECT_EQ(now.sa_handler, SIG_IGN);
    }
}

TEST(CallerSignalActions, TheClientChangesOnlyTheDefaultAction) {
    test_support::HttpServer server;
    server.Reply("GET", "/", 200, R"({"couchdb":"Welcome","version":"3.3.3"})");
    for (const std::string action : {"handler", "ignore", "default"}) {
        SCOPED_TRACE(action);
        test_support::ChildOptions options;
        options.env[kActionVariable] = action;
        options.env[kServerVariable] = server.url();
        const auto run =
            test_support::run_child("/proc/self/exe", {"--gtest_filter=CallerSignalActions.Program"}, options);
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out;
    }
}

}  // namespace
