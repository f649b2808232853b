// The search, geospatial and partition operations against the recording
// stand-in (pouchdb-server serves none of them): what each sends, what its
// answer decodes into, the stream variants and the records that send
// nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/noauth_authenticator.hpp"
#include "dbclient/common/headers.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/http_server.hpp"
#include "support/standin_service.hpp"

namespace {

using namespace dbclient::vandrelv1;
using test_support::HttpServer;

std::string Text(const platform::ErrorPtr& err) { return err ? err->message() : "<none>"; }

// The setters for lists, maps and JSON values take shared pointers. T is deduced from the
// argument, so the caller has to name the exact type, as in Shared(Strings{}): a bare braced list
// would not deduce.
template <class T>
std::shared_ptr<T> Shared(T value) {
    return std::make_shared<T>(std::move(value));
}

using Strings = std::vector<std::string>;
using JsonMap = std::map<std::string, core::JsonValue>;

// Each test calls the service, which talks to a local server with fixed answers, then checks the
// recorded request with ExpectSent and the decoded result by hand. gtest makes a new fixture per
// test, so replies, settings and request counts do not carry over.
class SearchOperationsTest : public ::testing::Test {
protected:
    // Answers are keyed by method and path. The query is not part of the key: the geospatial test
    // sends many different queries and gets the one answer registered here for _geo.
    void SetUp() override {
        server.Reply("POST", "/_search_analyze", 200, R"({"tokens":["quick","fox"]})");
        // Serves the decoding call and its stream variant alike, as both send to the same path.
        server.Reply("POST", "/db/_design/d/_search/idx", 200,
                     R"({"total_rows":1,"bookmark":"bm","rows":[{"id":"a","fields":{"n":1}}]})");
        server.Reply("GET", "/db/_design/d/_search_info/idx", 200,
                     R"({"name":"_design/d/idx","search_index":{"committed_seq":1,"disk_size":2,"doc_count":3,)"
                     R"("doc_del_count":4,"pending_seq":5}})");
        server.Reply("GET", "/db/_design/d/_geo/idx", 200,
                     R"({"bookmark":"g","rows":[{"id":"x","geometry":{"type":"Point","coordinates":[0.5,-1]}}]})");
        server.Reply("POST", "/db/_geo_cleanup", 202, R"({"ok":true})");
        server.Reply("GET", "/db/_design/d/_geo_info/idx", 200,
                     R"({"name":"idx","geo_index":{"data_size":7,"disk_size":8,"doc_count":9}})");
        server.Reply("GET", "/db/_partition/p", 200,
                     R"({"db_name":"db","doc_count":2,"doc_del_count":0,"partition":"p","sizes":{"active":1,"external":2}})");
        // Registered in its escaped form, because the path is matched as it was sent. The
        // unescaped key a/b would be a different path with one more segment.
        server.Reply("GET", "/db/_partition/a%2Fb", 200, R"({"partition":"a/b"})");
        server.Reply("POST", "/db/_partition/p/_all_docs", 200,
                     R"({"total_rows":1,"rows":[{"id":"p:1","key":"p:1","value":{"rev":"1-a"}}]})");
        server.Reply("POST", "/db/_partition/p/_design/d/_search/idx", 200, R"({"total_rows":0,"rows":[]})");
        server.Reply("POST", "/db/_partition/p/_design/d/_view/v", 200,
                     R"({"total_rows":1,"rows":[{"id":"p:1","key":[1,"a"],"value":2}]})");
        server.Reply("POST", "/db/_partition/p/_find", 200, R"({"bookmark":"nil","docs":[{"_id":"p:1"}]})");
        service = test_support::NewStandinService(server.url());
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the
        // service without checking it again.
        ASSERT_NE(service, nullptr);
    }

    // What one call should send: method, target (path and query), the body
    // (empty: none, and then no Content-Type either) and the operation id.
    void ExpectSent(const std::string& method, const std::string& target, const std::string& body,
                    const std::string& operationId) {
        // Looks at the latest request only, so it has to follow the call it checks before the
        // service is used again.
        const auto request = server.last_request();
        EXPECT_EQ(request.method, method);
        EXPECT_EQ(request.target, target);
        // Comparing the whole list also catches a header sent twice, which a lookup of one value
        // could miss.
        EXPECT_EQ(request.header_values("Accept"), Strings{"application/json"}) << target;
        // The id tells the stream variants apart by their AsStream ending, but the WithContext
        // variants share the id of the plain call: GetSearchInfoWithContext is reported as
        // GetSearchInfo.
        EXPECT_EQ(request.header("X-ZuzodOroru-SDK-Analytics"),
                  "service_name=vandrel;service_version=V1;operation_id=" + operationId);
        EXPECT_EQ(request.header("User-Agent"), dbclient::common::GetUserAgent());
        EXPECT_EQ(request.body, body) << target;
        // Ties the two together in both directions: a body without the header fails, and so does
        // the header without a body.
        EXPECT_EQ(request.has_header("Content-Type"), !body.empty()) << target;
        if (!body.empty()) {
            EXPECT_EQ(request.header("Content-Type"), "application/json");
        }
        EXPECT_FALSE(request.has_header("Content-Encoding")) << target;
    }

    // Declared before the service and therefore destroyed after it, so the server outlives the
    // client that points at it.
    HttpServer server;
    std::shared_ptr<VandrelV1> service;
};

TEST_F(SearchOperationsTest, SearchAnalyzeAndIndexInformation) {
    // An empty text is a set value. It passes validation and is sent as "text":"", unlike a text
    // that was reset, which is refused in RecordsThatSendNothing.
    auto analyzed = service->PostSearchAnalyze(service->NewPostSearchAnalyzeOptions("standard", ""));
    ASSERT_EQ(analyzed.err, nullptr) << Text(analyzed.err);
    ExpectSent("POST", "/_search_analyze", "{\"analyzer\":\"standard\",\"text\":\"\"}\n", "PostSearchAnalyze");
    ASSERT_TRUE(analyzed.result && analyzed.result->Tokens);
    EXPECT_EQ(*analyzed.result->Tokens, (Strings{"quick", "fox"}));

    // A null context is accepted, and the request still goes out.
    auto info = service->GetSearchInfoWithContext(nullptr, service->NewGetSearchInfoOptions("db", "d", "idx"));
    ASSERT_EQ(info.err, nullptr) << Text(info.err);
    ExpectSent("GET", "/db/_design/d/_search_info/idx", "", "GetSearchInfo");
    ASSERT_TRUE(info.result && info.result->SearchIndex);
    EXPECT_EQ(info.result->SearchIndex->PendingSeq, 5);

    auto geo = service->GetGeoIndexInformation(service->NewGetGeoIndexInformationOptions("db", "d", "idx"));
    ASSERT_EQ(geo.err, nullptr) << Text(geo.err);
    ExpectSent("GET", "/db/_design/d/_geo_info/idx", "", "GetGeoIndexInformation");
    ASSERT_TRUE(geo.result && geo.result->GeoIndex);
    EXPECT_EQ(geo.result->GeoIndex->DocCount, 9);
    // The response carries the decoded model too, inside a std::any. The cast has to name the
    // exact stored type or it throws, and the comparison is one of pointers: both must be the same
    // object and not just equal ones.
    EXPECT_EQ(std::any_cast<std::shared_ptr<GeoIndexInformation>>(geo.response->Result), geo.result);
}

// Shows which settings reach the body and how they are written. Database, design document and
// index go into the path and do not appear in the body.
TEST_F(SearchOperationsTest, SearchBodyHoldsTheSetFieldsSortedByKey) {
    struct Case {
        std::function<void(PostSearchOptions&)> set;
        std::string body;
    };
    // A field that was not set is absent, while an empty list, 0 and false are sent, because for a
    // server they can differ from its defaults. Each body ends in a newline, which the comparison
    // includes.
    const Case cases[] = {
        {[](PostSearchOptions&) {}, "{\"query\":\"name:x\"}\n"},
        {[](PostSearchOptions& o) { o.SetSort(Shared(Strings{})); }, "{\"query\":\"name:x\",\"sort\":[]}\n"},
        {[](PostSearchOptions& o) {
             o.SetDrilldown(Shared(std::vector<Strings>{{"a", "b"}, {"c", "d"}})).SetLimit(0).SetIncludeDocs(false);
         },
         "{\"drilldown\":[[\"a\",\"b\"],[\"c\",\"d\"]],\"include_docs\":false,\"limit\":0,\"query\":\"name:x\"}\n"},
        {[](PostSearchOptions& o) {
             o.SetBookmark("b").SetHighlightFields(Shared(Strings{"f"})).SetHighlightNumber(2)
                 .SetHighlightPostTag("</b>").SetHighlightPreTag("<b>").SetHighlightSize(-1)
                 .SetIncludeFields(Shared(Strings{"g"})).SetStale("ok").SetCounts(Shared(Strings{}))
                 .SetGroupField("grp").SetGroupLimit(3).SetGroupSort(Shared(Strings{"-x"}))
                 .SetRanges(Shared(SearchRanges{{"price", {{"cheap", {{"min", "0"}, {"max", "10"}}}}}}));
         },
         "{\"bookmark\":\"b\",\"counts\":[],\"group_field\":\"grp\",\"group_limit\":3,\"group_sort\":[\"-x\"],"
         "\"highlight_fields\":[\"f\"],\"highlight_number\":2,\"highlight_post_tag\":\"\\u003c/b\\u003e\","
         "\"highlight_pre_tag\":\"\\u003cb\\u003e\",\"highlight_size\":-1,\"include_fields\":[\"g\"],"
         "\"query\":\"name:x\",\"ranges\":{\"price\":{\"cheap\":{\"max\":\"10\",\"min\":\"0\"}}},\"stale\":\"ok\"}\n"},
    };
    for (const auto& c : cases) {
        // A new record for each case, since a setter's effect stays in the record and would leak
        // into the next body.
        auto options = service->NewPostSearchOptions("db", "d", "idx", "name:x");
        c.set(*options);
        auto [result, response, err] = service->PostSearch(options);
        ASSERT_EQ(err, nullptr) << Text(err);
        ExpectSent("POST", "/db/_design/d/_search/idx", c.body, "PostSearch");
        ASSERT_TRUE(result && result->Rows);
        EXPECT_EQ(result->Rows->front().ID, "a");
    }

    // The stream variant sends the same kind of body but hands back the answer undecoded, so its
    // text is compared with the reply from SetUp character by character.
    auto stream = service->PostSearchAsStream(service->NewPostSearchOptions("db", "d", "idx", ""));
    ASSERT_EQ(stream.err, nullptr) << Text(stream.err);
    ExpectSent("POST", "/db/_design/d/_search/idx", "{\"query\":\"\"}\n", "PostSearchAsStream");
    ASSERT_TRUE(stream.result);
    EXPECT_EQ(platform::http::ReadAll(*stream.result).value(),
              R"({"total_rows":1,"bookmark":"bm","rows":[{"id":"a","fields":{"n":1}}]})");
    // The stream belongs to the caller, who closes it after reading.
    stream.result->Close();
}

TEST_F(SearchOperationsTest, GeoQueryCarriesTheShortestNumbers) {
    struct Case {
        std::function<void(GetGeoOptions&)> set;
        std::string query;  // after the query encoding, sorted by key
    };
    // Numbers carry only the digits they need: 1234567 gives 1.234567e+06. The plus sign is then
    // sent as %2B, because a bare plus in a query stands for a space, as the POINT(0 0) case shows
    // with 0+0.
    const Case cases[] = {
        {[](GetGeoOptions&) {}, ""},
        {[](GetGeoOptions& o) { o.SetLat(51.5).SetLon(-0.1275).SetRadius(1000000); },
         "lat=51.5&lon=-0.1275&radius=1e%2B06"},
        {[](GetGeoOptions& o) { o.SetRangex(0.00001).SetRangey(123456).SetRadius(0).SetNearest(false).SetSkip(-1); },
         "nearest=false&radius=0&rangex=1e-05&rangey=123456&skip=-1"},
        {[](GetGeoOptions& o) { o.SetLat(1.5e-05).SetLon(1234567).SetRangex(0.0001); },
         "lat=1.5e-05&lon=1.234567e%2B06&rangex=0.0001"},
        {[](GetGeoOptions& o) {
             // Values that are not finite are not refused in a query but sent as the texts NaN,
             // +Inf and -Inf. A JSON body behaves differently: there an infinite value ends the
             // call before sending.
             o.SetLat(std::nan("")).SetLon(std::numeric_limits<double>::infinity())
                 .SetRadius(-std::numeric_limits<double>::infinity());
         },
         "lat=NaN&lon=%2BInf&radius=-Inf"},
        {[](GetGeoOptions& o) {
             o.SetBbox("-1,-1,1,1").SetBookmark("bm").SetFormat("geojson").SetG("POINT(0 0)").SetIncludeDocs(true)
                 .SetLimit(0).SetRelation("intersects").SetStale("ok");
         },
         "bbox=-1%2C-1%2C1%2C1&bookmark=bm&format=geojson&g=POINT%280+0%29&include_docs=true&limit=0&"
         "relation=intersects&stale=ok"},
    };
    for (const auto& c : cases) {
        auto options = service->NewGetGeoOptions("db", "d", "idx");
        c.set(*options);
        auto [result, response, err] = service->GetGeo(options);
        ASSERT_EQ(err, nullptr) << Text(err);
        // The question mark is expected only when there are parameters, so an empty record must
        // not leave a lone "?" behind the path.
        ExpectSent("GET", "/db/_design/d/_geo/idx" + (c.query.empty() ? "" : "?" + c.query), "", "GetGeo");
        ASSERT_TRUE(result && result->Rows && result->Rows->front().Geometry);
        EXPECT_EQ(result->Bookmark, "g");
        EXPECT_EQ(*result->Rows->front().Geometry->Coordinates, (std::vector<core::JsonValue>{0.5, -1}));
    }

    auto options = service->NewGetGeoOptions("db", "d", "idx");
    // The integer is converted to a double by the setter and is written without a decimal point.
    options->SetLat(-90);
    auto stream = service->GetGeoAsStreamWithContext(platform::http::Context::Background(), options);
    ASSERT_EQ(stream.err, nullptr) << Text(stream.err);
    ExpectSent("GET", "/db/_design/d/_geo/idx?lat=-90", "", "GetGeoAsStream");
    EXPECT_NE(platform::http::ReadAll(*stream.result).value().find("\"bookmark\":\"g\""), std::string::npos);
}

TEST_F(SearchOperationsTest, GeoCleanupIsAPostWithoutBody) {
    // Compression is tried both ways because it must make no difference here: with nothing to
    // compress, Content-Encoding has to stay away, and ExpectSent checks that it does.
    for (bool gzip : {true, false}) {
        service->SetEnableGzipCompression(gzip);
        auto [result, response, err] = service->PostGeoCleanup(service->NewPostGeoCleanupOptions("db"));
        ASSERT_EQ(err, nullptr) << Text(err);
        ExpectSent("POST", "/db/_geo_cleanup", "", "PostGeoCleanup");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->Ok, true);
        EXPECT_EQ(response->StatusCode, 202);
    }
    // On the wire: an empty body, and neither Content-Type nor Content-Encoding.
    test_support::RawHttpServer raw(
        "HTTP/1.1 202 Accepted\r\nContent-Type: application/json\r\nContent-Length: 11\r\nConnection: close\r\n\r\n"
        "{\"ok\":true}");
    // A second client is needed because the fixture's service points at the other server. This one
    // returns the request's raw bytes, so the checks below do not depend on how a server parsed
    // them.
    auto rawService = NewVandrelV1(VandrelV1Options{"", raw.url(), core::NewNoAuthAuthenticator().value()}).value();
    rawService->SetEnableGzipCompression(true);
    ASSERT_EQ(rawService->PostGeoCleanup(rawService->NewPostGeoCleanupOptions("db")).err, nullptr);
    EXPECT_EQ(raw.last_request_line(), "POST /db/_geo_cleanup HTTP/1.1");
    const std::string request = raw.requests().back();
    // An HTTP head ends with an empty line, so these four characters must be the last ones sent.
    // An empty chunked body would end the same way, with 0 and two line ends, which is why
    // Transfer-Encoding is ruled out below as well.
    EXPECT_EQ(request.substr(request.size() - 4), "\r\n\r\n");  // nothing after the head
    for (const auto& line : raw.last_header_lines()) {
        // rfind from position 0 can match only at the start of the line, so 0 means that the line
        // begins with this name. The match is case-sensitive.
        EXPECT_NE(line.rfind("Content-Type:", 0), 0u) << line;
        EXPECT_NE(line.rfind("Content-Encoding:", 0), 0u) << line;
        EXPECT_NE(line.rfind("Transfer-Encoding:", 0), 0u) << line;
    }
}

TEST_F(SearchOperationsTest, PartitionInformation) {
    auto [info, response, err] = service->GetPartitionInformation(service->NewGetPartitionInformationOptions("db", "p"));
    ASSERT_EQ(err, nullptr) << Text(err);
    ExpectSent("GET", "/db/_partition/p", "", "GetPartitionInformation");
    ASSERT_TRUE(info && info->Sizes);
    EXPECT_EQ(info->DocCount, 2);
    EXPECT_EQ(info->Sizes->External, 2);

    // A partition key with a slash stays one path segment.
    auto slashed = service->GetPartitionInformation(service->NewGetPartitionInformationOptions("db", "a/b"));
    ASSERT_EQ(slashed.err, nullptr) << Text(slashed.err);
    // The recorded target is not unescaped, so %2F is visible here. Sent as a plain slash, the key
    // would read as partition "a" followed by a further segment "b".
    EXPECT_EQ(server.last_request().target, "/db/_partition/a%2Fb");
    EXPECT_EQ(slashed.result->Partition, "a/b");
}

// Each query is sent first with few settings and then, for documents and find, again with many on
// the same record. A record is not used up by a call and can be extended and sent again.
TEST_F(SearchOperationsTest, PartitionQueriesSendEverythingInTheBody) {
    // All documents: keys are texts; an empty key list is sent.
    auto allDocs = service->NewPostPartitionAllDocsOptions("db", "p");
    auto docs = service->PostPartitionAllDocs(allDocs);
    ASSERT_EQ(docs.err, nullptr) << Text(docs.err);
    // With nothing set the body is an empty object and not an empty body, so Content-Type is still
    // expected.
    ExpectSent("POST", "/db/_partition/p/_all_docs", "{}\n", "PostPartitionAllDocs");
    ASSERT_TRUE(docs.result && docs.result->Rows);
    EXPECT_EQ(docs.result->Rows->front().ID, "p:1");
    // Mixes true and false, 0 and an empty list, so that a writer dropping such values would be
    // caught by the exact body below.
    allDocs->SetKeys(Shared(Strings{})).SetKey("k").SetStartkey("a").SetEndkey("z").SetLimit(1).SetSkip(0)
        .SetAttEncodingInfo(false).SetAttachments(true).SetConflicts(true).SetDescending(false).SetIncludeDocs(true)
        .SetInclusiveEnd(true).SetUpdateSeq(false);
    ASSERT_EQ(service->PostPartitionAllDocs(allDocs).err, nullptr);
    ExpectSent("POST", "/db/_partition/p/_all_docs",
               "{\"att_encoding_info\":false,\"attachments\":true,\"conflicts\":true,\"descending\":false,"
               "\"endkey\":\"z\",\"include_docs\":true,\"inclusive_end\":true,\"key\":\"k\",\"keys\":[],"
               "\"limit\":1,\"skip\":0,\"startkey\":\"a\",\"update_seq\":false}\n",
               "PostPartitionAllDocs");

    // Search: the twelve keys of the partitioned search.
    auto search = service->NewPostPartitionSearchOptions("db", "p", "d", "idx", "*:*");
    search->SetSort(Shared(Strings{"a"})).SetLimit(5).SetIncludeDocs(true);
    auto found = service->PostPartitionSearch(search);
    ASSERT_EQ(found.err, nullptr) << Text(found.err);
    ExpectSent("POST", "/db/_partition/p/_design/d/_search/idx",
               "{\"include_docs\":true,\"limit\":5,\"query\":\"*:*\",\"sort\":[\"a\"]}\n", "PostPartitionSearch");
    ASSERT_TRUE(found.result);
    // Zero comes from the answer here. The field would not equal 0 if it had been left unset.
    EXPECT_EQ(found.result->TotalRows, 0);

    // View: keys are any JSON values, each in its own type; a null key is sent.
    auto view = service->NewPostPartitionViewOptions("db", "p", "d", "v");
    // The pointer tells set from unset, and the value behind it may itself be JSON null. This one
    // is sent as "key":null, whereas an empty pointer would leave the key out.
    view->SetKey(Shared(core::JsonValue(nullptr)))
        .SetStartkey(Shared(core::JsonValue::parse(R"([1,"a",{"b":true}])")))
        .SetEndkey(Shared(core::JsonValue(2.5)))
        .SetKeys(Shared(std::vector<core::JsonValue>{core::JsonValue("x"), core::JsonValue(9007199254740993),
                                                     core::JsonValue::parse("{}")}))
        .SetGroup(false).SetGroupLevel(2).SetReduce(false).SetStable(true).SetUpdate("lazy")
        .SetStartkeyDocid("s").SetEndkeyDocid("e");
    auto viewed = service->PostPartitionView(view);
    ASSERT_EQ(viewed.err, nullptr) << Text(viewed.err);
    // The values keep their JSON types: a text stays quoted, 2^53 + 1 keeps its last digit, and
    // the array and object are nested as they are and not turned into strings.
    ExpectSent("POST", "/db/_partition/p/_design/d/_view/v",
               "{\"endkey\":2.5,\"endkey_docid\":\"e\",\"group\":false,\"group_level\":2,\"key\":null,"
               "\"keys\":[\"x\",9007199254740993,{}],\"reduce\":false,\"stable\":true,"
               "\"startkey\":[1,\"a\",{\"b\":true}],\"startkey_docid\":\"s\",\"update\":\"lazy\"}\n",
               "PostPartitionView");
    ASSERT_TRUE(viewed.result && viewed.result->Rows);
    EXPECT_EQ(viewed.result->Rows->size(), 1u);

    // Find: the selector alone when nothing else is set; never "r".
    auto find = service->NewPostPartitionFindOptions("db", "p", Shared(JsonMap{}));
    auto result = service->PostPartitionFind(find);
    ASSERT_EQ(result.err, nullptr) << Text(result.err);
    ExpectSent("POST", "/db/_partition/p/_find", "{\"selector\":{}}\n", "PostPartitionFind");
    ASSERT_TRUE(result.result && result.result->Docs);
    EXPECT_EQ(result.result->Docs->front().ID, "p:1");
    (*find->Selector)["type"] = "x";
    // Sort is a list of maps with one pair each, which keeps the order of several sort keys. A
    // single std::map would reorder them by name. The selector entry added just above is sent too,
    // since the record is read afresh on each call.
    find->SetFields(Shared(Strings{"_id"})).SetSort(Shared(std::vector<std::map<std::string, std::string>>{{{"n", "asc"}}}))
        .SetUseIndex(Shared(Strings{"i"})).SetBookmark("b").SetConflicts(false).SetExecutionStats(true).SetLimit(3)
        .SetSkip(1).SetStable(false).SetUpdate("true");
    ASSERT_EQ(service->PostPartitionFind(find).err, nullptr);
    ExpectSent("POST", "/db/_partition/p/_find",
               "{\"bookmark\":\"b\",\"conflicts\":false,\"execution_stats\":true,\"fields\":[\"_id\"],\"limit\":3,"
               "\"selector\":{\"type\":\"x\"},\"skip\":1,\"sort\":[{\"n\":\"asc\"}],\"stable\":false,"
               "\"update\":\"true\",\"use_index\":[\"i\"]}\n",
               "PostPartitionFind");
}

TEST_F(SearchOperationsTest, PartitionStreamVariants) {
    struct Case {
        // Holds the call instead of its result, so that each request is made inside the loop just
        // before ExpectSent looks at the latest one. Calls made while the table was filled would
        // leave only the last request to check.
        std::function<OperationResult<platform::http::BodyStream>()> call;
        std::string path;
        std::string body;
        std::string id;
    };
    const Case cases[] = {
        {[&] { return service->PostPartitionAllDocsAsStream(service->NewPostPartitionAllDocsOptions("db", "p")); },
         "/db/_partition/p/_all_docs", "{}\n", "PostPartitionAllDocsAsStream"},
        {[&] {
             return service->PostPartitionSearchAsStream(service->NewPostPartitionSearchOptions("db", "p", "d", "idx", "q"));
         },
         "/db/_partition/p/_design/d/_search/idx", "{\"query\":\"q\"}\n", "PostPartitionSearchAsStream"},
        {[&] {
             // Covers a null context on a stream variant. The expected id has no WithContext in
             // it.
             return service->PostPartitionViewAsStreamWithContext(
                 nullptr, service->NewPostPartitionViewOptions("db", "p", "d", "v"));
         },
         "/db/_partition/p/_design/d/_view/v", "{}\n", "PostPartitionViewAsStream"},
        {[&] {
             return service->PostPartitionFindAsStream(service->NewPostPartitionFindOptions("db", "p", Shared(JsonMap{})));
         },
         "/db/_partition/p/_find", "{\"selector\":{}}\n", "PostPartitionFindAsStream"},
    };
    for (const auto& c : cases) {
        auto [stream, response, err] = c.call();
        ASSERT_EQ(err, nullptr) << Text(err);
        ExpectSent("POST", c.path, c.body, c.id);
        ASSERT_TRUE(stream);
        auto text = platform::http::ReadAll(*stream);
        // Has to come before the text is used: a failed read holds no text to take a first
        // character from.
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(text->front(), '{') << c.path;
        // For stream variants the response holds the stream itself, stored as a BodyStreamPtr. It
        // is the same object as the result, so reading one consumes the other.
        EXPECT_EQ(std::any_cast<platform::http::BodyStreamPtr>(response->Result), stream);
        stream->Close();
    }
}

// Null records and broken rules have to be caught before the network is touched. The proof is the
// server's request count, which stays at zero over the whole test.
TEST_F(SearchOperationsTest, RecordsThatSendNothing) {
    // Builds the full message for one broken rule, with the heading that names the parameter. The
    // parameter starts in lower case and the record in upper case, so both are passed in.
    auto rule = [](const std::string& param, const std::string& record, const std::string& field,
                   const std::string& tag) {
        return param + " failed validation:\nKey: '" + record + "." + field + "' Error:Field validation for '" +
               field + "' failed on the '" + tag + "' tag";
    };
    // The constructor sets the text to "", which is valid. Resetting it leaves the field unset,
    // which is the only way to reach its "required" rule through a record made this way.
    auto noText = service->NewPostSearchAnalyzeOptions("standard", "");
    noText->Text.reset();
    struct Case {
        // Deferred, so that each call runs in the loop. The messages for null name the parameter,
        // which a plain call and its stream variant share.
        std::function<platform::ErrorPtr()> call;
        std::string text;
    } cases[] = {
        {[&] { return service->PostSearchAnalyze(nullptr).err; }, "postSearchAnalyzeOptions cannot be nil"},
        {[&] { return service->PostSearch(nullptr).err; }, "postSearchOptions cannot be nil"},
        {[&] { return service->PostSearchAsStream(nullptr).err; }, "postSearchOptions cannot be nil"},
        {[&] { return service->GetSearchInfo(nullptr).err; }, "getSearchInfoOptions cannot be nil"},
        {[&] { return service->GetGeo(nullptr).err; }, "getGeoOptions cannot be nil"},
        {[&] { return service->GetGeoAsStream(nullptr).err; }, "getGeoOptions cannot be nil"},
        {[&] { return service->PostGeoCleanup(nullptr).err; }, "postGeoCleanupOptions cannot be nil"},
        {[&] { return service->GetGeoIndexInformation(nullptr).err; }, "getGeoIndexInformationOptions cannot be nil"},
        {[&] { return service->GetPartitionInformation(nullptr).err; }, "getPartitionInformationOptions cannot be nil"},
        {[&] { return service->PostPartitionAllDocs(nullptr).err; }, "postPartitionAllDocsOptions cannot be nil"},
        {[&] { return service->PostPartitionAllDocsAsStream(nullptr).err; }, "postPartitionAllDocsOptions cannot be nil"},
        {[&] { return service->PostPartitionSearch(nullptr).err; }, "postPartitionSearchOptions cannot be nil"},
        {[&] { return service->PostPartitionSearchAsStream(nullptr).err; }, "postPartitionSearchOptions cannot be nil"},
        {[&] { return service->PostPartitionView(nullptr).err; }, "postPartitionViewOptions cannot be nil"},
        {[&] { return service->PostPartitionViewAsStream(nullptr).err; }, "postPartitionViewOptions cannot be nil"},
        {[&] { return service->PostPartitionFind(nullptr).err; }, "postPartitionFindOptions cannot be nil"},
        {[&] { return service->PostPartitionFindAsStream(nullptr).err; }, "postPartitionFindOptions cannot be nil"},
        {[&] { return service->PostSearchAnalyze(noText).err; },
         rule("postSearchAnalyzeOptions", "PostSearchAnalyzeOptions", "Text", "required")},
        {[&] { return service->GetSearchInfo(service->NewGetSearchInfoOptions("db", "d", "")).err; },
         rule("getSearchInfoOptions", "GetSearchInfoOptions", "Index", "ne")},
        {[&] { return service->GetGeoAsStream(service->NewGetGeoOptions("", "d", "i")).err; },
         rule("getGeoOptions", "GetGeoOptions", "Db", "ne")},
        {[&] { return service->PostPartitionFind(service->NewPostPartitionFindOptions("db", "p", nullptr)).err; },
         rule("postPartitionFindOptions", "PostPartitionFindOptions", "Selector", "required")},
        {[&] { return service->PostPartitionView(service->NewPostPartitionViewOptions("db", "", "d", "v")).err; },
         rule("postPartitionViewOptions", "PostPartitionViewOptions", "PartitionKey", "ne")},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.call()), c.text);
    // One check after the loop covers each case: a single request from one of them would make the
    // count differ from zero.
    EXPECT_EQ(server.request_count(), 0u);

    // A value the JSON writer refuses ends the call before sending, too.
    auto view = service->NewPostPartitionViewOptions("db", "p", "d", "v");
    // JSON has no way to write infinity. The key is set, so validation passes and the failure
    // comes later, while the body is written.
    view->SetKey(Shared(core::JsonValue(std::numeric_limits<double>::infinity())));
    auto refused = service->PostPartitionView(view);
    EXPECT_NE(refused.err, nullptr);
    // No request was sent, so there is no response to return. This differs from an error answer of
    // the server, where the response is present.
    EXPECT_EQ(refused.response, nullptr);
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(SearchOperationsTest, ErrorAnswersComeBackWithTheResponse) {
    // Takes the place of the answer that SetUp registered for the same method and path, so it has
    // to come before the calls.
    server.Reply("POST", "/db/_design/d/_search/idx", 400,
                 R"({"error":"bad_request","reason":"Cannot parse query"})");
    auto [result, response, err] = service->PostSearch(service->NewPostSearchOptions("db", "d", "idx", "("));
    // The message is the answer's "error" member alone, without the "reason".
    EXPECT_EQ(Text(err), "bad_request");
    EXPECT_EQ(result, nullptr);
    ASSERT_TRUE(response);
    // The response is returned beside the error, so a caller can still read the status, while the
    // result stays null.
    EXPECT_EQ(response->StatusCode, 400);
    // The stream variant reads an error answer as well and reports it in the same way. The caller
    // gets no stream holding the error text and has nothing to close.
    auto stream = service->PostSearchAsStream(service->NewPostSearchOptions("db", "d", "idx", "("));
    EXPECT_EQ(Text(stream.err), "bad_request");
    EXPECT_EQ(stream.result, nullptr);
}

}  // namespace
