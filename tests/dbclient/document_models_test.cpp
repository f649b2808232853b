// The document, bulk, revision and shard models: what their decoders read,
// how they are written, and their constructors.

#include <gtest/gtest.h>

#include "core/validation.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/model_json.hpp"

namespace {

using namespace dbclient::vandrelv1;
using core::JsonValue;
using test_support::Json;
using test_support::MapOf;
using test_support::Text;

// Parses the text into a property map and runs the given decoder over it. The check on the error
// is not fatal, so after a failed decode the test goes on and may get a null model back; callers
// therefore assert the returned pointer before they read through it.
template <class M>
std::shared_ptr<M> Decoded(const std::string& json, core::ModelUnmarshaller<M> decoder) {
    auto m = MapOf(json);
    std::shared_ptr<M> model;
    auto err = decoder(&m, model);
    EXPECT_EQ(err, nullptr) << (err ? err->message() : "") << "\n" << json;
    return model;
}

TEST(DocumentModels, AllDocsRowsWithAndWithoutErrors) {
    // The first row has all its members and the second has just a key and an error. The value of n
    // lies above the signed 64-bit maximum of 9223372036854775807 but within the unsigned range,
    // hence the ull literal in the comparison below.
    auto result = Decoded<AllDocsResult>(
        R"({"total_rows": 2, "rows": [{"id": "a", "key": "a", "value": {"rev": "1-x"},)"
        R"( "doc": {"_id": "a", "_rev": "1-x", "n": 12345678901234567890, "tags": ["t"]}},)"
        R"( {"key": "b", "error": "not_found"}]})",
        UnmarshalAllDocsResult);
    ASSERT_TRUE(result && result->Rows);
    EXPECT_EQ(result->TotalRows, 2);
    // On an optional text this tests presence, not content: update_seq is not in the JSON, so the
    // field must stay unset rather than become an empty string.
    EXPECT_FALSE(result->UpdateSeq);
    ASSERT_EQ(result->Rows->size(), 2u);
    const auto& first = (*result->Rows)[0];
    // An empty optional never equals a value, so a comparison like this one checks presence and
    // content together and needs no assertion before it.
    EXPECT_EQ(first.ID, "a");
    EXPECT_EQ(first.Key, "a");
    ASSERT_TRUE(first.Value);
    EXPECT_EQ(first.Value->Rev, "1-x");
    ASSERT_TRUE(first.Doc);
    EXPECT_EQ(first.Doc->ID, "a");
    // Members the document model does not declare, here n and tags, are kept and read back by name
    // through GetProperty.
    EXPECT_EQ(first.Doc->GetProperty("n"), JsonValue(12345678901234567890ull));
    EXPECT_EQ(first.Doc->GetProperty("tags"), JsonValue::parse(R"(["t"])"));
    const auto& second = (*result->Rows)[1];
    EXPECT_EQ(second.Key, "b");
    EXPECT_EQ(second.Error, "not_found");
    // The failed row has a key but no id, and the decoder must not fill one in from the other.
    EXPECT_FALSE(second.ID);
    EXPECT_FALSE(second.Value);
    EXPECT_FALSE(second.Doc);

    // Nests whole listings inside a list. The first has an empty rows array and an update_seq, the
    // second one row and no update_seq.
    auto queries = Decoded<AllDocsQueriesResult>(
        R"({"results": [{"total_rows": 0, "rows": [], "update_seq": "7-g"},)"
        R"( {"total_rows": 1, "rows": [{"key": "k"}]}]})",
        UnmarshalAllDocsQueriesResult);
    ASSERT_TRUE(queries && queries->Results);
    ASSERT_EQ(queries->Results->size(), 2u);
    EXPECT_EQ((*queries->Results)[0].UpdateSeq, "7-g");
    // An empty array decodes to a list that is present and holds nothing, which differs from the
    // null pointer left when the member is absent.
    ASSERT_TRUE((*queries->Results)[0].Rows);
    EXPECT_TRUE((*queries->Results)[0].Rows->empty());
    EXPECT_EQ((*(*queries->Results)[1].Rows)[0].Key, "k");
}

TEST(DocumentModels, WriteResultsAndBulkReads) {
    auto result = Decoded<DocumentResult>(R"({"id": "a", "error": "conflict", "reason": "r"})",
                                          UnmarshalDocumentResult);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ID, "a");
    EXPECT_EQ(result->Error, "conflict");
    EXPECT_EQ(result->Reason, "r");
    EXPECT_FALSE(result->Rev);
    EXPECT_FALSE(result->Ok);

    // A bulk read answers per document with either ok or error. This case and the next check that
    // decoding one side leaves the other null, which is how a caller tells them apart.
    auto found = Decoded<BulkGetResultDocument>(R"({"ok": {"_id": "a", "_rev": "1-x", "colour": "red"}})",
                                                UnmarshalBulkGetResultDocument);
    ASSERT_TRUE(found && found->Ok);
    EXPECT_FALSE(found->Error);
    EXPECT_EQ(found->Ok->ID, "a");
    EXPECT_EQ(found->Ok->Rev, "1-x");
    EXPECT_EQ(found->Ok->GetProperty("colour"), JsonValue("red"));

    auto failed = Decoded<BulkGetResultDocument>(
        R"({"error": {"id": "b", "rev": "2-y", "error": "not_found", "reason": "missing"}})",
        UnmarshalBulkGetResultDocument);
    ASSERT_TRUE(failed && failed->Error);
    EXPECT_FALSE(failed->Ok);
    EXPECT_EQ(failed->Error->ID, "b");
    EXPECT_EQ(failed->Error->Rev, "2-y");
    EXPECT_EQ(failed->Error->Error, "not_found");
    EXPECT_EQ(failed->Error->Reason, "missing");

    // Goes through the levels of a bulk read: results, then the docs of one id, then the ok or
    // error of each. One id may mix both kinds, and their order must survive decoding.
    auto bulk = Decoded<BulkGetResult>(
        R"({"results": [{"id": "a", "docs": [{"ok": {"_id": "a"}}, {"error": {"id": "a", "error": "e"}}]}]})",
        UnmarshalBulkGetResult);
    ASSERT_TRUE(bulk && bulk->Results);
    ASSERT_EQ(bulk->Results->size(), 1u);
    const auto& item = (*bulk->Results)[0];
    EXPECT_EQ(item.ID, "a");
    ASSERT_TRUE(item.Docs);
    ASSERT_EQ(item.Docs->size(), 2u);
    EXPECT_TRUE((*item.Docs)[0].Ok);
    EXPECT_TRUE((*item.Docs)[1].Error);
}

TEST(DocumentModels, RevisionsAndShards) {
    auto missing = Decoded<MissingRevsResult>(R"({"missing_revs": {"a": ["2-y"]}})", UnmarshalMissingRevsResult);
    ASSERT_TRUE(missing && missing->MissingRevs);
    // The extra parentheses keep the macro from taking the commas inside the braces as separators
    // between its own arguments.
    EXPECT_EQ(*missing->MissingRevs, (std::map<std::string, std::vector<std::string>>{{"a", {"2-y"}}}));
    // An empty object is no error: the decoder still hands back a model, with the map left null.
    auto none = Decoded<MissingRevsResult>("{}", UnmarshalMissingRevsResult);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->MissingRevs);

    auto diff = Decoded<RevsDiff>(R"({"missing": ["3-z"], "possible_ancestors": ["2-y", "1-x"]})", UnmarshalRevsDiff);
    ASSERT_TRUE(diff && diff->Missing && diff->PossibleAncestors);
    EXPECT_EQ(*diff->Missing, std::vector<std::string>{"3-z"});
    // The lists are compared in order, so 2-y must stay ahead of 1-x just as in the JSON.
    EXPECT_EQ(*diff->PossibleAncestors, (std::vector<std::string>{"2-y", "1-x"}));

    auto shards = Decoded<ShardsInformation>(R"({"shards": {"00000000-7fffffff": ["node1", "node2"]}})",
                                             UnmarshalShardsInformation);
    ASSERT_TRUE(shards && shards->Shards);
    ASSERT_EQ(shards->Shards->size(), 1u);
    // at() throws for an absent key, which gtest reports as a failure, whereas operator[] would
    // quietly insert an empty list. The range stays plain text and is not split into its bounds.
    EXPECT_EQ(shards->Shards->at("00000000-7fffffff"), (std::vector<std::string>{"node1", "node2"}));

    auto shard = Decoded<DocumentShardInfo>(R"({"nodes": ["n1"], "range": "e0000000-ffffffff"})",
                                            UnmarshalDocumentShardInfo);
    ASSERT_TRUE(shard && shard->Nodes);
    EXPECT_EQ(*shard->Nodes, std::vector<std::string>{"n1"});
    EXPECT_EQ(shard->Range, "e0000000-ffffffff");
}

// Errors are wrapped from the outside in, so the text leads from the outer property down to the
// faulty one. The cases check the pieces of that path and leave the wording of the innermost cause
// open.
TEST(DocumentModels, DecodingFaultsNameTheirPath) {
    struct Case {
        // std::function gives the three lambdas below, each of its own type, one common type, so
        // they fit in a single array. They drop the decoded model because the error alone matters
        // here.
        std::function<platform::ErrorPtr(core::PropertyMap&)> decode;
        std::string json;
        std::vector<std::string> parts;  // in order within the error text
    };
    auto asDocument = [](core::PropertyMap& m) {
        std::shared_ptr<Document> d;
        return UnmarshalDocument(&m, d);
    };
    auto asAllDocs = [](core::PropertyMap& m) {
        std::shared_ptr<AllDocsResult> r;
        return UnmarshalAllDocsResult(&m, r);
    };
    auto asShards = [](core::PropertyMap& m) {
        std::shared_ptr<ShardsInformation> r;
        return UnmarshalShardsInformation(&m, r);
    };
    // The faults are text that is not Base64, a number where _rev needs text two levels down, a
    // fraction for a whole count, and a plain string where a list of nodes belongs.
    const Case cases[] = {
        {asDocument, R"({"_attachments": {"f": {"data": "not base64!"}}})",
         {"error unmarshalling property '_attachments' as map[string]vandrelv1.Attachment: ",
          "error unmarshalling property 'data': "}},
        {asAllDocs, R"({"total_rows": 1, "rows": [{"key": "a", "doc": {"_rev": 5}}]})",
         {"error unmarshalling property 'rows' as []vandrelv1.DocsResultRow: ",
          "error unmarshalling property 'doc' as vandrelv1.Document: ", "error unmarshalling property '_rev': "}},
        {asAllDocs, R"({"total_rows": 1.5})", {"error unmarshalling property 'total_rows': "}},
        {asShards, R"({"shards": {"r": "n1"}})", {"error unmarshalling property 'shards': "}},
    };
    for (const auto& c : cases) {
        auto m = MapOf(c.json);
        auto err = c.decode(m);
        ASSERT_NE(err, nullptr) << c.json;
        // Marks where the next search starts. It moves past each part found, so the parts must
        // occur in the listed order: the one for 'doc' counts only after the one for 'rows'. A
        // part that is not found leaves it unchanged, so the remaining parts are still checked.
        std::size_t at = 0;
        for (const auto& part : c.parts) {
            std::size_t found = err->message().find(part, at);
            EXPECT_NE(found, std::string::npos) << part << "\nin: " << err->message();
            if (found != std::string::npos) at = found + part.size();
        }
    }
}

TEST(DocumentModels, Encoding) {
    Document withAttachment;
    withAttachment.ID = "d";
    Attachment file;
    file.ContentType = "text/plain";
    // Bytes are written as Base64: the three bytes of abc fill exactly four characters, YWJj, with
    // no padding.
    file.Data = core::Bytes{'a', 'b', 'c'};
    withAttachment.Attachments = std::make_shared<std::map<std::string, Attachment>>();
    withAttachment.Attachments->emplace("f.txt", file);

    Document first;
    first.ID = "a";
    first.SetProperty("n", JsonValue(1));
    Document second;
    second.ID = "b";
    auto docs = std::make_shared<std::vector<Document>>(std::vector<Document>{first, second});
    BulkDocs bulk;
    bulk.Docs = docs;
    // The copy shares the same document list, so the two outputs may differ only by new_edits. An
    // explicit false is written out, while the unset value in bulk is left out.
    BulkDocs noEdits = bulk;
    noEdits.NewEdits = false;

    Revisions revisions;
    revisions.Start = 3;
    revisions.Ids = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"c", "b", "a"});

    BulkGetQueryDocument query;
    query.ID = "a";
    query.AttsSince = std::make_shared<std::vector<std::string>>();  // empty lists are left out
    // The copy keeps the empty AttsSince, so the expected text also shows an empty list being
    // dropped beside a filled open_revs.
    BulkGetQueryDocument full = query;
    full.OpenRevs = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"all"});
    full.Rev = "1-x";

    // The texts are compared exactly, so the member order is fixed as well as the content. The
    // default-built models show which members are written as null when unset, such as docs, id and
    // key, and which are simply left out, such as rev and new_edits.
    struct Case {
        std::string json;
        std::string want;
    } cases[] = {
        {Json(withAttachment), R"({"_attachments":{"f.txt":{"content_type":"text/plain","data":"YWJj"}},"_id":"d"})"},
        {Json(bulk), R"({"docs":[{"_id":"a","n":1},{"_id":"b"}]})"},
        {Json(noEdits), R"({"docs":[{"_id":"a","n":1},{"_id":"b"}],"new_edits":false})"},
        {Json(BulkDocs{}), R"({"docs":null})"},
        {Json(revisions), R"({"ids":["c","b","a"],"start":3})"},
        {Json(query), R"({"id":"a"})"},
        {Json(full), R"({"id":"a","open_revs":["all"],"rev":"1-x"})"},
        {Json(BulkGetQueryDocument{}), R"({"id":null})"},
        {Json(DocumentResult{}), R"({"id":null})"},
        {Json(DocsResultRow{}), R"({"key":null})"},
        {Json(AllDocsResult{}), R"({"total_rows":null,"rows":null})"},
        {Json(DocumentShardInfo{}), R"({"nodes":null,"range":null})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.json, c.want);
}

TEST(DocumentModels, Constructors) {
    VandrelV1 service;  // no base service: constructors never read it
    const std::string kFailed = "required parameters failed validation:\n";

    // An empty list satisfies the required check; the null pointer passed further down does not.
    auto docs = std::make_shared<std::vector<Document>>();
    auto bulk = service.NewBulkDocs(docs);
    EXPECT_EQ(bulk.err, nullptr);
    ASSERT_TRUE(bulk.model);
    EXPECT_EQ(bulk.model->Docs, docs);  // shared with the caller
    // A document added after construction shows up in the output because the model holds the same
    // list, not a copy. A document with nothing set is written as an empty object.
    docs->emplace_back();
    EXPECT_EQ(Json(*bulk.model), R"({"docs":[{}]})");
    // A failed validation still returns the model next to the error, so a non-null model does not
    // prove success; callers have to look at err.
    auto noDocs = service.NewBulkDocs(nullptr);
    ASSERT_TRUE(noDocs.model);
    EXPECT_EQ(Text(noDocs.err),
              kFailed + "Key: 'BulkDocs.Docs' Error:Field validation for 'Docs' failed on the 'required' tag");

    auto query = service.NewBulkGetQueryDocument("a");
    EXPECT_EQ(query.err, nullptr);
    EXPECT_EQ(Json(*query.model), R"({"id":"a"})");
    EXPECT_EQ(service.NewBulkGetQueryDocument("").err, nullptr);  // the empty text is present

    auto status = service.NewDocumentRevisionStatus("1-x", "available");
    EXPECT_EQ(status.err, nullptr);
    EXPECT_EQ(Json(*status.model), R"({"rev":"1-x","status":"available"})");

    auto ids = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"b", "a"});
    // Zero counts as a given start: it passes validation and is written out instead of being
    // treated as unset.
    auto revisions = service.NewRevisions(ids, 0);
    EXPECT_EQ(revisions.err, nullptr);
    EXPECT_EQ(revisions.model->Ids, ids);
    EXPECT_EQ(Json(*revisions.model), R"({"ids":["b","a"],"start":0})");
    auto noIds = service.NewRevisions(nullptr, 2);
    ASSERT_TRUE(noIds.model);
    // The start that was passed is kept in the model even though the null ids made validation
    // fail.
    EXPECT_EQ(noIds.model->Start, 2);
    EXPECT_EQ(Text(noIds.err),
              kFailed + "Key: 'Revisions.Ids' Error:Field validation for 'Ids' failed on the 'required' tag");
}

}  // namespace
