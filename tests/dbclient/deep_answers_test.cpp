// Answers nested to the reader's depth limit and far beyond it, error and
// success, plain and gzip, exactly as they come off the wire: within the
// limit they read, past it they are a clear failure, never a crash. A
// document at the limit reads and writes back; one level more is refused
// when it is read.

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "platform/json/nesting.hpp"
#include "support/http_server.hpp"
#include "support/standin_service.hpp"

namespace {

using namespace dbclient::vandrelv1;
using test_support::HttpServer;
using test_support::RawHttpServer;

constexpr std::size_t kLimit = platform::json::kMaxNestingDepth;

std::string Text(const platform::ErrorPtr& err) { return err ? err->message() : ""; }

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
    return R"({"_id":"deep","error":"too_deep","x":)" + Nesting(depth - 1, kind) + "}";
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

// An error body within the limit decodes (as a map when it is an object);
// one past it is an error answer whose body could not be read: its status
// text, the body kept as it came.
TEST(DeepAnswers, AnErrorAnswerPastTheLimitIsAnUnreadableErrorBody) {
    for (const auto& c : DepthCases()) {
        SCOPED_TRACE(Describe(c));
        const std::string body = Body(c.depth, c.kind, c.place);
        RawHttpServer server(Answer(400, body, c.gzip));
        auto service = test_support::NewStandinService(server.url());
        ASSERT_NE(service, nullptr);
        auto got = service->GetDocument(service->NewGetDocumentOptions("db", "deep"));
        EXPECT_EQ(got.result, nullptr);
        ASSERT_NE(got.response, nullptr);
        EXPECT_EQ(got.response->StatusCode, 400);
        const bool readable = c.depth <= kLimit && (c.kind == Kind::Objects || c.place == Place::Member);
        if (readable) {
            EXPECT_EQ(Text(got.err), c.place == Place::Member ? "too_deep" : "Bad Request");
            EXPECT_NE(got.response->GetResultAsMap(), nullptr);
            EXPECT_FALSE(got.response->RawResult.has_value());
        } else {
            EXPECT_EQ(Text(got.err), "Bad Request");
            EXPECT_EQ(got.response->GetResultAsMap(), nullptr);
            ASSERT_TRUE(got.response->RawResult.has_value());
            EXPECT_TRUE(*got.response->RawResult == body) << "the body is kept as it came";
        }
    }
}

// A success body within the limit decodes (an array at the top is the
// wrong kind for a document); one past it fails as too deep.
TEST(DeepAnswers, ASuccessAnswerPastTheLimitFailsAsTooDeep) {
    const std::string prefix = "An error occurred while unmarshalling the response body: ";
    for (const auto& c : DepthCases()) {
        SCOPED_TRACE(Describe(c));
        RawHttpServer server(Answer(200, Body(c.depth, c.kind, c.place), c.gzip));
        auto service = test_support::NewStandinService(server.url());
        ASSERT_NE(service, nullptr);
        auto got = service->GetDocument(service->NewGetDocumentOptions("db", "deep"));
        if (c.depth > kLimit) {
            EXPECT_EQ(Text(got.err), prefix + "exceeded max depth");
            EXPECT_EQ(got.result, nullptr);
        } else if (c.kind == Kind::Arrays && c.place == Place::Top) {
            EXPECT_EQ(Text(got.err).rfind(prefix + "json: cannot unmarshal array", 0), 0u) << Text(got.err);
        } else {
            EXPECT_EQ(got.err, nullptr) << Text(got.err);
            EXPECT_NE(got.result, nullptr);
        }
    }
}

// What reads within the limit writes back: the limit counts the document's
// own level too, so a member may nest one level less than the limit.
TEST(DeepAnswers, ADocumentAtTheLimitReadsAndWritesBackAndOneLevelMoreIsRefused) {
    for (Kind kind : {Kind::Arrays, Kind::Objects}) {
        SCOPED_TRACE(kind == Kind::Arrays ? "arrays" : "objects");
        HttpServer server;
        auto service = test_support::NewStandinService(server.url());
        ASSERT_NE(service, nullptr);
        const std::string atLimit = R"({"_id":"deep","_rev":"1-a","x":)" + Nesting(kLimit - 1, kind) + "}";
        server.Reply("GET", "/db/deep", 200, atLimit);
        server.Reply("PUT", "/db/deep", 201, R"({"ok":true,"id":"deep","rev":"2-b"})");
        auto got = service->GetDocument(service->NewGetDocumentOptions("db", "deep"));
        ASSERT_EQ(got.err, nullptr) << Text(got.err);
        auto marshalled = got.result->MarshalJSON();
        EXPECT_TRUE(marshalled.ok()) << Text(marshalled.ok() ? nullptr : marshalled.error());
        auto put = service->NewPutDocumentOptions("db", "deep");
        put->SetDocument(got.result);
        auto written = service->PutDocument(put);
        ASSERT_EQ(written.err, nullptr) << Text(written.err);
        EXPECT_TRUE(server.last_request().body == atLimit + "\n") << "the document goes back as it was read";

        server.Reply("GET", "/db/deeper", 200, R"({"_id":"deeper","x":)" + Nesting(kLimit, kind) + "}");
        auto deeper = service->GetDocument(service->NewGetDocumentOptions("db", "deeper"));
        EXPECT_EQ(Text(deeper.err), "An error occurred while unmarshalling the response body: exceeded max depth");
        EXPECT_EQ(deeper.result, nullptr);
    }
}

}  // namespace
