// The design-document, view, selector-query and index operations against
// the recording stand-in: the exact requests (path escaping, query, headers,
// body bytes), the endpoints pouchdb-server lacks (_design_docs, the
// .../queries forms, the view-index information), the answers' edge cases
// and the validation texts.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/noauth_authenticator.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/http_server.hpp"

namespace {

using namespace dbclient::vandrelv1;
using core::JsonValue;
using test_support::HttpServer;

// Puts parsed JSON behind a shared pointer, the form in which the view options take their keys.
// Json("null") gives a set pointer that holds a JSON null, so it is sent as null, whereas an
// option that was not set is left out of the body.
std::shared_ptr<JsonValue> Json(const std::string& text) { return std::make_shared<JsonValue>(JsonValue::parse(text)); }

// Starts a server and a service that points at it. The test framework builds a new fixture object
// for each test, so registered answers and recorded requests do not carry over from one test to
// the next.
class DesignOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Answer for requests without a reply of their own. It mixes the members that different
        // answer models look for, so the one body can be decoded by the operations in the request
        // table and their errors stay null.
        server.HandleDefault([](const httplib::Request&, httplib::Response& res) {
            res.status = 200;
            res.set_content(R"({"ok":true,"id":"x","rows":[],"results":[]})", "application/json");
        });
        auto made = NewVandrelV1(VandrelV1Options{"", server.url(), core::NewNoAuthAuthenticator().value()});
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs with a
        // null service.
        ASSERT_TRUE(made.ok());
        service = made.value();
        // With compression off the recorded bodies are plain JSON text, which the tests compare
        // byte for byte.
        service->SetEnableGzipCompression(false);
    }

    // Declared before the service, so it is destroyed after it: the service never outlives the
    // server whose address it holds.
    HttpServer server;
    std::shared_ptr<VandrelV1> service;
};

// What one call must send.
struct Sent {
    std::string method;
    // Path and query as they appear in the request line, with the escapes still in place.
    std::string target;
    // Compared as the last part of the analytics header, where it tells the operations apart.
    std::string operationId;
    std::string accept;  // empty: no Accept header
    std::string body;    // empty: no body and no Content-Type
    // Further headers to look for. The default lets most cases leave the list out, and headers
    // that are not named here are not checked unless another field covers them.
    std::vector<std::pair<std::string, std::string>> headers = {};
};

TEST_F(DesignOperationsTest, Requests) {
    struct Case {
        // Makes one call and returns just its error, because the request is what matters here. It
        // runs inside the loop, after the recorded requests have been cleared, so nothing is sent
        // while the table is being built.
        std::function<platform::ErrorPtr()> call;
        Sent sent;
    } cases[] = {
        {[&] {
             // The slash and the space belong to the name. "a/b c" must become "a%2Fb%20c",
             // because an unescaped slash would split the name into two path segments.
             auto o = service->NewHeadDesignDocumentOptions("db", "a/b c");
             o->SetIfNoneMatch("\"1-a\"");
             return service->HeadDesignDocument(o).err;
         },
         {"HEAD", "/db/_design/a%2Fb%20c", "HeadDesignDocument", "", "", {{"If-None-Match", "\"1-a\""}}}},
        {[&] {
             auto o = service->NewGetDesignDocumentOptions("db", "d");
             // Attachments is set before AttEncodingInfo, but the expected query has
             // att_encoding_info first. The query is sorted by parameter name and does not follow
             // the order of the setters. The If-None-Match value travels as a header and does not
             // show up in the query.
             o->SetIfNoneMatch("e").SetAttachments(false).SetAttEncodingInfo(true).SetConflicts(true);
             o->SetDeletedConflicts(false).SetLatest(true).SetLocalSeq(true).SetMeta(false).SetRev("1-a");
             o->SetRevs(true).SetRevsInfo(false);
             return service->GetDesignDocument(o).err;
         },
         {"GET",
          "/db/_design/d?att_encoding_info=true&attachments=false&conflicts=true&deleted_conflicts=false&latest=true"
          "&local_seq=true&meta=false&rev=1-a&revs=true&revs_info=false",
          "GetDesignDocument", "application/json", "", {{"If-None-Match", "e"}}}},
        {[&] {
             auto ddoc = std::make_shared<DesignDocument>();
             ddoc->ID = "_design/d";
             ddoc->Language = "javascript";
             ddoc->Views = std::make_shared<std::map<std::string, DesignDocumentViewsMapReduce>>();
             (*ddoc->Views)["v"].Map = "function(doc){emit(doc.a<1&&1>0,1)}";
             (*ddoc->Views)["v"].Reduce = "_count";
             // Views is already set, so this extra must not reach the body. Just one "views"
             // member is expected there.
             ddoc->SetProperty("views", JsonValue("shadowed"));
             ddoc->SetProperty("lib", JsonValue::parse(R"({"b":1,"a":[2]})"));
             // The path takes its name from "d", while the body takes "_id" from the document. The
             // two values are passed separately.
             auto o = service->NewPutDesignDocumentOptions("db", "d", ddoc);
             // IfMatch goes into a header, while batch, new_edits and rev go into the query. None
             // of them appears in the body.
             o->SetIfMatch("1-a").SetBatch("ok").SetNewEdits(false).SetRev("1-a");
             return service->PutDesignDocument(o).err;
         },
         {"PUT", "/db/_design/d?batch=ok&new_edits=false&rev=1-a", "PutDesignDocument", "application/json",
          R"({"_id":"_design/d","language":"javascript","lib":{"a":[2],"b":1},)"
          R"("views":{"v":{"map":"function(doc){emit(doc.a\u003c1\u0026\u00261\u003e0,1)}","reduce":"_count"}}})"
          "\n",
          {{"If-Match", "1-a"}}}},
        {[&] {
             auto o = service->NewDeleteDesignDocumentOptions("db", "d");
             // The same revision is given twice, and both places are used: the If-Match header and
             // the rev parameter.
             o->SetIfMatch("2-b").SetBatch("ok").SetRev("2-b");
             return service->DeleteDesignDocument(o).err;
         },
         {"DELETE", "/db/_design/d?batch=ok&rev=2-b", "DeleteDesignDocument", "application/json", "",
          {{"If-Match", "2-b"}}}},
        {[&] {
             return service->GetDesignDocumentInformation(service->NewGetDesignDocumentInformationOptions("db", "d"))
                 .err;
         },
         {"GET", "/db/_design/d/_info", "GetDesignDocumentInformation", "application/json", ""}},
        // Every body key; the keys are texts, always sent as JSON strings.
        {[&] {
             auto o = service->NewPostDesignDocsOptions("db");
             // The Accept value becomes the header in place of application/json and is not a
             // member of the body.
             o->SetAccept("text/csv").SetAttEncodingInfo(false).SetAttachments(false).SetConflicts(true);
             o->SetDescending(true).SetIncludeDocs(true).SetInclusiveEnd(false).SetLimit(0).SetSkip(2);
             // The digits stay texts: "5" and "1" are sent in quotes, and the empty key is sent as
             // "" because it was set.
             o->SetUpdateSeq(true).SetEndkey("5").SetKey("").SetStartkey("1");
             // The empty list is sent as "keys":[] and not dropped. The record without settings in
             // the next case sends just {}.
             o->SetKeys(std::make_shared<std::vector<std::string>>());
             return service->PostDesignDocs(o).err;
         },
         {"POST", "/db/_design_docs", "PostDesignDocs", "text/csv",
          R"({"att_encoding_info":false,"attachments":false,"conflicts":true,"descending":true,"endkey":"5",)"
          R"("include_docs":true,"inclusive_end":false,"key":"","keys":[],"limit":0,"skip":2,"startkey":"1",)"
          R"("update_seq":true})"
          "\n"}},
        {[&] { return service->PostDesignDocs(service->NewPostDesignDocsOptions("db")).err; },
         {"POST", "/db/_design_docs", "PostDesignDocs", "application/json", "{}\n"}},
        // Elements in field order; a set empty key list stays in.
        {[&] {
             // Three queries in three states: the first is untouched and gives {}, the second has
             // an empty key list, the third a key and a limit. The limit is set last but written
             // first, as the model's field order asks.
             auto queries = std::make_shared<std::vector<AllDocsQuery>>(3);
             (*queries)[1].Keys = std::make_shared<std::vector<std::string>>();
             (*queries)[2].Keys = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a"});
             (*queries)[2].Limit = 1;
             auto o = service->NewPostDesignDocsQueriesOptions("db", queries);
             o->SetAccept("application/x");
             return service->PostDesignDocsQueries(o).err;
         },
         {"POST", "/db/_design_docs/queries", "PostDesignDocsQueries", "application/x",
          R"({"queries":[{},{"keys":[]},{"limit":1,"keys":["a"]}]})"
          "\n"}},
        // Every body key; the keys keep their own JSON kinds, a set null included.
        {[&] {
             auto o = service->NewPostViewOptions("db", "d", "v");
             o->SetAttEncodingInfo(true).SetAttachments(true).SetConflicts(false).SetDescending(false);
             o->SetIncludeDocs(false).SetInclusiveEnd(true).SetLimit(10).SetSkip(0).SetUpdateSeq(false);
             // The end key is a list with a text and an object, and it is sent as that JSON value,
             // not as a quoted text.
             o->SetEndkey(Json(R"(["x",{}])")).SetEndkeyDocid("e").SetGroup(true).SetGroupLevel(2);
             o->SetKey(Json("5")).SetKeys(std::make_shared<std::vector<JsonValue>>(
                                     std::vector<JsonValue>{JsonValue("a"), JsonValue(1), JsonValue()}));
             // Startkey is set to a JSON null and must be sent as "startkey":null. The top-level
             // members of this body are sorted by name, unlike the members inside the elements of
             // a queries list.
             o->SetReduce(true).SetStable(false).SetStartkey(Json("null")).SetStartkeyDocid("s").SetUpdate("lazy");
             return service->PostView(o).err;
         },
         {"POST", "/db/_design/d/_view/v", "PostView", "application/json",
          R"({"att_encoding_info":true,"attachments":true,"conflicts":false,"descending":false,"endkey":["x",{}],)"
          R"("endkey_docid":"e","group":true,"group_level":2,"include_docs":false,"inclusive_end":true,"key":5,)"
          R"("keys":["a",1,null],"limit":10,"reduce":true,"skip":0,"stable":false,"startkey":null,)"
          R"("startkey_docid":"s","update":"lazy","update_seq":false})"
          "\n"}},
        {[&] {
             auto o = service->NewPostViewOptions("db", "d", "v");
             // A set but empty list must stay in the body. The next case sets no keys at all and
             // sends {}, so the two states are distinguishable on the wire.
             o->SetKeys(std::make_shared<std::vector<JsonValue>>());
             return service->PostView(o).err;
         },
         {"POST", "/db/_design/d/_view/v", "PostView", "application/json", "{\"keys\":[]}\n"}},
        {[&] { return service->PostView(service->NewPostViewOptions("db", "d", "v")).err; },
         {"POST", "/db/_design/d/_view/v", "PostView", "application/json", "{}\n"}},
        {[&] {
             auto queries = std::make_shared<std::vector<ViewQuery>>(2);
             (*queries)[0].Keys = std::make_shared<std::vector<JsonValue>>();
             (*queries)[1].Startkey = Json("[1]");
             (*queries)[1].Group = false;
             return service->PostViewQueries(service->NewPostViewQueriesOptions("db", "d", "v", queries)).err;
         },
         {"POST", "/db/_design/d/_view/v/queries", "PostViewQueries", "application/json",
          R"({"queries":[{"keys":[]},{"group":false,"startkey":[1]}]})"
          "\n"}},
        {[&] {
             // An empty list of queries is a given value: it passes the check of the required
             // field and is sent as []. A null pointer is refused before sending.
             return service
                 ->PostViewQueries(service->NewPostViewQueriesOptions(
                     "db", "d", "v", std::make_shared<std::vector<ViewQuery>>()))
                 .err;
         },
         {"POST", "/db/_design/d/_view/v/queries", "PostViewQueries", "application/json", "{\"queries\":[]}\n"}},
        // Every body key of a selector query; the same body for both.
        {[&] {
             // The number in the selector is 2^53 + 1, which a double cannot hold exactly. It must
             // reach the body with its last digit unchanged.
             auto o = service->NewPostExplainOptions("db", std::make_shared<std::map<std::string, JsonValue>>(
                                                               std::map<std::string, JsonValue>{
                                                                   {"n", JsonValue::parse(R"({"$gt":9007199254740993})")}}));
             o->SetBookmark("b").SetConflicts(false).SetExecutionStats(true);
             // The empty field list and the zero skip are sent because they were set, as is the
             // zero given to SetR below.
             o->SetFields(std::make_shared<std::vector<std::string>>()).SetLimit(3).SetSkip(0);
             o->SetSort(std::make_shared<std::vector<std::map<std::string, std::string>>>(
                 std::vector<std::map<std::string, std::string>>{{{"n", "desc"}}}));
             o->SetStable(true).SetUpdate("false").SetUseIndex(
                 std::make_shared<std::vector<std::string>>(std::vector<std::string>{"_design/i", "n"}));
             o->SetR(0);
             return service->PostExplain(o).err;
         },
         {"POST", "/db/_explain", "PostExplain", "application/json",
          R"({"bookmark":"b","conflicts":false,"execution_stats":true,"fields":[],"limit":3,"r":0,)"
          R"("selector":{"n":{"$gt":9007199254740993}},"skip":0,"sort":[{"n":"desc"}],"stable":true,)"
          R"("update":"false","use_index":["_design/i","n"]})"
          "\n"}},
        {[&] {
             // A selector without conditions is set, so it passes the required check and is sent
             // as {}.
             return service->PostFind(service->NewPostFindOptions("db", std::make_shared<std::map<std::string, JsonValue>>()))
                 .err;
         },
         {"POST", "/db/_find", "PostFind", "application/json", "{\"selector\":{}}\n"}},
        {[&] { return service->GetIndexesInformation(service->NewGetIndexesInformationOptions("db")).err; },
         {"GET", "/db/_index", "GetIndexesInformation", "application/json", ""}},
        // Nested definitions by the model's rules: empty lists and maps left out.
        {[&] {
             auto def = std::make_shared<IndexDefinition>();
             def->Fields = std::make_shared<std::vector<IndexField>>(1);
             (*def->Fields)[0].SetProperty("n", "asc");
             // Inside the definition this empty map is left out, so "def" holds nothing but its
             // fields.
             def->PartialFilterSelector = std::make_shared<std::map<std::string, JsonValue>>();
             // The empty definition itself is still sent, as "index":{}. Empty values are dropped
             // by the rules of the nested model, while the record keeps what was set, which is why
             // "index" stays and the empty filter inside "def" goes.
             auto o = service->NewPostIndexOptions("db", std::make_shared<IndexDefinition>());
             o->SetDdoc("i").SetDef(def).SetName("n").SetPartitioned(false).SetType("json");
             return service->PostIndex(o).err;
         },
         {"POST", "/db/_index", "PostIndex", "application/json",
          R"({"ddoc":"i","def":{"fields":[{"n":"asc"}]},"index":{},"name":"n","partitioned":false,"type":"json"})"
          "\n"}},
        // A "_design/" prefix of the name stays inside its one segment.
        {[&] { return service->DeleteIndex(service->NewDeleteIndexOptions("db", "_design/i", "json", "a b")).err; },
         {"DELETE", "/db/_index/_design/_design%2Fi/json/a%20b", "DeleteIndex", "application/json", ""}},
    };
    for (const auto& c : cases) {
        const auto& want = c.sent;
        // Earlier cases leave their requests behind. Without this the count below would grow from
        // case to case and would not show that this call sent exactly one.
        server.clear_requests();
        auto err = c.call();
        // The message is read just when the check fails, and then err is not null. On success the
        // streamed part is not evaluated.
        EXPECT_EQ(err, nullptr) << want.operationId << ": " << err->message();
        // Stops the test when nothing was recorded, so that last_request below has a request to
        // return.
        ASSERT_EQ(server.request_count(), 1u) << want.operationId;
        const auto request = server.last_request();
        EXPECT_EQ(request.method, want.method) << want.operationId;
        EXPECT_EQ(request.target, want.target) << want.operationId;
        EXPECT_EQ(request.header("X-ZuzodOroru-SDK-Analytics"),
                  "service_name=vandrel;service_version=V1;operation_id=" + want.operationId);
        // HEAD is the case in the table without an Accept header, and its absence is checked
        // explicitly.
        if (want.accept.empty()) {
            EXPECT_FALSE(request.has_header("Accept")) << want.operationId;
        } else {
            // The full list of values is compared. A second Accept header beside the right one
            // would fail, which a look at a single value could miss.
            EXPECT_EQ(request.header_values("Accept"), std::vector<std::string>{want.accept}) << want.operationId;
        }
        EXPECT_EQ(request.body, want.body) << want.operationId;
        EXPECT_EQ(request.header("Content-Type"), want.body.empty() ? "" : "application/json") << want.operationId;
        for (const auto& [name, value] : want.headers) EXPECT_EQ(request.header(name), value) << want.operationId;
    }
}

TEST_F(DesignOperationsTest, AcceptOfTheRecordWinsOverHeadersAndTheFixedValue) {
    struct Case {
        // Accept value of the record, or nullopt to leave it unset. In that case the operation's
        // application/json must replace the image/png from the header map, so the map loses in
        // both cases.
        std::optional<std::string> field;
        std::string expected;
    } cases[] = {{std::nullopt, "application/json"}, {"text/plain", "text/plain"}};
    for (const auto& c : cases) {
        auto docs = service->NewPostDesignDocsOptions("db");
        docs->SetHeaders(std::make_shared<HeaderMap>(HeaderMap{{"Accept", "image/png"}, {"X-Trace", "t"}}));
        // Assigned directly because the value may be nullopt, which leaves the field unset.
        docs->Accept = c.field;
        ASSERT_EQ(service->PostDesignDocs(docs).err, nullptr);
        EXPECT_EQ(server.last_request().header_values("Accept"), std::vector<std::string>{c.expected});
        // The other header of the map must still be sent: just its Accept value is overridden.
        EXPECT_EQ(server.last_request().header("X-Trace"), "t");

        auto queries = service->NewPostDesignDocsQueriesOptions("db", std::make_shared<std::vector<AllDocsQuery>>());
        // The same header map goes to the second record, so both operations are tested with the
        // same image/png to override.
        queries->SetHeaders(docs->Headers);
        queries->Accept = c.field;
        ASSERT_EQ(service->PostDesignDocsQueries(queries).err, nullptr);
        EXPECT_EQ(server.last_request().header_values("Accept"), std::vector<std::string>{c.expected});
    }
}

TEST_F(DesignOperationsTest, Answers) {
    // Replies are registered per method and path before any call is made. Where one is registered
    // it takes the place of the fixture's default answer, so each call below gets a body that fits
    // its model.
    server.Reply("GET", "/db/_design/d",  200,
                 R"({"_id":"_design/d","_rev":"1-a","views":{"v":{"map":"m"}},"lib":{"x":[1,2]}})");
    server.Reply("DELETE", "/db/_design/d", 200, R"({"ok":true,"id":"_design/d","rev":"2-b"})");
    server.Reply("GET", "/db/_design/d/_info", 200,
                 R"({"name":"d","view_index":{"compact_running":false,"language":"javascript","signature":"s",)"
                 R"("sizes":{"active":1,"external":2,"file":3},"update_seq":"1-x","updater_running":false,)"
                 R"("waiting_clients":0,"waiting_commit":false}})");
    server.Reply("POST", "/db/_design_docs", 200,
                 R"({"total_rows":2,"rows":[{"id":"_design/a","key":"_design/a","value":{"rev":"1-a"}}]})");
    server.Reply("POST", "/db/_design_docs/queries", 200,
                 R"({"results":[{"total_rows":2,"rows":[]},{"total_rows":2,"rows":[]}]})");
    server.Reply("POST", "/db/_design/d/_view/v/queries", 200,
                 R"({"results":[{"rows":[{"key":null,"value":3}]},{"total_rows":1,"rows":[]}]})");

    auto got = service->GetDesignDocument(service->NewGetDesignDocumentOptions("db", "d"));
    ASSERT_EQ(got.err, nullptr) << got.err->message();
    ASSERT_TRUE(got.result && got.result->Views);
    EXPECT_EQ(got.result->Rev, "1-a");
    EXPECT_EQ(got.result->GetProperty("lib"), JsonValue::parse(R"({"x":[1,2]})"));
    // The response carries the decoded model too. Equality of the shared pointers means the same
    // object, not a copy with equal content, and any_cast throws if another type is stored.
    EXPECT_EQ(std::any_cast<std::shared_ptr<DesignDocument>>(got.response->Result), got.result);

    auto deleted = service->DeleteDesignDocument(service->NewDeleteDesignDocumentOptions("db", "d"));
    ASSERT_EQ(deleted.err, nullptr);
    EXPECT_EQ(deleted.result->Rev, "2-b");

    auto info = service->GetDesignDocumentInformation(service->NewGetDesignDocumentInformationOptions("db", "d"));
    ASSERT_EQ(info.err, nullptr) << info.err->message();
    ASSERT_TRUE(info.result->ViewIndex && info.result->ViewIndex->Sizes);
    EXPECT_EQ(info.result->ViewIndex->Sizes->External, 2);

    auto docs = service->PostDesignDocs(service->NewPostDesignDocsOptions("db"));
    ASSERT_EQ(docs.err, nullptr) << docs.err->message();
    ASSERT_TRUE(docs.result->Rows && docs.result->Rows->size() == 1);
    // The row's value is decoded into a model with a revision field, while a view row keeps its
    // value as free JSON.
    EXPECT_EQ((*docs.result->Rows)[0].Value->Rev, "1-a");

    // Two empty queries are sent, but the two results come from the registered reply, which does
    // not depend on the request. The check covers the decoding of the list.
    auto docsQueries = service->PostDesignDocsQueries(
        service->NewPostDesignDocsQueriesOptions("db", std::make_shared<std::vector<AllDocsQuery>>(2)));
    ASSERT_EQ(docsQueries.err, nullptr) << docsQueries.err->message();
    EXPECT_EQ(docsQueries.result->Results->size(), 2u);

    auto viewQueries = service->PostViewQueries(
        service->NewPostViewQueriesOptions("db", "d", "v", std::make_shared<std::vector<ViewQuery>>(2)));
    ASSERT_EQ(viewQueries.err, nullptr) << viewQueries.err->message();
    ASSERT_EQ(viewQueries.result->Results->size(), 2u);
    // Follows the layers down: first result, first row, its JSON value 3. The row comes from a
    // reduced view, so its key is null.
    EXPECT_EQ(*(*(*viewQueries.result->Results)[0].Rows)[0].Value, JsonValue(3));

    // The stream form hands over a reader for the body instead of a model. The text read from it
    // must equal the registered reply to the byte.
    auto stream = service->PostViewQueriesAsStream(
        service->NewPostViewQueriesOptions("db", "d", "v", std::make_shared<std::vector<ViewQuery>>()));
    ASSERT_EQ(stream.err, nullptr);
    EXPECT_EQ(platform::http::ReadAll(*stream.result).value(),
              R"({"results":[{"rows":[{"key":null,"value":3}]},{"total_rows":1,"rows":[]}]})");
    // The stream form names itself in the analytics header and does not reuse the operation id of
    // PostViewQueries.
    EXPECT_EQ(server.last_request().header("X-ZuzodOroru-SDK-Analytics"),
              "service_name=vandrel;service_version=V1;operation_id=PostViewQueriesAsStream");
}

TEST_F(DesignOperationsTest, AnswerEdgeCases) {
    server.Reply("POST", "/db/_design/d/_view/empty", 200, "");
    server.Reply("POST", "/db/_design/d/_view/array", 200, "[]");
    server.Reply("POST", "/db/_design/d/_view/rows", 200, R"({"rows":{"key":1}})");
    server.Reply("POST", "/db/_design/d/_view/missing", 404, R"({"error":"not_found","reason":"missing_named_view"})");
    server.Reply("HEAD", "/db/_design/d", 304, "");
    server.Reply("POST", "/db/_find", 400, R"({"error":"no_usable_index","reason":"No index exists"})");
    server.Reply("POST", "/db/_index", 200, R"({"id":"_design/i","name":"n","result":"exists"})");
    server.Reply("DELETE", "/db/_index/_design/i/json/n", 200, R"({"ok":true})");

    // The view name is the last path segment, so it picks which of the replies registered above
    // the call receives.
    auto view = [&](const std::string& name) { return service->PostView(service->NewPostViewOptions("db", "d", name)); };
    auto empty = view("empty");
    ASSERT_NE(empty.err, nullptr);
    // A successful status with no body gives the decoder nothing to read. The call reports that as
    // an error but still returns the response, so the caller can look at the status.
    EXPECT_EQ(empty.err->message(), "input to unmarshall is nil");
    EXPECT_EQ(empty.result, nullptr);
    ASSERT_TRUE(empty.response);

    auto array = view("array");
    ASSERT_NE(array.err, nullptr);
    // The body is valid JSON but a list, so it already fails while the body is read as a map of
    // members. No model or property is named at this stage.
    EXPECT_EQ(array.err->message().rfind("An error occurred while unmarshalling the response body: ", 0), 0u)
        << array.err->message();

    auto rows = view("rows");
    ASSERT_NE(rows.err, nullptr);
    // Here the body is a map, so the failure comes one step later, in the model's decoder. The
    // message names the model, then the property, then the list type that the object {"key":1}
    // could not fill.
    EXPECT_EQ(rows.err->message().rfind(
                  "error unmarshalling vandrelv1.ViewResult: error unmarshalling property 'rows' as "
                  "[]vandrelv1.ViewResultRow: ",
                  0),
              0u)
        << rows.err->message();
    EXPECT_EQ(rows.result, nullptr);

    auto missing = view("missing");
    ASSERT_NE(missing.err, nullptr);
    // The message is taken from the "error" member of the body, and the longer "reason" does not
    // appear in it.
    EXPECT_EQ(missing.err->message(), "not_found");
    ASSERT_TRUE(missing.response);
    EXPECT_EQ(missing.response->StatusCode, 404);
    auto streamed = service->PostViewAsStream(service->NewPostViewOptions("db", "d", "missing"));
    ASSERT_NE(streamed.err, nullptr);
    // An error status is handled before a stream is handed out: the caller gets an error and no
    // reader, and the response keeps the status 404.
    EXPECT_EQ(streamed.result, nullptr);
    EXPECT_EQ(streamed.response->StatusCode, 404);

    // A HEAD answered with 304 is an error that keeps the response.
    auto head = service->HeadDesignDocument(service->NewHeadDesignDocumentOptions("db", "d"));
    ASSERT_NE(head.err, nullptr);
    ASSERT_TRUE(head.response);
    EXPECT_EQ(head.response->StatusCode, 304);

    auto found = service->PostFindAsStream(
        service->NewPostFindOptions("db", std::make_shared<std::map<std::string, JsonValue>>()));
    ASSERT_NE(found.err, nullptr);
    // A 400 answer in the stream form is read for its error text just as in the plain form, so the
    // caller does not have to read the body to learn the cause.
    EXPECT_EQ(found.err->message(), "no_usable_index");
    EXPECT_EQ(server.last_request().header("X-ZuzodOroru-SDK-Analytics"),
              "service_name=vandrel;service_version=V1;operation_id=PostFindAsStream");

    // The context form: a cancelled context ends the call with no answer.
    auto cancelled = platform::http::Context::WithCancel(platform::http::Context::Background());
    // Cancelled before the call starts, so the call has to notice it without sending anything.
    cancelled->Cancel();
    // The calls above were recorded too. Clearing them makes the zero below speak for the
    // cancelled call alone.
    server.clear_requests();
    auto stopped = service->PostViewQueriesWithContext(
        cancelled, service->NewPostViewQueriesOptions("db", "d", "v", std::make_shared<std::vector<ViewQuery>>()));
    EXPECT_NE(stopped.err, nullptr);
    EXPECT_EQ(stopped.result, nullptr);
    EXPECT_EQ(server.request_count(), 0u);

    // A null context is accepted: the call runs and returns the decoded answer.
    auto index = service->PostIndexWithContext(
        nullptr, service->NewPostIndexOptions("db", std::make_shared<IndexDefinition>()));
    ASSERT_EQ(index.err, nullptr);
    EXPECT_EQ(index.result->Result, "exists");
    auto dropped = service->DeleteIndex(service->NewDeleteIndexOptions("db", "i", "json", "n"));
    ASSERT_EQ(dropped.err, nullptr);
    EXPECT_EQ(dropped.result->Ok, true);
}

TEST_F(DesignOperationsTest, MissingRecordsAndBrokenRules) {
    // Builds the expected validation text: a first line with the record name, then one line per
    // broken field with its full path, its own name and the failed rule. The fields must be listed
    // in the order in which the check reports them. The record name must start with a capital
    // ASCII letter.
    auto fails = [](const std::string& record, const std::vector<std::pair<std::string, std::string>>& fields) {
        // The first letter is turned into a small one by its distance from 'A', so
        // "PostViewOptions" gives "postViewOptions failed validation:". The lines that follow keep
        // the capital.
        std::string text = std::string(1, static_cast<char>(record[0] - 'A' + 'a')) + record.substr(1) +
                           " failed validation:";
        for (const auto& [path, tag] : fields) {
            // Takes the part after the last dot: "DesignDocument.Revisions.Ids" gives "Ids".
            // Without a dot rfind returns npos, and adding 1 wraps to 0, so "Db" stays whole.
            const std::string field = path.substr(path.rfind('.') + 1);
            text += "\nKey: '" + record + "." + path + "' Error:Field validation for '" + field + "' failed on the '" +
                    tag + "' tag";
        }
        return text;
    };
    auto revisions = std::make_shared<DesignDocument>();
    revisions->Revisions = std::make_shared<Revisions>();
    // Start is set and Ids is not, so the nested revisions break exactly one rule.
    revisions->Revisions->Start = 1;
    std::shared_ptr<std::map<std::string, JsonValue>> noSelector;

    struct Case {
        // Makes one call that must be refused. The table has three kinds of these: a null record,
        // a record with a field missing, and a record whose path text is empty.
        std::function<platform::ErrorPtr()> call;
        // The full expected message. A record built without its constructor has unset path texts
        // and fails 'required', while a constructor given "" sets the text, which then fails 'ne'.
        std::string text;
    } cases[] = {
        {[&] { return service->HeadDesignDocument(nullptr).err; }, "headDesignDocumentOptions cannot be nil"},
        {[&] { return service->DeleteDesignDocument(nullptr).err; }, "deleteDesignDocumentOptions cannot be nil"},
        {[&] { return service->GetDesignDocument(nullptr).err; }, "getDesignDocumentOptions cannot be nil"},
        {[&] { return service->PutDesignDocument(nullptr).err; }, "putDesignDocumentOptions cannot be nil"},
        {[&] { return service->GetDesignDocumentInformation(nullptr).err; },
         "getDesignDocumentInformationOptions cannot be nil"},
        {[&] { return service->PostDesignDocs(nullptr).err; }, "postDesignDocsOptions cannot be nil"},
        {[&] { return service->PostDesignDocsQueries(nullptr).err; }, "postDesignDocsQueriesOptions cannot be nil"},
        {[&] { return service->PostView(nullptr).err; }, "postViewOptions cannot be nil"},
        {[&] { return service->PostViewAsStream(nullptr).err; }, "postViewOptions cannot be nil"},
        {[&] { return service->PostViewQueries(nullptr).err; }, "postViewQueriesOptions cannot be nil"},
        {[&] { return service->PostViewQueriesAsStream(nullptr).err; }, "postViewQueriesOptions cannot be nil"},
        {[&] { return service->PostExplain(nullptr).err; }, "postExplainOptions cannot be nil"},
        {[&] { return service->PostFind(nullptr).err; }, "postFindOptions cannot be nil"},
        {[&] { return service->PostFindAsStream(nullptr).err; }, "postFindOptions cannot be nil"},
        {[&] { return service->GetIndexesInformation(nullptr).err; }, "getIndexesInformationOptions cannot be nil"},
        {[&] { return service->PostIndex(nullptr).err; }, "postIndexOptions cannot be nil"},
        {[&] { return service->DeleteIndex(nullptr).err; }, "deleteIndexOptions cannot be nil"},
        {[&] { return service->HeadDesignDocument(std::make_shared<HeadDesignDocumentOptions>()).err; },
         fails("HeadDesignDocumentOptions", {{"Db", "required"}, {"Ddoc", "required"}})},
        {[&] { return service->GetDesignDocument(service->NewGetDesignDocumentOptions("db", "")).err; },
         fails("GetDesignDocumentOptions", {{"Ddoc", "ne"}})},
        {[&] { return service->PutDesignDocument(service->NewPutDesignDocumentOptions("db", "d", nullptr)).err; },
         fails("PutDesignDocumentOptions", {{"DesignDocument", "required"}})},
        // The nested revisions are checked; the maps of views are not looked into.
        {[&] {
             // This runs when the loop calls the closure and changes the shared document. The
             // subscript below creates the entry "v" with its map function unset, yet the expected
             // text names just the missing Ids.
             revisions->Views = std::make_shared<std::map<std::string, DesignDocumentViewsMapReduce>>();
             (*revisions->Views)["v"];  // without its required map function
             return service->PutDesignDocument(service->NewPutDesignDocumentOptions("db", "d", revisions)).err;
         },
         fails("PutDesignDocumentOptions", {{"DesignDocument.Revisions.Ids", "required"}})},
        {[&] { return service->PostDesignDocs(service->NewPostDesignDocsOptions("")).err; },
         fails("PostDesignDocsOptions", {{"Db", "ne"}})},
        {[&] { return service->PostDesignDocsQueries(service->NewPostDesignDocsQueriesOptions("db", nullptr)).err; },
         fails("PostDesignDocsQueriesOptions", {{"Queries", "required"}})},
        {[&] { return service->PostViewAsStream(service->NewPostViewOptions("db", "d", "")).err; },
         fails("PostViewOptions", {{"View", "ne"}})},
        {[&] { return service->PostViewQueries(service->NewPostViewQueriesOptions("", "d", "v", nullptr)).err; },
         fails("PostViewQueriesOptions", {{"Db", "ne"}, {"Queries", "required"}})},
        {[&] { return service->PostExplain(service->NewPostExplainOptions("db", noSelector)).err; },
         fails("PostExplainOptions", {{"Selector", "required"}})},
        {[&] { return service->PostFind(service->NewPostFindOptions("db", noSelector)).err; },
         fails("PostFindOptions", {{"Selector", "required"}})},
        {[&] { return service->GetIndexesInformation(service->NewGetIndexesInformationOptions("")).err; },
         fails("GetIndexesInformationOptions", {{"Db", "ne"}})},
        {[&] { return service->PostIndex(service->NewPostIndexOptions("db", nullptr)).err; },
         fails("PostIndexOptions", {{"Index", "required"}})},
        {[&] { return service->DeleteIndex(service->NewDeleteIndexOptions("", "", "", "")).err; },
         fails("DeleteIndexOptions", {{"Db", "ne"}, {"Ddoc", "ne"}, {"Type", "ne"}, {"Index", "ne"}})},
        {[&] { return service->GetDesignDocumentInformation(std::make_shared<GetDesignDocumentInformationOptions>()).err; },
         fails("GetDesignDocumentInformationOptions", {{"Db", "required"}, {"Ddoc", "required"}})},
        {[&] { return service->DeleteDesignDocument(service->NewDeleteDesignDocumentOptions("", "d")).err; },
         fails("DeleteDesignDocumentOptions", {{"Db", "ne"}})},
    };
    for (const auto& c : cases) {
        auto err = c.call();
        // The fatal form is needed because the message is read through err on the next line.
        ASSERT_NE(err, nullptr) << c.text;
        EXPECT_EQ(err->message(), c.text);
    }

    // A number the JSON writer cannot write ends the call before sending.
    auto selector = std::make_shared<std::map<std::string, JsonValue>>(
        std::map<std::string, JsonValue>{{"n", JsonValue(std::nan(""))}});
    // JSON has no form for NaN, so the body cannot be written. The selector itself is set and
    // passes the check, so this failure comes from a later step than the ones in the table.
    auto find = service->PostFind(service->NewPostFindOptions("db", selector));
    EXPECT_NE(find.err, nullptr);
    // There is no response to return, because no request was made.
    EXPECT_EQ(find.response, nullptr);
    auto index = std::make_shared<IndexDefinition>();
    // The same selector, now one level down inside a definition: the failure must also come
    // through from a nested model.
    index->PartialFilterSelector = selector;
    EXPECT_NE(service->PostIndex(service->NewPostIndexOptions("db", index)).err, nullptr);
    // The requests are never cleared in this test, so the zero covers the refused calls of the
    // table as well as the two bodies that could not be written.
    EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
