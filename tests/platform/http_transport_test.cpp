#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/http/transport.hpp"
#include "platform/text/format.hpp"
#include "support/http_server.hpp"
#include "support/keep_alive_server.hpp"
#include "support/long_heads.hpp"
#include "support/secret_pieces.hpp"
#include "support/scoped_env.hpp"

namespace {

using platform::http::BodyStream;
using platform::http::Context;
using platform::http::MemoryBody;
using platform::http::Request;
using platform::http::Response;
using platform::http::TransportError;
using platform::http::TransportErrorKind;
using test_support::HttpServer;
using test_support::KeepAliveServer;
using test_support::RawHttpServer;

const TransportError* AsTransportError(const platform::ErrorPtr& err) {
    return dynamic_cast<const TransportError*>(err.get());
}

TransportErrorKind KindOf(const platform::Result<Response>& r) {
    EXPECT_FALSE(r.ok());
    if (r.ok()) return TransportErrorKind::Other;
    auto* te = AsTransportError(r.error());
    EXPECT_NE(te, nullptr) << r.error()->message();
    return te ? te->kind() : TransportErrorKind::Other;
}

// A fault of the answer's compressed data, as the transport reports it.
void ExpectCorruptCompressedAnswer(const platform::ErrorPtr& err) {
    auto* te = AsTransportError(err);
    ASSERT_NE(te, nullptr) << err->message();
    EXPECT_EQ(te->kind(), TransportErrorKind::BadContentEncoding);
    EXPECT_NE(te->message().find("corrupt compressed answer: "), std::string::npos) << te->message();
}

// A body stream over bytes: of unknown length (chunked) and rewindable, or
// stating a length of its own (which may not be the bytes' count).
struct BytesBody : BodyStream {
    explicit BytesBody(std::string d, std::optional<std::int64_t> stated = std::nullopt)
        : data(std::move(d)), length(stated) {}
    std::string data;
    std::optional<std::int64_t> length;
    std::size_t pos = 0;
    platform::Result<std::size_t> Read(char* b, std::size_t n) override {
        std::size_t k = std::min(n, data.size() - pos);
        std::memcpy(b, data.data() + pos, k);
        pos += k;
        return k;
    }
    bool CanRewind() const override { return !length; }
    platform::Result<void> Rewind() override {
        pos = 0;
        return {};
    }
    std::optional<std::int64_t> Length() const override { return length; }
};

// Cancels `ctx` from another thread after `delay`; the case joins it.
std::thread CancelAfter(const platform::http::ContextPtr& ctx, std::chrono::milliseconds delay) {
    return std::thread([ctx, delay] {
        std::this_thread::sleep_for(delay);
        ctx->Cancel();
    });
}

Request Get(const std::string& url) {
    Request r;
    r.url = url;
    return r;
}

class HttpTransportTest : public ::testing::Test {
protected:
    platform::http::TransportPtr transport = platform::http::NewCurlTransport();
    // No proxy from the test machine's environment leaks into these cases.
    test_support::ScopedEnv env;
    void SetUp() override {
        for (const char* v : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
            env.unset(v);
    }
};

TEST_F(HttpTransportTest, AnswerWithStatusReasonHeadersAndBody) {
    HttpServer server;
    server.Reply("GET", "/doc", 404, "{\"error\":\"not_found\"}", "application/json", {{"X-Trace", "abc"}});
    auto r = transport->Send(Get(server.url() + "/doc"));
    ASSERT_TRUE(r.ok()) << r.error()->message();
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->reason, "Not Found");
    EXPECT_EQ(r->protocol, "HTTP/1.1");
    EXPECT_EQ(r->headers.Get("x-trace").value_or(""), "abc");
    EXPECT_EQ(r->headers.Get("CONTENT-TYPE").value_or(""), "application/json");
    EXPECT_EQ(r->body, "{\"error\":\"not_found\"}");
}

TEST_F(HttpTransportTest, HeadersGoOutInCallerOrderWithoutLibraryDefaults) {
    RawHttpServer raw;
    Request req;
    req.method = "POST";
    req.url = raw.url() + "/x";
    req.headers.Add("zeta-Last", "1");
    req.headers.Add("User-Agent", "me/1");
    req.headers.Add("alpha", "2");
    req.headers.Add("X-Empty", "");
    req.body = MemoryBody("hello");
    auto r = transport->Send(req);
    ASSERT_TRUE(r.ok()) << r.error()->message();
    auto lines = raw.last_header_lines();
    std::vector<std::string> ours;
    for (const auto& l : lines) {
        EXPECT_NE(l.rfind("Accept:", 0), 0u) << l;
        EXPECT_NE(l.rfind("Expect:", 0), 0u) << l;
        EXPECT_NE(l.rfind("Content-Type:", 0), 0u) << l;
        if (l.rfind("zeta", 0) == 0 || l.rfind("User-Agent", 0) == 0 || l.rfind("alpha", 0) == 0 ||
            l.rfind("X-Empty", 0) == 0)
            ours.push_back(l);
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"zeta-Last: 1", "User-Agent: me/1", "alpha: 2", "X-Empty:"}));
    const std::string sent = raw.requests().back();
    EXPECT_NE(sent.find("Content-Length: 5\r\n"), std::string::npos) << sent;
    EXPECT_EQ(sent.substr(sent.size() - 5), "hello");
}

TEST_F(HttpTransportTest, BodyKindsAndLengths) {
    struct Case {
        const char* name;
        std::string method;
        bool stream;
        bool with_body;
        const char* expect_line;   // must appear in the head
        const char* forbid_line;   // must not
    };
    const Case cases[] = {
        {"memory body", "PUT", false, true, "Content-Length: 3\r\n", "Transfer-Encoding"},
        {"stream body is chunked", "POST", true, true, "Transfer-Encoding: chunked\r\n", "Content-Length"},
        {"POST without body", "POST", false, false, "Content-Length: 0\r\n", "Transfer-Encoding"},
        {"DELETE without body", "DELETE", false, false, "DELETE /b HTTP/1.1", "Content-Length"},
    };
    // A stream without a known length.
    struct OneShot : BodyStream {
        std::string data = "abc";
        bool sent = false;
        platform::Result<std::size_t> Read(char* b, std::size_t n) override {
            if (sent) return std::size_t{0};
            sent = true;
            std::size_t k = std::min(n, data.size());
            std::memcpy(b, data.data(), k);
            return k;
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer raw;
        Request req;
        req.method = c.method;
        req.url = raw.url() + "/b";
        if (c.with_body) req.body = c.stream ? platform::http::BodyStreamPtr(std::make_shared<OneShot>()) : MemoryBody("abc");
        auto r = transport->Send(req);
        ASSERT_TRUE(r.ok()) << r.error()->message();
        const std::string sent = raw.requests().back();
        const std::string head = sent.substr(0, sent.find("\r\n\r\n") + 2);
        auto at = head.find(c.expect_line);
        EXPECT_NE(at, std::string::npos) << head;
        EXPECT_EQ(head.find(c.expect_line, at + 1), std::string::npos) << "twice: " << head;
        EXPECT_EQ(head.find(c.forbid_line), std::string::npos) << head;
        EXPECT_EQ(head.rfind(c.method + " /b HTTP/1.1", 0), 0u) << head;
        if (c.with_body) {
            EXPECT_NE(sent.find("abc"), std::string::npos);
        }
    }
}

// The transport frames the body itself: a caller's Content-Length or
// Transfer-Encoding would let the server read the body's rest as another
// request, or wait for bytes that never come.
TEST_F(HttpTransportTest, ACallersFramingHeadersAreNeverSent) {
    // The body's tail reads as a request of its own once the head says 10.
    const std::string smuggling = "{\"a\":\"bc\"}GET /m-echo/smuggled HTTP/1.1\r\nHost: smuggler\r\n\r\n";
    struct Case {
        const char* name;
        std::string method;
        const char* header;
        const char* value;
        std::optional<std::string> body;  // none: no body
        bool stream;                      // of unknown length: chunked
        const char* length;               // the Content-Length the server must see; null: none
    };
    const Case cases[] = {
        {"a shorter length", "POST", "Content-Length", "10", smuggling, false, "59"},
        {"a longer length", "PUT", "Content-Length", "100", std::string(10, 'x'), false, "10"},
        {"chunked on a body of known length", "PUT", "Transfer-Encoding", "chunked", "abc", false, "3"},
        {"a length on a chunked body", "POST", "content-length", "3", "abcdef", true, nullptr},
        {"another coding", "POST", "TRANSFER-ENCODING", "gzip, chunked", "abc", false, "3"},
        {"a length without a body", "GET", "Content-Length", "5", std::nullopt, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer server;
        server.Reply("*", "/m-echo", 200, "{}");
        Request req;
        req.method = c.method;
        req.url = server.url() + "/m-echo";
        req.headers.Add(c.header, c.value);
        if (c.body)
            req.body = c.stream ? platform::http::BodyStreamPtr(std::make_shared<BytesBody>(*c.body)) : MemoryBody(*c.body);
        req.timeout = std::chrono::milliseconds(20000);  // before the fix, a longer length waited for its bytes
        auto r = transport->Send(req);
        ASSERT_TRUE(r.ok()) << r.error()->message();
        ASSERT_EQ(server.request_count(), 1u);
        auto seen = server.last_request();
        EXPECT_EQ(seen.path, "/m-echo");
        EXPECT_EQ(seen.body, c.body.value_or(""));
        if (c.length) {
            EXPECT_EQ(seen.header_values("Content-Length"), std::vector<std::string>{c.length});
        } else {
            EXPECT_FALSE(seen.has_header("Content-Length"));
        }
        if (c.stream) {
            EXPECT_EQ(seen.header_values("Transfer-Encoding"), std::vector<std::string>{"chunked"});
        } else {
            EXPECT_FALSE(seen.has_header("Transfer-Encoding"));
        }
    }
}

TEST_F(HttpTransportTest, PathGoesOutExactlyAsGiven) {
    RawHttpServer raw;
    auto r = transport->Send(Get(raw.url() + "/db/../a%2Fb/./c?x=1&y=%20"));
    ASSERT_TRUE(r.ok()) << r.error()->message();
    EXPECT_EQ(raw.last_request_line(), "GET /db/../a%2Fb/./c?x=1&y=%20 HTTP/1.1");
}

TEST_F(HttpTransportTest, HeaderWithControlCharactersIsRefusedAndNothingSent) {
    const std::pair<std::string, std::string> bad[] = {
        {"X-A", "v\r\nInjected: 1"}, {"X-A", "v\nx"}, {"X-A", std::string("v\0x", 3)},
        {"X-A\r\nB", "v"},           {"X A", "v"},    {"X:A", "v"}, {"", "v"},
    };
    RawHttpServer raw;
    for (const auto& [name, value] : bad) {
        Request req = Get(raw.url() + "/");
        req.headers.Add("Good", "1");
        req.headers.Add(name, value);
        auto r = transport->Send(req);
        EXPECT_EQ(KindOf(r), TransportErrorKind::InvalidHeader) << name;
        if (!r.ok()) {
            EXPECT_EQ(r.error()->message().find('\n'), std::string::npos) << r.error()->message();
        }
    }
    EXPECT_TRUE(raw.requests().empty());
}

TEST_F(HttpTransportTest, HeadSendsNoBodyAndReadsNone) {
    HttpServer server;
    server.Reply("GET", "/db", 200, "{\"db_name\":\"x\"}", "text/plain");
    Request req = Get(server.url() + "/db");
    req.method = "HEAD";
    req.body = MemoryBody("ignored");
    auto r = transport->Send(req);
    ASSERT_TRUE(r.ok()) << r.error()->message();
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(r->body.empty());
    EXPECT_EQ(server.last_request().method, "HEAD");
    EXPECT_TRUE(server.last_request().body.empty());
    EXPECT_FALSE(server.last_request().has_header("Accept"));
}

TEST_F(HttpTransportTest, GzipAnswersAreDecompressedTransparently) {
    HttpServer server;
    const std::string json = "{\"rows\":\"" + std::string(20000, 'a') + "\"}";
    server.Reply("GET", "/big", 200, json, "application/json");
    for (bool stream : {false, true}) {
        Request req = Get(server.url() + "/big");
        req.stream_response = stream;
        auto r = transport->Send(req);
        ASSERT_TRUE(r.ok()) << r.error()->message();
        std::string body = r->body;
        if (stream) {
            auto all = platform::http::ReadAll(*r->body_stream);
            ASSERT_TRUE(all.ok()) << all.error()->message();
            body = *all;
        }
        EXPECT_EQ(body, json);
        EXPECT_TRUE(r->uncompressed);
        EXPECT_FALSE(r->headers.Has("Content-Encoding"));
        EXPECT_EQ(server.last_request().header("Accept-Encoding"), "gzip");
    }
}

TEST_F(HttpTransportTest, CorruptCompressedAnswerIsAClearError) {
    HttpServer server;
    server.Handle("GET", "/bad", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(std::string("\x1f\x8b\x08\x00garbage-garbage-garbage", 27), "application/octet-stream");
    });
    auto r = transport->Send(Get(server.url() + "/bad"));
    EXPECT_EQ(KindOf(r), TransportErrorKind::BadContentEncoding);

    Request req = Get(server.url() + "/bad");
    req.stream_response = true;
    auto s = transport->Send(req);
    if (s.ok()) {
        auto all = platform::http::ReadAll(*s->body_stream);
        ASSERT_FALSE(all.ok());
        auto* te = AsTransportError(all.error());
        ASSERT_NE(te, nullptr);
        EXPECT_EQ(te->kind(), TransportErrorKind::BadContentEncoding);
    } else {
        EXPECT_EQ(KindOf(s), TransportErrorKind::BadContentEncoding);
    }
}

// A gzip stream must reach its end and its trailer must check out, for
// answers read into memory and streamed ones alike.
TEST_F(HttpTransportTest, TruncatedCompressedAnswerIsACorruptCompressedAnswer) {
    std::string plain(100000, '\0');
    std::mt19937 random(7);
    for (auto& ch : plain) ch = static_cast<char>('a' + random() % 26);
    const std::string gz = platform::http::ReadAll(*platform::http::NewGzipCompressionStream(MemoryBody(plain))).value();
    std::string bad_crc = gz;
    bad_crc[bad_crc.size() - 8] ^= 0x55;
    struct Case {
        const char* name;
        std::string bytes;
        bool corrupt;
    };
    const Case cases[] = {
        {"whole", gz, false},
        {"half", gz.substr(0, gz.size() / 2), true},
        {"no trailer", gz.substr(0, gz.size() - 8), true},
        {"half a trailer", gz.substr(0, gz.size() - 4), true},
        {"wrong checksum", bad_crc, true},
    };
    HttpServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Handle("GET", "/att", [&c](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(c.bytes, "application/octet-stream");  // with a matching Content-Length
        });
        auto r = transport->Send(Get(server.url() + "/att"));
        Request req = Get(server.url() + "/att");
        req.stream_response = true;
        auto s = transport->Send(req);
        ASSERT_TRUE(s.ok()) << s.error()->message();
        auto streamed = platform::http::ReadAll(*s->body_stream);
        if (!c.corrupt) {
            ASSERT_TRUE(r.ok()) << r.error()->message();
            EXPECT_EQ(r->body, plain);
            ASSERT_TRUE(streamed.ok()) << streamed.error()->message();
            EXPECT_EQ(*streamed, plain);
            continue;
        }
        EXPECT_EQ(KindOf(r), TransportErrorKind::BadContentEncoding);
        if (!r.ok()) {
            EXPECT_NE(r.error()->message().find("corrupt compressed answer: "), std::string::npos)
                << r.error()->message();
            ASSERT_NE(AsTransportError(r.error())->answer(), nullptr);
            EXPECT_EQ(AsTransportError(r.error())->answer()->status, 200);
        }
        ASSERT_FALSE(streamed.ok());
        ExpectCorruptCompressedAnswer(streamed.error());
    }
}

TEST_F(HttpTransportTest, GzipRequestBodyIsCompressedWhileItStreams) {
    HttpServer server;
    server.Reply("POST", "/in", 201, "{}");
    const std::string payload = std::string(300000, 'x') + "end";
    Request req;
    req.method = "POST";
    req.url = server.url() + "/in";
    req.headers.Add("Content-Type", "application/json");
    req.headers.Add("Content-Encoding", "gzip");
    req.body = platform::http::NewGzipCompressionStream(MemoryBody(payload));
    auto r = transport->Send(req);
    ASSERT_TRUE(r.ok()) << r.error()->message();
    EXPECT_EQ(r->status, 201);
    auto rec = server.last_request();
    EXPECT_EQ(rec.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(rec.header("Content-Encoding"), "gzip");
    EXPECT_EQ(rec.body, payload);  // the server decompresses
}

// A server that streams a large body and notes how far it got.
struct StreamingServer {
    HttpServer server;
    std::atomic<std::size_t> written{0};
    std::atomic<bool> aborted{false};
    static constexpr std::size_t kChunk = 64 * 1024;
    static constexpr std::size_t kTotal = 64 * 1024 * 1024;

    StreamingServer() {
        server.Handle("GET", "/feed", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
                static const std::string chunk(kChunk, 'z');
                if (written >= kTotal) {
                    sink.done();
                    return true;
                }
                if (!sink.write(chunk.data(), chunk.size())) {
                    aborted = true;
                    return false;
                }
                written += kChunk;
                return true;
            }, [this](bool success) {
                if (!success) aborted = true;
            });
        });
    }
};

TEST_F(HttpTransportTest, StreamedAnswerIsPulledAsTheCallerReads) {
    StreamingServer s;
    Request req = Get(s.server.url() + "/feed");
    req.stream_response = true;
    auto r = transport->Send(req);
    ASSERT_TRUE(r.ok()) << r.error()->message();
    char buf[1024];
    auto n = r->body_stream->Read(buf, sizeof buf);
    ASSERT_TRUE(n.ok());
    EXPECT_GT(*n, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Only socket buffers and our bounded buffer ahead of the reader.
    EXPECT_LT(s.written.load(), StreamingServer::kTotal / 2);
    std::size_t total = *n;
    std::vector<char> big(100000);
    while (true) {
        auto k = r->body_stream->Read(big.data(), big.size());
        ASSERT_TRUE(k.ok()) << k.error()->message();
        if (*k == 0) break;
        total += *k;
    }
    EXPECT_EQ(total, StreamingServer::kTotal);
}

TEST_F(HttpTransportTest, ClosingOrDroppingTheStreamAbortsTheTransfer) {
    for (bool drop : {false, true}) {
        StreamingServer s;
        Request req = Get(s.server.url() + "/feed");
        req.stream_response = true;
        auto r = transport->Send(req);
        ASSERT_TRUE(r.ok()) << r.error()->message();
        char buf[4096];
        ASSERT_TRUE(r->body_stream->Read(buf, sizeof buf).ok());
        if (drop) {
            r->body_stream.reset();
        } else {
            r->body_stream->Close();
            EXPECT_FALSE(r->body_stream->Read(buf, sizeof buf).ok());
        }
        // The server learns of it on its next write; long enough for a loaded machine.
        for (int i = 0; i < 1200 && !s.aborted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_TRUE(s.aborted) << (drop ? "drop" : "close");
        EXPECT_LT(s.written.load(), StreamingServer::kTotal);
    }
}

// A feed that idles: one thread waits in Read, another closes the stream.
TEST_F(HttpTransportTest, CloseFromAnotherThreadEndsAWaitingRead) {
    HttpServer server;
    server.ReplyThenIdle("GET", "/changes", 200, "{\"seq\":1}\n", "application/octet-stream");
    // Compressed: one whole gzip member, then the feed idles.
    const std::string member =
        platform::http::ReadAll(*platform::http::NewGzipCompressionStream(MemoryBody("{\"seq\":1}\n"))).value();
    server.ReplyThenIdle("GET", "/changes-gz", 200, member, "application/octet-stream", {{"Content-Encoding", "gzip"}});
    for (const char* path : {"/changes", "/changes-gz"}) {
        SCOPED_TRACE(path);
        Request req = Get(server.url() + path);
        req.stream_response = true;
        // Before Close could end it, only this deadline did.
        req.context = Context::WithTimeout(Context::Background(), std::chrono::seconds(20));
        auto r = transport->Send(req);
        ASSERT_TRUE(r.ok()) << r.error()->message();
        auto body = r->body_stream;
        char buf[4096];
        auto first = body->Read(buf, sizeof buf);
        ASSERT_TRUE(first.ok()) << first.error()->message();
        std::promise<platform::Result<std::size_t>> waited;
        std::thread reader([&] {
            while (true) {
                auto n = body->Read(buf, sizeof buf);
                if (!n.ok() || *n == 0) {
                    waited.set_value(n);
                    return;
                }
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        body->Close();
        auto ended = waited.get_future().get();
        reader.join();
        ASSERT_FALSE(ended.ok());
        auto* te = AsTransportError(ended.error());
        ASSERT_NE(te, nullptr) << ended.error()->message();
        EXPECT_EQ(te->kind(), TransportErrorKind::Cancelled);
        EXPECT_NE(te->message().find("response body closed"), std::string::npos) << te->message();
        EXPECT_FALSE(body->Read(buf, sizeof buf).ok());
        body->Close();  // again: nothing more to do
    }
}

// Continuation lines join the field before them, in place.
TEST_F(HttpTransportTest, FoldedHeaderLinesJoinTheFieldBeforeThem) {
    std::string many;
    std::string many_value = "start";
    for (int i = 0; i < 2000; ++i) {
        many += " w" + std::to_string(i) + "\r\n";
        many_value += " w" + std::to_string(i);
    }
    RawHttpServer raw("HTTP/1.1 200 OK\r\nX-First: a\r\n b\r\n\t  c\r\nX-Other: 1\r\nX-Other: 2\r\n"
                      "X-Many: start\r\n" + many +
                      "X-Blank: v\r\n   \r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    auto r = transport->Send(Get(raw.url() + "/"));
    ASSERT_TRUE(r.ok()) << r.error()->message();
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& f : r->headers)
        if (f.name.rfind("X-", 0) == 0) fields.emplace_back(f.name, f.value);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"X-First", "a b c"}, {"X-Other", "1"}, {"X-Other", "2"}, {"X-Many", many_value}, {"X-Blank", "v "}};
    EXPECT_EQ(fields, expected);
}

TEST_F(HttpTransportTest, RedirectRules) {
    HttpServer server;
    server.Reply("GET", "/final", 200, "done", "text/plain");
    server.Reply("GET", "/moved", 302, "", "", {{"Location", "/final"}});
    server.Reply("GET", "/loop", 302, "", "", {{"Location", "/loop"}});
    server.Reply("GET", "/ftp", 302, "", "", {{"Location", "ftp://127.0.0.1/file"}});

    auto followed = transport->Send(Get(server.url() + "/moved"));
    ASSERT_TRUE(followed.ok()) << followed.error()->message();
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->body, "done");
    EXPECT_EQ(followed->url, server.url() + "/final");

    Request no_follow = Get(server.url() + "/moved");
    no_follow.follow_redirects = false;
    auto kept = transport->Send(no_follow);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->status, 302);
    EXPECT_EQ(kept->headers.Get("Location").value_or(""), "/final");

    Request loop = Get(server.url() + "/loop");
    loop.max_redirects = 3;
    auto looped = transport->Send(loop);
    EXPECT_EQ(KindOf(looped), TransportErrorKind::TooManyRedirects);
    if (!looped.ok()) {
        EXPECT_NE(looped.error()->message().find("stopped after 3 redirects"), std::string::npos);
    }

    EXPECT_EQ(KindOf(transport->Send(Get(server.url() + "/ftp"))), TransportErrorKind::UnsupportedScheme);
}

TEST_F(HttpTransportTest, CredentialsAreNotCarriedToAnotherHostOnRedirect) {
    HttpServer other;
    other.Reply("GET", "/landing", 200, "ok", "text/plain");
    HttpServer origin;
    origin.Reply("GET", "/same-host", 302, "", "", {{"Location", "/landing"}});
    origin.Reply("GET", "/landing", 200, "ok", "text/plain");
    origin.Reply("GET", "/elsewhere", 307, "", "",
                 {{"Location", "http://localhost:" + std::to_string(other.port()) + "/landing"}});

    for (const char* path : {"/same-host", "/elsewhere"}) {
        Request req = Get(origin.url() + path);
        req.headers.Add("Authorization", "Bearer secret");
        req.headers.Add("Cookie", "AuthSession=secret");
        req.headers.Add("X-Other", "kept");
        auto r = transport->Send(req);
        ASSERT_TRUE(r.ok()) << r.error()->message();
        ASSERT_EQ(r->status, 200);
    }
    ASSERT_EQ(origin.request_count(), 3u);
    auto same = origin.requests()[1];
    EXPECT_EQ(same.path, "/landing");
    EXPECT_EQ(same.header("Authorization"), "Bearer secret");
    ASSERT_EQ(other.request_count(), 1u);
    auto moved = other.last_request();
    EXPECT_FALSE(moved.has_header("Authorization"));
    EXPECT_FALSE(moved.has_header("Cookie"));
    EXPECT_EQ(moved.header("X-Other"), "kept");
}

TEST_F(HttpTransportTest, RedirectThatNeedsTheBodyAgain) {
    HttpServer server;
    server.Reply("POST", "/new", 201, "{}");
    server.Reply("POST", "/old", 307, "", "", {{"Location", "/new"}});
    struct Unrewindable : BodyStream {
        bool sent = false;
        platform::Result<std::size_t> Read(char* b, std::size_t n) override {
            if (sent || n < 2) return std::size_t{0};
            sent = true;
            b[0] = '{';
            b[1] = '}';
            return std::size_t{2};
        }
    };
    Request rewindable;
    rewindable.method = "POST";
    rewindable.url = server.url() + "/old";
    rewindable.body = MemoryBody("{\"a\":1}");
    auto ok = transport->Send(rewindable);
    ASSERT_TRUE(ok.ok()) << ok.error()->message();
    EXPECT_EQ(ok->status, 201);
    EXPECT_EQ(server.last_request().body, "{\"a\":1}");

    Request once = rewindable;
    once.body = std::make_shared<Unrewindable>();
    EXPECT_EQ(KindOf(transport->Send(once)), TransportErrorKind::Send);
}

// The rule for each redirect status and method: 307 and 308 keep both,
// 301 to 303 are followed for GET and HEAD only.
TEST_F(HttpTransportTest, RedirectOfEachMethodAndStatus) {
    struct Case {
        std::string method;
        int status;
        std::string body;    // "": none
        bool stream_body;    // rewindable, without a length (chunked)
        bool followed;
        std::string landing_method;
        std::string landing_body;
    };
    const Case cases[] = {
        {"POST", 302, "{\"keys\":[\"a\"]}", false, false, "", ""},
        {"POST", 302, "{\"keys\":[\"a\"]}", true, false, "", ""},
        {"PUT", 302, "{\"blocks\":3}", false, false, "", ""},
        {"PUT", 301, "{\"blocks\":3}", true, false, "", ""},
        {"POST", 303, "{}", false, false, "", ""},
        {"PATCH", 302, "{}", false, false, "", ""},
        {"DELETE", 301, "", false, false, "", ""},
        {"POST", 307, "{\"a\":1}", false, true, "POST", "{\"a\":1}"},
        {"PUT", 308, std::string(100000, 'p'), true, true, "PUT", std::string(100000, 'p')},
        {"DELETE", 307, "", false, true, "DELETE", ""},
        {"GET", 301, "", false, true, "GET", ""},
        {"GET", 302, "", false, true, "GET", ""},
        {"GET", 303, "", false, true, "GET", ""},
        {"HEAD", 302, "", false, true, "HEAD", ""},
        {"HEAD", 308, "", false, true, "HEAD", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + std::to_string(c.status) + (c.stream_body ? " stream" : ""));
        HttpServer server;
        server.Reply("*", "/old", c.status, "moved", "text/plain", {{"Location", "/new"}});
        server.Reply("*", "/new", 200, "landed", "text/plain");
        Request req = Get(server.url() + "/old");
        req.method = c.method;
        req.timeout = std::chrono::milliseconds(10000);  // a request that waits for its body fails, not hangs
        if (!c.body.empty()) {
            req.body = c.stream_body ? platform::http::BodyStreamPtr(std::make_shared<BytesBody>(c.body))
                                     : MemoryBody(c.body);
            req.headers.Add("Content-Type", "application/json");
        }
        auto r = transport->Send(req);
        ASSERT_TRUE(r.ok()) << r.error()->message();
        auto requests = server.requests();
        if (!c.followed) {
            EXPECT_EQ(r->status, c.status);
            EXPECT_EQ(r->headers.Get("Location").value_or(""), "/new");
            EXPECT_EQ(r->body, "moved");
            EXPECT_EQ(r->url, server.url() + "/old");
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].body, c.body);
            continue;
        }
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->url, server.url() + "/new");
        EXPECT_EQ(r->body, c.method == "HEAD" ? "" : "landed");
        ASSERT_EQ(requests.size(), 2u);
        const auto& landing = requests[1];
        EXPECT_EQ(landing.path, "/new");
        EXPECT_EQ(landing.method, c.landing_method);
        EXPECT_EQ(landing.body, c.landing_body);
        if (c.landing_body.empty()) {
            EXPECT_FALSE(landing.has_header("Content-Length"));
            EXPECT_FALSE(landing.has_header("Transfer-Encoding"));
        }
    }

    // A GET with a body, moved by 302: the body stays behind, and every
    // header about it. (The raw server reads the whole request; the test
    // server leaves a GET's body unread on the connection.)
    HttpServer landing;
    landing.Reply("GET", "/new", 200, "landed", "text/plain");
    RawHttpServer origin("HTTP/1.1 302 Found\r\nLocation: " + landing.url() +
                         "/new\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "GET with a stream body" : "GET with a body");
        Request req = Get(origin.url() + "/old");
        req.timeout = std::chrono::milliseconds(10000);
        req.headers.Add("Content-Type", "application/json");
        req.body = stream ? platform::http::BodyStreamPtr(std::make_shared<BytesBody>("{\"q\":1}"))
                          : MemoryBody("{\"q\":1}");
        auto r = transport->Send(req);
        ASSERT_TRUE(r.ok()) << r.error()->message();
        EXPECT_EQ(r->body, "landed");
        auto moved = landing.last_request();
        EXPECT_EQ(moved.method, "GET");
        EXPECT_EQ(moved.body, "");
        for (const char* name : {"Content-Length", "Transfer-Encoding", "Content-Type"})
            EXPECT_FALSE(moved.has_header(name)) << name;
    }
}

TEST_F(HttpTransportTest, RedirectLimitCountsEveryHop) {
    HttpServer server;
    for (int i = 0; i < 4; ++i)
        server.Reply("GET", "/hop" + std::to_string(i), 307, "", "", {{"Location", "/hop" + std::to_string(i + 1)}});
    server.Reply("GET", "/hop4", 200, "end", "text/plain");
    for (int limit : {4, 3, 0}) {
        SCOPED_TRACE(limit);
        Request req = Get(server.url() + "/hop0");
        req.max_redirects = limit;
        auto r = transport->Send(req);
        if (limit == 4) {
            ASSERT_TRUE(r.ok()) << r.error()->message();
            EXPECT_EQ(r->body, "end");
            continue;
        }
        EXPECT_EQ(KindOf(r), TransportErrorKind::TooManyRedirects);
        if (!r.ok()) {
            EXPECT_NE(r.error()->message().find("stopped after " + std::to_string(limit) + " redirects"),
                      std::string::npos);
        }
    }
}

// A 3xx whose Location is empty names no URL: it is the answer, as one
// without a Location is; nothing is sent anywhere else.
TEST_F(HttpTransportTest, RedirectWithAnEmptyLocationIsTheAnswer) {
    for (const char* method : {"GET", "POST"}) {
        for (int status : {301, 302, 307, 308}) {
            SCOPED_TRACE(std::string(method) + " " + std::to_string(status));
            RawHttpServer raw("HTTP/1.1 " + std::to_string(status) +
                              " Moved\r\nLocation: \r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
            Request req = Get(raw.url() + "/a/b");
            req.method = method;
            if (req.method == "POST") req.body = MemoryBody("{}");
            req.timeout = std::chrono::milliseconds(20000);
            auto r = transport->Send(req);
            ASSERT_TRUE(r.ok()) << r.error()->message();
            EXPECT_EQ(r->status, status);
            EXPECT_EQ(r->body, "moved");
            EXPECT_EQ(r->url, raw.url() + "/a/b");
            EXPECT_EQ(raw.requests().size(), 1u);
        }
    }
}

// A Location that does not read fails the redirect with a text that shows
// none of it: a server's value may carry a login or a token.
TEST_F(HttpTransportTest, ALocationThatDoesNotReadIsNotQuoted) {
    const std::string secret = "Zq7Xw9Kp4Vb";
    for (const std::string& location : {"http://u:" + secret + "@127.0.0.1:99999/x", "http://[" + secret + "]/x"}) {
        SCOPED_TRACE(location);
        RawHttpServer raw("HTTP/1.1 302 Found\r\nLocation: " + location +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        Request req = Get(raw.url() + "/a");
        req.timeout = std::chrono::milliseconds(20000);
        auto r = transport->Send(req);
        ASSERT_FALSE(r.ok());
        const std::string text = r.error()->message();
        EXPECT_EQ(text, "Get \"" + raw.url() + "/a\": failed to parse the Location header");
        EXPECT_EQ(test_support::SecretPieces(text, secret), std::vector<std::string>{}) << text;
        EXPECT_EQ(raw.requests().size(), 1u);
    }
}

// A body that holds credentials is resent by a 307 or 308 only to the
// scheme, host and port it was first sent to; other bodies follow anywhere.
TEST_F(HttpTransportTest, ABodyWithCredentialsIsNotResentToAnotherServer) {
    struct Case {
        const char* name;
        int status;
        bool elsewhere;
        bool credentials;
        bool followed;
    };
    const Case cases[] = {
        {"307 elsewhere", 307, true, true, false},
        {"308 elsewhere", 308, true, true, false},
        {"307 same server", 307, false, true, true},
        {"308 same server", 308, false, true, true},
        {"307 elsewhere, no credentials", 307, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer other;
        other.Reply("POST", "/_session", 200, "{\"ok\":true}");
        HttpServer origin;
        origin.Reply("POST", "/_session", 200, "{\"ok\":true}");
        const std::string elsewhere = "http://localhost:" + std::to_string(other.port()) + "/_session";
        origin.Reply("POST", "/login", c.status, "moved", "text/plain",
                     {{"Location", c.elsewhere ? elsewhere : "/_session"}});
        Request req = Get(origin.url() + "/login");
        req.method = "POST";
        req.headers.Add("Content-Type", "application/x-www-form-urlencoded");
        req.body = MemoryBody("name=admin&password=s3cret");
        req.body_holds_credentials = c.credentials;
        auto r = transport->Send(req);
        ASSERT_TRUE(r.ok()) << r.error()->message();
        if (c.followed) {
            EXPECT_EQ(r->status, 200);
            EXPECT_EQ((c.elsewhere ? other : origin).last_request().body, "name=admin&password=s3cret");
            continue;
        }
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->headers.Get("Location").value_or(""), elsewhere);
        EXPECT_EQ(r->body, "moved");
        EXPECT_EQ(other.request_count(), 0u);
        EXPECT_EQ(origin.request_count(), 1u);
    }
}

// Once the request's time-out or its context has ended, no further hop goes
// out, even when throwing the last 3xx's body away used it up; a time-out
// names the request's own time-out, not what was left for the last hop.
TEST_F(HttpTransportTest, NoHopGoesOutAfterTheTimeOut) {
    HttpServer server;
    server.ReplyThenIdle("POST", "/stalls", 307, "mov", "text/plain", {{"Location", "/new"}});
    server.Reply("POST", "/new", 201, "{}");
    struct Case {
        const char* path;
        bool context;  // the deadline is the context's, not the request's time-out
    };
    for (const Case& c : {Case{"/stalls", false}, Case{"/stalls", true}}) {
        SCOPED_TRACE(std::string(c.path) + (c.context ? " context" : " time-out"));
        server.clear_requests();
        Request req = Get(server.url() + c.path);
        req.method = "POST";
        req.body = MemoryBody("{\"blocks\":3}");
        if (c.context) {
            req.context = Context::WithTimeout(Context::Background(), std::chrono::milliseconds(1000));
        } else {
            req.timeout = std::chrono::milliseconds(1000);
        }
        auto r = transport->Send(req);
        ASSERT_EQ(KindOf(r), TransportErrorKind::Timeout);
        const std::string text = r.error()->message();
        if (c.context) {
            EXPECT_NE(text.find("context deadline exceeded"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("timed out after 1000 milliseconds"), std::string::npos) << text;
        }
        for (const auto& sent : server.requests()) EXPECT_NE(sent.path, "/new");
    }
    // A slow first hop, then one that hangs: the time-out is the request's,
    // though part of it went to the first hop.
    HttpServer hop;
    hop.Hang("POST", "/hangs");
    server.Handle("POST", "/slow-then-hang", [&](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        res.status = 307;
        res.set_header("Location", hop.url() + "/hangs");
    });
    Request req = Get(server.url() + "/slow-then-hang");
    req.method = "POST";
    req.body = MemoryBody("{}");
    req.timeout = std::chrono::milliseconds(1000);
    auto r = transport->Send(req);
    ASSERT_EQ(KindOf(r), TransportErrorKind::Timeout);
    EXPECT_NE(r.error()->message().find("timed out after 1000 milliseconds"), std::string::npos)
        << r.error()->message();
}

// A body stream that states its length is held to it: fewer bytes fail at
// once instead of waiting, more fail instead of being cut off unnoticed.
TEST_F(HttpTransportTest, ABodyStreamMustGiveTheLengthItStates) {
    struct Case {
        std::size_t given;
        std::int64_t stated;
        std::vector<std::string> named;  // in the error text; none: success
        bool nothing_sent = false;       // the call fails before the request goes out
    };
    const Case cases[] = {
        {10, 1000, {"10 of its 1000 bytes"}},
        {1000, 10, {"at least 1000 bytes", "its length of 10"}},
        {11, 10, {"at least 11 bytes", "its length of 10"}},
        {100000, 100000, {}},
        // libcurl never asks a body of length 0 for its bytes.
        {5, 0, {"at least 5 bytes", "its length of 0"}, true},
        {0, 0, {}},
        // An unchecked ftell failure: once wrapped to SIZE_MAX, the bytes overran libcurl's buffer.
        {200000, -1, {"negative length -1"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.given) + " of " + std::to_string(c.stated));
        RawHttpServer raw;
        Request req;
        req.method = "PUT";
        req.url = raw.url() + "/doc";
        req.body = std::make_shared<BytesBody>(std::string(c.given, 'x'), c.stated);
        req.timeout = std::chrono::milliseconds(20000);  // before the fix, a short body waited for it
        auto r = transport->Send(req);
        if (c.named.empty()) {
            ASSERT_TRUE(r.ok()) << r.error()->message();
            continue;
        }
        ASSERT_EQ(KindOf(r), TransportErrorKind::Send);
        for (const auto& part : c.named) EXPECT_NE(r.error()->message().find(part), std::string::npos) << r.error()->message();
        if (c.nothing_sent) {
            EXPECT_TRUE(raw.requests().empty());
        }
    }
}

// A body stream that breaks its contract otherwise fails the call with a
// clear error: it may not say it gave more than it was asked for, and what
// it throws, wherever the transport calls it, stays on this side of the
// transport: nothing more goes out.
TEST_F(HttpTransportTest, ABodyStreamThatBreaksItsContractFailsTheCall) {
    enum class Fault { ClaimsMore, Throws, LengthThrows, LengthThrowsAgain, CanRewindThrows, RewindThrows };
    struct Misbehaving : BodyStream {
        Fault fault;
        std::optional<std::int64_t> length;
        std::size_t reads = 0;
        mutable int lengths_asked = 0;
        Misbehaving(Fault f, std::optional<std::int64_t> l) : fault(f), length(l) {}
        platform::Result<std::size_t> Read(char* b, std::size_t n) override {
            // A first read that behaves, so that the fault comes mid-body.
            if (reads++ == 0) {
                std::memset(b, 'x', std::min<std::size_t>(n, 100));
                return std::min<std::size_t>(n, 100);
            }
            if (fault == Fault::Throws) throw std::runtime_error("the disk caught fire");
            if (fault == Fault::ClaimsMore) return n + 1;  // nothing written past the buffer, only claimed
            return std::size_t{0};
        }
        std::optional<std::int64_t> Length() const override {
            ++lengths_asked;
            if (fault == Fault::LengthThrows || (fault == Fault::LengthThrowsAgain && lengths_asked == 2))
                throw std::runtime_error("the disk caught fire");
            return length;
        }
        bool CanRewind() const override {
            if (fault == Fault::CanRewindThrows) throw std::runtime_error("the disk caught fire");
            return fault == Fault::RewindThrows || fault == Fault::LengthThrowsAgain;
        }
        platform::Result<void> Rewind() override {
            if (fault == Fault::RewindThrows) throw std::runtime_error("the disk caught fire");
            reads = 0;
            return {};
        }
    };
    struct Case {
        const char* name;
        Fault fault;
        std::optional<std::int64_t> length;
        bool gzip;
        const char* named;
        bool redirected = false;  // the server first answers 307 to itself
        std::size_t sent = 1;     // the requests the server reads
    };
    const Case cases[] = {
        {"claims more, of a stated length", Fault::ClaimsMore, 1000000, false, "when asked for at most"},
        {"claims more, chunked", Fault::ClaimsMore, std::nullopt, false, "when asked for at most"},
        {"throws, of a stated length", Fault::Throws, 1000000, false, "the disk caught fire"},
        {"throws, chunked", Fault::Throws, std::nullopt, false, "the disk caught fire"},
        {"throws under the request's compression", Fault::Throws, std::nullopt, true, "the disk caught fire"},
        {"its length throws", Fault::LengthThrows, 100, false, "the disk caught fire", false, 0},
        {"its length throws at the redirect", Fault::LengthThrowsAgain, 100, false, "the disk caught fire", true},
        {"whether it can rewind throws at a 307", Fault::CanRewindThrows, 100, false, "the disk caught fire", true},
        {"its rewind throws at a 307", Fault::RewindThrows, 100, false, "the disk caught fire", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeepAliveServer server([&](const KeepAliveServer::Received&, std::size_t index) {
            if (c.redirected && index == 0)
                return KeepAliveServer::Action{"HTTP/1.1 307 Temporary Redirect\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n"};
            return KeepAliveServer::Action{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"};
        });
        Request req;
        req.method = "PUT";
        req.url = server.url() + "/doc";
        platform::http::BodyStreamPtr body = std::make_shared<Misbehaving>(c.fault, c.length);
        req.body = c.gzip ? platform::http::NewGzipCompressionStream(body) : body;
        req.timeout = std::chrono::milliseconds(20000);
        auto r = transport->Send(req);
        ASSERT_EQ(KindOf(r), TransportErrorKind::Send);
        EXPECT_NE(r.error()->message().find(c.named), std::string::npos) << r.error()->message();
        // A request cut off mid-body may or may not have reached the server whole.
        if (c.fault != Fault::ClaimsMore && c.fault != Fault::Throws) {
            EXPECT_EQ(server.requests().size(), c.sent);
        }
    }
}

// What a server puts in a Location never reaches error texts raw (a CR or
// an ESC would rewrite the terminal).
TEST_F(HttpTransportTest, ControlCharactersOfALocationNeverReachTheErrorText) {
    RawHttpServer raw("HTTP/1.1 302 Found\r\nLocation: /a\rb\x1b[31mred\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    auto r = transport->Send(Get(raw.url() + "/x"));
    ASSERT_EQ(KindOf(r), TransportErrorKind::BadUrl);
    const std::string text = r.error()->message();
    EXPECT_NE(text.find("failed to parse the Location header"), std::string::npos) << text;
    EXPECT_EQ(text.find_first_of("\r\x1b"), std::string::npos);
}

TEST_F(HttpTransportTest, TimeoutsAndCancellation) {
    HttpServer server;
    server.Hang("GET", "/hang");

    Request overall = Get(server.url() + "/hang");
    overall.timeout = std::chrono::milliseconds(200);
    EXPECT_EQ(KindOf(transport->Send(overall)), TransportErrorKind::Timeout);

    Request deadline = Get(server.url() + "/hang");
    deadline.context = Context::WithTimeout(Context::Background(), std::chrono::milliseconds(200));
    auto d = transport->Send(deadline);
    EXPECT_EQ(KindOf(d), TransportErrorKind::Timeout);
    if (!d.ok()) {
        EXPECT_NE(d.error()->message().find("context deadline exceeded"), std::string::npos);
    }

    Request cancelled = Get(server.url() + "/hang");
    auto ctx = Context::WithCancel(Context::Background());
    cancelled.context = ctx;
    std::thread canceller = CancelAfter(ctx, std::chrono::milliseconds(150));
    auto c = transport->Send(cancelled);
    canceller.join();
    EXPECT_EQ(KindOf(c), TransportErrorKind::Cancelled);
    if (!c.ok()) {
        EXPECT_NE(c.error()->message().find("context canceled"), std::string::npos);
    }

    // An already ended context sends nothing.
    std::size_t before = server.request_count();
    EXPECT_EQ(KindOf(transport->Send(cancelled)), TransportErrorKind::Cancelled);
    EXPECT_EQ(server.request_count(), before);
}

TEST_F(HttpTransportTest, CancellingWhileAStreamedBodyIsRead) {
    HttpServer server;
    server.Handle("GET", "/trickle", [&server](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [&server](std::size_t offset, httplib::DataSink& sink) {
            if (offset == 0) return sink.write("first", 5);
            server.WaitForStop(5000);
            return false;
        });
    });
    Request req = Get(server.url() + "/trickle");
    auto ctx = Context::WithCancel(Context::Background());
    req.context = ctx;
    req.stream_response = true;
    auto r = transport->Send(req);
    ASSERT_TRUE(r.ok()) << r.error()->message();
    char buf[16];
    auto first = r->body_stream->Read(buf, sizeof buf);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(std::string(buf, *first), "first");
    std::thread canceller = CancelAfter(ctx, std::chrono::milliseconds(100));
    auto next = r->body_stream->Read(buf, sizeof buf);
    canceller.join();
    ASSERT_FALSE(next.ok());
    EXPECT_EQ(AsTransportError(next.error())->kind(), TransportErrorKind::Cancelled);
}

// Cancelled after the head and a first piece of the body: the failure
// carries the answer's status and headers.
TEST_F(HttpTransportTest, BodyCutOffCarriesTheAnswersHead) {
    HttpServer server;
    server.ReplyThenIdle("GET", "/feed", 200, "{\"results\":[", "application/octet-stream", {{"X-Trace", "t1"}});
    Request req = Get(server.url() + "/feed");
    auto ctx = Context::WithCancel(Context::Background());
    req.context = ctx;
    // Time enough for the head to arrive on a loaded machine.
    std::thread canceller = CancelAfter(ctx, std::chrono::seconds(2));
    auto r = transport->Send(req);
    canceller.join();
    ASSERT_EQ(KindOf(r), TransportErrorKind::Cancelled);
    auto* failure = AsTransportError(r.error());
    ASSERT_NE(failure->answer(), nullptr);
    EXPECT_EQ(failure->answer()->status, 200);
    EXPECT_EQ(failure->answer()->headers.Get("X-Trace").value_or(""), "t1");
    EXPECT_NE(r.error()->message().find("context canceled"), std::string::npos) << r.error()->message();

    // No answer, no head.
    HttpServer hanging;
    hanging.Hang("GET", "/x");
    Request late = Get(hanging.url() + "/x");
    late.timeout = std::chrono::milliseconds(200);
    auto none = transport->Send(late);
    ASSERT_EQ(KindOf(none), TransportErrorKind::Timeout);
    EXPECT_EQ(AsTransportError(none.error())->answer(), nullptr);
}

TEST_F(HttpTransportTest, UrlAndConnectionFailures) {
    struct Case {
        std::string url;
        TransportErrorKind kind;
    };
    const Case cases[] = {
        {"127.0.0.1:5984/db", TransportErrorKind::BadUrl},
        {"localhost:5984/db", TransportErrorKind::UnsupportedScheme},  // "localhost" reads as a scheme
        {"/relative/path", TransportErrorKind::BadUrl},
        {"localhost/db", TransportErrorKind::BadUrl},
        {"ftp://127.0.0.1/x", TransportErrorKind::UnsupportedScheme},
        {"http://127.0.0.1:" + std::to_string(test_support::RefusedPort()) + "/", TransportErrorKind::Connect},
        {"http://[::1/", TransportErrorKind::BadUrl},
        {"http:///nohost", TransportErrorKind::BadUrl},
        {"http://nonexistent.invalid/", TransportErrorKind::Dns},
        {"http://127.0.0.1:1/a b", TransportErrorKind::BadUrl},  // never a raw blank on the wire
    };
    for (const auto& c : cases) {
        auto r = transport->Send(Get(c.url));
        EXPECT_EQ(KindOf(r), c.kind) << c.url << ": " << (r.ok() ? "" : r.error()->message());
    }
}

// The failure quotes the request's URL with its password masked, also where
// the password holds bytes that end a URL in free text.
TEST_F(HttpTransportTest, UrlFailuresMaskThePassword) {
    const std::string refused = "127.0.0.1:" + std::to_string(test_support::RefusedPort()) + "/";
    const std::string userinfo =
        "Get \"http://u:[redacted]@127.0.0.1:1/\": parse \"http://u:[redacted]@127.0.0.1:1/\": net/url: invalid userinfo";
    const std::pair<std::string, std::string> cases[] = {
        {"http://u:SECRET pw-1@127.0.0.1:1/", userinfo},
        {"http://u:SECRET\"pw-1@127.0.0.1:1/", userinfo},
        {"http://u:SECRET-pw-1@" + refused, "Get \"http://u:[redacted]@" + refused + "\": "},
    };
    for (const auto& [url, text] : cases) {
        auto r = transport->Send(Get(url));
        ASSERT_FALSE(r.ok()) << url;
        const std::string message = r.error()->message();
        EXPECT_EQ(message.rfind(text, 0), 0u) << message;
        EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
    }
}

TEST_F(HttpTransportTest, TlsVerificationOnAndOff) {
    HttpServer server(HttpServer::Options{true});
    server.Reply("GET", "/secure", 200, "{}");
    auto verified = transport->Send(Get(server.url() + "/secure"));
    EXPECT_EQ(KindOf(verified), TransportErrorKind::Certificate);

    Request skip = Get(server.url() + "/secure");
    skip.insecure_skip_verify = true;
    auto r = transport->Send(skip);
    ASSERT_TRUE(r.ok()) << r.error()->message();
    EXPECT_EQ(r->status, 200);
}

TEST_F(HttpTransportTest, ConnectionsAreReused) {
    HttpServer server;
    server.Reply("GET", "/a", 200, "1", "text/plain");
    ASSERT_TRUE(transport->Send(Get(server.url() + "/a")).ok());
    ASSERT_TRUE(transport->Send(Get(server.url() + "/a")).ok());
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].remote_port, reqs[1].remote_port);
}

TEST_F(HttpTransportTest, OneTransportServesManyThreads) {
    HttpServer server;
    server.Handle("GET", "/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_param_value("n"), "text/plain");
    });
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                std::string n = std::to_string(t * 100 + i);
                Request req = Get(server.url() + "/echo?n=" + n);
                req.stream_response = i % 2 == 0;
                auto r = transport->Send(req);
                if (!r.ok()) continue;
                std::string body = r->body_stream ? platform::http::ReadAll(*r->body_stream).value() : r->body;
                if (body == n) ++good;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 80);
}

TEST_F(HttpTransportTest, CookieEngineIsOptIn) {
    HttpServer server;
    server.Reply("GET", "/login", 200, "{}", "application/json", {{"Set-Cookie", "AuthSession=abc; Path=/"}});
    server.Reply("GET", "/next", 200, "{}");
    for (bool cookies : {false, true}) {
        platform::http::TransportOptions options;
        options.cookies = cookies;
        auto t = platform::http::NewCurlTransport(options);
        auto login = t->Send(Get(server.url() + "/login"));
        ASSERT_TRUE(login.ok());
        EXPECT_EQ(login->headers.Get("Set-Cookie").value_or(""), "AuthSession=abc; Path=/");
        ASSERT_TRUE(t->Send(Get(server.url() + "/next")).ok());
        EXPECT_EQ(server.last_request().header("Cookie"), cookies ? "AuthSession=abc" : "");
    }
}

TEST_F(HttpTransportTest, BodySourceFailureFailsTheRequest) {
    RawHttpServer raw;
    struct Broken : BodyStream {
        platform::Result<std::size_t> Read(char*, std::size_t) override {
            return platform::make_error("disk went away");
        }
    };
    Request req;
    req.method = "PUT";
    req.url = raw.url() + "/doc";
    req.body = std::make_shared<Broken>();
    auto r = transport->Send(req);
    EXPECT_EQ(KindOf(r), TransportErrorKind::Send);
    if (!r.ok()) {
        EXPECT_NE(r.error()->message().find("disk went away"), std::string::npos);
    }
}

TEST_F(HttpTransportTest, ProxiesComeFromTheEnvironment) {
    // The raw server plays the proxy; the target host never resolves.
    struct Case {
        const char* var;
        const char* target;
        const char* extra_var;    // set to extra_value as well
        const char* extra_value;
        std::string proxy_line;   // what the proxy sees; empty: not used at all
    };
    const Case cases[] = {
        {"HTTP_PROXY", "http://db.example.invalid/x", nullptr, nullptr, "GET http://db.example.invalid/x HTTP/1.1"},
        {"http_proxy", "http://db.example.invalid/x", nullptr, nullptr, "GET http://db.example.invalid/x HTTP/1.1"},
        {"ALL_PROXY", "http://db.example.invalid/x", nullptr, nullptr, "GET http://db.example.invalid/x HTTP/1.1"},
        {"https_proxy", "https://db.example.invalid/x", nullptr, nullptr, "CONNECT db.example.invalid:443 HTTP/1.1"},
        {"HTTP_PROXY", "https://db.example.invalid/x", nullptr, nullptr, ""},  // http proxy is not for https
        {"http_proxy", "http://db.example.invalid/x", "NO_PROXY", "example.invalid", ""},
        {"http_proxy", "http://db.example.invalid/x", "no_proxy", "db.example.invalid", ""},
        // Under CGI the upper-case form may come from a request header.
        {"HTTP_PROXY", "http://db.example.invalid/x", "REQUEST_METHOD", "GET", ""},
        {"HTTP_PROXY", "http://127.0.0.1:1/x", nullptr, nullptr, ""},  // loopback goes direct
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.var) + " " + c.target + " " + (c.extra_var ? c.extra_var : ""));
        RawHttpServer proxy;
        test_support::ScopedEnv env;
        for (const char* v : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy",
                              "NO_PROXY", "no_proxy", "REQUEST_METHOD"})
            env.unset(v);
        env.set(c.var, proxy.url());
        if (c.extra_var) env.set(c.extra_var, c.extra_value);
        Request req = Get(c.target);
        req.timeout = std::chrono::milliseconds(3000);
        auto r = transport->Send(req);
        if (c.proxy_line.empty()) {
            EXPECT_FALSE(r.ok());
            EXPECT_TRUE(proxy.requests().empty());
        } else {
            EXPECT_EQ(proxy.last_request_line(), c.proxy_line);
        }
    }
}

TEST(HttpHelpers, BasicAuthorizationAndStatusText) {
    EXPECT_EQ(platform::http::BasicAuthorization("admin", "pa:ss"), "Basic YWRtaW46cGE6c3M=");
    EXPECT_EQ(platform::http::BasicAuthorization("", ""), "Basic Og==");
    EXPECT_EQ(platform::http::StatusText(404), "Not Found");
    EXPECT_EQ(platform::http::StatusText(520), "");
}


// Each coding that is taken off, read into memory and streamed alike. Gzip
// members one after the other are one body; anything but a gzip member after
// a member, and anything at all after a zlib stream, is corrupt.
TEST_F(HttpTransportTest, ContentCodingsAndWhatMayFollowAStream) {
    auto gzip = [](const std::string& s) {
        return platform::http::ReadAll(*platform::http::NewGzipCompressionStream(MemoryBody(s))).value();
    };
    const std::string plain = "{\"rows\":[" + std::string(50000, '7') + "]}";
    const std::string zlib("\x78\x9c\xcb\xcd\x2f\x4a\x05\x00\x04\x4e\x01\xb4", 12);  // "more"
    struct Case {
        const char* name;
        const char* coding;
        std::string bytes;
        std::optional<std::string> body;  // none: corrupt
    };
    const Case cases[] = {
        {"x-gzip", "x-gzip", gzip(plain), plain},
        {"a thousand times its compressed size", "gzip", gzip(std::string(4 << 20, 'x')), std::string(4 << 20, 'x')},
        {"deflate", "deflate", zlib, "more"},
        {"two members", "gzip", gzip("more") + gzip(plain), "more" + plain},
        {"five layers", "gzip, gzip,gzip , x-gzip, gzip", gzip(gzip(gzip(gzip(gzip(plain))))), plain},
        {"six layers", "gzip, gzip, gzip, gzip, gzip, gzip", gzip(gzip(gzip(gzip(gzip(gzip(plain)))))),
         std::nullopt},
        {"a zlib stream after a member", "gzip", gzip(plain) + zlib, std::nullopt},
        {"a member after a zlib stream", "deflate", zlib + gzip(plain), std::nullopt},
        {"a zlib stream inside a layer", "gzip, gzip", gzip(gzip(plain) + zlib), std::nullopt},
    };
    HttpServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Handle("GET", "/coded", [&c](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", c.coding);
            res.set_content(c.bytes, "application/octet-stream");
        });
        for (bool stream : {false, true}) {
            SCOPED_TRACE(stream ? "streamed" : "in memory");
            Request req = Get(server.url() + "/coded");
            req.stream_response = stream;
            auto r = transport->Send(req);
            platform::Result<std::string> body = r.ok() ? platform::Result<std::string>(r->body) : r.error();
            if (r.ok() && stream) body = platform::http::ReadAll(*r->body_stream);
            if (c.body) {
                ASSERT_TRUE(body.ok()) << body.error()->message();
                EXPECT_EQ(*body, *c.body);
                EXPECT_TRUE(r->uncompressed);
                EXPECT_FALSE(r->headers.Has("Content-Encoding"));
                continue;
            }
            ASSERT_FALSE(body.ok());
            ExpectCorruptCompressedAnswer(body.error());
        }
    }
}

// A compressed answer read into memory that stops midway fails with the
// answer's head as it would have been handed over.
TEST_F(HttpTransportTest, CompressedBodyCutOffCarriesTheAnswersHead) {
    const std::string member =
        platform::http::ReadAll(*platform::http::NewGzipCompressionStream(MemoryBody("{\"results\":[]}"))).value();
    HttpServer server;
    server.ReplyThenIdle("GET", "/feed", 200, member.substr(0, member.size() / 2), "application/octet-stream",
                         {{"Content-Encoding", "gzip"}, {"X-Trace", "t2"}});
    Request req = Get(server.url() + "/feed");
    req.timeout = std::chrono::milliseconds(2000);  // time enough for the head on a loaded machine
    auto r = transport->Send(req);
    ASSERT_EQ(KindOf(r), TransportErrorKind::Timeout);
    auto answer = AsTransportError(r.error())->answer();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->headers.Get("X-Trace").value_or(""), "t2");
    EXPECT_TRUE(answer->uncompressed);
    EXPECT_FALSE(answer->headers.Has("Content-Encoding"));
}

// An answer read into memory reserves on its Content-Length's word only as
// far as its bytes come: a petabyte announced and ten bytes sent is an
// answer cut off, not an allocation failure.
TEST_F(HttpTransportTest, AFalseContentLengthIsACutOffAnswer) {
    RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\nConnection: close\r\n\r\n0123456789");
    auto r = transport->Send(Get(server.url() + "/listing"));
    ASSERT_EQ(KindOf(r), TransportErrorKind::Recv);
    ASSERT_NE(AsTransportError(r.error())->answer(), nullptr);
    EXPECT_EQ(AsTransportError(r.error())->answer()->status, 200);
}

// Bytes after an answer belong to no request. A pooled connection that
// received some while idle is not reused: the next request goes out on a new
// one. Bytes that come once the next request is out are indistinguishable
// from its answer: a GET is sent once more on a new connection, any other
// request fails as a receive error, never as an unsupported scheme.
TEST_F(HttpTransportTest, BytesThatAnswerNoRequestOnAPooledConnection) {
    struct Case {
        const char* method;
        bool as_next_answer;  // else while the connection is idle
        bool answered;        // else a receive error, sent once
    };
    const Case cases[] = {
        {"GET", false, true},
        {"POST", false, true},
        {"GET", true, true},
        {"POST", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + (c.as_next_answer ? ", as the next answer" : ", while idle"));
        // The first request gets a 5-byte answer, every later one "ok"; the
        // bytes that answer nothing follow the first answer on its
        // connection, sent while it is idle or as the next answer on it.
        KeepAliveServer server([&](const KeepAliveServer::Received& request, std::size_t index) {
            if (index == 0) return KeepAliveServer::Action{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst"};
            if (c.as_next_answer && request.connection == 0 && index == 1) return KeepAliveServer::Action{"stray"};
            return KeepAliveServer::Action{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"};
        });
        auto first = transport->Send(Get(server.url() + "/first"));
        ASSERT_TRUE(first.ok()) << first.error()->message();
        EXPECT_EQ(first->body, "first");
        if (!c.as_next_answer) {
            ASSERT_TRUE(server.SendOn(0, "stray"));
        }

        Request next = Get(server.url() + "/next");
        next.method = c.method;
        if (next.method == "POST") next.body = MemoryBody("{\"n\":1}");
        auto r = transport->Send(next);
        auto requests = server.requests();
        const std::string line = std::string(c.method) + " /next ";
        if (!c.answered) {
            ASSERT_EQ(KindOf(r), TransportErrorKind::Recv);
            EXPECT_NE(r.error()->message().find("the reused connection held bytes that were no answer to the request"),
                      std::string::npos)
                << r.error()->message();
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_EQ(requests[1].connection, 0);
            continue;
        }
        if (!r.ok()) {
            ADD_FAILURE() << r.error()->message();
            continue;
        }
        EXPECT_EQ(r->body, "ok");
        ASSERT_EQ(requests.size(), c.as_next_answer ? 3u : 2u);
        EXPECT_EQ(requests.back().connection, 1) << "sent on the connection that held the stray bytes";
        EXPECT_EQ(requests.back().head.rfind(line, 0), 0u) << requests.back().head;
        if (next.method == "POST") {
            EXPECT_EQ(requests.back().body, "{\"n\":1}");
        }

        // The new connection is clean, and is reused.
        auto again = transport->Send(Get(server.url() + "/again"));
        ASSERT_TRUE(again.ok()) << again.error()->message();
        EXPECT_EQ(server.requests().back().connection, 1);
    }
}

// A server that reads a whole request and then closes or resets the
// connection without answering (it crashed, restarted, or a proxy gave up)
// may have acted on it. A request other than GET or HEAD is then not sent
// again below the caller's retry policy: the call is a receive error, the
// same whatever its body, and the body is not asked to start again. A GET
// or HEAD goes once more, on a new connection, when its body can start
// again.
TEST_F(HttpTransportTest, AWriteOnAPooledConnectionLeavesOnce) {
    // OneShot: a stated length, and no rewind; RewindThrows: chunked, and
    // its rewind throws what is no std::exception.
    enum class Body { Known, Chunked, None, OneShot, RewindThrows };
    struct ThrowingRewind : BytesBody {
        using BytesBody::BytesBody;
        platform::Result<void> Rewind() override { throw 42; }
    };
    using Drop = KeepAliveServer::Drop;
    struct Case {
        const char* method;
        Body body;
        Drop drop;
    };
    std::vector<Case> cases;
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE"})
        for (Body body : {Body::Known, Body::Chunked, Body::None, Body::OneShot, Body::RewindThrows})
            for (Drop drop : {Drop::Close, Drop::Reset}) cases.push_back({method, body, drop});
    for (Drop drop : {Drop::Close, Drop::Reset}) {
        cases.push_back({"GET", Body::None, drop});
        cases.push_back({"HEAD", Body::None, drop});
        cases.push_back({"GET", Body::OneShot, drop});
        cases.push_back({"GET", Body::RewindThrows, drop});
    }
    const std::string payment = R"({"payment":"p-1","amount":100})";
    const char* kBodyNames[] = {", known length", ", chunked", ", no body", ", no rewind", ", its rewind throws"};
    for (const auto& c : cases) {
        const bool resent = (std::string(c.method) == "GET" || std::string(c.method) == "HEAD") &&
                            (c.body == Body::None || c.body == Body::Known || c.body == Body::Chunked);
        SCOPED_TRACE(std::string(c.method) + kBodyNames[static_cast<int>(c.body)] +
                     (c.drop == Drop::Close ? ", closed" : ", reset"));
        // The first request warms the connection; the second is read whole,
        // then dropped; any later one is answered.
        KeepAliveServer server([&](const KeepAliveServer::Received&, std::size_t index) {
            if (index == 1) return KeepAliveServer::Action{"", c.drop};
            return KeepAliveServer::Action{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"};
        });
        auto transport = platform::http::NewCurlTransport();
        auto warm = transport->Send(Get(server.url() + "/warm"));
        ASSERT_TRUE(warm.ok()) << warm.error()->message();

        Request write = Get(server.url() + "/payments");
        write.method = c.method;
        if (c.body == Body::Known) write.body = MemoryBody(payment);
        if (c.body == Body::Chunked) write.body = std::make_shared<BytesBody>(payment);
        if (c.body == Body::OneShot)
            write.body = std::make_shared<BytesBody>(payment, static_cast<std::int64_t>(payment.size()));
        if (c.body == Body::RewindThrows) write.body = std::make_shared<ThrowingRewind>(payment);
        write.timeout = std::chrono::milliseconds(20000);
        auto r = transport->Send(write);
        auto requests = server.requests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[1].connection, 0) << "the write went out on the pooled connection";
        EXPECT_EQ(requests[1].head.rfind(std::string(c.method) + " /payments ", 0), 0u) << requests[1].head;
        if (c.body != Body::None) {
            EXPECT_EQ(requests[1].body, payment);
        }
        if (resent) {
            ASSERT_TRUE(r.ok()) << r.error()->message();
            EXPECT_EQ(r->status, 200);
            ASSERT_EQ(requests.size(), 3u);
            EXPECT_EQ(requests[2].connection, 1);
            EXPECT_EQ(requests[2].head, requests[1].head);
            continue;
        }
        ASSERT_EQ(KindOf(r), TransportErrorKind::Recv);
        const std::string text = r.error()->message();
        EXPECT_NE(text.find(c.drop == Drop::Close ? "the server closed the connection before a whole status line came"
                                                  : "the connection failed before a whole status line came: "
                                                    "Recv failure: Connection reset by peer"),
                  std::string::npos)
            << text;
        EXPECT_EQ(AsTransportError(r.error())->answer(), nullptr);
        EXPECT_EQ(requests.size(), 2u) << "the write was sent again";
    }
}

// An answer is whole only once its headers end: a connection that ends
// after its status line, or inside its header lines, cut it off. libcurl
// takes that for a whole answer with no body.
TEST_F(HttpTransportTest, AnAnswerCutOffInsideItsHeadersIsAnError) {
    const char* cuts[] = {
        "HTTP/1.1 201 Created\r\n",
        "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\n",
        "HTTP/1.1 201 Created\r\nContent-Type: appl",
    };
    for (const char* cut : cuts)
        for (const char* method : {"GET", "POST"})
            for (bool reused : {false, true}) {
                SCOPED_TRACE(std::string(method) + (reused ? ", reused connection: " : ", new connection: ") +
                             platform::text::Quote(cut));
                const std::size_t at = reused ? 1 : 0;
                KeepAliveServer server([&](const KeepAliveServer::Received&, std::size_t index) {
                    if (index == at) return KeepAliveServer::Action{cut, KeepAliveServer::Drop::Close};
                    return KeepAliveServer::Action{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"};
                });
                if (reused) {
                    auto warm = transport->Send(Get(server.url() + "/warm"));
                    ASSERT_TRUE(warm.ok()) << warm.error()->message();
                }
                Request req = Get(server.url() + "/payments");
                req.method = method;
                if (req.method == "POST") req.body = MemoryBody(R"({"payment":"p-1"})");
                req.timeout = std::chrono::milliseconds(20000);
                auto r = transport->Send(req);
                ASSERT_EQ(KindOf(r), TransportErrorKind::Recv);
                EXPECT_NE(r.error()->message().find("the answer was cut off before the end of its headers"),
                          std::string::npos)
                    << r.error()->message();
                EXPECT_EQ(server.requests().size(), at + 1) << "sent again after a status line came";
            }
}

// libcurl's own resend of a GET (after a reused connection ended before a
// whole status line came) fails with its own error, not with the text of
// the attempt before it; a write that met the same goes out once.
TEST_F(HttpTransportTest, AResendFailsWithItsOwnError) {
    using Action = KeepAliveServer::Action;
    using Drop = KeepAliveServer::Drop;
    struct Case {
        const char* name;
        const char* method;
        Action second;  // what becomes of the request on the pooled connection
        Action third;   // and of its resend
        std::size_t requests;
        std::optional<TransportErrorKind> kind;  // none: answered
        const char* named = "";
        const char* not_named = "";
    };
    const Action ok{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"};
    const Case cases[] = {
        {"reset, then the server is gone", "GET", {"", Drop::Reset, true}, ok, 2, TransportErrorKind::Connect,
         "Couldn't connect to server", "reset"},
        {"closed, then the server is gone", "GET", {"", Drop::Close, true}, ok, 2, TransportErrorKind::Connect,
         "Couldn't connect to server"},
        {"reset, then reset again", "GET", {"", Drop::Reset}, {"", Drop::Reset}, 3, TransportErrorKind::Recv,
         "Failure when receiving data from the peer", "Connection reset by peer"},
        {"part of a status line", "GET", {"HTT", Drop::Close}, ok, 3, std::nullopt},
        {"a status line without its line end", "GET", {"HTTP/1.1 200 OK", Drop::Close}, ok, 3, std::nullopt},
        {"a write, part of a status line", "POST", {"HTT", Drop::Close}, ok, 2, TransportErrorKind::Recv,
         "the server closed the connection before a whole status line came"},
        {"a write, a status line without its line end", "POST", {"HTTP/1.1 200 OK", Drop::Close}, ok, 2,
         TransportErrorKind::Recv, "the server closed the connection before a whole status line came"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeepAliveServer server([&](const KeepAliveServer::Received&, std::size_t index) {
            return index == 1 ? c.second : index == 2 ? c.third : ok;
        });
        auto warm = transport->Send(Get(server.url() + "/warm"));
        ASSERT_TRUE(warm.ok()) << warm.error()->message();
        Request req = Get(server.url() + "/payments");
        req.method = c.method;
        if (req.method == "POST") req.body = MemoryBody(R"({"payment":"p-1"})");
        req.timeout = std::chrono::milliseconds(20000);
        auto r = transport->Send(req);
        EXPECT_EQ(server.requests().size(), c.requests);
        if (!c.kind) {
            ASSERT_TRUE(r.ok()) << r.error()->message();
            EXPECT_EQ(r->body, "ok");
            continue;
        }
        ASSERT_EQ(KindOf(r), *c.kind) << r.error()->message();
        const std::string text = r.error()->message();
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
        if (*c.not_named) {
            EXPECT_EQ(text.find(c.not_named), std::string::npos) << text;
        }
    }
}

// libcurl sends a request again by itself after a 417 to an Expect:
// 100-continue that the caller asked for; the 417 is the answer instead
// (libcurl has dropped its body by then).
TEST_F(HttpTransportTest, AnAnswerToAnExpectationIsTheAnswer) {
    KeepAliveServer server([](const KeepAliveServer::Received& request, std::size_t) {
        if (request.expects_continue)
            return KeepAliveServer::Action{"HTTP/1.1 417 Expectation Failed\r\nContent-Length: 4\r\n\r\nnope"};
        return KeepAliveServer::Action{"HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok"};
    });
    Request post = Get(server.url() + "/payments");
    post.method = "POST";
    post.headers.Add("Expect", "100-continue");
    post.body = MemoryBody(R"({"payment":"p-1"})");
    post.timeout = std::chrono::milliseconds(20000);
    auto r = transport->Send(post);
    ASSERT_TRUE(r.ok()) << r.error()->message();
    EXPECT_EQ(r->status, 417);
    EXPECT_EQ(server.requests().size(), 1u);
}

// An answer frames its body with one plain decimal Content-Length: any
// other form, or two that differ, could be read as another length by a
// proxy on the way, so it is a malformed answer, not a guess.
TEST_F(HttpTransportTest, AnAnswersContentLengthMustBeOnePlainNumber) {
    enum class Outcome { Body, Malformed, CutOff };
    struct Case {
        const char* name;
        std::string head_fields;  // Content-Length lines of a 10-byte answer
        Outcome outcome;
        const char* named = "";  // in the error text
    };
    const char* kRefused = "malformed answer: invalid Content-Length (empty, negative or no number)";
    const Case cases[] = {
        {"plain", "Content-Length: 10\r\n", Outcome::Body},
        {"surrounding spaces", "Content-Length:   10  \r\n", Outcome::Body},
        {"an identical repeat", "Content-Length: 10\r\nContent-Length: 10\r\n", Outcome::Body},
        {"an identical repeat in one field", "Content-Length: 10, 10\r\n", Outcome::Body},
        {"hexadecimal", "Content-Length: 0x0a\r\n", Outcome::Malformed, "malformed answer: invalid Content-Length \"0x0a\""},
        {"a sign", "Content-Length: +10\r\n", Outcome::Malformed, "malformed answer: invalid Content-Length \"+10\""},
        {"twenty nines", "Content-Length: 99999999999999999999\r\n", Outcome::Malformed,
         "malformed answer: invalid Content-Length \"99999999999999999999\""},
        {"just past 63 bits", "Content-Length: 9223372036854775808\r\n", Outcome::Malformed,
         "malformed answer: invalid Content-Length \"9223372036854775808\""},
        {"63 bits", "Content-Length: 9223372036854775807\r\n", Outcome::CutOff},
        {"a blank inside", "Content-Length: 1 0\r\n", Outcome::Malformed, "malformed answer: invalid Content-Length \"1 0\""},
        {"two that differ", "Content-Length: 10\r\nContent-Length: 20\r\n", Outcome::Malformed,
         "malformed answer: differing Content-Length \"10\" and \"20\""},
        {"two that differ in one field", "Content-Length: 10, 20\r\n", Outcome::Malformed,
         "malformed answer: differing Content-Length \"10\" and \"20\""},
        // libcurl refuses these itself, before the value reaches the transport.
        {"negative", "Content-Length: -10\r\n", Outcome::Malformed, kRefused},
        {"minus one", "Content-Length: -1\r\n", Outcome::Malformed, kRefused},
        {"minus zero", "Content-Length: -0\r\n", Outcome::Malformed, kRefused},
        {"empty", "Content-Length:\r\n", Outcome::Malformed, kRefused},
        {"a blank", "Content-Length: \r\n", Outcome::Malformed, kRefused},
        {"letters", "Content-Length: abc\r\n", Outcome::Malformed, kRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer raw("HTTP/1.1 200 OK\r\n" + c.head_fields + "Connection: close\r\n\r\n0123456789");
        Request req = Get(raw.url() + "/doc");
        req.timeout = std::chrono::milliseconds(20000);
        auto r = transport->Send(req);
        switch (c.outcome) {
            case Outcome::Body:
                ASSERT_TRUE(r.ok()) << r.error()->message();
                EXPECT_EQ(r->body, "0123456789");
                break;
            case Outcome::Malformed:
                ASSERT_EQ(KindOf(r), TransportErrorKind::Recv);
                EXPECT_NE(r.error()->message().find(c.named), std::string::npos) << r.error()->message();
                break;
            case Outcome::CutOff:
                ASSERT_EQ(KindOf(r), TransportErrorKind::Recv);
                EXPECT_EQ(r.error()->message().find("malformed"), std::string::npos) << r.error()->message();
                break;
        }
    }
}

// A status line is a version, three digits and a reason: libcurl takes a line
// it cannot read for an HTTP/1.0 200, which must not pass as an answer.
TEST_F(HttpTransportTest, AStatusLineMustReadAsOne) {
    struct Case {
        std::string line;
        int status;  // 0: a malformed answer
        const char* reason = "";
    };
    const Case cases[] = {
        {"HTTP/1.1 404 Not Found", 404, "Not Found"},
        {"HTTP/1.1 200", 200, "OK"},
        {"HTTP/1.0 201 ", 201, "Created"},
        {"HTTP/1.1 299 Custom reason here", 299, "Custom reason here"},
        {"HTTP/x", 0},
        {"HTtP/1.1 200 OK", 0},
        {"http/1.1 200 OK", 0},
        {"HTTP/1.1 2000 Big", 0},
        {"HTTP/1.1 20 Short", 0},
        {"HTTP/1.1 099 Low", 0},
        {"HTTP/1.1 2x0 Letters", 0},
        {"HTTP/1.1  200 Two blanks", 0},
        {"HTTP/11 200 OK", 0},
        {"HTTP/1.1\t200 OK", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RawHttpServer raw(c.line + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        Request req = Get(raw.url() + "/doc");
        req.timeout = std::chrono::milliseconds(20000);
        auto r = transport->Send(req);
        if (c.status == 0) {
            ASSERT_EQ(KindOf(r), TransportErrorKind::Recv) << r.error()->message();
            EXPECT_NE(r.error()->message().find("malformed answer: "), std::string::npos)
                << r.error()->message();
            // The line is the server's: a token may stand in it.
            EXPECT_EQ(r.error()->message().find(c.line), std::string::npos) << r.error()->message();
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error()->message();
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->reason, c.reason);
        EXPECT_EQ(r->body, "ok");
    }
}

// libcurl reads a line of an answer's head up to 100 KB and a head up to
// 300 KB. Past the first it says only "Out of memory", which is no word
// for it: the failure says what happened. Past the second its own words
// tell it. A head of many lines under both limits is an answer.
TEST_F(HttpTransportTest, AnAnswersHeadPastLibcurlsLimits) {
    struct Case {
        const char* name;
        std::string head_fields;
        const char* named;  // in the error text; none for an answer
    };
    const Case cases[] = {
        {"150,000 bytes in one line", test_support::OneLongHeaderLine(150000),
         "the answer's head is larger than libcurl's limit: a line of more than 102400 bytes"},
        {"100,000 bytes in one line", test_support::OneLongHeaderLine(100000), nullptr},
        {"150,000 bytes in many lines", test_support::ManyHeaderLines(150000), nullptr},
        {"350,000 bytes in many lines", test_support::ManyHeaderLines(350000), "Too large response headers: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer raw("HTTP/1.1 200 OK\r\n" + c.head_fields + "Content-Length: 2\r\nConnection: close\r\n\r\nok");
        Request req = Get(raw.url() + "/doc");
        req.timeout = std::chrono::milliseconds(20000);
        auto r = transport->Send(req);
        if (!c.named) {
            ASSERT_TRUE(r.ok()) << r.error()->message();
            EXPECT_EQ(r->status, 200);
            EXPECT_EQ(r->body, "ok");
            continue;
        }
        ASSERT_EQ(KindOf(r), TransportErrorKind::Recv) << r.error()->message();
        EXPECT_EQ(r.error()->message().rfind("Get \"" + raw.url() + "/doc\": " + c.named, 0), 0u)
            << r.error()->message();
    }
}

}  // namespace
