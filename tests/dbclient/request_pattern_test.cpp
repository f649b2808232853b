// The generic request routine, tested once on a small set of test
// operations against in-process servers that record each request: the
// missing-record test, validation, path escaping and joining, header order,
// query encoding, body kinds, compression, result kinds and variants.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "core/base_service.hpp"
#include "core/noauth_authenticator.hpp"
#include "support/http_server.hpp"
#include "vandrelv1/detail/operation.hpp"

namespace dbclient::vandrelv1 {

// Test records: one per shape of row.
struct DocOptions {
    CORE_RECORD(vandrelv1, DocOptions)
    std::optional<std::string> Db;
    std::optional<std::string> DocID;
    std::optional<std::string> IfNoneMatch;
    std::optional<std::string> Accept;
    std::shared_ptr<HeaderMap> Headers;
    CORE_FIELDS {
        return std::tuple{CORE_FIELD(Db, "", core::RequiredNotEmpty), CORE_FIELD(DocID, "", core::RequiredNotEmpty),
                          CORE_FIELD(IfNoneMatch, ""), CORE_FIELD(Accept, ""), CORE_FIELD(Headers, "")};
    }
};

struct ListingOptions {
    CORE_RECORD(vandrelv1, ListingOptions)
    std::optional<bool> Descending;
    std::optional<std::int64_t> Limit;
    std::optional<double> Score;
    std::optional<std::string> Key;
    std::shared_ptr<std::vector<std::string>> Keys;
    std::optional<std::int64_t> Skip;
    std::shared_ptr<HeaderMap> Headers;
    CORE_FIELDS {
        return std::tuple{CORE_FIELD(Descending, ""), CORE_FIELD(Limit, ""), CORE_FIELD(Score, ""),
                          CORE_FIELD(Key, ""),        CORE_FIELD(Keys, ""),  CORE_FIELD(Skip, ""),
                          CORE_FIELD(Headers, "")};
    }
};

struct FeedOptions {
    CORE_RECORD(vandrelv1, FeedOptions)
    std::shared_ptr<std::vector<std::string>> DocIds;
    std::optional<std::string> Filter;
    std::optional<std::int64_t> Limit;
    std::shared_ptr<AuvexEvents> Events;
    std::shared_ptr<HeaderMap> Headers;
    CORE_FIELDS {
        return std::tuple{CORE_FIELD(DocIds, ""), CORE_FIELD(Filter, ""), CORE_FIELD(Limit, ""),
                          CORE_FIELD(Events, ""), CORE_FIELD(Headers, "")};
    }
};

struct RequiredBodyOptions {
    CORE_RECORD(vandrelv1, RequiredBodyOptions)
    std::shared_ptr<std::vector<std::string>> Types;
    std::shared_ptr<HeaderMap> Headers;
    CORE_FIELDS { return std::tuple{CORE_FIELD(Types, "", core::Required), CORE_FIELD(Headers, "")}; }
};

struct DbOptions {
    CORE_RECORD(vandrelv1, DbOptions)
    std::optional<std::string> Db;
    std::shared_ptr<HeaderMap> Headers;
    CORE_FIELDS { return std::tuple{CORE_FIELD(Db, "", core::RequiredNotEmpty), CORE_FIELD(Headers, "")}; }
};

struct UploadOptions {
    CORE_RECORD(vandrelv1, UploadOptions)
    std::shared_ptr<AuvexEvents> Events;
    platform::http::BodyStreamPtr Body;
    std::optional<std::string> ContentType;
    std::shared_ptr<HeaderMap> Headers;
    CORE_FIELDS {
        return std::tuple{CORE_FIELD(Events, ""), CORE_FIELD(Body, ""), CORE_FIELD(ContentType, ""),
                          CORE_FIELD(Headers, "")};
    }
};

}  // namespace dbclient::vandrelv1

namespace {

using namespace dbclient::vandrelv1;
using detail::Body;
using detail::ContentBody;
using detail::Header;
using detail::Operation;
using detail::Path;
using detail::Query;
using detail::WholeBody;
using test_support::HttpServer;

constexpr auto kGetDoc = Operation<DocOptions>("GetDoc", "GET", "/{db}/{doc_id}", "application/json",
                                               Path("db", &DocOptions::Db), Path("doc_id", &DocOptions::DocID),
                                               Header("If-None-Match", &DocOptions::IfNoneMatch),
                                               Header("Accept", &DocOptions::Accept));
constexpr auto kHeadDb = Operation<DbOptions>("HeadDb", "HEAD", "/{db}", "", Path("db", &DbOptions::Db));
constexpr auto kPutDb = Operation<DbOptions>("PutDb", "PUT", "/{db}", "application/json", Path("db", &DbOptions::Db));
constexpr auto kPostDb = Operation<DbOptions>("PostDb", "POST", "/{db}", "application/json", Path("db", &DbOptions::Db));
constexpr auto kListing = Operation<ListingOptions>(
    "GetListing", "GET", "/_listing", "application/json", Query("descending", &ListingOptions::Descending),
    Query("limit", &ListingOptions::Limit), Query("score", &ListingOptions::Score), Query("key", &ListingOptions::Key),
    Query("keys", &ListingOptions::Keys), Query("skip", &ListingOptions::Skip));
constexpr auto kPostFeed = Operation<FeedOptions>("PostFeed", "POST", "/_feed", "application/json",
                                                  Query("limit", &FeedOptions::Limit),
                                                  Body("doc_ids", &FeedOptions::DocIds), Body("filter", &FeedOptions::Filter),
                                                  Body("events", &FeedOptions::Events));
constexpr auto kPostFeedAsStream = kPostFeed.Variant("PostFeedAsStream", "application/json");
constexpr auto kPostFeedAsMixed = kPostFeed.Variant("PostFeedAsMixed", "multipart/mixed");
constexpr auto kPostTypes = Operation<RequiredBodyOptions>("PostTypes", "POST", "/_types", "application/json",
                                                           Body("types", &RequiredBodyOptions::Types));
constexpr auto kPutEvents = Operation<FeedOptions>("PutEvents", "PUT", "/_events", "application/json",
                                                   WholeBody(&FeedOptions::Events));
constexpr auto kPutUpload = Operation<UploadOptions>("PutUpload", "PUT", "/_upload", "application/json",
                                                     ContentBody(&UploadOptions::Events, &UploadOptions::Body),
                                                     Header("Content-Type", &UploadOptions::ContentType));

std::shared_ptr<VandrelV1> NewService(const std::string& url) {
    auto options = std::make_shared<core::ServiceOptions>();
    options->URL = url;
    options->Authenticator = core::NewNoAuthAuthenticator().value();
    auto base = core::NewBaseService(options);
    EXPECT_TRUE(base.ok());
    auto service = std::make_shared<VandrelV1>();
    service->Service = base.value();
    return service;
}

template <class O, class... P>
auto CallOk(const VandrelV1& service, const detail::OperationSpec<O, P...>& op, const std::shared_ptr<O>& options) {
    return detail::Invoke(service, nullptr, op, options, detail::ModelResult(UnmarshalOk));
}

std::shared_ptr<DocOptions> Doc(std::string db, std::string id) {
    auto options = std::make_shared<DocOptions>();
    options->Db = std::move(db);
    options->DocID = std::move(id);
    return options;
}

class RequestPatternTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.HandleDefault([](const httplib::Request&, httplib::Response& res) {
            res.status = 200;
            res.set_content("{\"ok\":true}", "application/json");
        });
        service = NewService(server.url());
        service->SetEnableGzipCompression(false);
    }
    HttpServer server;
    std::shared_ptr<VandrelV1> service;
};

TEST_F(RequestPatternTest, PathValuesAreEscapedAsOneSegmentAndJoinedWithOneSlash) {
    struct Case {
        std::string serviceURL;
        std::string db;
        std::string id;
        std::string target;
    } cases[] = {
        {"", "db", "a/b c", "/db/a%2Fb%20c"},
        {"", "db", "x+y:z", "/db/x+y:z"},
        {"/", "db", "$&=@~._-", "/db/$&=@~._-"},
        {"", "d?b;c,d", "\xc3\xa9#%", "/d%3Fb%3Bc%2Cd/%C3%A9%23%25"},
        {"/prefix", "db", "doc", "/prefix/db/doc"},
        {"/prefix/", "db", "doc", "/prefix/db/doc"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(service->SetServiceURL(server.url() + c.serviceURL).ok());
        auto [result, response, err] = CallOk(*service, kGetDoc, Doc(c.db, c.id));
        ASSERT_EQ(err, nullptr) << c.id << ": " << err->message();
        EXPECT_EQ(server.last_request().target, c.target) << c.id;
        ASSERT_TRUE(result && result->Ok);
        EXPECT_TRUE(*result->Ok);
    }
}

TEST_F(RequestPatternTest, RootPathIsTheServiceUrlAndOneSlash) {
    constexpr auto kRoot = Operation<ListingOptions>("GetRoot", "GET", "/", "application/json");
    for (const std::string suffix : {"", "/", "/prefix", "/prefix/"}) {
        ASSERT_TRUE(service->SetServiceURL(server.url() + suffix).ok());
        auto [result, response, err] = CallOk(*service, kRoot, std::make_shared<ListingOptions>());
        ASSERT_NE(response, nullptr) << suffix << ": " << (err ? err->message() : "");
        EXPECT_EQ(server.last_request().target, suffix.rfind("/prefix", 0) == 0 ? "/prefix/" : "/") << suffix;
    }
}

TEST_F(RequestPatternTest, DotSegmentsGoOutAsBuilt) {
    test_support::RawHttpServer raw(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    auto rawService = NewService(raw.url());
    auto [result, response, err] = CallOk(*rawService, kGetDoc, Doc("..", "."));
    ASSERT_EQ(err, nullptr) << err->message();
    EXPECT_EQ(raw.last_request_line(), "GET /../. HTTP/1.1");
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->Ok.has_value());  // {} decodes to a model with nothing set
}

TEST_F(RequestPatternTest, MissingRecordAndBrokenRulesSendNothing) {
    struct Case {
        std::function<platform::ErrorPtr()> call;
        std::string text;
    } cases[] = {
        {[&] { return CallOk(*service, kGetDoc, std::shared_ptr<DocOptions>()).err; }, "docOptions cannot be nil"},
        {[&] { return CallOk(*service, kListing, std::shared_ptr<ListingOptions>()).err; },
         "listingOptions cannot be nil"},
        {[&] { return CallOk(*service, kPostTypes, std::shared_ptr<RequiredBodyOptions>()).err; },
         "requiredBodyOptions cannot be nil"},
        {[&] { return CallOk(*service, kGetDoc, std::make_shared<DocOptions>()).err; },
         "docOptions failed validation:\n"
         "Key: 'DocOptions.Db' Error:Field validation for 'Db' failed on the 'required' tag\n"
         "Key: 'DocOptions.DocID' Error:Field validation for 'DocID' failed on the 'required' tag"},
        {[&] { return CallOk(*service, kGetDoc, Doc("db", "")).err; },
         "docOptions failed validation:\n"
         "Key: 'DocOptions.DocID' Error:Field validation for 'DocID' failed on the 'ne' tag"},
        {[&] { return CallOk(*service, kPostTypes, std::make_shared<RequiredBodyOptions>()).err; },
         "requiredBodyOptions failed validation:\n"
         "Key: 'RequiredBodyOptions.Types' Error:Field validation for 'Types' failed on the 'required' tag"},
    };
    for (const auto& c : cases) {
        auto err = c.call();
        ASSERT_NE(err, nullptr) << c.text;
        EXPECT_EQ(err->message(), c.text);
    }
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(RequestPatternTest, UnusableServiceURLFailsBeforeSending) {
    struct Case {
        std::string url;
        std::string prefix;
    } cases[] = {
        {"", "service URL is empty"},
        {"http://[::1", "error parsing service URL: "},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(service->SetServiceURL(c.url).ok());
        auto [result, response, err] = CallOk(*service, kGetDoc, Doc("db", "doc"));
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(err->message().rfind(c.prefix, 0), 0u) << err->message();
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(response, nullptr);
    }
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(RequestPatternTest, HeaderOrderDecidesWhichValueGoesOut) {
    auto options = Doc("db", "doc");
    options->Headers = std::make_shared<HeaderMap>(HeaderMap{
        {"Accept", "text/plain"},
        {"accept", "text/csv"},
        {"User-Agent", "mine"},
        {"X-ZuzodOroru-SDK-Analytics", "forged"},
        {"X-Extra", "kept"},
        {"If-None-Match", "from-headers"},
    });
    options->IfNoneMatch = "\"rev-1\"";
    auto [result, response, err] = CallOk(*service, kGetDoc, options);
    ASSERT_EQ(err, nullptr) << err->message();
    const auto request = server.last_request();
    EXPECT_EQ(request.header_values("Accept"), (std::vector<std::string>{"application/json", "text/csv"}));
    EXPECT_EQ(request.header("User-Agent"), dbclient::common::GetUserAgent());
    EXPECT_EQ(request.header("X-ZuzodOroru-SDK-Analytics"), "service_name=vandrel;service_version=V1;operation_id=GetDoc");
    EXPECT_EQ(request.header("X-Extra"), "kept");
    EXPECT_EQ(request.header_values("If-None-Match"), (std::vector<std::string>{"\"rev-1\""}));
    EXPECT_FALSE(request.has_header("Content-Type"));

    // A set header field wins over the fixed Accept.
    options = Doc("db", "doc");
    options->Accept = "multipart/related";
    ASSERT_EQ(CallOk(*service, kGetDoc, options).err, nullptr);
    EXPECT_EQ(server.last_request().header_values("Accept"), (std::vector<std::string>{"multipart/related"}));
}

TEST_F(RequestPatternTest, HeadSendsNoAcceptAndBodylessPutOrPostNoContentType) {
    test_support::RawHttpServer raw(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\nConnection: close\r\n\r\n"
        "{\"ok\":true}");
    auto rawService = NewService(raw.url());
    auto db = std::make_shared<DbOptions>();
    db->Db = "db";
    auto head = detail::Invoke(*rawService, nullptr, kHeadDb, db, detail::NoResult());
    ASSERT_EQ(head.err, nullptr) << head.err->message();
    ASSERT_TRUE(head.response);
    EXPECT_EQ(head.response->StatusCode, 200);
    EXPECT_FALSE(head.response->Result.has_value());
    EXPECT_EQ(raw.last_request_line(), "HEAD /db HTTP/1.1");
    for (const auto& line : raw.last_header_lines()) {
        EXPECT_NE(line.rfind("Accept:", 0), 0u) << line;
        EXPECT_NE(line.rfind("Content-Type:", 0), 0u) << line;
    }

    for (const auto* op : {&kPutDb, &kPostDb}) {
        auto sent = CallOk(*rawService, *op, db);
        ASSERT_EQ(sent.err, nullptr) << sent.err->message();
        EXPECT_EQ(raw.last_request_line(), std::string(op->method) + " /db HTTP/1.1");
        bool accept = false;
        for (const auto& line : raw.last_header_lines()) {
            EXPECT_NE(line.rfind("Content-Type:", 0), 0u) << line;
            EXPECT_NE(line.rfind("Content-Encoding:", 0), 0u) << line;
            if (line == "Accept: application/json") accept = true;
        }
        EXPECT_TRUE(accept);
    }
}

TEST_F(RequestPatternTest, QueryValuesAreEncodedAndSortedByKey) {
    struct Case {
        std::function<void(ListingOptions&)> set;
        std::string query;
    } cases[] = {
        {[](ListingOptions&) {}, ""},
        {[](ListingOptions& o) { o.Limit = 0; }, "limit=0"},
        {[](ListingOptions& o) { o.Limit = -12; }, "limit=-12"},
        {[](ListingOptions& o) { o.Descending = false; }, "descending=false"},
        {[](ListingOptions& o) { o.Descending = true; }, "descending=true"},
        {[](ListingOptions& o) { o.Score = 1000000; }, "score=1e%2B06"},
        {[](ListingOptions& o) { o.Score = 1234567; }, "score=1.234567e%2B06"},
        {[](ListingOptions& o) { o.Score = 123456; }, "score=123456"},
        {[](ListingOptions& o) { o.Score = 100; }, "score=100"},
        {[](ListingOptions& o) { o.Score = 0.0001; }, "score=0.0001"},
        {[](ListingOptions& o) { o.Score = 0.00001; }, "score=1e-05"},
        {[](ListingOptions& o) { o.Score = -2.5; }, "score=-2.5"},
        {[](ListingOptions& o) { o.Score = 1e100; }, "score=1e%2B100"},
        {[](ListingOptions& o) { o.Score = std::nan(""); }, "score=NaN"},
        {[](ListingOptions& o) { o.Score = std::numeric_limits<double>::infinity(); }, "score=%2BInf"},
        {[](ListingOptions& o) { o.Score = -std::numeric_limits<double>::infinity(); }, "score=-Inf"},
        {[](ListingOptions& o) { o.Key = "\"a b\"&c"; }, "key=%22a+b%22%26c"},
        {[](ListingOptions& o) { o.Keys = std::make_shared<std::vector<std::string>>(); }, "keys="},
        {[](ListingOptions& o) { o.Keys = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a", "b c"}); },
         "keys=a%2Cb+c"},
        {[](ListingOptions& o) {
             o.Skip = 5;
             o.Limit = 10;
             o.Descending = true;
         },
         "descending=true&limit=10&skip=5"},
    };
    for (const auto& c : cases) {
        auto options = std::make_shared<ListingOptions>();
        c.set(*options);
        auto [result, response, err] = CallOk(*service, kListing, options);
        ASSERT_EQ(err, nullptr) << c.query << ": " << err->message();
        EXPECT_EQ(server.last_request().raw_query, c.query);
    }
}

TEST_F(RequestPatternTest, JsonObjectBodyHoldsTheSetFieldsSortedByKey) {
    struct Case {
        std::function<void(FeedOptions&)> set;
        std::string body;
    } cases[] = {
        {[](FeedOptions&) {}, "{}\n"},
        {[](FeedOptions& o) { o.DocIds = std::make_shared<std::vector<std::string>>(); }, "{\"doc_ids\":[]}\n"},
        {[](FeedOptions& o) {
             o.Filter = "<a&b>";
             o.DocIds = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"x"});
             o.Limit = 3;  // a query field, not in the body
         },
         "{\"doc_ids\":[\"x\"],\"filter\":\"\\u003ca\\u0026b\\u003e\"}\n"},
        {[](FeedOptions& o) {
             o.Events = std::make_shared<AuvexEvents>();
             o.Events->Types = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"management"});
         },
         "{\"events\":{\"types\":[\"management\"]}}\n"},
    };
    for (const auto& c : cases) {
        auto options = std::make_shared<FeedOptions>();
        c.set(*options);
        auto [result, response, err] = CallOk(*service, kPostFeed, options);
        ASSERT_EQ(err, nullptr) << c.body << ": " << err->message();
        const auto request = server.last_request();
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_FALSE(request.has_header("Content-Encoding"));
    }
}

TEST_F(RequestPatternTest, RequiredListMayBeEmpty) {
    auto options = std::make_shared<RequiredBodyOptions>();
    options->Types = std::make_shared<std::vector<std::string>>();
    ASSERT_EQ(CallOk(*service, kPostTypes, options).err, nullptr);
    EXPECT_EQ(server.last_request().body, "{\"types\":[]}\n");
}

TEST_F(RequestPatternTest, CompressionFollowsTheServiceSwitch) {
    test_support::RawHttpServer raw(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    auto rawService = NewService(raw.url());
    auto options = std::make_shared<FeedOptions>();
    options->Filter = "f";
    for (bool gzip : {true, false}) {
        rawService->SetEnableGzipCompression(gzip);
        ASSERT_EQ(CallOk(*rawService, kPostFeed, options).err, nullptr);
        const std::string request = raw.requests().back();
        const bool compressed = request.find("Content-Encoding: gzip\r\n") != std::string::npos;
        EXPECT_EQ(compressed, gzip);
        EXPECT_EQ(request.find("{\"filter\":\"f\"}\n") != std::string::npos, !gzip);
    }
    // The in-process server decompresses: the bytes are the same JSON.
    service->SetEnableGzipCompression(true);
    ASSERT_EQ(CallOk(*service, kPostFeed, options).err, nullptr);
    EXPECT_EQ(server.last_request().header("Content-Encoding"), "gzip");
    EXPECT_EQ(server.last_request().body, "{\"filter\":\"f\"}\n");
    // A record that already says gzip is sent as it is.
    options->Headers = std::make_shared<HeaderMap>(HeaderMap{{"Content-Encoding", "gzip"}});
    ASSERT_EQ(CallOk(*rawService, kPostFeed, options).err, nullptr);
    EXPECT_NE(raw.requests().back().find("{\"filter\":\"f\"}\n"), std::string::npos);
}

TEST_F(RequestPatternTest, WholeModelAndContentBodies) {
    auto feed = std::make_shared<FeedOptions>();
    feed->Events = std::make_shared<AuvexEvents>();
    feed->Events->Types = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a", "b"});
    ASSERT_EQ(CallOk(*service, kPutEvents, feed).err, nullptr);
    EXPECT_EQ(server.last_request().body, "{\"types\":[\"a\",\"b\"]}\n");
    EXPECT_EQ(server.last_request().header("Content-Type"), "application/json");

    // Content: a set model wins over the stream; else the stream unread.
    auto upload = std::make_shared<UploadOptions>();
    upload->Events = feed->Events;
    upload->Body = platform::http::MemoryBody("raw bytes");
    upload->ContentType = "application/json";
    ASSERT_EQ(CallOk(*service, kPutUpload, upload).err, nullptr);
    EXPECT_EQ(server.last_request().body, "{\"types\":[\"a\",\"b\"]}\n");
    upload->Events = nullptr;
    upload->ContentType = "text/plain";
    ASSERT_EQ(CallOk(*service, kPutUpload, upload).err, nullptr);
    EXPECT_EQ(server.last_request().body, "raw bytes");
    EXPECT_EQ(server.last_request().header("Content-Type"), "text/plain");

    upload->Body = nullptr;
    auto [result, response, err] = CallOk(*service, kPutUpload, upload);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->message(), "No body content provided");
    EXPECT_EQ(response, nullptr);
}

TEST_F(RequestPatternTest, ContentTypeDefaultStaysInTheRecord) {
    constexpr auto kPutDefaulted = kPutUpload.WithPrepare(
        &detail::DefaultContentType<&UploadOptions::Events, &UploadOptions::ContentType, UploadOptions>);
    auto upload = std::make_shared<UploadOptions>();
    upload->Events = std::make_shared<AuvexEvents>();
    // A model held by a set field is validated too.
    auto invalid = CallOk(*service, kPutDefaulted, upload).err;
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->message(), "uploadOptions failed validation:\nKey: 'UploadOptions.Events.Types' "
                                  "Error:Field validation for 'Types' failed on the 'required' tag");
    upload->Events->Types = std::make_shared<std::vector<std::string>>();
    ASSERT_EQ(CallOk(*service, kPutDefaulted, upload).err, nullptr);
    EXPECT_EQ(upload->ContentType, "application/json");
    EXPECT_EQ(server.last_request().header("Content-Type"), "application/json");

    // Set also when the call then fails; a given content type is kept.
    ASSERT_TRUE(service->SetServiceURL("").ok());
    upload->ContentType.reset();
    EXPECT_NE(CallOk(*service, kPutDefaulted, upload).err, nullptr);
    EXPECT_EQ(upload->ContentType, "application/json");
    upload->ContentType = "application/merge-patch+json";
    EXPECT_NE(CallOk(*service, kPutDefaulted, upload).err, nullptr);
    EXPECT_EQ(upload->ContentType, "application/merge-patch+json");
    // Without a document nothing is written.
    auto stream = std::make_shared<UploadOptions>();
    stream->Body = platform::http::MemoryBody("x");
    EXPECT_NE(CallOk(*service, kPutDefaulted, stream).err, nullptr);
    EXPECT_FALSE(stream->ContentType.has_value());
}

// Answers of the result-kind cases: status, content type, body.
struct Answer {
    int status;
    std::string contentType;
    std::string body;
};

class ResultKindTest : public RequestPatternTest {
protected:
    void Answer(const ::Answer& a) {
        server.HandleDefault([a](const httplib::Request&, httplib::Response& res) {
            res.status = a.status;
            res.set_content(a.body, a.contentType);
        });
    }
    std::shared_ptr<ListingOptions> options = std::make_shared<ListingOptions>();
};

TEST_F(ResultKindTest, ModelResult) {
    Answer({200, "application/json", "{\"types\":[\"x\",\"y\"],\"extra\":1}"});
    auto [result, response, err] = detail::Invoke(*service, nullptr, kListing, options, detail::ModelResult(UnmarshalAuvexEvents));
    ASSERT_EQ(err, nullptr) << err->message();
    ASSERT_TRUE(result && result->Types);
    EXPECT_EQ(*result->Types, (std::vector<std::string>{"x", "y"}));
    ASSERT_TRUE(response);
    EXPECT_EQ(std::any_cast<std::shared_ptr<AuvexEvents>>(response->Result), result);
}

TEST_F(ResultKindTest, ModelMapAndListResults) {
    Answer({200, "application/json", "{\"a\":{\"ok\":true},\"b\":{\"ok\":false}}"});
    auto map = detail::Invoke(*service, nullptr, kListing, options, detail::ModelMapResult(UnmarshalOk));
    ASSERT_EQ(map.err, nullptr) << map.err->message();
    ASSERT_TRUE(map.result);
    ASSERT_EQ(map.result->size(), 2u);
    EXPECT_TRUE(*map.result->at("a").Ok);
    EXPECT_FALSE(*map.result->at("b").Ok);

    Answer({200, "application/json", "[{\"ok\":true},{},{\"ok\":false}]"});
    auto list = detail::Invoke(*service, nullptr, kListing, options, detail::ModelListResult(UnmarshalOk));
    ASSERT_EQ(list.err, nullptr) << list.err->message();
    ASSERT_TRUE(list.result);
    ASSERT_EQ(list.result->size(), 3u);
    EXPECT_TRUE(*(*list.result)[0].Ok);
    EXPECT_FALSE((*list.result)[1].Ok.has_value());

    // An element that is not an object ends the decoding; those before it
    // are returned, and Result keeps the raw answer.
    Answer({200, "application/json", "[{\"ok\":true},7,{}]"});
    list = detail::Invoke(*service, nullptr, kListing, options, detail::ModelListResult(UnmarshalOk));
    ASSERT_NE(list.err, nullptr);
    EXPECT_EQ(list.err->message().rfind("error unmarshalling []vandrelv1.Ok: ", 0), 0u) << list.err->message();
    ASSERT_TRUE(list.result);
    EXPECT_EQ(list.result->size(), 1u);
    ASSERT_TRUE(list.response);
    EXPECT_EQ(list.response->Result.type(), typeid(std::shared_ptr<core::RawList>));

    Answer({200, "application/json", "{\"a\":{\"ok\":true},\"b\":[]}"});
    map = detail::Invoke(*service, nullptr, kListing, options, detail::ModelMapResult(UnmarshalOk));
    ASSERT_NE(map.err, nullptr);
    EXPECT_EQ(map.err->message().rfind("error unmarshalling map[string]vandrelv1.Ok: ", 0), 0u) << map.err->message();
    ASSERT_TRUE(map.result);
    EXPECT_EQ(map.result->count("a"), 1u);
    EXPECT_EQ(map.response->Result.type(), typeid(std::shared_ptr<core::PropertyMap>));

    Answer({200, "application/json", ""});
    map = detail::Invoke(*service, nullptr, kListing, options, detail::ModelMapResult(UnmarshalOk));
    ASSERT_NE(map.err, nullptr);
    EXPECT_EQ(map.err->message(), "input to unmarshall is nil");
}

TEST_F(ResultKindTest, TextListAndStreamResults) {
    Answer({200, "application/json", "[\"u1\",\"u2\"]"});
    auto texts = detail::Invoke(*service, nullptr, kListing, options, detail::TextListResult());
    ASSERT_EQ(texts.err, nullptr) << texts.err->message();
    ASSERT_TRUE(texts.result);
    EXPECT_EQ(*texts.result, (std::vector<std::string>{"u1", "u2"}));

    // No list where Request decoded nothing: a failure status, an empty answer.
    struct NoList {
        ::Answer answer;
        std::string error;
    } noLists[] = {
        {{404, "application/json", "{\"error\":\"not_found\"}"}, "not_found"},
        {{500, "text/plain", "it broke"}, "Internal Server Error"},
        {{200, "application/json", ""}, ""},
        {{200, "application/json", " null\n"}, ""},
    };
    for (const auto& c : noLists) {
        Answer(c.answer);
        auto none = detail::Invoke(*service, nullptr, kListing, options, detail::TextListResult());
        EXPECT_EQ(none.result, nullptr) << c.answer.body;
        ASSERT_TRUE(none.response) << c.answer.body;
        EXPECT_EQ(none.response->StatusCode, c.answer.status);
        EXPECT_EQ(none.err ? none.err->message() : "", c.error);
    }

    Answer({200, "application/json", "{\"results\":[1,2,3]}"});
    auto feed = std::make_shared<FeedOptions>();
    auto stream = detail::Invoke(*service, nullptr, kPostFeedAsStream, feed, detail::StreamResult());
    ASSERT_EQ(stream.err, nullptr) << stream.err->message();
    ASSERT_TRUE(stream.result);
    EXPECT_EQ(platform::http::ReadAll(*stream.result).value(), "{\"results\":[1,2,3]}");
    stream.result->Close();
    EXPECT_EQ(server.last_request().header("X-ZuzodOroru-SDK-Analytics"),
              "service_name=vandrel;service_version=V1;operation_id=PostFeedAsStream");
    EXPECT_EQ(server.last_request().header("Accept"), "application/json");

    auto mixed = detail::Invoke(*service, nullptr, kPostFeedAsMixed, feed, detail::StreamResult());
    ASSERT_EQ(mixed.err, nullptr);
    mixed.result->Close();
    EXPECT_EQ(server.last_request().header("Accept"), "multipart/mixed");
}

// A feed far larger than any buffer, written as the client reads it; it
// notes how far it got and whether the client went away.
struct LiveFeed {
    static constexpr std::size_t kChunk = 64 * 1024;
    static constexpr std::size_t kTotal = 64 * 1024 * 1024;
    std::atomic<std::size_t> written{0};
    std::atomic<bool> aborted{false};

    // The handler shares the record: the server may still end the transfer
    // after the test has moved on.
    static std::shared_ptr<LiveFeed> Serve(HttpServer& server) {
        auto feed = std::make_shared<LiveFeed>();
        server.Handle("POST", "/_feed", [feed](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream",
                [feed](std::size_t, httplib::DataSink& sink) {
                    static const std::string chunk(kChunk, 'z');
                    if (feed->written >= kTotal) {
                        sink.done();
                        return true;
                    }
                    if (!sink.write(chunk.data(), chunk.size())) {
                        feed->aborted = true;
                        return false;
                    }
                    feed->written += kChunk;
                    return true;
                },
                [feed](bool success) {
                    if (!success) feed->aborted = true;
                });
        });
        return feed;
    }
    // The server's write fails once the client has gone; a loaded machine may take seconds.
    bool WaitForAbort() const {
        for (int i = 0; i < 1200 && !aborted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return aborted;
    }
};

TEST_F(ResultKindTest, StreamResultIsTheLiveConnection) {
    // Read to the end: the call returns long before the feed is written, and
    // the server stays only a bounded distance ahead of the reader.
    {
        auto feed = LiveFeed::Serve(server);
        auto stream = detail::Invoke(*service, nullptr, kPostFeedAsStream, std::make_shared<FeedOptions>(),
                                     detail::StreamResult());
        ASSERT_EQ(stream.err, nullptr) << stream.err->message();
        ASSERT_TRUE(stream.result && stream.response);
        EXPECT_EQ(std::any_cast<platform::http::BodyStreamPtr>(stream.response->Result), stream.result);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_LT(feed->written.load(), LiveFeed::kTotal / 4);
        std::vector<char> buffer(256 * 1024);
        std::size_t total = 0;
        while (true) {
            auto n = stream.result->Read(buffer.data(), buffer.size());
            ASSERT_TRUE(n.ok()) << n.error()->message();
            if (*n == 0) break;
            total += *n;
        }
        EXPECT_EQ(total, LiveFeed::kTotal);
        stream.result->Close();
    }
    // Closing, or dropping every reference, ends the transfer.
    for (bool drop : {false, true}) {
        auto feed = LiveFeed::Serve(server);
        auto stream = detail::Invoke(*service, nullptr, kPostFeedAsStream, std::make_shared<FeedOptions>(),
                                     detail::StreamResult());
        ASSERT_EQ(stream.err, nullptr) << stream.err->message();
        char buffer[4096];
        ASSERT_TRUE(stream.result->Read(buffer, sizeof buffer).ok());
        if (drop) {
            stream.result.reset();
            stream.response.reset();
        } else {
            stream.result->Close();
            EXPECT_FALSE(stream.result->Read(buffer, sizeof buffer).ok());
        }
        EXPECT_TRUE(feed->WaitForAbort()) << (drop ? "drop" : "close");
        EXPECT_LT(feed->written.load(), LiveFeed::kTotal);
    }
    // A failure status gives no stream: the error body is read and decoded.
    server.Handle("POST", "/_feed", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("{\"error\":\"not_found\",\"reason\":\"no_db_file\"}", "application/json");
    });
    auto failed = detail::Invoke(*service, nullptr, kPostFeedAsStream, std::make_shared<FeedOptions>(),
                                 detail::StreamResult());
    ASSERT_NE(failed.err, nullptr);
    EXPECT_EQ(failed.err->message(), "not_found");
    EXPECT_EQ(failed.result, nullptr);
    ASSERT_TRUE(failed.response);
    EXPECT_EQ(failed.response->StatusCode, 404);
    ASSERT_NE(failed.response->GetResultAsMap(), nullptr);
    EXPECT_EQ((*failed.response->GetResultAsMap())["reason"], "no_db_file");
}

TEST_F(ResultKindTest, UnusualSuccessAndErrorAnswers) {
    struct Case {
        ::Answer answer;
        std::string error;
        int status;
        bool resultIsMap;
    } cases[] = {
        {{200, "application/json", ""}, "input to unmarshall is nil", 200, false},
        {{200, "application/json", "null"}, "input to unmarshall is nil", 200, false},
        {{200, "text/plain", "hello"}, "The response contained unexpected content", 200, false},
        {{200, "application/json", "[1,2]"}, "An error occurred while unmarshalling the response body: ", 200, false},
        {{404, "application/json", "{\"error\":\"not_found\",\"reason\":\"missing\"}"}, "not_found", 404, true},
        {{500, "text/plain", "it broke"}, "Internal Server Error", 500, false},
    };
    for (const auto& c : cases) {
        Answer(c.answer);
        auto [result, response, err] = CallOk(*service, kListing, options);
        ASSERT_NE(err, nullptr) << c.answer.body;
        EXPECT_EQ(err->message().rfind(c.error, 0), 0u) << err->message();
        EXPECT_EQ(result, nullptr);
        ASSERT_TRUE(response) << c.answer.body;
        EXPECT_EQ(response->StatusCode, c.status);
        if (c.resultIsMap) {
            ASSERT_NE(response->GetResultAsMap(), nullptr);
            EXPECT_EQ((*response->GetResultAsMap())["reason"], "missing");
        }
        if (c.status == 500) {
            EXPECT_EQ(response->RawResult.value_or(""), "it broke");
        }
    }
}

TEST_F(RequestPatternTest, ContextTravelsWithTheRequest) {
    auto cancelled = platform::http::Context::WithCancel(platform::http::Context::Background());
    cancelled->Cancel();
    auto [result, response, err] =
        detail::Invoke(*service, cancelled, kGetDoc, Doc("db", "doc"), detail::ModelResult(UnmarshalOk));
    ASSERT_NE(err, nullptr);
    EXPECT_NE(err->message().find("context canceled"), std::string::npos) << err->message();
    EXPECT_EQ(response, nullptr);

    // Validation still runs first.
    auto invalid = detail::Invoke(*service, cancelled, kGetDoc, std::make_shared<DocOptions>(),
                                  detail::ModelResult(UnmarshalOk));
    ASSERT_NE(invalid.err, nullptr);
    EXPECT_EQ(invalid.err->message().rfind("docOptions failed validation", 0), 0u);

    // A hanging answer ends with the deadline.
    server.Hang("GET", "/db/slow");
    auto deadline = platform::http::Context::WithTimeout(platform::http::Context::Background(),
                                                         std::chrono::milliseconds(200));
    auto slow = detail::Invoke(*service, deadline, kGetDoc, Doc("db", "slow"), detail::ModelResult(UnmarshalOk));
    ASSERT_NE(slow.err, nullptr);
    EXPECT_NE(slow.err->message().find("context deadline exceeded"), std::string::npos) << slow.err->message();
}

TEST(QueryFloat, FormsOfTheShortestText) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"}, {1, "1"}, {-0.5, "-0.5"}, {100, "100"}, {123456, "123456"}, {999999, "999999"},
        {1000000, "1e+06"}, {1234567, "1.234567e+06"}, {0.0001, "0.0001"}, {0.00012, "0.00012"},
        {0.00001, "1e-05"}, {1.5e-300, "1.5e-300"}, {0.1, "0.1"}, {123.456, "123.456"},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::FormatQueryFloat(c.value), c.text) << c.text;
}

}  // namespace
