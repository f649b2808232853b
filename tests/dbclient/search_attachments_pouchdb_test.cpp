// Attachments against a real CouchDB-compatible server (pouchdb-server
// 4.2.0): binary content with every byte value and a 5 MB body put, read
// back byte for byte, tested with HEAD and deleted, with request
// compression on and off.

#include <gtest/gtest.h>

#include <random>

#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/pouchdb_service.hpp"

namespace {

using namespace dbclient::vandrelv1;

std::string Text(const platform::ErrorPtr& err) { return err ? err->message() : "<none>"; }

std::string AllBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    // The second half runs downwards, so neighbouring bytes occur in both orders, 512 bytes in
    // all. The counter is an int because an unsigned char would wrap from 0 to 255 and the loop
    // would never end.
    for (int b = 255; b >= 0; --b) bytes += static_cast<char>(b);
    return bytes;
}

std::string RandomBytes(std::size_t size) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated. The cast
    // below keeps the low eight bits of each number.
    std::mt19937_64 random(42);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    return bytes;
}

// Read in small pieces, as a caller streaming to a file would.
std::string ReadInPieces(platform::http::BodyStream& stream) {
    std::string all;
    char piece[4096];
    for (;;) {
        // A read may return fewer bytes than the buffer holds, so only the reported count is
        // appended. Zero bytes without an error is the end of the stream. On an error the loop
        // stops with what it has, and EXPECT is used because ASSERT cannot appear in a function
        // that returns a value.
        auto n = stream.Read(piece, sizeof piece);
        EXPECT_TRUE(n.ok()) << (n.ok() ? "" : n.error()->message());
        if (!n.ok() || *n == 0) break;
        all.append(piece, *n);
    }
    return all;
}

class AttachmentsPouchdbTest : public test_support::PouchdbServiceTest {
protected:
    void MakeDatabase(const std::string& db) {
        auto made = service->PutDatabase(service->NewPutDatabaseOptions(db));
        // When this fails, it leaves this helper, not the test that called it.
        ASSERT_EQ(made.err, nullptr) << Text(made.err);
    }

    // Puts, reads back, tests and deletes one attachment of a new document.
    void RoundTrip(const std::string& db, const std::string& doc, const std::string& bytes, bool gzip) {
        // Names the document and the compression setting in failure messages, since both runs pass
        // through the same lines.
        SCOPED_TRACE(doc + (gzip ? " compressed" : " plain"));
        service->SetEnableGzipCompression(gzip);
        // No revision is given, which the server accepts only because the document does not exist
        // yet: the put creates it. Callers therefore need a fresh document name for each round.
        auto put = service->PutAttachment(service->NewPutAttachmentOptions(
            db, doc, "content.bin", platform::http::MemoryBody(bytes), "application/octet-stream"));
        ASSERT_EQ(put.err, nullptr) << Text(put.err);
        ASSERT_TRUE(put.result && put.result->Rev);
        EXPECT_EQ(put.result->ID, doc);
        EXPECT_EQ(put.result->Ok, true);
        // Kept for the delete below. The reads in between do not change the document, so this is
        // still its current revision then.
        const std::string rev = *put.result->Rev;

        auto got = service->GetAttachment(service->NewGetAttachmentOptions(db, doc, "content.bin"));
        ASSERT_EQ(got.err, nullptr) << Text(got.err);
        ASSERT_TRUE(got.result);
        const std::string back = ReadInPieces(*got.result);
        got.result->Close();
        EXPECT_EQ(back.size(), bytes.size());
        // Compared as a boolean so that a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(back == bytes) << "the bytes read back differ";
        EXPECT_EQ(got.response->Headers.Get("Content-Type").value_or(""), "application/octet-stream");

        auto head = service->HeadAttachment(service->NewHeadAttachmentOptions(db, doc, "content.bin"));
        ASSERT_EQ(head.err, nullptr) << Text(head.err);
        EXPECT_EQ(head.response->StatusCode, 200);

        auto del = service->NewDeleteAttachmentOptions(db, doc, "content.bin");
        del->SetRev(rev);
        auto deleted = service->DeleteAttachment(del);
        ASSERT_EQ(deleted.err, nullptr) << Text(deleted.err);
        ASSERT_TRUE(deleted.result && deleted.result->Rev);
        // Removing an attachment is itself a change to the document, so the server must answer
        // with a new revision.
        EXPECT_NE(*deleted.result->Rev, rev);

        auto gone = service->HeadAttachment(service->NewHeadAttachmentOptions(db, doc, "content.bin"));
        ASSERT_NE(gone.err, nullptr);
        ASSERT_TRUE(gone.response);
        // An answer to HEAD has no body to explain the failure, so the status is what shows that
        // the attachment is gone.
        EXPECT_EQ(gone.response->StatusCode, 404);
        auto missing = service->GetAttachment(service->NewGetAttachmentOptions(db, doc, "content.bin"));
        EXPECT_NE(missing.err, nullptr);
        EXPECT_EQ(missing.result, nullptr);
    }
};

TEST_F(AttachmentsPouchdbTest, EveryByteValueReadsBackUnchanged) {
    MakeDatabase("attachments-bytes");
    // Both rounds share one database, so they use different document names, "z" and "p"; with the
    // same name the second put would conflict.
    for (bool gzip : {true, false}) RoundTrip("attachments-bytes", gzip ? "z" : "p", AllBytes(), gzip);
}

TEST_F(AttachmentsPouchdbTest, FiveMegabytesReadBackUnchanged) {
    MakeDatabase("attachments-large");
    // 5,242,880 bytes, made once for both rounds. Read through the 4096-byte buffer, this takes at
    // least 1280 reads, so joining many pieces is tested too.
    const std::string bytes = RandomBytes(5 * 1024 * 1024);
    for (bool gzip : {true, false}) RoundTrip("attachments-large", gzip ? "z" : "p", bytes, gzip);
}

TEST_F(AttachmentsPouchdbTest, RevisionsConditionsAndTextContent) {
    const std::string db = "attachments-revs";
    MakeDatabase(db);
    service->SetEnableGzipCompression(true);
    auto first = service->PutAttachment(
        service->NewPutAttachmentOptions(db, "doc", "note.txt", platform::http::MemoryBody("first"), "text/plain"));
    ASSERT_EQ(first.err, nullptr) << Text(first.err);
    const std::string rev1 = *first.result->Rev;

    // A second attachment on the same document needs the current revision.
    auto stale = service->PutAttachment(
        service->NewPutAttachmentOptions(db, "doc", "two.txt", platform::http::MemoryBody("two"), "text/plain"));
    // The first put created the document, so a put without a revision now conflicts, although
    // "two.txt" itself is new: revisions belong to the document, not to the attachment.
    ASSERT_NE(stale.err, nullptr);
    EXPECT_EQ(stale.response->StatusCode, 409);
    auto options = service->NewPutAttachmentOptions(db, "doc", "two.txt", platform::http::MemoryBody("two <&>"),
                                                    "text/plain");
    // With the current revision the put succeeds and the document moves on to a new one. From here
    // rev1 is outdated, which the delete at the end relies on.
    options->SetRev(rev1);
    auto second = service->PutAttachment(options);
    ASSERT_EQ(second.err, nullptr) << Text(second.err);

    auto got = service->GetAttachment(service->NewGetAttachmentOptions(db, "doc", "two.txt"));
    ASSERT_EQ(got.err, nullptr) << Text(got.err);
    // The characters <, & and > would be changed by any HTML or JSON escaping on the way; they
    // have to come back as they were.
    EXPECT_EQ(platform::http::ReadAll(*got.result).value(), "two <&>");
    // Searches within the value because a text type may carry a parameter such as a charset.
    EXPECT_NE(got.response->Headers.Get("Content-Type").value_or("").find("text/plain"), std::string::npos);

    // The document lists both attachments.
    auto doc = service->GetDocument(service->NewGetDocumentOptions(db, "doc"));
    ASSERT_EQ(doc.err, nullptr) << Text(doc.err);
    ASSERT_TRUE(doc.result && doc.result->Attachments);
    EXPECT_EQ(doc.result->Attachments->size(), 2u);
    // Length counts the bytes of the content: "first" has 5.
    EXPECT_EQ(doc.result->Attachments->at("note.txt").Length, 5);

    // Deleting with an old revision is refused and keeps the attachment.
    auto del = service->NewDeleteAttachmentOptions(db, "doc", "note.txt");
    // rev1 dates from before "two.txt" was added, so the server has to answer with a conflict.
    del->SetRev(rev1);
    auto refused = service->DeleteAttachment(del);
    ASSERT_NE(refused.err, nullptr);
    EXPECT_EQ(refused.response->StatusCode, 409);
    // The attachment can still be found, so the refused delete changed nothing.
    EXPECT_EQ(service->HeadAttachment(service->NewHeadAttachmentOptions(db, "doc", "note.txt")).err, nullptr);
}

}  // namespace
