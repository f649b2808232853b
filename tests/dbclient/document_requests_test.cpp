// What the document operations send, against the recording stand-in: one
// row per operation and variant (method, target, operation id, Accept,
// Content-Type, body), the records' checks, and the choice between a
// document model and a caller's stream with its content type.

#include <gtest/gtest.h>

#include "core/validation.hpp"
#include "dbclient/common/headers.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/http_server.hpp"
#include "support/keep_alive_server.hpp"
#include "support/standin_service.hpp"

namespace {

using namespace dbclient::vandrelv1;
using core::JsonValue;
using test_support::HttpServer;
using test_support::KeepAliveServer;

// A caller's stream that counts how often it was read.
class CountingStream : public platform::http::BodyStream {
public:
    // Takes the text by value and moves it in, so the stream owns its bytes and a test can pass a
    // literal.
    explicit CountingStream(std::string data) : data_(std::move(data)) {}
    // Hands out at most size bytes per call and returns 0 once the text is used up. The 11 bytes
    // of "raw <bytes>" read into a 4-byte buffer come out as 4, 4, 3 and then 0. The counter goes
    // up on that last empty call too, so reads is 0 exactly when nobody has touched the stream.
    platform::Result<std::size_t> Read(char* buffer, std::size_t size) override {
        ++reads;
        std::size_t n = std::min(size, data_.size() - pos_);
        std::copy_n(data_.data() + pos_, n, buffer);
        pos_ += n;
        return n;
    }
    // Public so that a test can look at it after the call. The tests compare it with 0 alone,
    // because the number of reads for a sent stream depends on the sender's buffer size.
    int reads = 0;

private:
    std::string data_;
    // Grows by what was copied and so stays at or below data_.size(), which keeps the subtraction
    // in Read from wrapping round.
    std::size_t pos_ = 0;
};

// Puts a value behind a shared_ptr, the form in which the option records take their lists, maps
// and models. T is deduced from the argument.
template <class T>
std::shared_ptr<T> Shared(T value) {
    // A temporary is moved all the way into the new object. A named variable, as in Shared(bulk),
    // is copied into the parameter first, so the caller's variable keeps its contents.
    return std::make_shared<T>(std::move(value));
}

// Builds the small document used in most body checks: id goes into the declared ID field and extra
// into a free property named "v". Doc("a", "x") is sent as {"_id":"a","v":"x"} and a newline.
std::shared_ptr<Document> Doc(const std::string& id, const std::string& extra) {
    auto doc = std::make_shared<Document>();
    doc->ID = id;
    doc->SetProperty("v", JsonValue(extra));
    return doc;
}

// Gives every test its own local server and a service pointed at it. The test framework builds a
// new fixture object per test, so recorded requests do not carry over between tests; within one
// test they add up until clear_requests() is called.
class DocumentRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every answer is empty of content but well formed for its result kind.
        server.HandleDefault([](const httplib::Request& req, httplib::Response& res) {
            // PostBulkDocs reads a JSON array as its result and the other operations an object, so
            // the path's ending picks "[]" or "{}". "/_bulk_docs" has 11 characters: for
            // "/db/_bulk_docs", 14 long, the comparison starts at index 3. The length test must
            // come first, since size() - 11 would wrap for a shorter path such as "/db".
            res.status = 200;
            bool list = req.path.size() >= 11 && req.path.compare(req.path.size() - 11, 11, "/_bulk_docs") == 0;
            res.set_content(list ? "[]" : "{}", "application/json");
        });
        // The service needs the address of the running server, so it is made here and not in an
        // initialiser. If it comes back null, the fatal check ends SetUp and the test body is not
        // run.
        service = test_support::NewStandinService(server.url());
        ASSERT_NE(service, nullptr);
    }

    // Declared before the service so that it is destroyed after it: the client side lets go while
    // the server still exists.
    HttpServer server;
    std::shared_ptr<VandrelV1> service;
};

// Runs a table of calls and compares the one request that each produced with its row. Two separate
// steps follow for header fields that the table does not compare.
TEST_F(DocumentRequestsTest, EveryOperationSendsItsRow) {
    struct Case {
        // Returns just the error, so operations with different result types fit into one table.
        std::function<platform::ErrorPtr()> call;
        std::string method;
        // Path and query as they went over the wire. Query parameters are expected in name order
        // whatever the order of the setters, and without parameters there is no "?". In a path
        // segment "/" and space are escaped, while "+" and ":" stay as they are.
        std::string target;
        // The name expected in the analytics header. The AsMixed, AsRelated and AsStream variants
        // report their own names, although they share a target and an options record with the
        // plain call.
        std::string id;
        std::string accept;       // "" for none
        std::string contentType;  // "" for none
        std::string body;
    };
    // The rows capture this reference and the lists below by reference. That holds because they
    // are called before the test returns.
    auto& s = *service;
    // One query in the list. Its members are expected as "limit" and then "keys", although Keys is
    // assigned first: the order of assignment does not show in the body.
    auto queries = Shared(std::vector<AllDocsQuery>(1));
    (*queries)[0].Keys = Shared(std::vector<std::string>{});  // an empty key list means no rows: it is sent
    (*queries)[0].Limit = 2;
    // Two entries, used by both the PostBulkGet and the PostBulkGetAsRelated row. An unset
    // OpenRevs is left out of the body, whereas an unset ID is still written.
    auto bulkGetDocs = Shared(std::vector<BulkGetQueryDocument>(2));
    (*bulkGetDocs)[0].ID = "a";
    (*bulkGetDocs)[0].OpenRevs = Shared(std::vector<std::string>{"all"});  // the second has no ID: sent as null
    auto revisions = Shared(RevisionMap{{"a", {"1-x", "2-y"}}});
    const std::string json = "application/json";
    const Case cases[] = {
        {[&] {
             // The slash belongs to the document ID, so it has to arrive as %2F; unescaped it
             // would split the ID into two path segments.
             auto o = s.NewHeadDocumentOptions("db", "a/b c");
             // A flag set to false is still sent, as it differs from one that was not set.
             // If-None-Match travels as a header and therefore does not appear in the target.
             o->SetLatest(false).SetRev("1-x").SetIfNoneMatch("\"1-x\"");
             return s.HeadDocument(o).err;
         },
         "HEAD", "/db/a%2Fb%20c?latest=false&rev=1-x", "HeadDocument", "", "", ""},
        {[&] {
             auto o = s.NewPostDocumentOptions("db");
             o->SetDocument(Doc("d", "<&>")).SetBatch("ok");
             return s.PostDocument(o).err;
         },
         "POST", "/db?batch=ok", "PostDocument", json, json, "{\"_id\":\"d\",\"v\":\"\\u003c\\u0026\\u003e\"}\n"},
        {[&] {
             auto o = s.NewDeleteDocumentOptions("db", "a");
             // Set as rev, If-Match, batch, but sent as "batch=ok&rev=1-x": the query is ordered
             // by name and If-Match is not part of it.
             o->SetRev("1-x").SetIfMatch("1-x").SetBatch("ok");
             return s.DeleteDocument(o).err;
         },
         "DELETE", "/db/a?batch=ok&rev=1-x", "DeleteDocument", json, "", ""},
        {[&] { return s.GetDocument(s.NewGetDocumentOptions("db", "x+y:z")).err; }, "GET", "/db/x+y:z",
         "GetDocument", json, "", ""},
        {[&] {
             auto o = s.NewGetDocumentOptions("db", "a");
             // Sets ten options with a mix of true and false, so that a dropped false or a swapped
             // name shows up in the target. "att_encoding_info" sorts before "attachments" because
             // "_" comes before "a" in ASCII.
             o->SetAttachments(true).SetAttEncodingInfo(false).SetConflicts(true).SetDeletedConflicts(false);
             o->SetLatest(false).SetLocalSeq(true).SetMeta(false).SetRev("2-y").SetRevs(true).SetRevsInfo(false);
             return s.GetDocument(o).err;
         },
         "GET",
         "/db/a?att_encoding_info=false&attachments=true&conflicts=true&deleted_conflicts=false&latest=false&"
         "local_seq=true&meta=false&rev=2-y&revs=true&revs_info=false",
         "GetDocument", json, "", ""},
        {[&] { return s.GetDocumentAsMixed(s.NewGetDocumentOptions("db", "a")).err; }, "GET", "/db/a",
         "GetDocumentAsMixed", "multipart/mixed", "", ""},
        {[&] { return s.GetDocumentAsRelated(s.NewGetDocumentOptions("db", "a")).err; }, "GET", "/db/a",
         "GetDocumentAsRelated", "multipart/related", "", ""},
        {[&] { return s.GetDocumentAsStream(s.NewGetDocumentOptions("db", "a")).err; }, "GET", "/db/a",
         "GetDocumentAsStream", json, "", ""},
        {[&] {
             auto o = s.NewPutDocumentOptions("db", "a");
             // The document goes into the body, batch, new_edits and rev into the query, and
             // If-Match into a header.
             o->SetDocument(Doc("a", "x")).SetNewEdits(false).SetRev("1-x").SetBatch("ok").SetIfMatch("1-x");
             return s.PutDocument(o).err;
         },
         "PUT", "/db/a?batch=ok&new_edits=false&rev=1-x", "PutDocument", json, json, "{\"_id\":\"a\",\"v\":\"x\"}\n"},
        {[&] { return s.PostAllDocs(s.NewPostAllDocsOptions("db")).err; }, "POST", "/db/_all_docs", "PostAllDocs",
         json, json, "{}\n"},
        {[&] {
             auto o = s.NewPostAllDocsOptions("db");
             // For this operation the options go into the JSON body and leave the target without a
             // query. The members are expected in name order.
             o->SetAttEncodingInfo(false).SetAttachments(true).SetConflicts(false).SetDescending(false);
             o->SetIncludeDocs(true).SetInclusiveEnd(false).SetLimit(0).SetSkip(3).SetUpdateSeq(true);
             // An empty key list, an empty start key and the limit of 0 above are all sent, since
             // what counts is whether an option was set and not whether its value is empty or
             // zero.
             o->SetEndkey("z").SetKey("k").SetKeys(Shared(std::vector<std::string>{})).SetStartkey("");
             return s.PostAllDocsAsStream(o).err;
         },
         "POST", "/db/_all_docs", "PostAllDocsAsStream", json, json,
         R"({"att_encoding_info":false,"attachments":true,"conflicts":false,"descending":false,"endkey":"z",)"
         R"("include_docs":true,"inclusive_end":false,"key":"k","keys":[],"limit":0,"skip":3,"startkey":"",)"
         "\"update_seq\":true}\n"},
        {[&] { return s.PostAllDocsQueries(s.NewPostAllDocsQueriesOptions("db", queries)).err; }, "POST",
         "/db/_all_docs/queries", "PostAllDocsQueries", json, json, "{\"queries\":[{\"limit\":2,\"keys\":[]}]}\n"},
        {[&] {
             // An empty list passes the check and goes out as []. A null list is refused, as the
             // next test shows.
             return s.PostAllDocsQueriesAsStream(
                        s.NewPostAllDocsQueriesOptions("db", Shared(std::vector<AllDocsQuery>{})))
                 .err;
         },
         "POST", "/db/_all_docs/queries", "PostAllDocsQueriesAsStream", json, json, "{\"queries\":[]}\n"},
        {[&] {
             auto o = s.NewPostBulkDocsOptions("db");
             BulkDocs bulk;
             // The second document has nothing set and is written as {}, so no "_id" is made up
             // for it.
             bulk.Docs = Shared(std::vector<Document>{*Doc("a", "1"), Document{}});
             bulk.NewEdits = false;
             o->SetBulkDocs(Shared(bulk));
             return s.PostBulkDocs(o).err;
         },
         "POST", "/db/_bulk_docs", "PostBulkDocs", json, json,
         "{\"docs\":[{\"_id\":\"a\",\"v\":\"1\"},{}],\"new_edits\":false}\n"},
        {[&] { return s.PostBulkGet(s.NewPostBulkGetOptions("db", bulkGetDocs)).err; }, "POST", "/db/_bulk_get",
         "PostBulkGet", json, json, "{\"docs\":[{\"id\":\"a\",\"open_revs\":[\"all\"]},{\"id\":null}]}\n"},
        {[&] {
             // The flags of this operation become query parameters, while the list of documents
             // stays in the body.
             auto o = s.NewPostBulkGetOptions("db", Shared(std::vector<BulkGetQueryDocument>{}));
             o->SetAttachments(false).SetAttEncodingInfo(true).SetLatest(true).SetRevs(true);
             return s.PostBulkGetAsMixed(o).err;
         },
         "POST", "/db/_bulk_get?att_encoding_info=true&attachments=false&latest=true&revs=true", "PostBulkGetAsMixed",
         "multipart/mixed", json, "{\"docs\":[]}\n"},
        {[&] { return s.PostBulkGetAsRelated(s.NewPostBulkGetOptions("db", bulkGetDocs)).err; }, "POST",
         "/db/_bulk_get", "PostBulkGetAsRelated", "multipart/related", json,
         "{\"docs\":[{\"id\":\"a\",\"open_revs\":[\"all\"]},{\"id\":null}]}\n"},
        {[&] {
             // As a stream the call asks for JSON, unlike the mixed and related variants, and it
             // still puts its flag into the query.
             auto o = s.NewPostBulkGetOptions("db", Shared(std::vector<BulkGetQueryDocument>{}));
             o->SetRevs(true);
             return s.PostBulkGetAsStream(o).err;
         },
         "POST", "/db/_bulk_get?revs=true", "PostBulkGetAsStream", json, json, "{\"docs\":[]}\n"},
        {[&] {
             auto o = s.NewHeadLocalDocumentOptions("db", "l");
             o->SetIfNoneMatch("0-1");
             return s.HeadLocalDocument(o).err;
         },
         "HEAD", "/db/_local/l", "HeadLocalDocument", "", "", ""},
        {[&] {
             auto o = s.NewDeleteLocalDocumentOptions("db", "l");
             o->SetBatch("ok");
             return s.DeleteLocalDocument(o).err;
         },
         "DELETE", "/db/_local/l?batch=ok", "DeleteLocalDocument", json, "", ""},
        {[&] {
             auto o = s.NewGetLocalDocumentOptions("db", "l");
             // Here the caller picks the Accept value through the record, and the row expects
             // exactly that one. GetDocument has no such choice and selects its type by variant.
             o->SetAccept("multipart/mixed").SetAttachments(true).SetLocalSeq(false).SetAttEncodingInfo(true);
             return s.GetLocalDocument(o).err;
         },
         "GET", "/db/_local/l?att_encoding_info=true&attachments=true&local_seq=false", "GetLocalDocument",
         "multipart/mixed", "", ""},
        {[&] {
             auto o = s.NewPutLocalDocumentOptions("db", "l");
             // The "_local/" part of the path comes from the operation, given the plain ID "l".
             // The document's own ID is passed on as it stands, so it has to carry the prefix
             // itself.
             o->SetDocument(Doc("_local/l", "x")).SetBatch("ok");
             return s.PutLocalDocument(o).err;
         },
         "PUT", "/db/_local/l?batch=ok", "PutLocalDocument", json, json, "{\"_id\":\"_local/l\",\"v\":\"x\"}\n"},
        {[&] { return s.PostMissingRevs(s.NewPostMissingRevsOptions("db", Shared(RevisionMap{}))).err; }, "POST",
         "/db/_missing_revs", "PostMissingRevs", json, json, "{}\n"},
        {[&] { return s.PostRevsDiff(s.NewPostRevsDiffOptions("db", revisions)).err; }, "POST", "/db/_revs_diff",
         "PostRevsDiff", json, json, "{\"a\":[\"1-x\",\"2-y\"]}\n"},
        {[&] { return s.GetShardsInformation(s.NewGetShardsInformationOptions("db")).err; }, "GET", "/db/_shards",
         "GetShardsInformation", json, "", ""},
        {[&] { return s.GetDocumentShardsInfo(s.NewGetDocumentShardsInfoOptions("db", "a b")).err; }, "GET",
         "/db/_shards/a%20b", "GetDocumentShardsInfo", json, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " " + c.target);
        // Forgets the previous row's request, so that the count of 1 below refers to this row
        // alone.
        server.clear_requests();
        auto err = c.call();
        // Fatal, because without a request there is nothing to compare. The message is evaluated
        // on failure only, when err is not null.
        ASSERT_EQ(err, nullptr) << err->message();
        ASSERT_EQ(server.request_count(), 1u);
        const auto request = server.last_request();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.header("X-ZuzodOroru-SDK-Analytics"),
                  "service_name=vandrel;service_version=V1;operation_id=" + c.id);
        // Compared with the library's own function, so a new version text does not need a change
        // here.
        EXPECT_EQ(request.header("User-Agent"), dbclient::common::GetUserAgent());
        // Compares the list of all values under this name: a row with "" demands that the header
        // is absent, and another row that it occurs exactly once. A duplicate header would fail,
        // which a look at a single value could miss.
        EXPECT_EQ(request.header_values("Accept"),
                  c.accept.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.accept});
        EXPECT_EQ(request.header_values("Content-Type"),
                  c.contentType.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.contentType});
        // Compared byte for byte, so member order, escapes and the final newline all count.
        EXPECT_EQ(request.body, c.body);
    }
    // The header fields that a row names.
    server.clear_requests();
    auto del = s.NewDeleteDocumentOptions("db", "a");
    // The loop does not look at If-Match or If-None-Match, so one operation for each is sent again
    // here and its header read back.
    del->SetIfMatch("1-x");
    ASSERT_EQ(s.DeleteDocument(del).err, nullptr);
    EXPECT_EQ(server.last_request().header("If-Match"), "1-x");
    auto head = s.NewHeadLocalDocumentOptions("db", "l");
    head->SetIfNoneMatch("0-1");
    ASSERT_EQ(s.HeadLocalDocument(head).err, nullptr);
    EXPECT_EQ(server.last_request().header("If-None-Match"), "0-1");

    // A record's own Accept goes out with HEAD, which has none; GetDocument's fixed one replaces it.
    auto accept = Shared(HeaderMap{{"Accept", "text/plain"}});
    auto headWithAccept = s.NewHeadDocumentOptions("db", "a");
    // The same header map is given to both records, so the different results come from the
    // operations and not from the input.
    headWithAccept->SetHeaders(accept);
    ASSERT_EQ(s.HeadDocument(headWithAccept).err, nullptr);
    EXPECT_EQ(server.last_request().header_values("Accept"), std::vector<std::string>{"text/plain"});
    auto getWithAccept = s.NewGetDocumentOptions("db", "a");
    getWithAccept->SetHeaders(accept);
    ASSERT_EQ(s.GetDocument(getWithAccept).err, nullptr);
    // Exactly one value is expected: the fixed Accept takes the place of the caller's and is not
    // added beside it.
    EXPECT_EQ(server.last_request().header_values("Accept"), std::vector<std::string>{"application/json"});
}

// Each row must fail with an exact message, and none may reach the server. A null record, an unset
// field and an empty string give different texts.
TEST_F(DocumentRequestsTest, RecordsThatFailTheirCheckSendNothing) {
    auto& s = *service;
    // Builds the text for a record with a single bad field. The tag is "required" for a value that
    // was not set and "ne" for a string that was set but is empty: an empty DocID in
    // GetDocumentOptions ends in "Field validation for 'DocID' failed on the 'ne' tag". Where two
    // fields fail, the row spells out both lines.
    auto required = [](const std::string& param, const std::string& record, const std::string& field,
                       const std::string& tag = "required") {
        return param + " failed validation:\nKey: '" + record + "." + field + "' Error:Field validation for '" +
               field + "' failed on the '" + tag + "' tag";
    };
    // Has a start number but no Ids, so the fault lies two levels below the options record. It
    // shows that the check descends into nested models.
    auto brokenRevisions = std::make_shared<Document>();
    brokenRevisions->Revisions = std::make_shared<Revisions>();
    brokenRevisions->Revisions->Start = 1;
    struct Case {
        std::function<platform::ErrorPtr()> call;
        // The whole expected message. The variants of an operation share one options record and
        // therefore name that record: GetDocumentAsMixed(nullptr) complains about
        // getDocumentOptions.
        std::string text;
    } cases[] = {
        {[&] { return s.HeadDocument(nullptr).err; }, "headDocumentOptions cannot be nil"},
        {[&] { return s.PostDocument(nullptr).err; }, "postDocumentOptions cannot be nil"},
        {[&] { return s.DeleteDocument(nullptr).err; }, "deleteDocumentOptions cannot be nil"},
        {[&] { return s.GetDocument(nullptr).err; }, "getDocumentOptions cannot be nil"},
        {[&] { return s.GetDocumentAsMixed(nullptr).err; }, "getDocumentOptions cannot be nil"},
        {[&] { return s.GetDocumentAsRelated(nullptr).err; }, "getDocumentOptions cannot be nil"},
        {[&] { return s.GetDocumentAsStream(nullptr).err; }, "getDocumentOptions cannot be nil"},
        {[&] { return s.PutDocument(nullptr).err; }, "putDocumentOptions cannot be nil"},
        {[&] { return s.PostAllDocs(nullptr).err; }, "postAllDocsOptions cannot be nil"},
        {[&] { return s.PostAllDocsAsStream(nullptr).err; }, "postAllDocsOptions cannot be nil"},
        {[&] { return s.PostAllDocsQueries(nullptr).err; }, "postAllDocsQueriesOptions cannot be nil"},
        {[&] { return s.PostAllDocsQueriesAsStream(nullptr).err; }, "postAllDocsQueriesOptions cannot be nil"},
        {[&] { return s.PostBulkDocs(nullptr).err; }, "postBulkDocsOptions cannot be nil"},
        {[&] { return s.PostBulkGet(nullptr).err; }, "postBulkGetOptions cannot be nil"},
        {[&] { return s.PostBulkGetAsMixed(nullptr).err; }, "postBulkGetOptions cannot be nil"},
        {[&] { return s.PostBulkGetAsRelated(nullptr).err; }, "postBulkGetOptions cannot be nil"},
        {[&] { return s.PostBulkGetAsStream(nullptr).err; }, "postBulkGetOptions cannot be nil"},
        {[&] { return s.HeadLocalDocument(nullptr).err; }, "headLocalDocumentOptions cannot be nil"},
        {[&] { return s.DeleteLocalDocument(nullptr).err; }, "deleteLocalDocumentOptions cannot be nil"},
        {[&] { return s.GetLocalDocument(nullptr).err; }, "getLocalDocumentOptions cannot be nil"},
        {[&] { return s.PutLocalDocument(nullptr).err; }, "putLocalDocumentOptions cannot be nil"},
        {[&] { return s.PostMissingRevs(nullptr).err; }, "postMissingRevsOptions cannot be nil"},
        {[&] { return s.PostRevsDiff(nullptr).err; }, "postRevsDiffOptions cannot be nil"},
        {[&] { return s.GetShardsInformation(nullptr).err; }, "getShardsInformationOptions cannot be nil"},
        {[&] { return s.GetDocumentShardsInfo(nullptr).err; }, "getDocumentShardsInfoOptions cannot be nil"},
        {[&] { return s.GetDocument(s.NewGetDocumentOptions("db", "")).err; },
         required("getDocumentOptions", "GetDocumentOptions", "DocID", "ne")},
        {[&] { return s.HeadDocument(std::make_shared<HeadDocumentOptions>()).err; },
         "headDocumentOptions failed validation:\n"
         "Key: 'HeadDocumentOptions.Db' Error:Field validation for 'Db' failed on the 'required' tag\n"
         "Key: 'HeadDocumentOptions.DocID' Error:Field validation for 'DocID' failed on the 'required' tag"},
        {[&] { return s.PostAllDocs(s.NewPostAllDocsOptions("")).err; },
         required("postAllDocsOptions", "PostAllDocsOptions", "Db", "ne")},
        {[&] { return s.PostAllDocsQueries(s.NewPostAllDocsQueriesOptions("db", nullptr)).err; },
         required("postAllDocsQueriesOptions", "PostAllDocsQueriesOptions", "Queries")},
        {[&] { return s.PostBulkGetAsStream(s.NewPostBulkGetOptions("db", nullptr)).err; },
         required("postBulkGetOptions", "PostBulkGetOptions", "Docs")},
        {[&] {
             auto o = s.NewPostBulkDocsOptions("db");
             // The model is there but its Docs list is null, so the key names the path
             // PostBulkDocsOptions.BulkDocs.Docs. An empty list would pass.
             o->SetBulkDocs(std::make_shared<BulkDocs>());
             return s.PostBulkDocs(o).err;
         },
         "postBulkDocsOptions failed validation:\nKey: 'PostBulkDocsOptions.BulkDocs.Docs' Error:Field validation "
         "for 'Docs' failed on the 'required' tag"},
        {[&] {
             // Both path arguments are valid, which leaves the missing Ids as the sole complaint.
             auto o = s.NewPutDocumentOptions("db", "a");
             o->SetDocument(brokenRevisions);
             return s.PutDocument(o).err;
         },
         "putDocumentOptions failed validation:\nKey: 'PutDocumentOptions.Document.Revisions.Ids' Error:Field "
         "validation for 'Ids' failed on the 'required' tag"},
        {[&] { return s.PostMissingRevs(s.NewPostMissingRevsOptions("db", nullptr)).err; },
         required("postMissingRevsOptions", "PostMissingRevsOptions", "DocumentRevisions")},
        {[&] { return s.PostRevsDiff(s.NewPostRevsDiffOptions("", Shared(RevisionMap{}))).err; },
         required("postRevsDiffOptions", "PostRevsDiffOptions", "Db", "ne")},
        {[&] { return s.GetDocumentShardsInfo(s.NewGetDocumentShardsInfoOptions("db", "")).err; },
         required("getDocumentShardsInfoOptions", "GetDocumentShardsInfoOptions", "DocID", "ne")},
        {[&] { return s.DeleteLocalDocument(s.NewDeleteLocalDocumentOptions("", "l")).err; },
         required("deleteLocalDocumentOptions", "DeleteLocalDocumentOptions", "Db", "ne")},
    };
    for (const auto& c : cases) {
        auto err = c.call();
        // The expected text identifies the row if a call wrongly succeeds.
        ASSERT_NE(err, nullptr) << c.text;
        EXPECT_EQ(err->message(), c.text);
    }
    // Counted once for the whole table, with no clearing in between, so a request from a single
    // row is enough to fail.
    EXPECT_EQ(server.request_count(), 0u);
}

// The three operations with a document body: the model wins, else the
// stream; a set model without a content type leaves "application/json"
// in the caller's record, also when the call fails later.
TEST_F(DocumentRequestsTest, DocumentOrStreamAndTheContentType) {
    auto& s = *service;
    // Wraps one operation so that the three can run through the same table of cases.
    struct Writer {
        std::string name;
        // The last parameter is a reference because the call may fill in the record's content
        // type, and the caller has to see the result.
        std::function<platform::ErrorPtr(std::shared_ptr<Document>, platform::http::BodyStreamPtr,
                                         std::optional<std::string>&)>
            call;  // the record's ContentType goes in and comes back
    };
    // The fields are assigned directly so that a null document, a null stream or an unset type
    // goes into the record unchanged.
    auto writers = std::vector<Writer>{
        {"PostDocument",
         [&](auto doc, auto body, std::optional<std::string>& type) {
             auto o = s.NewPostDocumentOptions("db");
             o->Document = doc;
             o->Body = body;
             o->ContentType = type;
             auto err = s.PostDocument(o).err;
             // Read back before the error is returned, so the value is visible after a failed call
             // as well.
             type = o->ContentType;
             return err;
         }},
        {"PutDocument",
         [&](auto doc, auto body, std::optional<std::string>& type) {
             auto o = s.NewPutDocumentOptions("db", "a");
             o->Document = doc;
             o->Body = body;
             o->ContentType = type;
             auto err = s.PutDocument(o).err;
             // The same steps with a document ID in the record, which PutDocument needs to pass
             // its check.
             type = o->ContentType;
             return err;
         }},
        {"PutLocalDocument",
         [&](auto doc, auto body, std::optional<std::string>& type) {
             auto o = s.NewPutLocalDocumentOptions("db", "l");
             o->Document = doc;
             o->Body = body;
             o->ContentType = type;
             auto err = s.PutLocalDocument(o).err;
             // Same exchange for the local document, whose record also holds an ID.
             type = o->ContentType;
             return err;
         }},
    };
    struct Case {
        const char* what;
        bool document;
        bool stream;
        std::optional<std::string> typeBefore;
        std::string sentType;  // "" for no Content-Type header
        // An empty string also marks the row as one whose call must fail.
        std::string body;      // "" for nothing sent
        // Turns from unset into "application/json" just where a document is given without a type.
        // A type set by the caller and the unset type of a plain stream stay as they were.
        std::optional<std::string> typeAfter;
    } cases[] = {
        {"document alone", true, false, std::nullopt, "application/json", "{\"_id\":\"d\",\"v\":\"x\"}\n",
         "application/json"},
        {"document with its own type", true, false, "text/plain", "text/plain", "{\"_id\":\"d\",\"v\":\"x\"}\n",
         "text/plain"},
        {"both: the document wins", true, true, std::nullopt, "application/json", "{\"_id\":\"d\",\"v\":\"x\"}\n",
         "application/json"},
        {"stream alone", false, true, std::nullopt, "", "raw <bytes>", std::nullopt},
        {"stream with a type", false, true, "application/octet-stream", "application/octet-stream", "raw <bytes>",
         "application/octet-stream"},
        {"neither", false, false, std::nullopt, "", "", std::nullopt},
    };
    // Three writers times six cases give 18 calls.
    for (const auto& w : writers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(w.name + ": " + c.what);
            server.clear_requests();
            // Made anew for each call, since both the read position and the counter change with
            // use.
            auto stream = std::make_shared<CountingStream>("raw <bytes>");
            // A copy, because the call writes to it and the next writer needs the row's original
            // value.
            auto type = c.typeBefore;
            auto err = w.call(c.document ? Doc("d", "x") : nullptr, c.stream ? stream : nullptr, type);
            // Stands before the branch for failures, so it covers the "neither" row too.
            EXPECT_EQ(type, c.typeAfter);
            if (c.body.empty()) {
                ASSERT_NE(err, nullptr);
                EXPECT_EQ(err->message(), "No body content provided");
                EXPECT_EQ(server.request_count(), 0u);
                // Nothing was sent, so there is no request for the checks below to look at.
                continue;
            }
            ASSERT_EQ(err, nullptr) << err->message();
            const auto request = server.last_request();
            EXPECT_EQ(request.body, c.body);
            EXPECT_EQ(request.header_values("Content-Type"),
                      c.sentType.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.sentType});
            // This matters for the row with both: the stream was in the record and must not have
            // been read.
            if (c.document) {
                EXPECT_EQ(stream->reads, 0);  // left untouched
            }
        }
    }

    // The stored default stays: the same record later sends its stream as JSON.
    auto o = s.NewPutLocalDocumentOptions("db", "l");
    o->SetDocument(Doc("d", "x"));
    ASSERT_EQ(s.PutLocalDocument(o).err, nullptr);
    EXPECT_EQ(o->ContentType, "application/json");
    // The document has to go first, because with both set it would win and the stream would not be
    // sent.
    o->Document = nullptr;
    o->SetBody(platform::http::MemoryBody("{\"raw\":1}"));
    ASSERT_EQ(s.PutLocalDocument(o).err, nullptr);
    EXPECT_EQ(server.last_request().header("Content-Type"), "application/json");
    // A stream is passed through as it is, without the newline that follows a written model.
    EXPECT_EQ(server.last_request().body, "{\"raw\":1}");

    // A record that fails its check is not touched; a later failure keeps the default.
    auto invalid = s.NewPutDocumentOptions("db", "");
    // The empty ID makes the check fail. The check runs before the default type is stored, so the
    // record is still as the caller left it.
    invalid->SetDocument(Doc("d", "x"));
    EXPECT_NE(s.PutDocument(invalid).err, nullptr);
    EXPECT_FALSE(invalid->ContentType);
    auto unwritable = s.NewPostDocumentOptions("db");
    unwritable->SetDocument(Doc("d", "x"));
    // JSON has no form for infinity, so the record passes its check and the failure comes when the
    // body is written. By then the default type is in the record, but no request has gone out.
    unwritable->Document->SetProperty("bad", JsonValue(std::numeric_limits<double>::infinity()));
    server.clear_requests();
    EXPECT_NE(s.PostDocument(unwritable).err, nullptr);
    EXPECT_EQ(unwritable->ContentType, "application/json");
    EXPECT_EQ(server.request_count(), 0u);

    // A set declared field wins over an extra of its name.
    auto shadowed = s.NewPostDocumentOptions("db");
    shadowed->SetDocument(Doc("declared", "x"));
    // Both values claim the name "_id". The body must hold it once, with the declared value, and
    // the other extra "v" must survive.
    shadowed->Document->SetProperty("_id", JsonValue("extra"));
    ASSERT_EQ(s.PostDocument(shadowed).err, nullptr);
    EXPECT_EQ(server.last_request().body, "{\"_id\":\"declared\",\"v\":\"x\"}\n");
}

// PostBulkDocs chooses between model and stream as the three writers do, but its Content-Type is
// fixed: a stream without a type goes out as "application/json", where the others send no such
// header.
TEST_F(DocumentRequestsTest, BulkWriteBodyAndItsFixedContentType) {
    auto& s = *service;
    auto stream = std::make_shared<CountingStream>("{\"docs\":[]}");
    auto o = s.NewPostBulkDocsOptions("db");
    o->SetBody(stream);
    ASSERT_EQ(s.PostBulkDocs(o).err, nullptr);
    EXPECT_EQ(server.last_request().body, "{\"docs\":[]}");
    EXPECT_EQ(server.last_request().header_values("Content-Type"), std::vector<std::string>{"application/json"});

    auto both = s.NewPostBulkDocsOptions("db");
    auto unread = std::make_shared<CountingStream>("ignored");
    // The stream is set first and still loses, so the choice does not depend on the order of the
    // setters.
    both->SetBody(unread).SetBulkDocs(s.NewBulkDocs(Shared(std::vector<Document>{})).model);
    ASSERT_EQ(s.PostBulkDocs(both).err, nullptr);
    // The newline at the end shows that this body was written from the model and did not come from
    // a stream.
    EXPECT_EQ(server.last_request().body, "{\"docs\":[]}\n");
    EXPECT_EQ(unread->reads, 0);

    // The two calls above were recorded, so they have to be cleared before the count of 0 means
    // anything.
    server.clear_requests();
    auto neither = s.PostBulkDocs(s.NewPostBulkDocsOptions("db"));
    ASSERT_NE(neither.err, nullptr);
    EXPECT_EQ(neither.err->message(), "No body content provided");
    EXPECT_EQ(server.request_count(), 0u);
}

// A server that stores the document and crashes before it answers, on the
// connection a read warmed: the call fails, and the server holds one
// document, not two.
TEST(DocumentWriteOnAPooledConnection, APostDroppedBeforeItsAnswerIsSentOnce) {
    // Answers the read in full and leaves the connection open, but closes it on a POST without
    // sending a byte. The body is 29 bytes long and Content-Length must say so: with a different
    // number the client would wait for more or leave bytes behind, and the connection would not be
    // fit for reuse.
    KeepAliveServer server([](const KeepAliveServer::Received& request, std::size_t) {
        if (KeepAliveServer::MethodOf(request) == "POST") return KeepAliveServer::Action{"", KeepAliveServer::Drop::Close};
        return KeepAliveServer::Action{
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 29\r\n\r\n"
            R"({"_id":"p-0","_rev":"1-abcd"})"};
    });
    auto service = test_support::NewStandinService(server.url());
    ASSERT_NE(service, nullptr);
    // Opens the first connection, number 0, and leaves it idle for the write to pick up.
    auto read = service->GetDocument(service->NewGetDocumentOptions("payments", "p-0"));
    ASSERT_EQ(read.err, nullptr) << read.err->message();

    auto post = service->NewPostDocumentOptions("payments");
    auto doc = std::make_shared<Document>();
    // A number property, so it is written without quotes, and no ID is set, so the body has no
    // "_id".
    doc->SetProperty("amount", JsonValue(100));
    post->SetDocument(doc);
    auto posted = service->PostDocument(post);
    ASSERT_NE(posted.err, nullptr);
    // The text pins the kind of failure: the connection ended before an answer began. Another
    // error, such as a refused connection, would not prove the point.
    EXPECT_NE(posted.err->message().find("before a whole status line came"), std::string::npos) << posted.err->message();

    std::size_t stored = 0;
    for (const auto& request : server.requests()) {
        // The read that warmed the connection is in the list as well and is passed over.
        if (KeepAliveServer::MethodOf(request) != "POST") continue;
        ++stored;
        // A search limited to position 0 tests for a prefix. The space after the name makes sure
        // that the target ends there, without a query.
        EXPECT_EQ(request.head.rfind("POST /payments ", 0), 0u) << request.head;
        EXPECT_EQ(request.body, "{\"amount\":100}\n");
        // Without this the test could pass for the wrong reason: on a new connection there would
        // be no stale pooled connection to tempt the client into sending again.
        EXPECT_EQ(request.connection, 0) << "the write went out on the pooled connection";
    }
    // Two would mean that the client repeated a write the server had already taken, and zero that
    // it was not sent at all.
    EXPECT_EQ(stored, 1u);
}

// Checks the records by themselves; no request is sent in this test.
TEST_F(DocumentRequestsTest, RecordsHoldTheirConstructorsArguments) {
    auto& s = *service;
    auto post = s.NewPostDocumentOptions("db");
    EXPECT_EQ(post->Db, "db");
    // The constructor fills in the database name and leaves the rest unset.
    EXPECT_FALSE(post->Document || post->Body || post->ContentType || post->Batch || post->Headers);
    // A record without document or stream is still valid. That is why the missing body is reported
    // later, as "No body content provided", and not as a failed check.
    EXPECT_EQ(core::ValidateStruct(post, "postDocumentOptions"), nullptr);

    auto docs = Shared(std::vector<BulkGetQueryDocument>{});
    auto bulkGet = s.NewPostBulkGetOptions("db", docs);
    EXPECT_EQ(bulkGet->Docs, docs);  // the caller's list, not a copy
    auto revisions = Shared(RevisionMap{});
    // Equal pointers mean the same map, so a change the caller makes before sending shows in the
    // record.
    EXPECT_EQ(s.NewPostRevsDiffOptions("db", revisions)->DocumentRevisions, revisions);
    EXPECT_EQ(s.NewGetDocumentShardsInfoOptions("db", "a")->DocID, "a");

    // Setters chain and copy scalars.
    std::string rev = "1-x";
    auto get = s.NewGetDocumentOptions("db", "a");
    get->SetRev(rev).SetRevs(false);
    // Changed after the setter ran: the record must keep "1-x", as it holds its own string and no
    // reference to the caller's.
    rev = "2-y";
    EXPECT_EQ(get->Rev, "1-x");
    EXPECT_EQ(get->Revs, false);
}

}  // namespace
