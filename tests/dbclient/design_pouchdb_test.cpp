// Design documents, views, selector queries and indexes against a real
// CouchDB-compatible server (pouchdb-server 4.2.0): a design document
// written, read, tested and deleted; view queries by keys, ranges of
// strings, numbers and arrays, reduce and group, with documents, descending
// and limited, and as a stream; selector queries over an index that is
// made, listed, used, explained and removed.

#include <gtest/gtest.h>

#include <functional>

#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/pouchdb_service.hpp"

namespace {

using namespace dbclient::vandrelv1;
using core::JsonValue;

// The text has to be JSON itself, so a string key carries its own quotes: Json("2") is the number
// 2, while Json(R"("s2")") is the string s2. The result is shared because the key setters of the
// view options take it that way.
std::shared_ptr<JsonValue> Json(const std::string& text) { return std::make_shared<JsonValue>(JsonValue::parse(text)); }

// The tests share one kind of server but not their data: each passes its own database name to
// MakeDatabase, so the row, index and document counts they check stay exact. A new test needs a
// name of its own for the same reason.
class DesignPouchdbTest : public test_support::PouchdbServiceTest {
protected:
    // A new database holding d1..d5 with a number, a text and an array each.
    void MakeDatabase(const std::string& db) {
        // The server refuses to create a database that exists already, so leftovers of an earlier
        // run end the helper here instead of mixing with the new documents. The ASSERT macros
        // return from this helper only, which is also why it has to return void.
        auto made = service->PutDatabase(service->NewPutDatabaseOptions(db));
        ASSERT_EQ(made.err, nullptr) << made.err->message();
        auto docs = std::make_shared<std::vector<Document>>(5);
        // With i = 3 the document is "d4" with n 4, s "s4" and a ["x",4]. The queries below rely
        // on this: the numbers and texts sort alike, and the arrays share "x" but differ in their
        // second part, which lets them be grouped by their first level.
        for (int i = 0; i < 5; ++i) {
            auto& doc = (*docs)[i];
            doc.ID = "d" + std::to_string(i + 1);
            doc.SetProperty("n", JsonValue(i + 1));
            doc.SetProperty("s", JsonValue("s" + std::to_string(i + 1)));
            doc.SetProperty("a", JsonValue::array({"x", i + 1}));
        }
        auto options = service->NewPostBulkDocsOptions(db);
        options->BulkDocs = service->NewBulkDocs(docs).model;
        // A bulk write reports a refused document in its own row and not as an error, so this
        // check covers the request as a whole. The database is new and the five IDs differ, so no
        // document has anything to conflict with.
        auto written = service->PostBulkDocs(options);
        ASSERT_EQ(written.err, nullptr) << written.err->message();
    }

    // A design document "views": "byn" (number to text, counted), "bys"
    // (text to 1) and "bya" (array to number, summed).
    std::shared_ptr<DesignDocument> ViewsDocument() {
        // Each call builds a new object without an ID or a revision. The name comes from the
        // options of the write, and the absent revision is what makes a second write of the same
        // document a conflict.
        auto ddoc = std::make_shared<DesignDocument>();
        ddoc->Language = "javascript";
        ddoc->Views = std::make_shared<std::map<std::string, DesignDocumentViewsMapReduce>>();
        // A reduce of std::nullopt leaves the member unset, so the view is written without one and
        // its queries return plain rows by default.
        auto view = [&](const std::string& name, const std::string& map, std::optional<std::string> reduce) {
            auto made = service->NewDesignDocumentViewsMapReduce(map);
            EXPECT_EQ(made.err, nullptr);
            made.model->Reduce = std::move(reduce);
            (*ddoc->Views)[name] = *made.model;
        };
        // The reduce functions fix the totals expected later: "_count" over the five rows of "byn"
        // gives 5, and "_sum" over the values of "bya" gives 1+2+3+4+5 = 15. "bys" has none, so
        // its queries need no SetReduce(false).
        view("byn", "function(doc){emit(doc.n,doc.s)}", "_count");
        view("bys", "function(doc){emit(doc.s,1)}", std::nullopt);
        view("bya", "function(doc){emit(doc.a,doc.n)}", "_sum");
        // A member the design document type does not declare, with characters some JSON writers
        // escape, a fraction and a null, to show that such values come back from the server equal.
        ddoc->SetProperty("meta", JsonValue::parse(R"({"owner":"design <&>","n":[1.5,null]})"));
        return ddoc;
    }
};

// The steps depend on each other: the revision returned by the first write is compared with the
// one read back and is later needed for the deletion, and the last requests expect the document to
// be gone.
TEST_F(DesignPouchdbTest, DesignDocumentWrittenReadTestedAndDeleted) {
    MakeDatabase("ddoc-life");
    auto put = service->PutDesignDocument(service->NewPutDesignDocumentOptions("ddoc-life", "views", ViewsDocument()));
    ASSERT_EQ(put.err, nullptr) << put.err->message();
    ASSERT_TRUE(put.result && put.result->Rev);
    // The options took the bare name "views"; the server answers with the full ID, prefix
    // included.
    EXPECT_EQ(put.result->ID, "_design/views");
    EXPECT_EQ(put.response->StatusCode, 201);

    auto got = service->GetDesignDocument(service->NewGetDesignDocumentOptions("ddoc-life", "views"));
    ASSERT_EQ(got.err, nullptr) << got.err->message();
    ASSERT_TRUE(got.result && got.result->Views);
    EXPECT_EQ(got.result->ID, "_design/views");
    EXPECT_EQ(got.result->Rev, put.result->Rev);
    EXPECT_EQ(got.result->Language, "javascript");
    EXPECT_EQ(got.result->Views->size(), 3u);
    EXPECT_EQ(got.result->Views->at("byn").Reduce, "_count");
    EXPECT_FALSE(got.result->Views->at("bys").Reduce);
    EXPECT_EQ(got.result->GetProperty("meta"),
              JsonValue::parse(R"({"owner":"design <&>","n":[1.5,null]})"));

    auto head = service->HeadDesignDocument(service->NewHeadDesignDocumentOptions("ddoc-life", "views"));
    ASSERT_EQ(head.err, nullptr) << head.err->message();
    EXPECT_EQ(head.response->StatusCode, 200);

    // A write without the current revision is a conflict.
    auto stale = service->PutDesignDocument(service->NewPutDesignDocumentOptions("ddoc-life", "views", ViewsDocument()));
    ASSERT_NE(stale.err, nullptr);
    // The response comes along with the error, so the status can still be read after a failed
    // call.
    EXPECT_EQ(stale.response->StatusCode, 409);

    auto del = service->NewDeleteDesignDocumentOptions("ddoc-life", "views");
    // The refused write above changed nothing, so the revision of the first write is still the
    // current one.
    del->SetRev(*put.result->Rev);
    auto deleted = service->DeleteDesignDocument(del);
    ASSERT_EQ(deleted.err, nullptr) << deleted.err->message();
    EXPECT_EQ(deleted.result->Ok, true);

    // Both ways of asking are tried after the deletion. HEAD can only be judged by its status,
    // while the GET answer has a body whose error name becomes the message.
    auto gone = service->HeadDesignDocument(service->NewHeadDesignDocumentOptions("ddoc-life", "views"));
    ASSERT_NE(gone.err, nullptr);
    EXPECT_EQ(gone.response->StatusCode, 404);
    auto missing = service->GetDesignDocument(service->NewGetDesignDocumentOptions("ddoc-life", "views"));
    ASSERT_NE(missing.err, nullptr);
    EXPECT_EQ(missing.err->message(), "not_found");
    EXPECT_EQ(missing.result, nullptr);
}

// A table of queries runs first, each compared as a whole list of rows; the parts that need other
// checks (documents, the stream, an unknown view) follow on the same database and design document.
TEST_F(DesignPouchdbTest, ViewQueries) {
    MakeDatabase("views");
    ASSERT_EQ(service->PutDesignDocument(service->NewPutDesignDocumentOptions("views", "v", ViewsDocument())).err,
              nullptr);

    using Set = std::function<void(PostViewOptions&)>;
    // The function changes fresh options before they are sent, and the expected text lists the
    // rows in the order of the answer. In the array range, ["x",{}] serves as an upper end because
    // objects sort after numbers, so it lies behind every ["x",number]. Grouping at level 1 cuts
    // the keys to ["x"], which leaves one row with the sum 15.
    struct Case {
        std::string name;
        std::string view;
        Set set;
        std::string rows;  // [key, value] pairs, and the document IDs when asked for
    } cases[] = {
        {"keys in their order", "byn", [](PostViewOptions& o) {
             // A view with a reduce function runs it unless told not to, so the plain rows of
             // "byn" need SetReduce(false). The keys are given as 3, 1 to show that rows follow
             // the list and not the sort order.
             o.SetReduce(false).SetKeys(std::make_shared<std::vector<JsonValue>>(
                 std::vector<JsonValue>{JsonValue(3), JsonValue(1)}));
         },
         R"([[3,"s3"],[1,"s1"]])"},
        {"no keys, no rows", "byn",
         [](PostViewOptions& o) { o.SetReduce(false).SetKeys(std::make_shared<std::vector<JsonValue>>()); }, "[]"},
        {"one key", "byn", [](PostViewOptions& o) { o.SetReduce(false).SetKey(Json("2")); }, R"([[2,"s2"]])"},
        {"number range", "byn", [](PostViewOptions& o) { o.SetReduce(false).SetStartkey(Json("2")).SetEndkey(Json("4")); },
         R"([[2,"s2"],[3,"s3"],[4,"s4"]])"},
        {"number range without its end, skipping one", "byn",
         [](PostViewOptions& o) {
             // The range 2 to 4 without its end holds 2 and 3; skipping one row leaves 3.
             o.SetReduce(false).SetStartkey(Json("2")).SetEndkey(Json("4")).SetInclusiveEnd(false).SetSkip(1);
         },
         R"([[3,"s3"]])"},
        {"string range", "bys", [](PostViewOptions& o) { o.SetStartkey(Json(R"("s2")")).SetEndkey(Json(R"("s3")")); },
         R"([["s2",1],["s3",1]])"},
        {"array range", "bya",
         [](PostViewOptions& o) { o.SetReduce(false).SetStartkey(Json(R"(["x",4])")).SetEndkey(Json(R"(["x",{}])")); },
         R"([[["x",4],4],[["x",5],5]])"},
        {"reduced", "byn", [](PostViewOptions&) {}, "[[null,5]]"},
        {"grouped", "bya", [](PostViewOptions& o) { o.SetGroup(true).SetLimit(2); }, R"([[["x",1],1],[["x",2],2]])"},
        {"grouped by the first level", "bya", [](PostViewOptions& o) { o.SetGroupLevel(1); }, R"([[["x"],15]])"},
        {"descending and limited", "bys", [](PostViewOptions& o) { o.SetDescending(true).SetLimit(2); },
         R"([["s5",1],["s4",1]])"},
    };
    for (const auto& c : cases) {
        // New options for each case keep the settings of one query out of the next.
        auto options = service->NewPostViewOptions("views", "v", c.view);
        c.set(*options);
        auto [result, response, err] = service->PostView(options);
        ASSERT_EQ(err, nullptr) << c.name << ": " << err->message();
        ASSERT_TRUE(result && result->Rows) << c.name;
        JsonValue rows = JsonValue::array();
        // The total of a reduced view has no key, so an absent key is written as null and the row
        // becomes [null,5]. Absent and null values thus compare alike here.
        for (const auto& row : *result->Rows) rows.push_back({row.Key ? *row.Key : JsonValue(), row.Value ? *row.Value : JsonValue()});
        EXPECT_EQ(rows, JsonValue::parse(c.rows)) << c.name;
    }

    // With the documents.
    auto options = service->NewPostViewOptions("views", "v", "bys");
    // A start without an end runs to the last key, so "s4" gives the rows s4 and s5. Documents can
    // be included because "bys" has no reduce function.
    options->SetIncludeDocs(true).SetStartkey(Json(R"("s4")"));
    auto withDocs = service->PostView(options);
    ASSERT_EQ(withDocs.err, nullptr) << withDocs.err->message();
    ASSERT_EQ(withDocs.result->Rows->size(), 2u);
    const auto& row = (*withDocs.result->Rows)[0];
    EXPECT_EQ(row.ID, "d4");
    ASSERT_TRUE(row.Doc);
    EXPECT_EQ(row.Doc->ID, "d4");
    EXPECT_TRUE(row.Doc->Rev);
    EXPECT_EQ(row.Doc->GetProperty("a"), JsonValue::parse(R"(["x",4])"));
    // The total counts all rows of the view, not the two in the answer.
    EXPECT_EQ(withDocs.result->TotalRows, 5);

    // The stream variant hands over the same answer unread.
    options = service->NewPostViewOptions("views", "v", "byn");
    options->SetReduce(false).SetKeys(std::make_shared<std::vector<JsonValue>>(std::vector<JsonValue>{JsonValue(5)}));
    auto stream = service->PostViewAsStream(options);
    ASSERT_EQ(stream.err, nullptr) << stream.err->message();
    // The stream has to be read to its end before parsing, since the client has not looked at the
    // JSON.
    auto body = platform::http::ReadAll(*stream.result);
    ASSERT_TRUE(body.ok());
    const auto streamed = JsonValue::parse(body.value());
    ASSERT_EQ(streamed["rows"].size(), 1u);
    EXPECT_EQ(streamed["rows"][0]["id"], "d5");
    EXPECT_EQ(streamed["rows"][0]["value"], "s5");

    // The design document exists but holds no view of this name, which the server also answers
    // with 404.
    auto missing = service->PostView(service->NewPostViewOptions("views", "v", "none"));
    ASSERT_NE(missing.err, nullptr);
    EXPECT_EQ(missing.response->StatusCode, 404);
}

// The index comes first because the sorted query below needs one. The selector and the list of
// fields are then shared by the query and its explanation, and the design document is deleted
// last, which takes the index with it.
TEST_F(DesignPouchdbTest, SelectorQueriesOverAnIndex) {
    MakeDatabase("find");
    auto def = std::make_shared<IndexDefinition>();
    // Each field is one property, its name mapped to a direction. Their order is the order of the
    // index key: n first, then s.
    def->Fields = std::make_shared<std::vector<IndexField>>(2);
    (*def->Fields)[0].SetProperty("n", "asc");
    (*def->Fields)[1].SetProperty("s", "asc");
    auto index = service->NewPostIndexOptions("find", def);
    // Naming the design document fixes the ID the index is stored under, "_design/idx", which the
    // end of the test uses to find and delete it.
    index->SetName("by-ns").SetDdoc("idx").SetType("json");
    auto made = service->PostIndex(index);
    ASSERT_EQ(made.err, nullptr) << made.err->message();
    EXPECT_EQ(made.result->ID, "_design/idx");
    EXPECT_EQ(made.result->Name, "by-ns");
    EXPECT_EQ(made.result->Result, "created");

    auto listed = service->GetIndexesInformation(service->NewGetIndexesInformationOptions("find"));
    ASSERT_EQ(listed.err, nullptr) << listed.err->message();
    EXPECT_EQ(listed.result->TotalRows, 2);
    ASSERT_EQ(listed.result->Indexes->size(), 2u);
    // The built-in index "_all_docs" is listed first, so the new one is at position 1 of the two.
    const auto& byNs = (*listed.result->Indexes)[1];
    EXPECT_EQ(byNs.Ddoc, "_design/idx");
    EXPECT_EQ(byNs.Name, "by-ns");
    EXPECT_EQ(byNs.Type, "json");
    ASSERT_TRUE(byNs.Def && byNs.Def->Fields && byNs.Def->Fields->size() == 2);
    EXPECT_EQ((*byNs.Def->Fields)[1].GetProperty("s"), "asc");

    auto selector = std::make_shared<std::map<std::string, JsonValue>>(
        std::map<std::string, JsonValue>{{"n", JsonValue::parse(R"({"$gt":2})")}});
    auto find = service->NewPostFindOptions("find", selector);
    find->SetFields(std::make_shared<std::vector<std::string>>(std::vector<std::string>{"_id", "n"}));
    // The selector matches n = 3, 4 and 5. Descending order with a limit of 2 leaves 5 and 4, so
    // the expected documents are d5 and d4; ascending order would give d3 and d4.
    find->SetSort(std::make_shared<std::vector<std::map<std::string, std::string>>>(
        std::vector<std::map<std::string, std::string>>{{{"n", "desc"}}}));
    find->SetLimit(2);
    auto found = service->PostFind(find);
    ASSERT_EQ(found.err, nullptr) << found.err->message();
    ASSERT_TRUE(found.result->Docs);
    ASSERT_EQ(found.result->Docs->size(), 2u);
    EXPECT_EQ((*found.result->Docs)[0].ID, "d5");
    EXPECT_EQ((*found.result->Docs)[1].ID, "d4");
    EXPECT_EQ((*found.result->Docs)[0].GetProperty("n"), JsonValue(5));
    EXPECT_FALSE((*found.result->Docs)[0].GetProperty("s"));  // only the fields asked for
    EXPECT_FALSE((*found.result->Docs)[0].Rev);

    // The same options object is sent again, here for the raw answer, whose documents are under
    // "docs".
    auto stream = service->PostFindAsStream(find);
    ASSERT_EQ(stream.err, nullptr) << stream.err->message();
    auto body = platform::http::ReadAll(*stream.result);
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(JsonValue::parse(body.value())["docs"].size(), 2u);

    auto explain = service->NewPostExplainOptions("find", selector);
    explain->Fields = find->Fields;
    explain->Limit = 2;
    auto plan = service->PostExplain(explain);
    ASSERT_EQ(plan.err, nullptr) << plan.err->message();
    EXPECT_EQ(plan.result->Dbname, "find");
    ASSERT_TRUE(plan.result->Index);
    EXPECT_EQ(plan.result->Index->Name, "by-ns");
    EXPECT_EQ(plan.result->Limit, 2);
    ASSERT_TRUE(plan.result->Range && plan.result->Range->StartKey);
    // The start key has one part, the 2 from the selector, because s has no condition. The
    // selector itself comes back unchanged in the plan.
    EXPECT_EQ(*plan.result->Range->StartKey, std::vector<JsonValue>{JsonValue(2)});
    EXPECT_EQ(plan.result->Selector->at("n"), JsonValue::parse(R"({"$gt":2})"));

    // pouchdb-server 4.2.0 serves index deletion only at ".../_index/{ddoc}/{type}/{name}", not at
    // ".../_index/_design/{ddoc}/...": the index goes with its design document. (That document's
    // views hold selector definitions, not map texts, so its revision is read from the listing.)
    auto all = service->NewPostAllDocsOptions("find");
    all->Key = "_design/idx";
    auto rows = service->PostAllDocs(all);
    ASSERT_EQ(rows.err, nullptr) << rows.err->message();
    ASSERT_EQ(rows.result->Rows->size(), 1u);
    auto del = service->NewDeleteDesignDocumentOptions("find", "idx");
    // In a listing of all documents the value of a row holds the revision, which is enough for the
    // deletion without reading the document.
    del->SetRev(*(*rows.result->Rows)[0].Value->Rev);
    ASSERT_EQ(service->DeleteDesignDocument(del).err, nullptr);
    listed = service->GetIndexesInformation(service->NewGetIndexesInformationOptions("find"));
    ASSERT_EQ(listed.err, nullptr) << listed.err->message();
    // Only the built-in index is left, which shows that the other one went with its design
    // document.
    EXPECT_EQ(listed.result->TotalRows, 1);
    ASSERT_EQ(listed.result->Indexes->size(), 1u);
    EXPECT_EQ((*listed.result->Indexes)[0].Name, "_all_docs");
}

}  // namespace
