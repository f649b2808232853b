/*
 * Exercises what HTTP bodies are built from: pull-style streams with gzip wrapped around them,
 * headers, multipart forms and contexts that end waits early. Streams share one contract: Read
 * returns at most the number of bytes asked for, 0 means the end, and an error is not an end.
 * Small sources defined inside the tests break that contract or fail midway, to show that the
 * wrappers pass the failure on. Multipart bodies are written part by part and closed before the
 * boundary is used.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/http/body.hpp"
#include "platform/http/context.hpp"
#include "platform/http/headers.hpp"
#include "platform/http/multipart.hpp"

namespace {

using namespace platform::http;

// Reads in small pieces, as a transport would.
std::string Drain(BodyStream& s, std::size_t piece = 7) {
    std::string out;
    std::vector<char> buf(piece);
    while (true) {
        auto n = s.Read(buf.data(), buf.size());
        EXPECT_TRUE(n.ok()) << n.error()->message();
        // A failed read ends the loop as well, otherwise a stream that stays failed would keep it
        // running for good.
        if (!n.ok() || *n == 0) return out;
        out.append(buf.data(), *n);
    }
}

TEST(GzipStreams, RoundTripAndRewind) {
    // The empty body still has to produce a complete member, and the long one takes many reads at
    // the small piece sizes.
    for (const std::string& data : {std::string(), std::string("{\"blocks\":5}\n"), std::string(200000, 'q')}) {
        auto compressed = NewGzipCompressionStream(MemoryBody(data));
        // The compressed size is not known before the data has been compressed, so no length may
        // be announced.
        EXPECT_FALSE(compressed->Length().has_value());
        ASSERT_TRUE(compressed->CanRewind());
        std::string once = Drain(*compressed, 5);
        ASSERT_GE(once.size(), 18u);  // header and trailer at least
        EXPECT_EQ(static_cast<unsigned char>(once[0]), 0x1f);
        // The second pass uses another piece size and must give identical bytes: the output may
        // not depend on how it is read.
        ASSERT_TRUE(compressed->Rewind().ok());
        EXPECT_EQ(Drain(*compressed, 4096), once);
        auto back = NewGzipDecompressionStream(MemoryBody(once));
        EXPECT_EQ(Drain(*back, 3), data);
    }
}

TEST(GzipStreams, SourceFailureIsNeverACleanEnd) {
    // Gives ten bytes once and fails on later calls. It does not override CanRewind, so the
    // compressor around it must not claim to be rewindable either.
    struct FailsLater : BodyStream {
        int calls = 0;
        platform::Result<std::size_t> Read(char* b, std::size_t n) override {
            if (++calls > 1) return platform::make_error("source broke");
            std::size_t k = std::min<std::size_t>(n, 10);
            std::memset(b, 'a', k);
            return k;
        }
    };
    auto compressed = NewGzipCompressionStream(std::make_shared<FailsLater>());
    EXPECT_FALSE(compressed->CanRewind());
    char buf[64];
    bool failed = false;
    // The error may come only after some compressed output, hence the loop, with a bound so that
    // it ends in any case. A read of 0 here would let a cut-off body pass for a whole one.
    for (int i = 0; i < 10 && !failed; ++i) {
        auto n = compressed->Read(buf, sizeof buf);
        if (!n.ok()) {
            EXPECT_EQ(n.error()->message(), "source broke");
            failed = true;
        } else {
            ASSERT_GT(*n, 0u) << "ended cleanly after a source failure";
        }
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(compressed->Read(buf, sizeof buf).ok());  // and stays failed
}

// "more" as a zlib stream, as the "deflate" coding sends it.
const std::string kZlibStream("\x78\x9c\xcb\xcd\x2f\x4a\x05\x00\x04\x4e\x01\xb4", 12);

TEST(GzipStreams, CorruptOrTruncatedInputIsAnError) {
    auto good = ReadAll(*NewGzipCompressionStream(MemoryBody(std::string(1000, 'x')))).value();
    std::string bad_crc = good;
    // A gzip member ends in a four-byte checksum and a four-byte length, so size - 8 is the first
    // checksum byte. The data still inflates, and only the comparison at the end can fail.
    bad_crc[bad_crc.size() - 8] ^= 0x55;
    // The first entry gives its length, 4 + 15 = 19, because the literal contains a NUL.
    const std::string inputs[] = {
        std::string("\x1f\x8b\x08\x00garbage-garbage", 19),
        good.substr(0, good.size() / 2),
        good.substr(0, good.size() - 8),  // no trailer: the checksum is never seen
        good.substr(0, good.size() - 3),
        bad_crc,
        "not compressed at all",
        good + kZlibStream,  // only a gzip member may follow a gzip member
        kZlibStream + good,  // and nothing a zlib stream
        kZlibStream + kZlibStream,
        kZlibStream + "x",
    };
    for (const auto& in : inputs) {
        auto r = ReadAll(*NewGzipDecompressionStream(MemoryBody(in)));
        EXPECT_FALSE(r.ok()) << in.size();
        // In the smallest pieces too, so that output waits inside zlib.
        auto stream = NewGzipDecompressionStream(MemoryBody(in));
        char byte;
        // Starts at 1 only to enter the loop, which goes on while single bytes arrive. It stops at
        // 0 or at an error, and the check below accepts just the error.
        platform::Result<std::size_t> n = std::size_t{1};
        while (n.ok() && *n == 1) n = stream->Read(&byte, 1);
        EXPECT_FALSE(n.ok()) << in.size();
    }
}

// A feed sends a whole member and then idles: what it gave is read
// without waiting for more.
TEST(GzipStreams, AWholeMemberIsReadBeforeMoreInputIsAskedFor) {
    // The whole member comes from the first call, provided the reader asks for at least that many
    // bytes; a second call fails, so a decompressor that reads ahead before handing out its data
    // is caught.
    struct MemberThenWait : BodyStream {
        std::string member = ReadAll(*NewGzipCompressionStream(MemoryBody("{\"seq\":1}\n"))).value();
        int calls = 0;
        platform::Result<std::size_t> Read(char* b, std::size_t n) override {
            if (++calls > 1) return platform::make_error("would wait for the next change");
            std::size_t k = std::min(n, member.size());
            std::memcpy(b, member.data(), k);
            return k;
        }
    };
    auto feed = NewGzipDecompressionStream(std::make_shared<MemberThenWait>());
    char buf[256];
    auto n = feed->Read(buf, sizeof buf);
    ASSERT_TRUE(n.ok()) << n.error()->message();
    EXPECT_EQ(std::string(buf, *n), "{\"seq\":1}\n");
    // Only now is the source asked again, and its error comes through.
    EXPECT_FALSE(feed->Read(buf, sizeof buf).ok());

    // Members one after the other still read as one body.
    auto one = ReadAll(*NewGzipCompressionStream(MemoryBody("first,"))).value();
    auto two = ReadAll(*NewGzipCompressionStream(MemoryBody("second"))).value();
    // Read in both small and large pieces, so that the border between the members falls inside a
    // read as well as between two.
    EXPECT_EQ(Drain(*NewGzipDecompressionStream(MemoryBody(one + two)), 3), "first,second");
    EXPECT_EQ(Drain(*NewGzipDecompressionStream(MemoryBody(one + two)), 4096), "first,second");

    // A zlib stream by itself reads.
    EXPECT_EQ(Drain(*NewGzipDecompressionStream(MemoryBody(kZlibStream)), 1), "more");
}

// A caller's stream that says it gave more than it was asked for (an
// unchecked count of its own) fails every reader of it; none reads past the
// buffer it lent, nor hands such bytes on.
TEST(BodyReaders, AReadThatClaimsMoreThanItWasAskedForIsAnError) {
    // Fills exactly the n bytes it was lent and reports one more, so a reader that trusts the
    // count would touch memory beyond its buffer.
    struct ClaimsMore : BodyStream {
        platform::Result<std::size_t> Read(char* b, std::size_t n) override {
            std::memset(b, 'x', n);
            return n + 1;
        }
        bool CanRewind() const override { return true; }
        platform::Result<void> Rewind() override { return {}; }
    };
    struct Reader {
        const char* name;
        std::function<platform::Result<std::string>(BodyStreamPtr)> read;
    };
    // The readers take a shared pointer because the gzip streams hold on to their source. The
    // multipart entry returns the error of WriteFrom before Close, as a body with a broken part
    // must not be finished.
    const Reader readers[] = {
        {"ReadAll", [](BodyStreamPtr s) { return ReadAll(*s); }},
        {"GuardedReadAll", [](BodyStreamPtr s) { return GuardedReadAll(*s); }},
        {"gzip compression", [](BodyStreamPtr s) { return ReadAll(*NewGzipCompressionStream(s)); }},
        {"gzip decompression", [](BodyStreamPtr s) { return ReadAll(*NewGzipDecompressionStream(s)); }},
        {"a multipart part", [](BodyStreamPtr s) -> platform::Result<std::string> {
             MultipartWriter writer;
             writer.CreateFormFile("file", "a.bin", "application/octet-stream");
             if (auto written = writer.WriteFrom(*s); !written) return written.error();
             return writer.Close();
         }},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        auto r = reader.read(std::make_shared<ClaimsMore>());
        ASSERT_FALSE(r.ok());
        // Only the shared phrase is looked for, which leaves each reader free to word the rest.
        EXPECT_NE(r.error()->message().find("when asked for at most"), std::string::npos) << r.error()->message();
    }
}

TEST(Headers, OrderSpellingAndCaseInsensitiveLookup) {
    Headers h;
    h.Add("X-b", "1");
    h.Add("accept", "a");
    h.Add("Accept", "b");
    EXPECT_EQ(h.Get("ACCEPT").value_or(""), "a");
    EXPECT_EQ(h.Values("accept"), (std::vector<std::string>{"a", "b"}));
    // Set replaces all fields of that name, whatever their case, and takes the new spelling: X-b,
    // accept, Accept becomes X-b, ACCEPT.
    h.Set("ACCEPT", "c");
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h.fields()[0].name, "X-b");
    EXPECT_EQ(h.fields()[1].name, "ACCEPT");
    h.Remove("x-B");
    EXPECT_FALSE(h.Has("X-B"));
    EXPECT_FALSE(h.Get("missing").has_value());

    // Each part between dashes gets a capital and then small letters. A name with a space is not a
    // valid header name and comes back unchanged.
    const std::pair<std::string, std::string> canonical[] = {
        {"content-type", "Content-Type"}, {"X-ZUZODORORU-SDK", "X-Zuzodororu-Sdk"},
        {"a b", "a b"},                   {"", ""},
    };
    for (const auto& [in, out] : canonical) EXPECT_EQ(CanonicalHeaderKey(in), out);
}

TEST(Multipart, PartsBoundaryAndQuoting) {
    MultipartWriter w;
    // Taken before any part is written, so that the first part can contain it and force a change.
    const std::string first = w.Boundary();
    w.CreateFormFile("file", "a\"b\\c.txt", "text/plain");
    ASSERT_TRUE(w.Write("content holding " + first + " inside").ok());
    w.WriteField("note", "hello");
    auto stream = MemoryBody("streamed");
    // An empty file name and content type are left out: the expected part has neither a filename
    // parameter nor a Content-Type line.
    w.CreateFormFile("blob", "", "");
    ASSERT_TRUE(w.WriteFrom(*stream).ok());
    std::string body = w.Close();

    // The boundary changed because the first one occurs in a part.
    const std::string b = w.Boundary();
    EXPECT_NE(b, first);
    EXPECT_EQ(w.FormDataContentType(), "multipart/form-data; boundary=" + b);
    const std::string expected =
        "--" + b + "\r\n" +
        "Content-Disposition: form-data; name=\"file\"; filename=\"a\\\"b\\\\c.txt\"\r\n"
        "Content-Type: text/plain\r\n\r\n"
        "content holding " + first + " inside\r\n"
        "--" + b + "\r\n"
        "Content-Disposition: form-data; name=\"note\"\r\n\r\n"
        "hello\r\n"
        "--" + b + "\r\n"
        "Content-Disposition: form-data; name=\"blob\"\r\n\r\n"
        "streamed\r\n"
        "--" + b + "--\r\n";
    EXPECT_EQ(body, expected);

    // Without an open part there is nowhere to write, so Write fails. That leaves no trace, and
    // Close gives just the final boundary line.
    MultipartWriter none;
    EXPECT_FALSE(none.Write("x").ok());
    EXPECT_EQ(none.Close(), "--" + none.Boundary() + "--\r\n");
}

TEST(Context, CancelDeadlineAndParents) {
    auto bg = Context::Background();
    EXPECT_FALSE(bg->Done());
    EXPECT_EQ(bg->Err(), nullptr);

    auto parent = Context::WithCancel(bg);
    // The child's own deadline is an hour away, so only the parent's cancellation can end it, and
    // it reports the parent's reason.
    auto child = Context::WithTimeout(parent, std::chrono::hours(1));
    EXPECT_FALSE(child->Done());
    parent->Cancel();
    ASSERT_TRUE(child->Done());
    EXPECT_EQ(child->Err()->message(), "context canceled");

    auto short_lived = Context::WithTimeout(bg, std::chrono::milliseconds(20));
    // SleepFor returns false when the context ends before the time is up, here after about 20 ms
    // of the 5 s.
    EXPECT_FALSE(short_lived->SleepFor(std::chrono::seconds(5)));
    EXPECT_EQ(short_lived->Err()->message(), "context deadline exceeded");
    EXPECT_EQ(short_lived->Err()->reason(), ContextError::Reason::DeadlineExceeded);

    // The earliest deadline along the chain counts.
    auto near = Context::WithTimeout(bg, std::chrono::seconds(1));
    auto far = Context::WithTimeout(near, std::chrono::hours(1));
    EXPECT_EQ(far->Deadline(), near->Deadline());

    auto sleeper = Context::WithCancel(bg);
    // The lambda copies the shared pointer, so the thread keeps the context alive by itself.
    std::thread t([sleeper] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        sleeper->Cancel();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sleeper->SleepFor(std::chrono::seconds(30)));
    // Must happen before t goes out of scope, since destroying a joinable thread terminates the
    // program.
    t.join();
    // The bound lies far from both sides: a slow machine can take much longer than 30 ms, but a
    // sleep that missed the cancellation would last 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(bg->SleepFor(std::chrono::milliseconds(1)));
}

}  // namespace
