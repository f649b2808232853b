// The plug-in executable under the lowest descriptor limits at which it can
// still start (prlimit, a child with limits of its own): a failure that comes
// from running out of descriptors says so, and never reads as a refused
// connection while the server listens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/e2e_fixture.hpp"
#include "support/http_server.hpp"

namespace {

using nlohmann::json;

TEST(EndToEndDescriptorShortage, EachCommandNamesTheShortageOrSucceeds) {
    const std::vector<std::vector<std::string>> commands = {
        {"classic", "capacity"},
        {"classic", "capacity-update", "--blocks", "2"},
        {"classic", "throughput"},
        {"classic", "events-config"},
        {"classic", "events-config-update", "--types", "management"},
    };
    const json throughput = {{"blocks", 1}, {"query", 5}, {"read", 100}, {"write", 50}};
    test_support::HttpServer server;
    server.Reply("GET", "/_api/v2/user/capacity/throughput", 200, json{{"current", {{"throughput", throughput}}}}.dump());
    server.Reply("PUT", "/_api/v2/user/capacity/throughput", 200, json{{"target", {{"throughput", throughput}}}}.dump());
    server.Reply("GET", "/_api/v2/user/current/throughput", 200, json{{"throughput", throughput}}.dump());
    server.Reply("GET", "/_api/v2/user/auvex/events", 200, json{{"types", {"management"}}}.dump());
    server.Reply("POST", "/_api/v2/user/auvex/events", 200, json{{"ok", true}}.dump());
    standin::Host host;
    host.env["VANDREL_URL"] = server.url();
    host.env["VANDREL_AUTH_TYPE"] = "noAuth";

    // From 4 on the executable can start, given no more than the standard
    // streams open; descriptors that the test's own runner leaves open
    // (inherited) can keep it from loading its libraries. Each limit several
    // times, as what runs short first varies from run to run.
    int short_runs = 0;
    for (int limit : {4, 5, 6, 7, 8}) {
        for (const auto& command : commands) {
            for (int run = 0; run < 3; ++run) {
                SCOPED_TRACE("--nofile=" + std::to_string(limit) + " " + command[1]);
                auto result = host.RunThrough({"/usr/bin/prlimit", "--nofile=" + std::to_string(limit), "--"},
                                              command);
                EXPECT_EQ(result.signal, 0) << result.err;
                if (result.err.find("error while loading shared libraries") != std::string::npos) continue;
                EXPECT_EQ(result.err.find("Couldn't connect"), std::string::npos) << result.err;
                if (result.exit_code == 0) continue;
                ++short_runs;
                // 2 when the host configuration cannot be read.
                EXPECT_TRUE(result.exit_code == 1 || result.exit_code == 2) << result.err;
                EXPECT_NE(result.err.find("Too many open files"), std::string::npos) << result.err;
            }
        }
    }
    EXPECT_GT(short_runs, 0) << "no run was short of descriptors";
}

}  // namespace
