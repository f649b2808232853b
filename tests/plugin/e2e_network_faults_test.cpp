// The plug-in executable on a network's bad day: an answer whose body is cut
// off after its head came is that answer, sent once, retries or not.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "standin/e2e_fixture.hpp"
#include "support/keep_alive_server.hpp"

namespace {

using test_support::KeepAliveServer;

struct Command {
    std::vector<std::string> args;
    std::string method;
};

TEST(EndToEndNetworkFaults, AnAnswerCutAfterItsHeadIsTheFailureAndIsSentOnce) {
    const std::vector<Command> commands = {
        {{"classic", "capacity-update", "--blocks", "2"}, "PUT"},
        {{"classic", "events-config-update", "--types", "data"}, "POST"},
        {{"classic", "capacity"}, "GET"},
    };
    const std::map<std::string, std::string> retries = {
        {"VANDREL_ENABLE_RETRIES", "true"}, {"VANDREL_MAX_RETRIES", "4"}, {"VANDREL_RETRY_INTERVAL", "1"}};
    for (const auto& command : commands) {
        for (bool retry : {false, true}) {
            SCOPED_TRACE(command.method + (retry ? " with retries" : " without retries"));
            KeepAliveServer server([](const KeepAliveServer::Received&, std::size_t) {
                return KeepAliveServer::Action{
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 141\r\n\r\n"
                    "{\"current\":{\"throu",
                    KeepAliveServer::Drop::Reset};
            });
            standin::Host host;
            host.env["VANDREL_URL"] = server.url();
            host.env["VANDREL_AUTH_TYPE"] = "noAuth";
            if (retry) host.env.insert(retries.begin(), retries.end());

            auto run = host.Run(command.args);
            EXPECT_EQ(run.exit_code, 1) << run.err;
            EXPECT_EQ(run.out, "...\n");  // the progress line, and no result
            EXPECT_NE(run.err.find("An error occurred while reading the response body"), std::string::npos) << run.err;
            const auto requests = server.requests();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(KeepAliveServer::MethodOf(requests[0]), command.method);
        }
    }
}

}  // namespace
