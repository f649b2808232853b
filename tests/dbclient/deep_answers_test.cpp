// Answers nested to the reader's depth limit and far beyond it, error and
// success, plain and gzip, exactly as they come off the wire: within the
// limit they read, past it they are a clear failure, never a crash. A
// document at the limit reads and writes back; one level more is refused
// when it is read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "platform/json/nesting.hpp"
#include "support/answer_bodies.hpp"
#include "support/http_server.hpp"
#include "support/standin_service.hpp"

namespace {

using namespace dbclient::vandrelv1;
using test_support::HttpServer;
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

// The members that open a body nested inside a member.
const std::string kErrorMembers = R"({"_id":"deep","error":"too_deep",)";

std::string Text(const platform::ErrorPtr& err) { return err ? err->message() : ""; }

// An error body within the limit decodes (as a map when it is an object);
// one past it is an error answer whose body could not be read: its status
// text, the body kept as it came.
TEST(DeepAnswers, AnErrorAnswerPastTheLimitIsAnUnreadableErrorBody) {
    for (const auto& c : DepthCases()) {
        SCOPED_TRACE(Describe(c));
        const std::string body = NestedBody(c.depth, c.kind, c.place, kErrorMembers);
        RawHttpServer server(JsonAnswer(400, body, c.gzip));
        auto service = test_support::NewStandinService(server.url());
        ASSERT_NE(service, nullptr);
        auto got = service->GetDocument(service->NewGetDocumentOptions("db", "deep"));
        EXPECT_EQ(got.result, nullptr);
        ASSERT_NE(got.response, nullptr);
        EXPECT_EQ(got.response->StatusCode, 400);
        const bool readable = c.depth <= kLimit && (c.kind == Nest::Objects || c.place == NestPlace::Member);
        if (readable) {
            EXPECT_EQ(Text(got.err), c.place == NestPlace::Member ? "too_deep" : "Bad Request");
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
        RawHttpServer server(JsonAnswer(200, NestedBody(c.depth, c.kind, c.place, kErrorMembers), c.gzip));
        auto service = test_support::NewStandinService(server.url());
        ASSERT_NE(service, nullptr);
        auto got = service->GetDocument(service->NewGetDocumentOptions("db", "deep"));
        if (c.depth > kLimit) {
            EXPECT_EQ(Text(got.err), prefix + "exceeded max depth");
            EXPECT_EQ(got.result, nullptr);
        } else if (c.kind == Nest::Arrays && c.place == NestPlace::Top) {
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
    for (Nest kind : {Nest::Arrays, Nest::Objects}) {
        SCOPED_TRACE(kind == Nest::Arrays ? "arrays" : "objects");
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
