// The document operations against pouchdb-server: documents with their
// revisions and conflicts, all-documents listings, bulk writes and reads,
// local documents, revision differences, lone surrogates in stored texts
// and compressed writes.

#include <gtest/gtest.h>

#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/pouchdb_service.hpp"

namespace {

using namespace dbclient::vandrelv1;
using core::JsonValue;

// Moves a value into a shared pointer, the form in which the options and models take their lists.
// The type is deduced from the argument, so a braced list must name its type at the call.
template <class T>
std::shared_ptr<T> Shared(T value) {
    return std::make_shared<T>(std::move(value));
}

// Builds a document from an optional id and a JSON object whose members are set one by one as
// properties. Pass nullopt for the id to let the server choose one.
std::shared_ptr<Document> Doc(std::optional<std::string> id, const std::string& json) {
    auto doc = std::make_shared<Document>();
    doc->ID = std::move(id);
    // Kept in a named variable because items() merely refers to the value: looping over the items
    // of a temporary would leave the loop reading a destroyed object.
    const JsonValue members = JsonValue::parse(json);
    for (const auto& [key, value] : members.items()) doc->SetProperty(key, value);
    return doc;
}

class DocumentPouchdbTest : public test_support::PouchdbServiceTest {
protected:
    void SetUp() override {
        PouchdbServiceTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the next line could use a service that was never set up.
        if (HasFatalFailure()) return;
        // Bodies go out uncompressed by default here; the compression test turns it back on for
        // itself.
        service->SetEnableGzipCompression(false);
    }

    // A new database of the test's own name.
    std::string Database() {
        // The running test's name keeps the tests' databases apart, so call this once per test. It
        // is lowered because CouchDB-style database names may not hold capitals: LocalDocuments
        // becomes localdocuments.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // tolower is undefined for negative values, which a plain char may have, hence the cast to
        // unsigned char first.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto made = service->PutDatabase(service->NewPutDatabaseOptions(name));
        // gtest evaluates the streamed message just when the check fails, and err is then not
        // null, so reading through it here is sound. The same pattern recurs throughout these
        // tests.
        EXPECT_EQ(made.err, nullptr) << made.err->message();
        return name;
    }

    // Writes a document and returns its new revision, or an empty string if the write failed.
    // Without rev it creates the document; to update one, pass its current revision. It uses
    // EXPECT because gtest's fatal assertions need a function that returns void, so callers that
    // rely on the revision assert that it is not empty.
    std::string Put(const std::string& db, const std::string& id, const std::string& json,
                    std::optional<std::string> rev = std::nullopt) {
        auto options = service->NewPutDocumentOptions(db, id);
        options->SetDocument(Doc(id, json));
        options->Rev = std::move(rev);
        auto put = service->PutDocument(options);
        EXPECT_EQ(put.err, nullptr) << put.err->message();
        return put.result && put.result->Rev ? *put.result->Rev : "";
    }
};

TEST_F(DocumentPouchdbTest, CreateReadUpdateDelete) {
    const std::string db = Database();
    // The document carries no id, so the server assigns one and the result must report it along
    // with the first revision.
    auto post = service->NewPostDocumentOptions(db);
    post->SetDocument(Doc(std::nullopt, R"({"kind":"posted","n":1})"));
    auto posted = service->PostDocument(post);
    ASSERT_EQ(posted.err, nullptr) << posted.err->message();
    ASSERT_TRUE(posted.result->ID && posted.result->Rev);
    EXPECT_EQ(posted.result->Ok, true);
    // The test never set a content type; once the write is done, the options carry the JSON one.
    EXPECT_EQ(post->ContentType, "application/json");

    const std::string rev1 = Put(db, "a", R"({"n":1,"nested":{"list":[1,"two",null,{"x":false}]},"u":"é☃"})");
    ASSERT_FALSE(rev1.empty());

    auto got = service->GetDocument(service->NewGetDocumentOptions(db, "a"));
    ASSERT_EQ(got.err, nullptr) << got.err->message();
    EXPECT_EQ(got.result->ID, "a");
    EXPECT_EQ(got.result->Rev, rev1);
    EXPECT_EQ(got.result->GetProperty("nested"), JsonValue::parse(R"({"list":[1,"two",null,{"x":false}]})"));
    EXPECT_EQ(got.result->GetProperty("u"), JsonValue("é☃"));

    // A HEAD answer has no body to decode, so the status is what can be checked. For an absent
    // document the call returns an error but still supplies the response, which keeps the 404
    // readable.
    auto head = service->HeadDocument(service->NewHeadDocumentOptions(db, "a"));
    ASSERT_EQ(head.err, nullptr) << head.err->message();
    EXPECT_EQ(head.response->StatusCode, 200);
    auto headMissing = service->HeadDocument(service->NewHeadDocumentOptions(db, "nope"));
    ASSERT_NE(headMissing.err, nullptr);
    EXPECT_EQ(headMissing.response->StatusCode, 404);

    // The right revision updates, a stale one conflicts.
    const std::string rev2 = Put(db, "a", R"({"n":2})", rev1);
    ASSERT_FALSE(rev2.empty());
    // rev1 was replaced by rev2 in the write above, so an update that still names rev1 is refused
    // with 409 and changes nothing.
    auto stale = service->NewPutDocumentOptions(db, "a");
    stale->SetDocument(Doc("a", R"({"n":3})")).SetRev(rev1);
    auto conflict = service->PutDocument(stale);
    ASSERT_NE(conflict.err, nullptr);
    EXPECT_EQ(conflict.err->message(), "conflict");
    EXPECT_EQ(conflict.response->StatusCode, 409);

    auto del = service->NewDeleteDocumentOptions(db, "a");
    // Deleting needs the current revision, just as updating does, so this must be rev2 and not
    // rev1.
    del->SetRev(rev2);
    auto deleted = service->DeleteDocument(del);
    ASSERT_EQ(deleted.err, nullptr) << deleted.err->message();
    EXPECT_EQ(deleted.result->Ok, true);
    auto gone = service->GetDocument(service->NewGetDocumentOptions(db, "a"));
    ASSERT_NE(gone.err, nullptr);
    EXPECT_EQ(gone.response->StatusCode, 404);
    EXPECT_EQ(gone.err->message(), "not_found");
}

TEST_F(DocumentPouchdbTest, RevisionsAndConflicts) {
    const std::string db = Database();
    BulkDocs replicated;
    // Two versions of the same id, given unrelated first-generation revisions below, so that they
    // end up as conflicting branches.
    replicated.Docs = Shared(std::vector<Document>{*Doc("c", R"({"v":1})"), *Doc("c", R"({"v":2})")});
    (*replicated.Docs)[0].Rev = "1-aaa";
    (*replicated.Docs)[1].Rev = "1-bbb";
    // Makes the server store the revisions as given, the way replication does, instead of
    // generating its own and treating the second write as an ordinary edit.
    replicated.NewEdits = false;
    auto bulk = service->NewPostBulkDocsOptions(db);
    bulk->SetBulkDocs(Shared(replicated));
    ASSERT_EQ(service->PostBulkDocs(bulk).err, nullptr);

    auto options = service->NewGetDocumentOptions(db, "c");
    // These extras are left out of a plain read, so each must be requested for the checks below to
    // find its member.
    options->SetConflicts(true).SetRevs(true).SetRevsInfo(true);
    auto got = service->GetDocument(options);
    ASSERT_EQ(got.err, nullptr) << got.err->message();
    // Both branches are at generation 1, so the tie is settled by comparing the rest of the
    // revision: bbb sorts above aaa and wins. The loser is then listed as the conflict.
    EXPECT_EQ(got.result->Rev, "1-bbb");
    ASSERT_TRUE(got.result->Conflicts);
    EXPECT_EQ(*got.result->Conflicts, std::vector<std::string>{"1-aaa"});
    ASSERT_TRUE(got.result->Revisions);
    // Start is the generation of the first id in the list, so 1 together with bbb spells the
    // revision 1-bbb.
    EXPECT_EQ(got.result->Revisions->Start, 1);
    EXPECT_EQ(*got.result->Revisions->Ids, std::vector<std::string>{"bbb"});
    ASSERT_TRUE(got.result->RevsInfo);
    EXPECT_EQ((*got.result->RevsInfo)[0].Status, "available");

    // Asks which of the named revisions the database lacks. It holds 1-aaa, even as the losing
    // branch, so c misses just 2-zzz; the document new does not exist, so its one revision is
    // missing.
    auto diff = service->PostRevsDiff(
        service->NewPostRevsDiffOptions(db, Shared(RevisionMap{{"c", {"1-aaa", "2-zzz"}}, {"new", {"1-x"}}})));
    ASSERT_EQ(diff.err, nullptr) << diff.err->message();
    ASSERT_EQ(diff.result->size(), 2u);
    EXPECT_EQ(*diff.result->at("c").Missing, std::vector<std::string>{"2-zzz"});
    EXPECT_EQ(*diff.result->at("new").Missing, std::vector<std::string>{"1-x"});
}

TEST_F(DocumentPouchdbTest, AllDocsWithKeysLimitsAndDocuments) {
    const std::string db = Database();
    // The pieces join to a small JSON object: for a the text is {"letter":"a"}.
    for (const char* id : {"a", "b", "c", "d"}) Put(db, id, R"({"letter":")" + std::string(id) + "\"}");

    auto keys = service->NewPostAllDocsOptions(db);
    keys->SetKeys(Shared(std::vector<std::string>{"b", "nope", "d"})).SetIncludeDocs(true);
    auto listed = service->PostAllDocs(keys);
    ASSERT_EQ(listed.err, nullptr) << listed.err->message();
    // Counts the documents in the database, not the rows returned: 4 here although three keys were
    // asked for. The rows follow the order of the keys, and an unknown key gets a row with an
    // error instead of being skipped.
    EXPECT_EQ(listed.result->TotalRows, 4);
    ASSERT_EQ(listed.result->Rows->size(), 3u);
    const auto& rows = *listed.result->Rows;
    EXPECT_EQ(rows[0].ID, "b");
    ASSERT_TRUE(rows[0].Doc && rows[0].Value);
    EXPECT_EQ(rows[0].Doc->GetProperty("letter"), JsonValue("b"));
    EXPECT_EQ(rows[0].Value->Rev, rows[0].Doc->Rev);
    EXPECT_EQ(rows[1].Key, "nope");
    EXPECT_EQ(rows[1].Error, "not_found");
    EXPECT_FALSE(rows[1].Doc);

    auto page = service->NewPostAllDocsOptions(db);
    // Descending order gives d, c, b, a; skipping one drops d, and the limit of two leaves c and
    // b.
    page->SetLimit(2).SetSkip(1).SetDescending(true);
    auto paged = service->PostAllDocs(page);
    ASSERT_EQ(paged.err, nullptr) << paged.err->message();
    ASSERT_EQ(paged.result->Rows->size(), 2u);
    EXPECT_EQ((*paged.result->Rows)[0].ID, "c");
    EXPECT_EQ((*paged.result->Rows)[1].ID, "b");
    EXPECT_FALSE((*paged.result->Rows)[0].Doc);

    auto none = service->NewPostAllDocsOptions(db);
    none->SetKeys(Shared(std::vector<std::string>{}));  // no keys: no rows, not every row
    auto empty = service->PostAllDocs(none);
    ASSERT_EQ(empty.err, nullptr) << empty.err->message();
    EXPECT_TRUE(empty.result->Rows->empty());

    // The stream variant hands over the undecoded body, which the caller reads and then closes;
    // the check therefore searches the raw text.
    auto stream = service->PostAllDocsAsStream(service->NewPostAllDocsOptions(db));
    ASSERT_EQ(stream.err, nullptr) << stream.err->message();
    auto text = platform::http::ReadAll(*stream.result);
    stream.result->Close();
    ASSERT_TRUE(text.ok());
    EXPECT_NE(text->find("\"total_rows\":4"), std::string::npos) << *text;
}

TEST_F(DocumentPouchdbTest, BulkWriteWithAConflictAndBulkRead) {
    const std::string db = Database();
    const std::string rev = Put(db, "a", R"({"v":1})");
    auto bulk = service->NewPostBulkDocsOptions(db);
    // Document a already exists and is sent without a revision, so it conflicts, while b is new
    // and is stored. The call as a whole still succeeds, so a caller must inspect each entry for
    // its own error.
    bulk->SetBulkDocs(
        service->NewBulkDocs(Shared(std::vector<Document>{*Doc("a", R"({"v":2})"), *Doc("b", R"({"v":1})")})).model);
    auto written = service->PostBulkDocs(bulk);
    ASSERT_EQ(written.err, nullptr) << written.err->message();
    ASSERT_EQ(written.result->size(), 2u);
    EXPECT_EQ((*written.result)[0].ID, "a");
    EXPECT_EQ((*written.result)[0].Error, "conflict");
    EXPECT_FALSE((*written.result)[0].Rev);
    EXPECT_EQ((*written.result)[1].ID, "b");
    EXPECT_EQ((*written.result)[1].Ok, true);

    // A ready-made body as the caller's stream.
    auto raw = service->NewPostBulkDocsOptions(db);
    raw->SetBody(platform::http::MemoryBody(R"({"docs":[{"_id":"s","from":"stream"}]})"));
    auto streamed = service->PostBulkDocs(raw);
    ASSERT_EQ(streamed.err, nullptr) << streamed.err->message();
    EXPECT_EQ((*streamed.result)[0].Ok, true);

    // Each constructed model is copied into the list, so the revision can be set on the first
    // entry alone. The entry for s names none and gets the current version.
    auto wanted = Shared(std::vector<BulkGetQueryDocument>{*service->NewBulkGetQueryDocument("a").model,
                                                           *service->NewBulkGetQueryDocument("s").model});
    (*wanted)[0].Rev = rev;
    auto get = service->NewPostBulkGetOptions(db, wanted);
    // Asks for the revision history, which the check on Revisions below depends on.
    get->SetRevs(true);
    auto read = service->PostBulkGet(get);
    ASSERT_EQ(read.err, nullptr) << read.err->message();
    ASSERT_EQ(read.result->Results->size(), 2u);
    const auto& first = (*read.result->Results)[0];
    EXPECT_EQ(first.ID, "a");
    ASSERT_TRUE(first.Docs && !first.Docs->empty() && (*first.Docs)[0].Ok);
    EXPECT_EQ((*first.Docs)[0].Ok->Rev, rev);
    EXPECT_EQ((*first.Docs)[0].Ok->GetProperty("v"), JsonValue(1));
    ASSERT_TRUE((*first.Docs)[0].Ok->Revisions);
    EXPECT_EQ((*(*read.result->Results)[1].Docs)[0].Ok->GetProperty("from"), JsonValue("stream"));
}

TEST_F(DocumentPouchdbTest, LocalDocuments) {
    const std::string db = Database();
    auto put = service->NewPutLocalDocumentOptions(db, "checkpoint");
    // The options take the bare name, while the document itself and the ids that come back carry
    // the _local/ prefix.
    put->SetDocument(Doc("_local/checkpoint", R"({"seq":42,"nested":{"a":[true]}})"));
    auto written = service->PutLocalDocument(put);
    ASSERT_EQ(written.err, nullptr) << written.err->message();
    EXPECT_EQ(written.result->ID, "_local/checkpoint");
    EXPECT_EQ(put->ContentType, "application/json");

    auto got = service->GetLocalDocument(service->NewGetLocalDocumentOptions(db, "checkpoint"));
    ASSERT_EQ(got.err, nullptr) << got.err->message();
    EXPECT_EQ(got.result->ID, "_local/checkpoint");
    EXPECT_EQ(got.result->GetProperty("seq"), JsonValue(42));
    EXPECT_EQ(got.result->GetProperty("nested"), JsonValue::parse(R"({"a":[true]})"));

    auto head = service->HeadLocalDocument(service->NewHeadLocalDocumentOptions(db, "checkpoint"));
    ASSERT_EQ(head.err, nullptr) << head.err->message();
    EXPECT_EQ(head.response->StatusCode, 200);

    // No revision is set here, unlike the delete of an ordinary document above, and the server
    // still accepts it.
    auto deleted = service->DeleteLocalDocument(service->NewDeleteLocalDocumentOptions(db, "checkpoint"));
    ASSERT_EQ(deleted.err, nullptr) << deleted.err->message();
    EXPECT_EQ(deleted.result->Ok, true);
    auto gone = service->GetLocalDocument(service->NewGetLocalDocumentOptions(db, "checkpoint"));
    ASSERT_NE(gone.err, nullptr);
    EXPECT_EQ(gone.response->StatusCode, 404);
}

// Compressed on the way, stored and read back equal; and a document read
// and written back changes nothing but its revision.
// pouchdb-server keeps a lone surrogate escape and sends it back as it is:
// the undeclared member reads with U+FFFD in its place, alone and in a
// listing, and the document is written back with it.
TEST_F(DocumentPouchdbTest, ALoneSurrogateInAnUndeclaredMemberReadsAsReplacement) {
    const std::string db = Database();
    // The UTF-8 bytes of U+FFFD, the replacement character.
    const std::string fffd = "\xef\xbf\xbd";
    auto raw = service->NewPutDocumentOptions(db, "s");
    raw->SetBody(platform::http::MemoryBody(R"({"note":"half \ud83d emoji","deep":{"l":["\udc00"]}})"))
        .SetContentType("application/json");
    ASSERT_EQ(service->PutDocument(raw).err, nullptr);
    Put(db, "t", R"({"note":"plain"})");

    // Reads the stored text before any decoding, to prove that the server really kept the escape.
    // Otherwise the checks below could pass merely because the server had replaced it.
    auto stored = service->GetDocumentAsStream(service->NewGetDocumentOptions(db, "s"));
    ASSERT_EQ(stored.err, nullptr) << stored.err->message();
    auto storedText = platform::http::ReadAll(*stored.result);
    stored.result->Close();
    ASSERT_TRUE(storedText.ok());
    EXPECT_NE(storedText->find(R"("half \ud83d emoji")"), std::string::npos) << *storedText;

    auto listing = service->NewPostAllDocsOptions(db);
    listing->SetIncludeDocs(true);
    auto listed = service->PostAllDocs(listing);
    ASSERT_EQ(listed.err, nullptr) << listed.err->message();
    ASSERT_EQ(listed.result->Rows->size(), 2u);
    const auto& rows = *listed.result->Rows;
    // Rows are sorted by id, so s comes first and t second. The plain document t shows that a
    // repaired neighbour does not disturb the rest of the listing.
    ASSERT_TRUE(rows[0].Doc && rows[1].Doc);
    EXPECT_EQ(rows[0].Doc->GetProperty("note"), JsonValue("half " + fffd + " emoji"));
    EXPECT_EQ(rows[0].Doc->GetProperty("deep"), JsonValue::parse(R"({"l":[")" + fffd + R"("]})"));
    EXPECT_EQ(rows[1].Doc->GetProperty("note"), JsonValue("plain"));

    auto got = service->GetDocument(service->NewGetDocumentOptions(db, "s"));
    ASSERT_EQ(got.err, nullptr) << got.err->message();
    EXPECT_EQ(got.result->GetProperty("note"), JsonValue("half " + fffd + " emoji"));
    auto put = service->NewPutDocumentOptions(db, "s");
    // The document that was read carries its own id and revision, so it can be written back as an
    // update without a separate SetRev.
    put->SetDocument(got.result);
    ASSERT_EQ(service->PutDocument(put).err, nullptr);
    auto again = service->GetDocument(service->NewGetDocumentOptions(db, "s"));
    ASSERT_EQ(again.err, nullptr) << again.err->message();
    EXPECT_EQ(again.result->GetProperty("note"), JsonValue("half " + fffd + " emoji"));
    EXPECT_EQ(again.result->GetProperty("deep"), got.result->GetProperty("deep"));
}

TEST_F(DocumentPouchdbTest, CompressedWriteAndReadBackRoundTrip) {
    const std::string db = Database();
    service->SetEnableGzipCompression(true);
    // The large number is 2^53 - 1, the top of the range in which a double holds every integer
    // exactly, so a JavaScript server can return it unchanged. The text mixes markup and non-ASCII
    // characters, and the nested lists include an empty one.
    const std::string content =
        R"({"big":9007199254740991,"neg":-42,"pi":3.25,"s":"<&> é ☃","deep":{"l":[[1],[]]}})";
    const std::string rev = Put(db, "z", content);
    ASSERT_FALSE(rev.empty());
    auto got = service->GetDocument(service->NewGetDocumentOptions(db, "z"));
    ASSERT_EQ(got.err, nullptr) << got.err->message();
    const JsonValue members = JsonValue::parse(content);
    for (const auto& [key, value] : members.items()) EXPECT_EQ(got.result->GetProperty(key), value) << key;

    auto put = service->NewPutDocumentOptions(db, "z");
    put->SetDocument(got.result);
    auto rewritten = service->PutDocument(put);
    ASSERT_EQ(rewritten.err, nullptr) << rewritten.err->message();
    auto again = service->GetDocument(service->NewGetDocumentOptions(db, "z"));
    ASSERT_EQ(again.err, nullptr) << again.err->message();
    // An accepted write gives the document a new revision, so equal ones would mean that the
    // rewrite did not take place.
    EXPECT_NE(again.result->Rev, got.result->Rev);
    // Levels the one expected difference, so that the complete encoded documents can be compared
    // and any other change shows up.
    again.result->Rev = got.result->Rev;
    EXPECT_EQ(again.result->MarshalJSON().value(), got.result->MarshalJSON().value());
}

}  // namespace
