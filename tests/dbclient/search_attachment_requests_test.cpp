// The attachment operations against the recording stand-ins: the exact
// request bytes (the content is never compressed), the headers each sends,
// a partial answer to a Range request, conditional answers, the rewind rule
// of retried streams, the body sent under a debug dump and the records that
// send nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

#include "core/noauth_authenticator.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/debug_log.hpp"
#include "support/faulty_stream.hpp"
#include "support/http_server.hpp"

namespace {

using namespace dbclient::vandrelv1;
using test_support::HttpServer;
using test_support::RawHttpServer;

std::string Text(const platform::ErrorPtr& err) { return err ? err->message() : "<none>"; }

// Both factories hand back a result that is unwrapped here, so a test starts with a usable service
// and has no setup errors to check.
std::shared_ptr<VandrelV1> ServiceFor(const std::string& url) {
    return NewVandrelV1(VandrelV1Options{"", url, core::NewNoAuthAuthenticator().value()}).value();
}

// Every byte value, twice.
std::string AllBytes() {
    std::string bytes;
    // Two rounds of 256 values give 512 bytes, the total that the Content-Range check "bytes
    // 0-9/512" relies on. Zero bytes, CR and LF are among them, so code that treats the content as
    // text would change or cut it.
    for (int round = 0; round < 2; ++round)
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

// A stream that can be read once only, as a pipe or socket.
class OneShotStream : public platform::http::BodyStream {
public:
    // Nothing but Read is overridden, so length and restart stay as BodyStream has them. The tests
    // below expect chunked framing and no second try from that.
    explicit OneShotStream(std::string data) : data_(std::move(data)) {}
    platform::Result<std::size_t> Read(char* buffer, std::size_t size) override {
        // pos_ never passes the end of data_, so the unsigned subtraction cannot wrap. At the end
        // n becomes 0, which tells the reader that the body is finished: "plain text" read through
        // a 4-byte buffer gives 4, 4, 2 and then 0.
        const std::size_t n = std::min(size, data_.size() - pos_);
        data_.copy(buffer, n, pos_);
        pos_ += n;
        return n;
    }

private:
    std::string data_;
    std::size_t pos_ = 0;
};

// The answer shared by the tests that expect a successful write. They check its id, rev and ok
// values, so a change here has to be made in those checks too.
const std::string kDocumentResult = R"({"id":"doc","rev":"2-b","ok":true})";

std::string CreatedAnswer() {
    // The length is taken from the body, here 34, so the two cannot drift apart. "Connection:
    // close" tells the client that this connection takes no further request.
    return "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(kDocumentResult.size()) + "\r\nConnection: close\r\n\r\n" + kDocumentResult;
}

// Compares whole lines, so a header with the right name but another value, or with extra text
// after it, does not count.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool HasHeader(const std::vector<std::string>& lines, const std::string& name) {
    // rfind with start position 0 can match only at the beginning of the line. The added colon
    // makes the name match in full: "Content-Encoding" is not found in a line that starts
    // "Content-Encoding-X:".
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(name + ":", 0) == 0; });
}

TEST(AttachmentRequests, PutSendsTheBytesAsTheyAreWithTheCallersContentType) {
    // A raw server is needed because this test compares the request as it went over the wire,
    // chunk sizes included. It gives the same fixed 201 to each put.
    RawHttpServer raw(CreatedAnswer());
    auto service = ServiceFor(raw.url());
    const std::string bytes = AllBytes();
    // Runs the same put with compression switched on and off on one service. The expectations are
    // identical for both rounds, which is what shows that the switch has no effect on attachments.
    for (bool gzip : {true, false}) {
        service->SetEnableGzipCompression(gzip);
        auto options = service->NewPutAttachmentOptions("db", "doc", "att.bin", platform::http::MemoryBody(bytes),
                                                        "application/octet-stream");
        // The same revision travels by two routes: SetRev puts it in the query string, SetIfMatch
        // in a header. Both are checked below.
        options->SetRev("1-a").SetIfMatch("1-a");
        auto [result, response, err] = service->PutAttachment(options);
        ASSERT_EQ(err, nullptr) << Text(err);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->Rev, "2-b");
        EXPECT_EQ(response->StatusCode, 201);

        EXPECT_EQ(raw.last_request_line(), "PUT /db/doc/att.bin?rev=1-a HTTP/1.1");
        const auto lines = raw.last_header_lines();
        EXPECT_TRUE(HasLine(lines, "Accept: application/json"));
        EXPECT_TRUE(HasLine(lines, "Content-Type: application/octet-stream"));
        EXPECT_TRUE(HasLine(lines, "If-Match: 1-a"));
        EXPECT_TRUE(HasLine(lines, "X-ZuzodOroru-SDK-Analytics: service_name=vandrel;service_version=V1;operation_id=PutAttachment"));
        EXPECT_TRUE(HasLine(lines, "Content-Length: " + std::to_string(bytes.size())));
        EXPECT_FALSE(HasHeader(lines, "Content-Encoding")) << "gzip " << gzip;
        const std::string request = raw.requests().back();
        // Guards the subtraction in the next check: with a request shorter than the content, the
        // unsigned start position would wrap and substr would throw.
        ASSERT_GE(request.size(), bytes.size());
        // The body is the last part of the request, so its final 512 bytes must equal the content.
        EXPECT_EQ(request.substr(request.size() - bytes.size()), bytes);
    }

    // A stream of unknown length goes out chunked, the bytes still unchanged.
    service->SetEnableGzipCompression(true);
    auto options = service->NewPutAttachmentOptions("db", "doc", "a", std::make_shared<OneShotStream>("plain text"),
                                                    "text/plain");
    ASSERT_EQ(service->PutAttachment(options).err, nullptr);
    const auto lines = raw.last_header_lines();
    EXPECT_TRUE(HasLine(lines, "Content-Type: text/plain"));
    EXPECT_FALSE(HasHeader(lines, "Content-Encoding"));
    // Traces the whole chunked body: the blank line that ends the headers, the size of "plain
    // text" (10 bytes, "a" in hexadecimal), the data, then the zero-size chunk that ends the
    // message.
    EXPECT_NE(raw.requests().back().find("\r\n\r\na\r\nplain text\r\n0\r\n\r\n"), std::string::npos);

    // Content a caller compressed itself, and says so, is sent as it is.
    options = service->NewPutAttachmentOptions("db", "doc", "a", platform::http::MemoryBody("\x1f\x8b-made-earlier"),
                                               "text/plain");
    // The header comes from the caller's own Headers map. With compression still switched on, it
    // has to pass through unchanged and the content must not be compressed a second time.
    options->SetHeaders(std::make_shared<HeaderMap>(HeaderMap{{"Content-Encoding", "gzip"}}));
    ASSERT_EQ(service->PutAttachment(options).err, nullptr);
    EXPECT_TRUE(HasLine(raw.last_header_lines(), "Content-Encoding: gzip"));
    // The content follows the blank line directly, with no chunk size between them, because a body
    // in memory has a known length. In the literal, the dash after \x8b ends the escape; a
    // hexadecimal digit there would be read as part of it.
    EXPECT_NE(raw.requests().back().find("\r\n\r\n\x1f\x8b-made-earlier"), std::string::npos);
}

// GoogleTest builds a new fixture for each test, so handlers, recorded requests and retry settings
// do not carry over. The server is declared before the service and is therefore destroyed after
// it.
class AttachmentRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        service = ServiceFor(server.url());
        // Compression is off so that request bodies compared in these tests do not depend on that
        // setting.
        service->SetEnableGzipCompression(false);
    }
    HttpServer server;
    std::shared_ptr<VandrelV1> service;
};

TEST_F(AttachmentRequestsTest, GetHandsOverTheBodyAsAStream) {
    const std::string bytes = AllBytes();
    // The handler holds bytes by reference, so bytes has to outlive the requests made in this
    // test.
    server.Handle("GET", "/db/doc/att.bin", [&](const httplib::Request& req, httplib::Response& res) {
        // Only the presence of Range is looked at, not its value. The answer is the first ten
        // bytes whatever the range says, so a test asking for another range needs a different
        // handler.
        if (req.has_header("Range")) {
            res.status = 206;
            res.set_header("Content-Range", "bytes 0-9/" + std::to_string(bytes.size()));
            res.set_content(bytes.substr(0, 10), "application/octet-stream");
            return;
        }
        res.set_content(bytes, "application/octet-stream");
    });

    auto options = service->NewGetAttachmentOptions("db", "doc", "att.bin");
    auto [stream, response, err] = service->GetAttachment(options);
    ASSERT_EQ(err, nullptr) << Text(err);
    ASSERT_TRUE(stream);
    // The stream is read to its end before it is closed; a body that was cut short or altered
    // would differ from the 512 bytes served.
    EXPECT_EQ(platform::http::ReadAll(*stream).value(), bytes);
    stream->Close();
    // The detailed response holds the very same stream, not a second one: the comparison is
    // between pointers. any_cast throws if Result holds another type.
    EXPECT_EQ(std::any_cast<platform::http::BodyStreamPtr>(response->Result), stream);
    auto request = server.last_request();
    EXPECT_EQ(request.target, "/db/doc/att.bin");
    // Comparing the list of values, not a single one, also proves that the header was sent exactly
    // once.
    EXPECT_EQ(request.header_values("Accept"), std::vector<std::string>{"*/*"});
    EXPECT_EQ(request.header("X-ZuzodOroru-SDK-Analytics"),
              "service_name=vandrel;service_version=V1;operation_id=GetAttachment");

    // A partial answer is a success like any other 2xx.
    options->SetRange("bytes=0-9").SetRev("1-a").SetIfMatch("\"1-a\"").SetIfNoneMatch("\"0-z\"");
    options->SetAccept("application/octet-stream");
    // Accept is now given twice, by its setter and by the Headers map. The check below expects one
    // header with the setter's value, so the map entry is neither preferred nor added as a second
    // line.
    options->SetHeaders(std::make_shared<HeaderMap>(HeaderMap{{"Accept", "text/plain"}}));
    // A null context is passed on purpose: the call has to work without one.
    auto partial = service->GetAttachmentWithContext(nullptr, options);
    ASSERT_EQ(partial.err, nullptr) << Text(partial.err);
    EXPECT_EQ(partial.response->StatusCode, 206);
    EXPECT_EQ(partial.response->Headers.Get("Content-Range"), "bytes 0-9/512");
    EXPECT_EQ(platform::http::ReadAll(*partial.result).value(), bytes.substr(0, 10));
    request = server.last_request();
    EXPECT_EQ(request.target, "/db/doc/att.bin?rev=1-a");
    EXPECT_EQ(request.header_values("Accept"), std::vector<std::string>{"application/octet-stream"});
    EXPECT_EQ(request.header("Range"), "bytes=0-9");
    EXPECT_EQ(request.header("If-Match"), "\"1-a\"");
    EXPECT_EQ(request.header("If-None-Match"), "\"0-z\"");

    // Without a set Accept, an entry of Headers loses to the fixed one.
    options->Accept.reset();
    // The other fields are still set, Range among them, so the handler answers with a 206 again.
    // Only the choice of Accept differs from the call before.
    ASSERT_EQ(service->GetAttachment(options).err, nullptr);
    EXPECT_EQ(server.last_request().header_values("Accept"), std::vector<std::string>{"*/*"});
}

TEST_F(AttachmentRequestsTest, ConditionalAndFailedReadsGiveNoStream) {
    // 304 lies outside the 2xx range, so the client reports it as an error although the caller
    // asked for a conditional read.
    server.Reply("GET", "/db/doc/a", 304, "", "application/octet-stream", {{"ETag", "\"1-a\""}});
    server.Reply("GET", "/db/doc/missing", 404, R"({"error":"not_found","reason":"missing"})");
    auto notModified = service->GetAttachment(service->NewGetAttachmentOptions("db", "doc", "a"));
    // With an empty body the error text is the status phrase. The 404 below has a JSON body, and
    // its text is the "error" member, not the "reason".
    EXPECT_EQ(Text(notModified.err), "Not Modified");
    EXPECT_EQ(notModified.result, nullptr);
    // The response comes along with the error, and its status is how a caller tells "not modified"
    // from a real failure.
    ASSERT_TRUE(notModified.response);
    EXPECT_EQ(notModified.response->StatusCode, 304);
    auto missing = service->GetAttachment(service->NewGetAttachmentOptions("db", "doc", "missing"));
    EXPECT_EQ(Text(missing.err), "not_found");
    EXPECT_EQ(missing.result, nullptr);
    EXPECT_EQ(missing.response->StatusCode, 404);
}

TEST_F(AttachmentRequestsTest, HeadAndDelete) {
    // Registered as GET because cpp-httplib looks up HEAD requests among the GET handlers. The
    // method recorded further down is still HEAD.
    server.Reply("GET", "/db/doc/a", 200, "content", "text/plain", {{"ETag", "\"1-a\""}});
    server.Reply("DELETE", "/db/doc/a", 200, kDocumentResult);
    auto options = service->NewHeadAttachmentOptions("db", "doc", "a");
    // Bare values without quotes show that the condition headers are sent as given, with no quotes
    // added.
    options->SetRev("1-a").SetIfMatch("m").SetIfNoneMatch("n");
    auto [response, err] = service->HeadAttachment(options);
    ASSERT_EQ(err, nullptr) << Text(err);
    EXPECT_EQ(response->StatusCode, 200);
    EXPECT_EQ(response->Headers.Get("ETag"), "\"1-a\"");
    // A HEAD answer has no body, so there is no result to hand over, only status and headers.
    EXPECT_FALSE(response->Result.has_value());
    auto request = server.last_request();
    EXPECT_EQ(request.method, "HEAD");
    EXPECT_EQ(request.target, "/db/doc/a?rev=1-a");
    EXPECT_FALSE(request.has_header("Accept"));
    EXPECT_EQ(request.header("If-Match"), "m");
    EXPECT_EQ(request.header("If-None-Match"), "n");
    EXPECT_EQ(request.header("X-ZuzodOroru-SDK-Analytics"),
              "service_name=vandrel;service_version=V1;operation_id=HeadAttachment");

    auto del = service->NewDeleteAttachmentOptions("db", "doc", "a");
    del->SetRev("1-a").SetBatch("ok").SetIfMatch("1-a");
    auto deleted = service->DeleteAttachment(del);
    ASSERT_EQ(deleted.err, nullptr) << Text(deleted.err);
    ASSERT_TRUE(deleted.result);
    EXPECT_EQ(deleted.result->ID, "doc");
    EXPECT_EQ(deleted.result->Ok, true);
    request = server.last_request();
    EXPECT_EQ(request.method, "DELETE");
    // rev was set before batch, yet batch comes first in the target: the order of the query does
    // not follow the order of the setters.
    EXPECT_EQ(request.target, "/db/doc/a?batch=ok&rev=1-a");
    EXPECT_EQ(request.header_values("Accept"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(request.header("If-Match"), "1-a");
    EXPECT_FALSE(request.has_header("Content-Type"));
    EXPECT_EQ(request.body, "");
}

TEST_F(AttachmentRequestsTest, NamesWithSlashesStayOneSegment) {
    // Each slash inside a name has to go out as %2F. Left as they are, "a/b" and "c/d e" would
    // turn the three path segments into five and address something else.
    server.Reply("PUT", "/db/a%2Fb/c%2Fd%20e", 201, kDocumentResult);
    auto put = service->PutAttachment(
        service->NewPutAttachmentOptions("db", "a/b", "c/d e", platform::http::MemoryBody("x"), "text/plain"));
    ASSERT_EQ(put.err, nullptr) << Text(put.err);
    EXPECT_EQ(server.last_request().target, "/db/a%2Fb/c%2Fd%20e");
    EXPECT_EQ(server.last_request().body, "x");
}

TEST_F(AttachmentRequestsTest, RetriedStreamsFollowTheRewindRule) {
    // Atomic because the handler runs on a server thread while the test thread reads the count.
    std::atomic<int> calls{0};
    server.Handle("PUT", "/db/doc/a", [&](const httplib::Request&, httplib::Response& res) {
        // Even counts are refused and odd ones accepted. The first put uses calls 0 (503) and 1
        // (201); the second starts at call 2 and is refused again.
        if (calls++ % 2 == 0) {
            res.status = 503;
            res.set_content(R"({"error":"unavailable"})", "application/json");
            return;
        }
        res.status = 201;
        res.set_content(kDocumentResult, "application/json");
    });
    // The limit leaves room for a second try, so the single try of the one-shot stream below is
    // due to its body and not to the limit.
    service->EnableRetries(2, std::chrono::milliseconds(10));

    // Bytes in memory start again: the second try succeeds with the whole content.
    auto rewindable = service->PutAttachment(
        service->NewPutAttachmentOptions("db", "doc", "a", platform::http::MemoryBody("0123456789"), "text/plain"));
    ASSERT_EQ(rewindable.err, nullptr) << Text(rewindable.err);
    EXPECT_EQ(calls.load(), 2);
    // Shows that the retry began at the first byte; a body not rewound after the refused try would
    // have arrived empty.
    EXPECT_EQ(server.last_request().body, "0123456789");

    // A stream read once cannot be sent again: one try, and its answer.
    auto once = service->PutAttachment(
        service->NewPutAttachmentOptions("db", "doc", "a", std::make_shared<OneShotStream>("0123456789"), "text/plain"));
    // The caller gets the server's own error and the 503 response, not an error about the failed
    // restart of the body.
    EXPECT_EQ(Text(once.err), "unavailable");
    EXPECT_EQ(calls.load(), 3);
    ASSERT_TRUE(once.response);
    EXPECT_EQ(once.response->StatusCode, 503);
}

using test_support::DebugLog;

// The dump at debug level reads a body that says it can start again, then
// starts it again. When that fails, as a file's seek can, what goes out is
// what would have gone out without the dump: the whole body, framed the
// same, as many times, with the same outcome (a retry fails to start the
// body again either way). When the body cannot go out whole, nothing does,
// and the error says why.
TEST_F(AttachmentRequestsTest, TheDebugDumpNeverChangesTheBodySent) {
    using test_support::StreamFault;
    // Both values are set by the test thread and read on the server's thread. They are reset
    // before each put, so the cases do not depend on their order.
    std::atomic<bool> busyOnce{false};
    std::atomic<int> calls{0};
    server.Handle("PUT", "/db/doc/a", [&](const httplib::Request&, httplib::Response& res) {
        // The short circuit leaves calls untouched unless the case wants a busy server. If it
        // does, the first request alone gets a 503 and later ones would succeed.
        if (busyOnce && calls++ == 0) {
            res.status = 503;
            res.set_content(R"({"error":"unavailable"})", "application/json");
            return;
        }
        res.status = 201;
        res.set_content(kDocumentResult, "application/json");
    });
    const std::string content = test_support::PatternBytes(100000);
    struct Case {
        const char* name;
        // Decides the framing expected below: a known length is sent as Content-Length, an unknown
        // one as chunks.
        bool knownLength;
        bool readFails;  // midway, before the rewind fails
        bool retries;    // and the server is busy once, so the body is to go out again
    } cases[] = {
        {"chunked", false, false, false},
        {"known length", true, false, false},
        {"chunked, retried", false, false, true},
        {"known length, retried", true, false, true},
        {"chunked, its read fails", false, true, false},
        {"known length, its read fails", true, true, false},
        {"known length, its read fails, retries on", true, true, true},
    };
    // The outcome of one put, copied out of the server and the log, so it stays valid when the
    // next put clears the requests. An empty error stands for success.
    struct Sent {
        std::vector<test_support::RecordedRequest> requests;
        std::string error;
        std::string logged;
    };
    // Runs one case with or without the dump. Everything that outlives a put, namely the recorded
    // requests, the counters and the retry setting, is reset first, so two runs of the same case
    // can be compared.
    auto put = [&](const Case& c, bool dump) {
        server.clear_requests();
        calls = 0;
        busyOnce = c.retries;
        if (c.retries) {
            service->EnableRetries(2, std::chrono::milliseconds(10));
        } else {
            // The retry setting stays on the service, so it has to be switched off again after a
            // case that enabled it.
            service->DisableRetries();
        }
        test_support::StreamScript script;
        script.read = c.readFails ? StreamFault::Fails : StreamFault::None;
        // Restarting fails in each case, which is the point of the test: once the dump has read
        // from the stream, the stream itself cannot supply those bytes again.
        script.rewind = StreamFault::Fails;
        script.knownLength = c.knownLength;
        auto stream = std::make_shared<test_support::FaultyStream>(content, script);
        // The log exists only when a dump is wanted, and lives until the lambda returns. It must
        // be created before PutAttachment to capture that call, and its text is copied out before
        // it is destroyed.
        std::optional<test_support::DebugLog> log;
        if (dump) log.emplace();
        auto options = service->NewPutAttachmentOptions("db", "doc", "a", stream, "application/octet-stream");
        auto [result, response, err] = service->PutAttachment(options);
        if (!err) {
            EXPECT_EQ(result ? result->Rev : "", "2-b");
        }
        return Sent{server.requests(), err ? err->message() : "", log ? log->text() : ""};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Sent sent = put(c, true);
        // The read fails midway and the restart fails too, so no complete copy of the body exists
        // anywhere. Sending just the part that was read would store a damaged attachment, so no
        // request may go out, even with retries on. There is no comparison with an undumped run
        // here.
        if (c.readFails) {
            EXPECT_EQ(sent.error, "the request was not sent: reading its body for the debug dump failed (Read failed), "
                                  "and starting the body again failed (Rewind failed)");
            EXPECT_EQ(sent.requests.size(), 0u);
            EXPECT_NE(sent.logged.find("error while attempting to log outbound request: Read failed\n"),
                      std::string::npos);
            continue;
        }
        // Here the dump reached the end of the body and only the restart failed. The complete body
        // still has to arrive, which is possible only from the bytes the dump has read.
        EXPECT_NE(sent.logged.find("error while attempting to log outbound request: Rewind failed\n"),
                  std::string::npos);
        // In the retried cases the first try gets a 503, and the second cannot be built because
        // the body does not restart. The caller sees that failure, not the server's "unavailable".
        EXPECT_EQ(sent.error, c.retries ? "An error occurred while creating a retryable http Request: Rewind failed" : "");
        const Sent plain = put(c, false);
        EXPECT_EQ(sent.error, plain.error);
        // One request in the retried cases as well: the second try fails before anything is sent.
        EXPECT_EQ(sent.requests.size(), 1u);
        EXPECT_EQ(plain.requests.size(), 1u);
        for (const auto* run : {&sent, &plain}) {
            for (const auto& got : run->requests) {
                EXPECT_EQ(got.body.size(), content.size());
                // Compared as a boolean, so a mismatch does not print 100000 bytes into the test
                // output.
                EXPECT_TRUE(got.body == content);
                if (c.knownLength) {
                    // Exactly one of the two framing headers may be present: a message with both
                    // would leave its length open to two readings.
                    EXPECT_EQ(got.header_values("Content-Length"), std::vector<std::string>{"100000"});
                    EXPECT_FALSE(got.has_header("Transfer-Encoding"));
                } else {
                    EXPECT_EQ(got.header_values("Transfer-Encoding"), std::vector<std::string>{"chunked"});
                    EXPECT_FALSE(got.has_header("Content-Length"));
                }
            }
        }
    }
}

TEST_F(AttachmentRequestsTest, RecordsThatSendNothing) {
    // Builds the expected validation text. For ContentType it gives "putAttachmentOptions failed
    // validation:", a line break, then "Key: 'PutAttachmentOptions.ContentType' Error:Field
    // validation for 'ContentType' failed on the 'required' tag".
    auto rule = [](const std::string& param, const std::string& record, const std::string& field,
                   const std::string& tag) {
        return param + " failed validation:\nKey: '" + record + "." + field + "' Error:Field validation for '" +
               field + "' failed on the '" + tag + "' tag";
    };
    auto noType = service->NewPutAttachmentOptions("db", "doc", "a", platform::http::MemoryBody("x"), "");
    // The factory requires a content type argument, so resetting the field afterwards is the way
    // to leave it unset, which is what the "required" rule looks for.
    noType->ContentType.reset();
    auto noStream = service->NewPutAttachmentOptions("db", "doc", "a", nullptr, "text/plain");
    struct Case {
        // Calls are stored as functions because the four operations return different types; each
        // lambda reduces its call to the error. They capture by reference, so noType and noStream
        // must outlive the table.
        std::function<platform::ErrorPtr()> call;
        std::string text;
    } cases[] = {
        {[&] { return service->HeadAttachment(nullptr).err; }, "headAttachmentOptions cannot be nil"},
        {[&] { return service->GetAttachment(nullptr).err; }, "getAttachmentOptions cannot be nil"},
        {[&] { return service->PutAttachment(nullptr).err; }, "putAttachmentOptions cannot be nil"},
        {[&] { return service->DeleteAttachment(nullptr).err; }, "deleteAttachmentOptions cannot be nil"},
        {[&] { return service->PutAttachment(noType).err; },
         rule("putAttachmentOptions", "PutAttachmentOptions", "ContentType", "required")},
        {[&] { return service->PutAttachment(noStream).err; },
         rule("putAttachmentOptions", "PutAttachmentOptions", "Attachment", "required")},
        {[&] { return service->HeadAttachment(service->NewHeadAttachmentOptions("db", "doc", "")).err; },
         rule("headAttachmentOptions", "HeadAttachmentOptions", "AttachmentName", "ne")},
        {[&] { return service->DeleteAttachment(service->NewDeleteAttachmentOptions("", "doc", "a")).err; },
         rule("deleteAttachmentOptions", "DeleteAttachmentOptions", "Db", "ne")},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.call()), c.text);
    // Checked after the whole table: each record is refused before any request reaches the server.
    EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
