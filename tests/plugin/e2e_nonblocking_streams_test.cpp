// Standard output and standard error handed over non-blocking (O_NONBLOCK on
// their file description, as Node or a CI runner leaves a stream it shares
// with its children), end to end: a full stream makes the writer wait, so
// every byte of a long result or failure report arrives, in order, and the
// run ends as it would on blocking streams.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <string>
#include <vector>

#include "standin/e2e_fixture.hpp"
#include "support/http_server.hpp"

namespace {

using standin::Host;
using test_support::ChildOptions;

// Many times the 64 KiB a pipe holds, and far more than a terminal holds.
std::string manyEventTypes() {
    nlohmann::json types = nlohmann::json::array();
    for (int i = 0; i < 40000; ++i) types.push_back("type-" + std::to_string(100000 + i));
    return nlohmann::json{{"types", types}}.dump();
}

// A capacity answer that does not decode: its failure report shows every
// member, some 300 KB on standard error.
std::string undecodableCapacity() {
    nlohmann::json answer = {{"current", 5}};
    for (int i = 0; i < 12000; ++i) answer["member-" + std::to_string(100000 + i)] = "value-" + std::to_string(i);
    return answer.dump();
}

// A terminal's text without its colours.
std::string plain(const std::string& text) { return std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), ""); }

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct Output {
    std::string name;
    std::vector<std::string> args;
    int exit_code;
    std::string tail;  // what the whole stream ends with
    bool on_error;     // the long text goes to standard error
};

const std::vector<Output>& outputs() {
    static const std::vector<Output> all = {
        {"JSON", {"classic", "events-config", "--output", "json"}, 0, "  \"type-139999\"\n]\n", false},
        {"a table", {"classic", "events-config"}, 0, "type-139999   \n", false},
        {"YAML", {"classic", "events-config", "--output", "yaml"}, 0, "- type-139999\n\n", false},
        {"the metadata answer", {"SendMetadata"}, 0, "\"DelegateBashCompletion\":false}", false},
        {"a long failure report", {"classic", "capacity", "--output", "json"}, 1, "member-111999   value-11999   \n",
         true},
    };
    return all;
}

// Each output on streams set up as `kind` says, once blocking and once
// non-blocking: the two runs give the same bytes and the same exit.
void expectTheSameAsBlocking(const ChildOptions& kind) {
    test_support::HttpServer service;
    service.Reply("GET", "/_api/v2/user/auvex/events", 200, manyEventTypes());
    service.Reply("GET", "/_api/v2/user/capacity/throughput", 200, undecodableCapacity());
    Host host;
    host.env["VANDREL_URL"] = service.url();
    host.env["VANDREL_AUTH_TYPE"] = "noAuth";
    for (const auto& output : outputs()) {
        SCOPED_TRACE(output.name);
        ChildOptions blocking = kind;
        blocking.nonblocking = false;
        ChildOptions nonblocking = kind;
        nonblocking.nonblocking = true;

        const auto reference = host.Run(output.args, blocking);
        ASSERT_EQ(reference.exit_code, output.exit_code) << reference.err.substr(0, 2000);
        const std::string& whole = output.on_error && !kind.terminal ? reference.err : reference.out;
        ASSERT_GE(whole.size(), 200u);
        ASSERT_TRUE(endsWith(plain(whole.substr(whole.size() - 200)), output.tail));

        const auto run = host.Run(output.args, nonblocking);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exit_code, reference.exit_code) << run.err.substr(0, 2000);
        // Compared by size first: a cut result would fill pages.
        EXPECT_EQ(run.out.size(), reference.out.size());
        EXPECT_TRUE(run.out == reference.out);
        EXPECT_EQ(run.err.size(), reference.err.size());
        EXPECT_TRUE(run.err == reference.err);
    }
}

TEST(EndToEndNonBlockingStreams, PipesReadAtOnceTakeEveryByte) {
    ChildOptions kind;
    expectTheSameAsBlocking(kind);
}

TEST(EndToEndNonBlockingStreams, PipesReadSlowlyTakeEveryByte) {
    ChildOptions kind;
    kind.slow_reader = true;
    expectTheSameAsBlocking(kind);
}

TEST(EndToEndNonBlockingStreams, ATerminalTakesEveryByte) {
    ChildOptions kind;
    kind.terminal = true;
    kind.slow_reader = true;
    expectTheSameAsBlocking(kind);
}

}  // namespace
