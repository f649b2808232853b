// The five commands end to end: the plug-in executable as a child process
// against the stand-in service, every command in every output format, the
// request each one sends, failures the service reports, retries and gzip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/e2e_fixture.hpp"
#include "support/http_server.hpp"

namespace {

using nlohmann::json;
using standin::Host;
using standin::StandinProcess;

// A host whose service configuration points at the stand-in, with the
// service's own credentials switched off: the stand-in checks nothing.
struct OpenHost : Host {
    // Needs a service that is already running, because its URL is read here. Tests therefore
    // declare the StandinProcess first, and may add to env afterwards, before the first Run.
    explicit OpenHost(const StandinProcess& service) {
        env["VANDREL_URL"] = service.url();
        env["VANDREL_AUTH_TYPE"] = "noAuth";
    }
};

// One command line, the exact standard output it must give, and the single request it must cause.
struct FormatCase {
    std::vector<std::string> args;
    std::string out;
    std::string method;
    std::string path;
    json body;  // null: no body expected
};

// Reading and updating share a path: capacity is fetched with GET and set with PUT, events with
// GET and POST. Only the method tells the requests apart.
const std::string kCapacity = "/_api/v2/user/capacity/throughput";
const std::string kCurrent = "/_api/v2/user/current/throughput";
const std::string kEvents = "/_api/v2/user/auvex/events";

// Table output is preceded by a "..." line, which -q removes and which json and yaml never show
// here. The update figures scale with the blocks: 15 blocks give 15 * 100 = 1500 reads, 15 * 50 =
// 750 writes and 15 * 5 = 75 queries. Format names are accepted in capitals, yaml ends with an
// extra blank line, and a comma list and a repeated --types build the same array.
const std::vector<FormatCase> kFormatCases = {
    {{"classic", "capacity"},
     "...\n            \nblocks   1   \nquery    5   \nread     100   \nwrite    50   \n", "GET", kCapacity, nullptr},
    {{"classic", "capacity", "--output", "json"},
     "{\n  \"blocks\": 1,\n  \"query\": 5,\n  \"read\": 100,\n  \"write\": 50\n}\n", "GET", kCapacity, nullptr},
    {{"classic", "capacity", "--output", "yaml"}, "blocks: 1\nquery: 5\nread: 100\nwrite: 50\n\n", "GET", kCapacity,
     nullptr},
    {{"classic", "capacity-update", "--blocks", "15"},
     "...\n            \nblocks   15   \nquery    75   \nread     1500   \nwrite    750   \n", "PUT", kCapacity,
     {{"blocks", 15}}},
    {{"classic", "capacity-update", "--blocks", "2", "--output", "JSON"},
     "{\n  \"blocks\": 2,\n  \"query\": 10,\n  \"read\": 200,\n  \"write\": 100\n}\n", "PUT", kCapacity,
     {{"blocks", 2}}},
    {{"classic", "capacity-update", "--blocks", "2", "--output", "yaml"}, "blocks: 2\nquery: 10\nread: 200\nwrite: 100\n\n",
     "PUT", kCapacity, {{"blocks", 2}}},
    {{"classic", "throughput"}, "...\n           \nquery   1   \nread    25   \nwrite   10   \n", "GET", kCurrent, nullptr},
    {{"classic", "throughput", "--output", "json"}, "{\n  \"query\": 1,\n  \"read\": 25,\n  \"write\": 10\n}\n", "GET",
     kCurrent, nullptr},
    {{"classic", "throughput", "--output", "yaml"}, "query: 1\nread: 25\nwrite: 10\n\n", "GET", kCurrent, nullptr},
    {{"classic", "events-config"}, "...\ntypes   \nmanagement   \n", "GET", kEvents, nullptr},
    {{"classic", "events-config", "--output", "json"}, "[\n  \"management\"\n]\n", "GET", kEvents, nullptr},
    {{"classic", "events-config", "--output", "yaml"}, "- management\n\n", "GET", kEvents, nullptr},
    {{"classic", "events-config-update", "--types", "management,data"}, "...\n        \nok   true   \n", "POST", kEvents,
     {{"types", {"management", "data"}}}},
    {{"classic", "events-config-update", "--types", "management", "--types", "data", "--output", "json"},
     "{\n  \"ok\": true\n}\n", "POST", kEvents, {{"types", {"management", "data"}}}},
    {{"classic", "events-config-update", "--types", "management", "--output", "yaml"}, "ok: true\n\n", "POST", kEvents,
     {{"types", {"management"}}}},
    // A query of the user's replaces the default one, in every format.
    {{"classic", "capacity", "--jmes-query", "current.throughput.blocks", "--output", "json"}, "1\n", "GET", kCapacity,
     nullptr},
    {{"classic", "events-config", "-j", "length(types)", "--output", "yaml"}, "1\n\n", "GET", kEvents, nullptr},
    {{"c", "throughput", "-q"}, "           \nquery   1   \nread    25   \nwrite   10   \n", "GET", kCurrent,
     nullptr},
};

// Each row gets its own service and host. The updates in the table would otherwise change what
// later rows read, and the request count of one would include earlier rows.
TEST(EndToEndCommands, EachCommandInEachFormatSendsOneRequestAndPrintsItsResult) {
    for (const auto& c : kFormatCases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        StandinProcess service;
        OpenHost host(service);

        auto run = host.Run(c.args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");

        auto requests = service.Requests();
        // The assertion guards the indexing below. Being an ASSERT it leaves the whole test, so
        // the rows after a failing one do not run.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0]["method"], c.method);
        EXPECT_EQ(requests[0]["path"], c.path);
        // A null body stands for a request with no content at all. Other bodies are parsed before
        // comparing, so key order and spacing do not matter, unlike in the output checks.
        if (c.body.is_null()) {
            EXPECT_EQ(requests[0]["body"], "");
        } else {
            EXPECT_EQ(json::parse(requests[0]["body"].get<std::string>()), c.body);
        }
        // The version at the end must move together with the one the executable reports in its
        // metadata and version page.
        EXPECT_EQ(standin::HeaderOf(requests[0], "X-Original-User-Agent"),
                  "github.com/zuzodororu/vandrel-cli-plugin/0.0.3");
    }
}

// The runs here deliberately share one service, since the second and fourth read back what the
// first and third stored.
TEST(EndToEndCommands, CapacityUpdateMovesTheTargetThatCapacityThenShows) {
    StandinProcess service;
    OpenHost host(service);
    // Asserted, not just expected: if the update failed, the 7 looked for next could not be there.
    ASSERT_EQ(host.Run({"classic", "capacity-update", "--blocks", "7", "-q"}).exit_code, 0);
    auto run = host.Run({"classic", "capacity", "--output", "json", "-j", "target.throughput.blocks"});
    EXPECT_EQ(run.out, "7\n");
    run = host.Run({"classic", "events-config-update", "--types", "data,management"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The types come back in the order they were given, data before management, so nothing on the
    // way may sort them.
    EXPECT_EQ(host.Run({"classic", "events-config", "--output", "json"}).out, "[\n  \"data\",\n  \"management\"\n]\n");
}

TEST(EndToEndCommands, AnErrorBodyIsATableOnStandardErrorWithExitCode1) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The values 500 and 0 lie on either side of the 1 to 100 range. Without -q the table follows
    // "FAILED" and two blank lines; with it only one newline comes first.
    const std::vector<Case> cases = {
        {{"classic", "capacity-update", "--blocks", "500"},
         "FAILED\n\n\n            \nerror    bad_request   \nreason   blocks must be between 1 and 100.   \n"},
        // The user's format and query give way to the table of the error body.
        {{"classic", "capacity-update", "--blocks", "0", "--output", "json", "-j", "current"},
         "FAILED\n\n\n            \nerror    bad_request   \nreason   blocks must be between 1 and 100.   \n"},
        {{"classic", "events-config-update", "--types", "everything", "-q"},
         "\n            \nerror    bad_request   \nreason   Invalid event type \"everything\": use management or data.   \n"},
    };
    for (const auto& c : cases) {
        // Labels a row by command and option value, for example "capacity-update 500". Any new row
        // therefore needs at least four arguments.
        SCOPED_TRACE(c.args[1] + " " + c.args[3]);
        StandinProcess service;
        OpenHost host(service);
        auto run = host.Run(c.args);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, c.err);
        // The "..." line depends on format and quiet mode, so either form is accepted for every
        // row; what matters is that no result reaches standard output.
        EXPECT_TRUE(run.out == "" || run.out == "...\n") << run.out;
    }
}

TEST(EndToEndCommands, ServiceFailuresWithoutAJsonObjectAreReportedWithTheirText) {
    struct Case {
        int status;
        std::string body;
        std::string contentType;
        // Expected end of standard error. When empty, only the beginning of the message is
        // checked.
        std::string errTail;
    };
    // An empty body is replaced by the status text, so the 404 reads "Not Found". The last body
    // lacks its closing brace and does not parse as JSON; the wording that follows from that is
    // left open.
    const std::vector<Case> cases = {
        {503, "the service is down for maintenance", "text/plain", ":\nthe service is down for maintenance\n\n"},
        {404, "", "text/plain", ":\nNot Found\n\n"},
        {500, "{\"error\":\"internal\",\"reason\":\"boom\"", "application/json", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        StandinProcess service;
        OpenHost host(service);
        service.Fail(c.status, 1, c.body, c.contentType);
        auto run = host.Run({"classic", "throughput", "--output", "json"});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test that does not scan the rest.
        EXPECT_EQ(run.err.rfind("FAILED\nError processing the response received, most likely an error response", 0), 0u)
            << run.err;
        if (!c.errTail.empty()) {
            // Without this check a shorter text would make the unsigned subtraction below wrap
            // around, and substr would throw instead of reporting a mismatch.
            ASSERT_GE(run.err.size(), c.errTail.size());
            EXPECT_EQ(run.err.substr(run.err.size() - c.errTail.size()), c.errTail) << run.err;
        }
    }
}

TEST(EndToEndCommands, ASuccessAnswerThatDoesNotDecodeIsShownAsTheErrorBody) {
    struct Case {
        std::string body;
        std::string err;
    };
    // The first body has a number where an object belongs, the second a string where a number
    // belongs. Both are valid JSON objects, so they are printed as an error table despite --output
    // json, with inner objects collapsed to a placeholder. A bare null has no fields to show and
    // gives a message instead, compared with its spelling as it stands.
    const std::vector<Case> cases = {
        {R"({"current": 5})", "FAILED\n\n\n             \ncurrent   5   \n"},
        {R"({"current": {"throughput": {"blocks": "two"}}})",
         "FAILED\n\n\n             \ncurrent   <Nested Object>   \n"},
        {"null",
         "FAILED\nError processing the response received, most likely an error response:\n"
         "input to unmarshall is nil\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        StandinProcess service;
        OpenHost host(service);
        // Fail can also plant a success status: the answer is a 200 whose body alone is wrong.
        service.Fail(200, 1, c.body);
        auto run = host.Run({"classic", "capacity", "--output", "json"});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

// The service fails twice and then answers normally. With retries the third request succeeds,
// giving exit code 0 and 3 requests; without them the first failure is final, giving exit code 1
// and 1 request.
TEST(EndToEndCommands, RetriesWhenConfiguredAndFailsOnceWithout) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> env;
        nlohmann::json hostConfig;
        int status;
        int exitCode;
        std::size_t requests;
    };
    // Three retries are allowed and only two are needed, so the limit itself is not reached in
    // these rows.
    const std::map<std::string, std::string> retries = {
        {"VANDREL_ENABLE_RETRIES", "true"}, {"VANDREL_MAX_RETRIES", "3"}, {"VANDREL_RETRY_INTERVAL", "1"}};
    const std::vector<Case> cases = {
        {"no retries", {}, json::object(), 503, 1, 1},
        {"retries", retries, json::object(), 503, 0, 3},
        {"retries after 429", retries, json::object(), 429, 0, 3},
        // The host's certificate setting replaces the client, retries kept.
        {"retries with verification off", retries, {{"SSLDisabled", true}}, 503, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandinProcess service;
        OpenHost host(service);
        // The variables and the host configuration are both set before Run, so that the child
        // process starts with them.
        for (const auto& [k, v] : c.env) host.env[k] = v;
        host.WriteConfig(c.hostConfig);
        service.Fail(c.status, 2, "{\"error\":\"unavailable\",\"reason\":\"busy\"}", "application/json", "0");

        auto run = host.Run({"classic", "capacity", "--output", "json", "-j", "current.throughput.blocks"});
        EXPECT_EQ(run.exit_code, c.exitCode) << run.err;
        EXPECT_EQ(service.Requests().size(), c.requests);
        if (c.exitCode == 0) {
            EXPECT_EQ(run.out, "1\n");
        } else {
            // The planted error body is shown as a table, so its reason appears as a padded row;
            // the three spaces are part of the match.
            EXPECT_NE(run.err.find("reason   busy"), std::string::npos) << run.err;
        }
    }
}

TEST(EndToEndCommands, UpdatesAreGzippedUnlessTheServiceConfigurationTurnsItOff) {
    struct Case {
        // No value means the variable is not set at all, which is a different case from setting it
        // to "true".
        std::optional<std::string> enableGzip;
        std::string contentEncoding;
    };
    // Compression is on by default: unset and "true" behave alike, and only "false" leaves the
    // header empty.
    const std::vector<Case> cases = {{std::nullopt, "gzip"}, {"true", "gzip"}, {"false", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enableGzip.value_or("unset"));
        StandinProcess service;
        OpenHost host(service);
        if (c.enableGzip) host.env["VANDREL_ENABLE_GZIP"] = *c.enableGzip;
        auto run = host.Run({"classic", "capacity-update", "--blocks", "4", "-q"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        auto requests = service.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(standin::HeaderOf(requests[0], "Content-Encoding"), c.contentEncoding);
        EXPECT_EQ(json::parse(requests[0]["body"].get<std::string>()), json({{"blocks", 4}}));
    }
}

// The service is up and reachable, so a count of zero shows that the option check stops the
// command before any request, not that a connection failed.
TEST(EndToEndCommands, AMissingRequiredOptionSendsNothing) {
    StandinProcess service;
    OpenHost host(service);
    auto run = host.Run({"classic", "capacity-update"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("required flag(s) \"blocks\" not set"), std::string::npos) << run.err;
    EXPECT_EQ(service.Requests().size(), 0u);
}

TEST(EndToEndCommands, AServiceThatDoesNotAnswerIsAReportedFailure) {
    Host host;
    host.env["VANDREL_AUTH_TYPE"] = "noAuth";
    host.env["VANDREL_URL"] = "http://127.0.0.1:" + std::to_string(test_support::RefusedPort());
    auto run = host.Run({"classic", "capacity"});
    EXPECT_EQ(run.exit_code, 1);
    // The progress line is already out when the connection fails, so it appears although the
    // command does not succeed.
    EXPECT_EQ(run.out, "...\n");
    // Only the fixed beginning is compared; the connection error text after it is not pinned.
    EXPECT_EQ(run.err.rfind("FAILED\nError processing the response received, most likely an error response:\n", 0), 0u)
        << run.err;
}

}  // namespace

namespace {

// The braces make the URL invalid, and the command stops during configuration. Unlike with a
// refused connection, not even the "..." line is printed, so the check must come before the
// command starts its output.
TEST(EndToEndCommands, ARefusedServiceUrlIsAConfigurationFailure) {
    standin::Host host;
    host.env["VANDREL_AUTH_TYPE"] = "noAuth";
    host.env["VANDREL_URL"] = "{http://127.0.0.1:5984}";
    auto run = host.Run({"classic", "capacity"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "FAILED\nCould not configure the plugin:\nThe URL property is invalid. Please remove any surrounding {, }, "
              "or \" characters.\n\n");
}

}  // namespace
