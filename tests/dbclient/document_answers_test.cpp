// What the document operations make of their answers, against the
// recording stand-in: decoded results, failure statuses (HEAD 304 and 404
// among them), list and map results with a bad entry, the undecoded
// variants, a document read and written back unchanged, text faults in
// undeclared members, a caller's own compressed body and the retries of
// stream bodies.

#include <gtest/gtest.h>

#include <atomic>

#include "core/noauth_authenticator.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/answer_bodies.hpp"
#include "support/http_server.hpp"

namespace {

using namespace dbclient::vandrelv1;
using core::JsonValue;
using test_support::HttpServer;
using test_support::Gzip;
using test_support::RawHttpServer;

// The setters and constructors of the options take shared pointers; this wraps a value built in
// place, with its type deduced from the argument.
template <class T>
std::shared_ptr<T> Shared(T value) {
    return std::make_shared<T>(std::move(value));
}

// Each call gives a separate client without authentication. Compression is switched off here so
// that tests start from a known setting; those about compression or retries set it themselves
// afterwards.
std::shared_ptr<VandrelV1> ServiceAt(const std::string& url) {
    auto made = NewVandrelV1(VandrelV1Options{"", url, core::NewNoAuthAuthenticator().value()});
    EXPECT_TRUE(made.ok());
    made.value()->SetEnableGzipCompression(false);
    return made.value();
}

// Reads the stream to its end and closes it, so it can be used once per stream. A failed read is
// recorded as a test failure and gives an empty string, which lets the caller's comparison go on.
std::string ReadStream(platform::http::BodyStream& stream) {
    auto all = platform::http::ReadAll(stream);
    EXPECT_TRUE(all.ok());
    stream.Close();
    return all.ok() ? *all : "";
}

// A caller's stream that cannot start again.
class OneWayStream : public platform::http::BodyStream {
public:
    // The stream owns its bytes, so a test can pass a temporary string.
    explicit OneWayStream(std::string data) : data_(std::move(data)) {}
    // Gives out at most size bytes from the current position and 0 once all are read. With the 7
    // bytes of {"v":1} and a buffer of 4, the calls return 4, 3 and 0. The subtraction cannot
    // wrap, because pos_ grows by no more than what is left.
    platform::Result<std::size_t> Read(char* buffer, std::size_t size) override {
        std::size_t n = std::min(size, data_.size() - pos_);
        std::copy_n(data_.data() + pos_, n, buffer);
        pos_ += n;
        return n;
    }

private:
    std::string data_;
    // Offset of the next byte to hand out. It only moves forward, so after one sending there is
    // nothing left to send.
    std::size_t pos_ = 0;
};

// GoogleTest builds a new fixture for each test, so replies set in one test are not there in the
// next. The server is declared before the service and is therefore destroyed after it, which keeps
// it up for as long as the client exists.
class DocumentAnswersTest : public ::testing::Test {
protected:
    void SetUp() override { service = ServiceAt(server.url()); }

    HttpServer server;
    std::shared_ptr<VandrelV1> service;
};

// Each block sets a canned answer for one path, makes the call that asks for it and checks the
// decoded members. The answers do not depend on what was sent, so the options hold only what the
// call needs.
TEST_F(DocumentAnswersTest, DecodedResults) {
    auto& s = *service;
    server.Reply("GET", "/db/a", 200,
                 R"({"_id":"a","_rev":"2-b","_conflicts":["2-c"],"_revisions":{"start":2,"ids":["b","a"]},)"
                 R"("_revs_info":[{"rev":"2-b","status":"available"}],"_attachments":{"f":{"stub":true,"length":3}},)"
                 R"("n":1})");
    auto doc = s.GetDocument(s.NewGetDocumentOptions("db", "a"));
    ASSERT_EQ(doc.err, nullptr) << doc.err->message();
    ASSERT_TRUE(doc.result);
    EXPECT_EQ(doc.result->Rev, "2-b");
    EXPECT_EQ(*doc.result->Conflicts, std::vector<std::string>{"2-c"});
    EXPECT_EQ(doc.result->Revisions->Start, 2);
    EXPECT_EQ(*doc.result->Revisions->Ids, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ((*doc.result->RevsInfo)[0].Status, "available");
    EXPECT_EQ(doc.result->Attachments->at("f").Length, 3);
    // "n" is not a declared member of a document, so it is reached by name and not through a
    // field.
    EXPECT_EQ(doc.result->GetProperty("n"), JsonValue(1));
    // The response carries the very pointer that is returned as the result, not a second decoded
    // copy: shared pointers compare by address. The cast also needs the exact stored type.
    EXPECT_EQ(std::any_cast<std::shared_ptr<Document>>(doc.response->Result), doc.result);

    server.Reply("POST", "/db/_all_docs/queries", 200,
                 R"({"results":[{"total_rows":3,"rows":[{"id":"a","key":"a","value":{"rev":"1-x"}}]},)"
                 R"({"total_rows":3,"rows":[]}]})");
    // Two default queries are sent to go with the two results of the answer; the second result has
    // an empty list of rows, which still counts as a result.
    auto queries = s.PostAllDocsQueries(s.NewPostAllDocsQueriesOptions("db", Shared(std::vector<AllDocsQuery>(2))));
    ASSERT_EQ(queries.err, nullptr) << queries.err->message();
    ASSERT_EQ(queries.result->Results->size(), 2u);
    EXPECT_EQ((*(*queries.result->Results)[0].Rows)[0].Value->Rev, "1-x");

    server.Reply("POST", "/db/_missing_revs", 200, R"({"missing_revs":{"a":["2-y"]}})");
    // Two revisions are asked about and one comes back. The map holds what the server misses, not
    // what was sent.
    auto missing = s.PostMissingRevs(s.NewPostMissingRevsOptions("db", Shared(RevisionMap{{"a", {"1-x", "2-y"}}})));
    ASSERT_EQ(missing.err, nullptr) << missing.err->message();
    EXPECT_EQ(missing.result->MissingRevs->at("a"), std::vector<std::string>{"2-y"});

    server.Reply("GET", "/db/_shards", 200,
                 R"({"shards":{"00000000-7fffffff":["n1","n2"],"80000000-ffffffff":["n3"]}})");
    auto shards = s.GetShardsInformation(s.NewGetShardsInformationOptions("db"));
    ASSERT_EQ(shards.err, nullptr) << shards.err->message();
    EXPECT_EQ(shards.result->Shards->size(), 2u);
    EXPECT_EQ(shards.result->Shards->at("00000000-7fffffff"), (std::vector<std::string>{"n1", "n2"}));

    server.Reply("GET", "/db/_shards/a", 200, R"({"range":"00000000-7fffffff","nodes":["n1"]})");
    auto shard = s.GetDocumentShardsInfo(s.NewGetDocumentShardsInfoOptions("db", "a"));
    ASSERT_EQ(shard.err, nullptr) << shard.err->message();
    EXPECT_EQ(shard.result->Range, "00000000-7fffffff");

    server.Reply("DELETE", "/db/_local/l", 200, R"({"ok":true,"id":"_local/l","rev":"0-0"})");
    auto deleted = s.DeleteLocalDocument(s.NewDeleteLocalDocumentOptions("db", "l"));
    ASSERT_EQ(deleted.err, nullptr) << deleted.err->message();
    EXPECT_EQ(deleted.result->ID, "_local/l");
    EXPECT_EQ(deleted.result->Ok, true);
}

// A status outside the success range gives an error, no result and still a response. That includes
// 304, the wanted outcome of a conditional request, so a caller has to look at StatusCode to tell
// "unchanged" from a real failure.
TEST_F(DocumentAnswersTest, FailureStatusesComeBackWithTheirResponse) {
    auto& s = *service;
    // The replies set for GET also answer the HEAD requests for the same paths below.
    server.Reply("GET", "/db/fresh", 304, "", "", {{"ETag", "\"1-x\""}});
    server.Reply("GET", "/db/_local/fresh", 304, "", "", {{"ETag", "\"0-1\""}});
    server.Reply("GET", "/db/gone", 404, R"({"error":"not_found","reason":"missing"})");

    auto head = s.NewHeadDocumentOptions("db", "fresh");
    // The tag is sent with its quotation marks, which belong to the value of an ETag.
    head->SetIfNoneMatch("\"1-x\"");
    auto notModified = s.HeadDocument(head);
    ASSERT_NE(notModified.err, nullptr);
    // An answer without a body has no error name, so the message is the standard text of the
    // status. The headers stay readable, the tag among them.
    EXPECT_EQ(notModified.err->message(), "Not Modified");
    ASSERT_TRUE(notModified.response);
    EXPECT_EQ(notModified.response->StatusCode, 304);
    EXPECT_EQ(notModified.response->Headers.Get("ETag"), "\"1-x\"");

    auto local = s.NewHeadLocalDocumentOptions("db", "fresh");
    local->SetIfNoneMatch("\"0-1\"");
    auto localNotModified = s.HeadLocalDocument(local);
    ASSERT_NE(localNotModified.err, nullptr);
    EXPECT_EQ(localNotModified.response->StatusCode, 304);

    auto get = s.NewGetDocumentOptions("db", "fresh");
    get->SetIfNoneMatch("\"1-x\"");
    auto notModifiedGet = s.GetDocument(get);
    ASSERT_NE(notModifiedGet.err, nullptr);
    EXPECT_EQ(notModifiedGet.result, nullptr);
    EXPECT_EQ(notModifiedGet.response->StatusCode, 304);

    auto missingHead = s.HeadDocument(s.NewHeadDocumentOptions("db", "gone"));
    ASSERT_NE(missingHead.err, nullptr);
    EXPECT_EQ(missingHead.err->message(), "Not Found");  // a HEAD answer has no body to name the error
    EXPECT_EQ(missingHead.response->StatusCode, 404);

    auto missing = s.GetDocument(s.NewGetDocumentOptions("db", "gone"));
    ASSERT_NE(missing.err, nullptr);
    // The same path asked with GET has a body, so the message is its "error" member and not the
    // status text "Not Found".
    EXPECT_EQ(missing.err->message(), "not_found");
    EXPECT_EQ(missing.result, nullptr);
    // The decoded error body stays in the response as a map, which is where the "reason" can be
    // found.
    ASSERT_NE(missing.response->GetResultAsMap(), nullptr);
    EXPECT_EQ(missing.response->GetResultAsMap()->at("reason"), "missing");

    // A failed call gives no stream, not even one over the error body, so callers of the stream
    // variants check the error first.
    auto stream = s.GetDocumentAsStream(s.NewGetDocumentOptions("db", "gone"));
    ASSERT_NE(stream.err, nullptr);
    EXPECT_EQ(stream.result, nullptr);
    EXPECT_EQ(stream.response->StatusCode, 404);

    server.Reply("PUT", "/db/a", 409, R"({"error":"conflict","reason":"Document update conflict."})");
    auto put = s.NewPutDocumentOptions("db", "a");
    // The document can be empty because the reply is fixed: only the handling of the 409 is
    // tested.
    put->SetDocument(std::make_shared<Document>());
    auto conflict = s.PutDocument(put);
    ASSERT_NE(conflict.err, nullptr);
    EXPECT_EQ(conflict.err->message(), "conflict");
    EXPECT_EQ(conflict.response->StatusCode, 409);
}

// A list is decoded element by element and stops at the first bad one. The caller then gets both
// an error and the elements before it, so a result that is not null does not mean success.
TEST_F(DocumentAnswersTest, ListResultKeepsTheElementsBeforeABadOne) {
    auto& s = *service;
    auto bulk = s.NewPostBulkDocsOptions("db");
    // One request serves all cases. Its three documents need not match the number of entries in
    // the answers.
    bulk->SetBulkDocs(s.NewBulkDocs(Shared(std::vector<Document>(3))).model);
    // In the third answer "a" is decoded, the numeric ID fails with the name of the property, and
    // "c" is no longer reached, which leaves 1. In the fourth the 7 is not an object at all, so
    // the message names no property.
    struct Case {
        std::string answer;
        std::size_t decoded;
        std::string error;  // "" for none; else the start of its text
    } cases[] = {
        {R"([{"id":"a","ok":true,"rev":"1-x"},{"id":"b","error":"conflict","reason":"r"}])", 2, ""},
        {"[]", 0, ""},
        {R"([{"id":"a","ok":true},{"id":5},{"id":"c"}])", 1,
         "error unmarshalling []vandrelv1.DocumentResult: error unmarshalling property 'id': "},
        {R"([{"id":"a"},7])", 1, "error unmarshalling []vandrelv1.DocumentResult: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        server.Reply("POST", "/db/_bulk_docs", 201, c.answer);
        auto [list, response, err] = s.PostBulkDocs(bulk);
        // The list exists in every case, for "[]" as an empty one.
        ASSERT_TRUE(list);
        EXPECT_EQ(list->size(), c.decoded);
        if (c.error.empty()) {
            ASSERT_EQ(err, nullptr) << err->message();
            // After success the raw answer in the response has been replaced by the decoded list,
            // the same object as the one returned.
            EXPECT_EQ(std::any_cast<std::shared_ptr<std::vector<DocumentResult>>>(response->Result), list);
            continue;
        }
        ASSERT_NE(err, nullptr);
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix. The rest of the message comes from the decoder and is left open.
        EXPECT_EQ(err->message().rfind(c.error, 0), 0u) << err->message();
        // Casting through a pointer gives null for another type instead of throwing, so a wrong
        // type shows up as a failed check.
        EXPECT_TRUE(std::any_cast<std::shared_ptr<core::RawList>>(&response->Result));  // the raw list stays
        EXPECT_EQ((*list)[0].ID, "a");
    }

    // A body of null is not the same as an empty list: it gives an error and no list at all.
    server.Reply("POST", "/db/_bulk_docs", 201, "null");
    auto none = s.PostBulkDocs(bulk);
    ASSERT_NE(none.err, nullptr);
    EXPECT_EQ(none.err->message(), "input to unmarshall is nil");
    EXPECT_EQ(none.result, nullptr);

    // An object where a list is expected fails before any element is looked at, and so with a
    // different message from a bad element.
    server.Reply("POST", "/db/_bulk_docs", 201, R"({"ok":true})");
    auto object = s.PostBulkDocs(bulk);
    ASSERT_NE(object.err, nullptr);
    EXPECT_EQ(object.err->message().rfind("An error occurred while unmarshalling the response body: ", 0), 0u)
        << object.err->message();
}

// The answer is an object whose member names are document IDs, so the result is a map and not a
// type with fixed members. It follows the same rules as the list: an empty answer gives an empty
// map, a bad entry gives an error beside a partial map.
TEST_F(DocumentAnswersTest, RevsDiffIsAMapOfResults) {
    auto& s = *service;
    // Only "a" is asked about, yet the answer below also has "b", and both are decoded: the result
    // is built from the answer alone.
    auto options = s.NewPostRevsDiffOptions("db", Shared(RevisionMap{{"a", {"1-x", "2-y"}}}));
    server.Reply("POST", "/db/_revs_diff", 200,
                 R"({"a":{"missing":["2-y"],"possible_ancestors":["1-x"]},"b":{"missing":["3-z"]}})");
    auto [map, response, err] = s.PostRevsDiff(options);
    ASSERT_EQ(err, nullptr) << err->message();
    ASSERT_EQ(map->size(), 2u);
    EXPECT_EQ(*map->at("a").PossibleAncestors, std::vector<std::string>{"1-x"});
    EXPECT_EQ(*map->at("b").Missing, std::vector<std::string>{"3-z"});
    EXPECT_EQ(std::any_cast<std::shared_ptr<RevsDiffMap>>(response->Result), map);

    server.Reply("POST", "/db/_revs_diff", 200, "{}");
    auto empty = s.PostRevsDiff(options);
    ASSERT_EQ(empty.err, nullptr);
    ASSERT_TRUE(empty.result);
    EXPECT_TRUE(empty.result->empty());

    server.Reply("POST", "/db/_revs_diff", 200, R"({"a":{"missing":["2-y"]},"b":{"missing":5}})");
    auto bad = s.PostRevsDiff(options);
    ASSERT_NE(bad.err, nullptr);
    EXPECT_EQ(bad.err->message().rfind("error unmarshalling map[string]vandrelv1.RevsDiff: ", 0), 0u)
        << bad.err->message();
    ASSERT_TRUE(bad.result);
    // The test leaves open whether "a" was decoded before "b" failed, so the map may hold one
    // entry or none. The bad entry itself must not be in it.
    EXPECT_LE(bad.result->size(), 1u);
    EXPECT_EQ(bad.result->count("b"), 0u);
    // As with lists, a failed decoding leaves the raw map in the response, where the good and the
    // bad entries can still be read.
    EXPECT_TRUE(std::any_cast<std::shared_ptr<core::PropertyMap>>(&bad.response->Result));
}

TEST_F(DocumentAnswersTest, VariantsHandTheBodyOverUnread) {
    auto& s = *service;
    const std::string multipart =
        "--b1\r\nContent-Type: application/json\r\n\r\n{\"_id\":\"a\",\"_rev\":\"1-x\"}\r\n--b1--\r\n";
    // This one reply serves both GET variants, so the "related" call also receives a "mixed"
    // content type. It has to succeed all the same, since these calls pass the body on without
    // interpreting it.
    server.Reply("GET", "/db/a", 200, multipart, "multipart/mixed; boundary=\"b1\"");
    server.Reply("POST", "/db/_bulk_get", 200, multipart, "multipart/related; boundary=\"b1\"");
    server.Reply("POST", "/db/_all_docs", 200, R"({"total_rows":0,"rows":[]})");
    // The calls have different options and names but the same result type, so each is wrapped in a
    // function and run by one loop.
    struct Case {
        std::string name;
        std::function<OperationResult<platform::http::BodyStream>()> call;
        std::string body;
    } cases[] = {
        {"GetDocumentAsMixed", [&] { return s.GetDocumentAsMixed(s.NewGetDocumentOptions("db", "a")); }, multipart},
        {"GetDocumentAsRelated", [&] { return s.GetDocumentAsRelated(s.NewGetDocumentOptions("db", "a")); },
         multipart},
        {"PostBulkGetAsRelated",
         [&] {
             return s.PostBulkGetAsRelated(s.NewPostBulkGetOptions("db", Shared(std::vector<BulkGetQueryDocument>{})));
         },
         multipart},
        {"PostAllDocsAsStream", [&] { return s.PostAllDocsAsStream(s.NewPostAllDocsOptions("db")); },
         R"({"total_rows":0,"rows":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [stream, response, err] = c.call();
        ASSERT_EQ(err, nullptr) << err->message();
        ASSERT_TRUE(stream);
        // The response and the result share one stream, so reading it through either uses it up
        // for both.
        EXPECT_EQ(std::any_cast<platform::http::BodyStreamPtr>(response->Result), stream);
        // The body is compared byte for byte, with boundaries and part headers in place.
        EXPECT_EQ(ReadStream(*stream), c.body);
    }
}

// Integers beyond 2^53, nested values, unicode and nulls: a document read
// and written back is sent exactly as it was read.
TEST_F(DocumentAnswersTest, ADocumentReadAndWrittenBackIsUnchanged) {
    // The numbers are chosen at the edges: 18446744073709551615 is the largest unsigned 64-bit
    // integer, -9223372036854775808 the smallest signed one, and 9007199254740993 is 2^53 + 1,
    // which a double would turn into 9007199254740992. Any detour through a floating-point number
    // would show in the body sent back.
    auto& s = *service;
    const std::string stored =
        R"({"_id":"big","_rev":"3-abc","a":18446744073709551615,"b":-9223372036854775808,"c":9007199254740993,)"
        R"("d":[1.5,0.1,-2,1e+21],"e":{"f":null,"g":[true,"\u00e9 \u2603"]},"h":null,"i":12345678901234567890})";
    server.Reply("GET", "/db/big", 200, stored);
    server.Reply("PUT", "/db/big", 201, R"({"ok":true,"id":"big","rev":"4-def"})");
    auto got = s.GetDocument(s.NewGetDocumentOptions("db", "big"));
    ASSERT_EQ(got.err, nullptr) << got.err->message();
    auto put = s.NewPutDocumentOptions("db", "big");
    put->SetDocument(got.result);
    auto written = s.PutDocument(put);
    ASSERT_EQ(written.err, nullptr) << written.err->message();
    EXPECT_EQ(written.result->Rev, "4-def");
    EXPECT_EQ(server.last_request().body,
              R"({"_id":"big","_rev":"3-abc","a":18446744073709551615,"b":-9223372036854775808,)"
              R"("c":9007199254740993,"d":[1.5,0.1,-2,1e+21],"e":{"f":null,"g":[true,"é ☃"]},"h":null,)"
              R"("i":12345678901234567890})"
              "\n");

    // The same through the bulk write.
    server.Reply("POST", "/db/_bulk_docs", 201, "[]");
    auto bulk = s.NewPostBulkDocsOptions("db");
    // The list takes a copy of the document, so this also shows that copying keeps the large
    // integers.
    bulk->SetBulkDocs(s.NewBulkDocs(Shared(std::vector<Document>{*got.result})).model);
    ASSERT_EQ(s.PostBulkDocs(bulk).err, nullptr);
    // The bulk body wraps the document in a list, so only the part with the three numbers is
    // searched for.
    EXPECT_NE(server.last_request().body.find("\"a\":18446744073709551615,\"b\":-9223372036854775808,"
                                              "\"c\":9007199254740993,"),
              std::string::npos);
}

// Bytes that are not UTF-8 and lone surrogate escapes in undeclared members
// read as U+FFFD, as in a declared text; a document or a listing with them
// decodes, and the document is written back as valid UTF-8.
TEST_F(DocumentAnswersTest, TextFaultsInUndeclaredMembersReadAsReplacement) {
    // The same faulty document is read alone and inside a listing, because one bad text must not
    // make the whole listing fail.
    auto& s = *service;
    const std::string fffd = "\xef\xbf\xbd";
    const std::string stored = "{\"_id\":\"a\",\"_rev\":\"1-x\",\"bytes\":\"bad \xff\xfe end\",\"cut\":[\"\xe2\x98\"],"
                               "\"lone\":\"half \\ud83d emoji\"}";
    server.Reply("GET", "/db/a", 200, stored);
    server.Reply("POST", "/db/_all_docs", 200,
                 R"({"total_rows":2,"rows":[{"id":"a","key":"a","value":{"rev":"1-x"},"doc":)" + stored +
                     R"(},{"id":"b","key":"b","value":{"rev":"1-y"},"doc":{"_id":"b","_rev":"1-y","n":1}}]})");
    server.Reply("PUT", "/db/a", 201, R"({"ok":true,"id":"a","rev":"2-y"})");

    auto got = s.GetDocument(s.NewGetDocumentOptions("db", "a"));
    ASSERT_EQ(got.err, nullptr) << got.err->message();
    // Each invalid byte gives its own replacement character, so two bytes become two, while the
    // lone escape becomes one. The text around them is kept.
    EXPECT_EQ(got.result->GetProperty("bytes"), JsonValue("bad " + fffd + fffd + " end"));
    EXPECT_EQ(got.result->GetProperty("lone"), JsonValue("half " + fffd + " emoji"));

    auto listing = s.NewPostAllDocsOptions("db");
    listing->SetIncludeDocs(true);
    auto listed = s.PostAllDocs(listing);
    ASSERT_EQ(listed.err, nullptr) << listed.err->message();
    ASSERT_EQ(listed.result->Rows->size(), 2u);
    ASSERT_TRUE((*listed.result->Rows)[0].Doc && (*listed.result->Rows)[1].Doc);
    // The document in the listing has to equal the one read alone, so both ways of decoding
    // replace the faults alike. The sound document after it is not affected.
    EXPECT_TRUE(core::ValuesEqual(*(*listed.result->Rows)[0].Doc, *got.result));
    EXPECT_EQ((*listed.result->Rows)[1].Doc->GetProperty("n"), JsonValue(1));

    auto put = s.NewPutDocumentOptions("db", "a");
    put->SetDocument(got.result);
    ASSERT_EQ(s.PutDocument(put).err, nullptr);
    // The replacements are now ordinary characters and are sent as such. The two bytes of the cut
    // character gave two replacements, one for each byte.
    EXPECT_EQ(server.last_request().body, "{\"_id\":\"a\",\"_rev\":\"1-x\",\"bytes\":\"bad " + fffd + fffd +
                                              " end\",\"cut\":[\"" + fffd + fffd + "\"],\"lone\":\"half " + fffd +
                                              " emoji\"}\n");
}

// A body the caller compressed and marked, in whatever letter case, goes out
// as it is: once compressed, with one Content-Encoding.
TEST(DocumentCompression, ACallersGzipBodyIsNotCompressedAgain) {
    const std::string plain = "{\"_id\":\"z\",\"v\":\"zipped\"}";
    const std::string zipped = Gzip(plain);
    // Header names and coding names ignore case, so the three spellings of the name and two of the
    // value make six rounds, each with a server and a client of its own.
    for (const std::string name : {"Content-Encoding", "content-encoding", "CONTENT-ENCODING"}) {
        for (const std::string value : {"gzip", "GZIP"}) {
            SCOPED_TRACE(name + ": " + value);
            // This server keeps the request as it came over the wire, which is needed to count
            // headers and compare compressed bytes. The length 26 is that of the JSON text behind
            // the headers and has to change with it.
            RawHttpServer raw("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: 26\r\n"
                              "Connection: close\r\n\r\n{\"ok\":true,\"id\":\"z\",\"r\":1}");
            auto service = ServiceAt(raw.url());
            // Compression is on, so it is only the caller's header that keeps the client from
            // compressing the body a second time.
            service->SetEnableGzipCompression(true);
            auto options = service->NewPutDocumentOptions("db", "z");
            options->SetBody(platform::http::MemoryBody(zipped)).SetContentType("application/json");
            options->SetHeaders(Shared(HeaderMap{{name, value}}));
            auto put = service->PutDocument(options);
            ASSERT_EQ(put.err, nullptr) << put.err->message();
            const std::string request = raw.requests().at(0);
            const std::size_t headEnd = request.find("\r\n\r\n");
            ASSERT_NE(headEnd, std::string::npos);
            // The cut keeps the line end of the last header and leaves out the blank line, so the
            // search below looks at headers only and not at compressed bytes.
            std::string head = request.substr(0, headEnd + 2);
            // The caller's spelling may reach the wire, so the headers are lowered before the
            // search. The cast to unsigned char is needed because tolower is undefined for
            // negative values.
            for (auto& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // The first and the last match are at the same place, so the client has not added a
            // second header next to the caller's.
            EXPECT_EQ(head.find("content-encoding:"), head.rfind("content-encoding:")) << head;
            // Four characters are skipped, the line end of the last header and the blank line;
            // everything behind them is the body.
            EXPECT_EQ(request.substr(headEnd + 4), zipped);  // the caller's bytes exactly
        }
    }

    // Without a mark the body is compressed once on the way, and arrives whole.
    HttpServer server;
    server.Reply("PUT", "/db/z", 201, R"({"ok":true,"id":"z","rev":"1-x"})");
    auto service = ServiceAt(server.url());
    service->SetEnableGzipCompression(true);
    auto options = service->NewPutDocumentOptions("db", "z");
    // A body that can be read only once is enough here: compression takes the bytes as they pass
    // and does not need to start again.
    options->SetBody(std::make_shared<OneWayStream>(plain));
    ASSERT_EQ(service->PutDocument(options).err, nullptr);
    // Comparing the whole list also checks the number of headers: exactly one, with the value
    // gzip. The body compared next is the decoded one, hence equal to the plain text.
    EXPECT_EQ(server.last_request().header_values("Content-Encoding"), std::vector<std::string>{"gzip"});
    EXPECT_EQ(server.last_request().body, plain);
}

// With retries on, a stream that cannot start again is sent once; bodies
// that can (the document model, a rewindable stream) are sent again whole.
TEST(DocumentRetries, OnlyRewindableBodiesAreSentAgain) {
    // Both settings are run because compression puts another stream around the body, and the
    // wrapped body has to be as repeatable, or as unrepeatable, as the one inside.
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        HttpServer server;
        // The handler runs on a thread of the server while the test resets the counter from its
        // own, so it has to be atomic.
        std::atomic<int> calls{0};
        server.Handle("PUT", "/db/a", [&](const httplib::Request&, httplib::Response& res) {
            // Every other call fails: the first attempt of each request.
            if (calls++ % 2 == 0) {
                // With the counter at 0 the first attempt gets 503, a status worth retrying; the
                // second attempt finds 1 and gets 201. One retry is therefore enough for success.
                res.status = 503;
                res.set_content(R"({"error":"unavailable"})", "application/json");
                return;
            }
            res.status = 201;
            res.set_content(R"({"ok":true,"id":"a","rev":"1-x"})", "application/json");
        });
        auto service = ServiceAt(server.url());
        service->SetEnableGzipCompression(compressed);
        service->EnableRetries(2, std::chrono::milliseconds(5));

        auto once = service->NewPutDocumentOptions("db", "a");
        // A second attempt would have been answered with 201. The 503 and the single request
        // together show that there was none, and the caller gets the first failure as it was.
        once->SetBody(std::make_shared<OneWayStream>("{\"v\":1}"));
        auto failed = service->PutDocument(once);
        ASSERT_NE(failed.err, nullptr);
        EXPECT_EQ(failed.response->StatusCode, 503);
        EXPECT_EQ(server.request_count(), 1u);

        // The request before made one call and left the counter at 1, so without the reset the
        // next first attempt would succeed and nothing would be retried. Clearing the recorded
        // requests makes index 1 the second attempt of this request.
        calls = 0;
        server.clear_requests();
        auto rewindable = service->NewPutDocumentOptions("db", "a");
        rewindable->SetBody(platform::http::MemoryBody("{\"v\":2}"));
        auto resent = service->PutDocument(rewindable);
        ASSERT_EQ(resent.err, nullptr) << resent.err->message();
        ASSERT_EQ(server.request_count(), 2u);
        // The second attempt carries the whole body again, not just what the first one had left
        // unread.
        EXPECT_EQ(server.requests()[1].body, "{\"v\":2}");

        calls = 0;
        server.clear_requests();
        auto model = service->NewPutDocumentOptions("db", "a");
        auto doc = std::make_shared<Document>();
        doc->SetProperty("v", JsonValue(3));
        model->SetDocument(doc);
        ASSERT_EQ(service->PutDocument(model).err, nullptr);
        ASSERT_EQ(server.request_count(), 2u);
        // The document model is written out with a newline at its end; the caller's own bytes in
        // the case before were sent without one.
        EXPECT_EQ(server.requests()[1].body, "{\"v\":3}\n");
    }
}

}  // namespace
