// The plug-in executable on a network's bad day: an answer whose body is cut
// off after its head came is that answer, sent once, retries or not; a
// name server that never answers holds no command past its 30 s (in a
// private network of the test's own, support/private_network.hpp).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "standin/e2e_fixture.hpp"
#include "support/keep_alive_server.hpp"
#include "support/private_network.hpp"

namespace {

using test_support::KeepAliveServer;

struct Command {
    std::vector<std::string> args;
    std::string method;
};

struct Cut {
    const char* name;
    std::string answer;
    KeepAliveServer::Drop drop;
};

TEST(EndToEndNetworkFaults, AnAnswerCutAfterItsHeadIsTheFailureAndIsSentOnce) {
    const std::vector<Command> commands = {
        {{"classic", "capacity-update", "--blocks", "2"}, "PUT"},
        {{"classic", "events-config-update", "--types", "data"}, "POST"},
        {{"classic", "capacity"}, "GET"},
    };
    const std::string sized = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 141\r\n\r\n";
    const std::vector<Cut> cuts = {
        {"reset", sized + "{\"current\":{\"throu", KeepAliveServer::Drop::Reset},
        {"close", sized + "{\"current\":{\"throu", KeepAliveServer::Drop::Close},
        {"half a chunk",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
         "40\r\n{\"current\":{\"throu",
         KeepAliveServer::Drop::Close},
    };
    const std::map<std::string, std::string> retries = {
        {"VANDREL_ENABLE_RETRIES", "true"}, {"VANDREL_MAX_RETRIES", "4"}, {"VANDREL_RETRY_INTERVAL", "1"}};
    for (const auto& cut : cuts) {
        for (const auto& command : commands) {
            for (bool retry : {false, true}) {
                SCOPED_TRACE(command.method + ", " + cut.name + (retry ? ", with retries" : ", without retries"));
                KeepAliveServer server([&](const KeepAliveServer::Received&, std::size_t) {
                    return KeepAliveServer::Action{cut.answer, cut.drop};
                });
                standin::Host host;
                host.env["VANDREL_URL"] = server.url();
                host.env["VANDREL_AUTH_TYPE"] = "noAuth";
                if (retry) host.env.insert(retries.begin(), retries.end());

                auto run = host.Run(command.args);
                EXPECT_EQ(run.exit_code, 1) << run.err;
                EXPECT_EQ(run.out, "...\n");  // the progress line, and no result
                EXPECT_NE(run.err.find("An error occurred while reading the response body"), std::string::npos)
                    << run.err;
                const auto requests = server.requests();
                ASSERT_EQ(requests.size(), 1u);
                EXPECT_EQ(KeepAliveServer::MethodOf(requests[0]), command.method);
            }
        }
    }
}

// One lookup through the silent name server takes 48 s (two tries of 24 s).
constexpr const char* kSlowResolver = "nameserver 127.0.0.1\noptions timeout:24 attempts:2\n";

// The command against a name that only the silent name server would know:
// it fails when its 30 s say so, naming the host, long before the lookup ends.
void ExpectTheLimitToEndIt(standin::Host& host, const std::string& text) {
    test_support::SilentNameServer();
    test_support::ChildOptions options;
    options.timeout = std::chrono::seconds(100);
    const auto started = std::chrono::steady_clock::now();
    auto run = host.Run({"classic", "capacity"}, options);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find("slow.test"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
    // 30 s and a loaded machine's share, well below the lookup's 48 s.
    EXPECT_LT(took, std::chrono::seconds(44));
}

TEST(EndToEndNetworkFaults, ASlowLookupOfTheServiceEndsAtItsConnectTimeOut) {
    if (!test_support::InPrivateNetwork()) {
        test_support::PrivateNetwork("", kSlowResolver).RunThisTest();
        return;
    }
    standin::Host host;
    host.env["VANDREL_URL"] = "http://slow.test:8080";
    host.env["VANDREL_AUTH_TYPE"] = "noAuth";
    ExpectTheLimitToEndIt(host, "Resolving timed out after 300");  // libcurl's own count, a little past 30000 ms
}

TEST(EndToEndNetworkFaults, ASlowLookupOfTheTokenServiceEndsAtItsThirtySeconds) {
    if (!test_support::InPrivateNetwork()) {
        test_support::PrivateNetwork("", kSlowResolver).RunThisTest();
        return;
    }
    standin::Host host;
    host.env["VANDREL_URL"] = "http://127.0.0.1:9";  // never reached
    host.env["VANDREL_AUTH_TYPE"] = "iam";
    host.env["VANDREL_APIKEY"] = "key";
    host.env["VANDREL_AUTH_URL"] = "http://slow.test:8080";
    ExpectTheLimitToEndIt(host, "timed out after 30000 milliseconds");
}

}  // namespace
