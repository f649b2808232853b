// The plug-in executable against answers nested to the reader's depth limit
// and far beyond it, error and success, plain and gzip, exactly as they come
// off the wire: a clear message and an exit status of 1, never a crash.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/nesting.hpp"
#include "standin/e2e_fixture.hpp"
#include "support/answer_bodies.hpp"
#include "support/http_server.hpp"

namespace {

using standin::Host;
using test_support::RawHttpServer;
using test_support::DepthCase;
using test_support::DepthCases;
using test_support::Describe;
using test_support::JsonAnswer;
using test_support::Nest;
using test_support::NestedBody;
using test_support::NestPlace;
using test_support::Nesting;

constexpr std::size_t kLimit = platform::json::kMaxNestingDepth;

const std::string kUnreadable = "FAILED\nError processing the response received, most likely an error response:\n";

test_support::ChildResult RunAgainst(const std::string& answer, const std::vector<std::string>& args) {
    RawHttpServer server(answer);
    Host host;
    host.env["VANDREL_URL"] = server.url();
    host.env["VANDREL_AUTH_TYPE"] = "noAuth";
    return host.Run(args);
}

// The error table of an error body within the limit that is an object;
// empty for any other.
std::string ErrorTable(const DepthCase& c) {
    if (c.depth > kLimit) return "";
    if (c.place == NestPlace::Top)
        return c.kind == Nest::Objects ? "FAILED\n\n\n       \na   <Nested Object>   \n" : "";
    return c.kind == Nest::Objects ? "FAILED\n\n\n           \nerror   too_deep   \nx       <Nested Object>   \n"
                                   : "FAILED\n\n\nerror      x   \ntoo_deep   <Array>   \n";
}

// Within the limit an error body that is an object is the table of the
// error; any other, and every one past the limit, is reported as an
// unreadable error body, with its text.
TEST(EndToEndDeepAnswers, AnErrorAnswerOfAnyDepthIsAReportedFailure) {
    for (const auto& c : DepthCases()) {
        SCOPED_TRACE(Describe(c));
        const std::string body = NestedBody(c.depth, c.kind, c.place, R"({"error":"too_deep",)");
        auto run = RunAgainst(JsonAnswer(400, body, c.gzip), {"classic", "throughput"});
        EXPECT_EQ(run.signal, 0);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.out == "" || run.out == "...\n") << run.out.substr(0, 200);
        if (const std::string table = ErrorTable(c); !table.empty()) {
            EXPECT_EQ(run.err, table);
        } else {
            EXPECT_TRUE(run.err == kUnreadable + body + "\n\n") << run.err.substr(0, 200);
        }
    }
}

// A success body within the limit is read as the command's result (the deep
// member is not one of its fields); one past it, or an array, is reported
// as a body that could not be read, with its text.
TEST(EndToEndDeepAnswers, ASuccessAnswerOfAnyDepthIsItsResultOrAReportedFailure) {
    const std::string capacity = R"({"current":{"throughput":{"blocks":1,"query":5,"read":100,"write":50}},"x":)";
    for (const auto& c : DepthCases()) {
        SCOPED_TRACE(Describe(c));
        const std::string body =
            c.place == NestPlace::Top ? Nesting(c.depth, c.kind) : capacity + Nesting(c.depth - 1, c.kind) + "}";
        auto run = RunAgainst(JsonAnswer(200, body, c.gzip), {"classic", "capacity", "--output", "yaml"});
        EXPECT_EQ(run.signal, 0);
        EXPECT_FALSE(run.timed_out);
        if (c.depth > kLimit || (c.place == NestPlace::Top && c.kind == Nest::Arrays)) {
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(run.err == kUnreadable + body + "\n\n") << run.err.substr(0, 200);
        } else {
            EXPECT_EQ(run.exit_code, 0);
            // Nothing of the command's result at the top: no current throughput.
            EXPECT_EQ(run.out, c.place == NestPlace::Top ? "null\n\n" : "blocks: 1\nquery: 5\nread: 100\nwrite: 50\n\n");
            EXPECT_EQ(run.err, "");
        }
    }
}

}  // namespace
