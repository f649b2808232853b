// The plug-in executable on a network's bad day: an answer whose body is cut
// off after its head came is that answer: sent once where its status stops
// the retry policy or retries are off, else tried again as a whole one; a
// name server that never answers holds no command past its 30 s (in a
// private network of the test's own, support/private_network.hpp).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "standin/e2e_fixture.hpp"
#include "support/cut_answers.hpp"
#include "support/keep_alive_server.hpp"
#include "support/long_heads.hpp"
#include "support/private_network.hpp"

namespace {

using test_support::BodyCut;
using test_support::kCutStatuses;
using test_support::KeepAliveServer;

struct Command {
    std::vector<std::string> args;
    std::string method;
    std::string wholeAnswer;  // to a later attempt
    std::string out;          // the progress line and the result of that answer
};

// The capacity before and after an update to 2 blocks.
const std::string kCapacity =
    R"({"current":{"throughput":{"blocks":1,"query":5,"read":100,"write":50}},)"
    R"("target":{"throughput":{"blocks":2,"query":10,"read":200,"write":100}}})";

std::string Whole(const std::string& statusLine, const std::string& body) {
    return statusLine + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

const std::vector<Command> kCommands = {
    {{"classic", "capacity-update", "--blocks", "2"},
     "PUT",
     Whole("HTTP/1.1 202 Accepted\r\n", kCapacity),
     "...\n            \nblocks   2   \nquery    10   \nread     200   \nwrite    100   \n"},
    {{"classic", "events-config-update", "--types", "data"},
     "POST",
     Whole("HTTP/1.1 200 OK\r\n", R"({"ok":true})"),
     "...\n        \nok   true   \n"},
    {{"classic", "capacity"},
     "GET",
     Whole("HTTP/1.1 200 OK\r\n", kCapacity),
     "...\n            \nblocks   1   \nquery    5   \nread     100   \nwrite    50   \n"},
};

// Twenty bytes of a longer body, however it is framed.
const std::vector<BodyCut> kCuts = test_support::BodyCuts("{\"current\":{\"throu");

// The host against the server, with retries on (2 of them, at most 1 s
// apart) or off.
void PointAt(standin::Host& host, const KeepAliveServer& server, bool retries) {
    host.env["VANDREL_URL"] = server.url();
    host.env["VANDREL_AUTH_TYPE"] = "noAuth";
    if (retries) {
        host.env["VANDREL_ENABLE_RETRIES"] = "true";
        host.env["VANDREL_MAX_RETRIES"] = "2";
        host.env["VANDREL_RETRY_INTERVAL"] = "1";
    }
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Every status with retries off; with them on, those the policy stops on.
TEST(EndToEndNetworkFaults, AnAnswerCutAfterItsHeadIsTheFailureAndIsSentOnce) {
    for (const auto& status : kCutStatuses) {
        for (bool retry : {false, true}) {
            if (retry && status.retried) continue;  // the next tests'
            for (const auto& cut : kCuts) {
                for (const auto& command : kCommands) {
                    SCOPED_TRACE(command.method + " answered " + std::to_string(status.code) + ", " + cut.name +
                                 (retry ? ", with retries" : ", without retries"));
                    KeepAliveServer server([&](const KeepAliveServer::Received&, std::size_t) {
                        return KeepAliveServer::Action{status.line + cut.rest, cut.drop};
                    });
                    standin::Host host;
                    PointAt(host, server, retry);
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
}

// The capacity, read and updated (GET and PUT).
std::vector<Command> ReadAndUpdate() {
    std::vector<Command> commands;
    for (const auto& command : kCommands)
        if (command.method != "POST") commands.push_back(command);
    return commands;
}

// A retried status cut after its head is retried as a whole one is: the
// read failure and the wait are traced, the wait from the head's
// Retry-After (capped at the 1 s) or the back-off, and the next attempt's
// whole answer is the result.
TEST(EndToEndNetworkFaults, WithRetriesARetriedStatusCutAfterItsHeadIsTriedAgain) {
    const std::map<int, std::pair<std::string, std::string>> waits = {
        {429, {"Retry-After: 120\r\n", "1s"}},  // capped
        {500, {"Retry-After: 0\r\n", "0s"}},
        {503, {"", "1s"}},
    };
    for (const auto& status : kCutStatuses) {
        if (!status.retried) continue;
        const std::string& retryAfter = waits.at(status.code).first;
        const std::string& wait = waits.at(status.code).second;
        for (const auto& cut : kCuts) {
            for (const auto& command : ReadAndUpdate()) {
                SCOPED_TRACE(command.method + " answered " + std::to_string(status.code) + ", " + cut.name);
                // One row: its failed assertion ends it alone.
                [&] {
                    KeepAliveServer server([&](const KeepAliveServer::Received&, std::size_t index) {
                        if (index == 0) return KeepAliveServer::Action{status.line + retryAfter + cut.rest, cut.drop};
                        return KeepAliveServer::Action{command.wholeAnswer};
                    });
                    standin::Host host;
                    PointAt(host, server, true);
                    host.env["ZUZODORORU_TRACE"] = "true";
                    auto run = host.Run(command.args);
                    EXPECT_EQ(run.exit_code, 0) << run.err;
                    EXPECT_EQ(run.out, command.out);
                    EXPECT_EQ(Count(run.err, "[ERR] error reading response body: "), 1u) << run.err;
                    const std::string retrying = command.method + " " + server.url() +
                                                 "/_api/v2/user/capacity/throughput (status: " +
                                                 std::to_string(status.code) + "): retrying in " + wait + " (2 left)\n";
                    EXPECT_EQ(Count(run.err, retrying), 1u) << run.err;
                    const auto requests = server.requests();
                    ASSERT_EQ(requests.size(), 2u);
                    for (const auto& request : requests) EXPECT_EQ(KeepAliveServer::MethodOf(request), command.method);
                    // The body (compressed) goes out whole each time.
                    EXPECT_EQ(requests[1].body, requests[0].body);
                    EXPECT_EQ(requests[0].body.empty(), command.method == "GET");
                }();
            }
        }
    }
}

// Cut on every attempt: once the retries are spent the command fails with
// the body-reading error, each attempt having reached the server once.
TEST(EndToEndNetworkFaults, OnceTheRetriesAreSpentOnCutAnswersTheCommandFails) {
    for (const auto& status : kCutStatuses) {
        if (!status.retried) continue;
        for (const auto& cut : kCuts) {
            for (const auto& command : ReadAndUpdate()) {
                SCOPED_TRACE(command.method + " answered " + std::to_string(status.code) + ", " + cut.name);
                [&] {
                    KeepAliveServer server([&](const KeepAliveServer::Received&, std::size_t) {
                        return KeepAliveServer::Action{status.line + "Retry-After: 0\r\n" + cut.rest, cut.drop};
                    });
                    standin::Host host;
                    PointAt(host, server, true);
                    host.env["ZUZODORORU_TRACE"] = "true";
                    auto run = host.Run(command.args);
                    EXPECT_EQ(run.exit_code, 1) << run.err;
                    EXPECT_EQ(run.out, "...\n");
                    EXPECT_NE(run.err.find("An error occurred while reading the response body"), std::string::npos)
                        << run.err;
                    // The last attempt's failure is the command's, not a wait's.
                    EXPECT_EQ(Count(run.err, "[ERR] error reading response body: "), 2u) << run.err;
                    EXPECT_EQ(Count(run.err, "): retrying in 0s ("), 2u) << run.err;
                    const auto requests = server.requests();
                    ASSERT_EQ(requests.size(), 3u);
                    for (const auto& request : requests) EXPECT_EQ(KeepAliveServer::MethodOf(request), command.method);
                }();
            }
        }
    }
}

// An answer whose head has a line past libcurl's 100 KB says so, from the
// service (through the database client) and from the token service (through
// the token client), with the method and URL; a head as long in many lines
// is an answer.
TEST(EndToEndNetworkFaults, AnAnswersHeadPastLibcurlsLimitSaysSo) {
    const std::string kLimit = "the answer's head is larger than libcurl's limit: a line of more than 102400 bytes";
    struct Case {
        const char* name;
        bool token_service;  // the head is the token service's, else the service's
        std::string head_fields;
        bool fails;
    };
    const Case cases[] = {
        {"the service, 150,000 bytes in one line", false, test_support::OneLongHeaderLine(150000), true},
        {"the service, 150,000 bytes in many lines", false, test_support::ManyHeaderLines(150000), false},
        {"the token service, 150,000 bytes in one line", true, test_support::OneLongHeaderLine(150000), true},
    };
    const std::string token = R"({"access_token":"tok-1","refresh_token":"r","token_type":"Bearer",)"
                              R"("expires_in":3600,"expiration":4102444800})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeepAliveServer service([&](const KeepAliveServer::Received&, std::size_t) {
            return KeepAliveServer::Action{"HTTP/1.1 200 OK\r\n" + (c.token_service ? "" : c.head_fields) +
                                           "Content-Type: application/json\r\nContent-Length: " +
                                           std::to_string(kCapacity.size()) + "\r\n\r\n" + kCapacity};
        });
        KeepAliveServer tokens([&](const KeepAliveServer::Received&, std::size_t) {
            return KeepAliveServer::Action{"HTTP/1.1 200 OK\r\n" + c.head_fields +
                                           "Content-Type: application/json\r\nContent-Length: " +
                                           std::to_string(token.size()) + "\r\n\r\n" + token};
        });
        standin::Host host;
        PointAt(host, service, false);
        if (c.token_service) {
            host.env["VANDREL_AUTH_TYPE"] = "iam";
            host.env["VANDREL_APIKEY"] = "key";
            host.env["VANDREL_AUTH_URL"] = tokens.url();
        }
        auto run = host.Run({"classic", "capacity"});
        if (!c.fails) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(run.out, kCommands[2].out);
            continue;
        }
        EXPECT_EQ(run.exit_code, 1) << run.err;
        const std::string url =
            c.token_service ? tokens.url() + "/identity/token" : service.url() + "/_api/v2/user/capacity/throughput";
        EXPECT_NE(run.err.find((c.token_service ? "Post \"" : "Get \"") + url + "\": " + kLimit), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("Out of memory"), std::string::npos) << run.err;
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
