// The plug-in executable against answers nested to the reader's depth limit
// and far beyond it, error and success, plain and gzip, exactly as they come
// off the wire: a clear message and an exit status of 1, never a crash.

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "platform/json/nesting.hpp"
#include "standin/e2e_fixture.hpp"
#include "support/http_server.hpp"

namespace {

using standin::Host;
using test_support::RawHttpServer;

constexpr std::size_t kLimit = platform::json::kMaxNestingDepth;

enum class Kind { Arrays, Objects };
enum class Place { Top, Member };

// `depth` levels of one kind of container.
std::string Nesting(std::size_t depth, Kind kind) {
    if (kind == Kind::Arrays) return std::string(depth, '[') + std::string(depth, ']');
    std::string text;
    text.reserve(depth * 6);
    for (std::size_t i = 1; i < depth; ++i) text += "{\"a\":";
    text += "{}";
    text.append(depth - 1, '}');
    return text;
}

// A body nested `depth` levels in all, counted from its top: the nesting
// itself, or inside a member of an object that names an error.
std::string Body(std::size_t depth, Kind kind, Place place) {
    if (place == Place::Top) return Nesting(depth, kind);
    return R"({"error":"too_deep","x":)" + Nesting(depth - 1, kind) + "}";
}

std::string Gzip(const std::string& plain) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(plain.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The whole answer as its bytes go out.
std::string Answer(int status, const std::string& body, bool gzip) {
    const std::string sent = gzip ? Gzip(body) : body;
    std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Bad Request") +
                       "\r\nContent-Type: application/json\r\n";
    if (gzip) head += "Content-Encoding: gzip\r\n";
    head += "Content-Length: " + std::to_string(sent.size()) + "\r\nConnection: close\r\n\r\n";
    return head + sent;
}

struct DepthCase {
    std::size_t depth;
    Kind kind;
    Place place;
    bool gzip;
};

std::string Describe(const DepthCase& c) {
    return std::to_string(c.depth) + (c.kind == Kind::Arrays ? " arrays" : " objects") +
           (c.place == Place::Top ? " at the top" : " inside a member") + (c.gzip ? ", gzip" : ", plain");
}

std::vector<DepthCase> DepthCases() {
    std::vector<DepthCase> cases;
    for (std::size_t depth : {kLimit, kLimit + 1, std::size_t{100000}, std::size_t{1000000}})
        for (Kind kind : {Kind::Arrays, Kind::Objects})
            for (Place place : {Place::Top, Place::Member})
                for (bool gzip : {false, true}) cases.push_back({depth, kind, place, gzip});
    return cases;
}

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
    if (c.place == Place::Top)
        return c.kind == Kind::Objects ? "FAILED\n\n\n       \na   <Nested Object>   \n" : "";
    return c.kind == Kind::Objects ? "FAILED\n\n\n           \nerror   too_deep   \nx       <Nested Object>   \n"
                                   : "FAILED\n\n\nerror      x   \ntoo_deep   <Array>   \n";
}

// Within the limit an error body that is an object is the table of the
// error; any other, and every one past the limit, is reported as an
// unreadable error body, with its text.
TEST(EndToEndDeepAnswers, AnErrorAnswerOfAnyDepthIsAReportedFailure) {
    for (const auto& c : DepthCases()) {
        SCOPED_TRACE(Describe(c));
        const std::string body = Body(c.depth, c.kind, c.place);
        auto run = RunAgainst(Answer(400, body, c.gzip), {"classic", "throughput"});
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
            c.place == Place::Top ? Nesting(c.depth, c.kind) : capacity + Nesting(c.depth - 1, c.kind) + "}";
        auto run = RunAgainst(Answer(200, body, c.gzip), {"classic", "capacity", "--output", "yaml"});
        EXPECT_EQ(run.signal, 0);
        EXPECT_FALSE(run.timed_out);
        if (c.depth > kLimit || (c.place == Place::Top && c.kind == Kind::Arrays)) {
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(run.err == kUnreadable + body + "\n\n") << run.err.substr(0, 200);
        } else {
            EXPECT_EQ(run.exit_code, 0);
            // Nothing of the command's result at the top: no current throughput.
            EXPECT_EQ(run.out, c.place == Place::Top ? "null\n\n" : "blocks: 1\nquery: 5\nread: 100\nwrite: 50\n\n");
            EXPECT_EQ(run.err, "");
        }
    }
}

}  // namespace
