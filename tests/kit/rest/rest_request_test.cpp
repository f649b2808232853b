// Building requests: URL query merge, body kinds, headers.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "kit/common/rest/request.hpp"
#include "platform/http/body.hpp"

namespace {

using kit::rest::Request;

// Each test fills a kit Request through its chained setters, calls Build, and checks either the
// platform request that comes out or the message of the error. Build reports failure through its
// result, so a test asserts that the result holds a value before it reads url, headers or body
// through it. Bodies are compared as text, drained through bodyOf once for each built request. The
// upload tests add two body streams of their own, one failing its reads and one throwing from
// Close, to show what Build does with the files it was given.
std::string bodyOf(const platform::http::Request& request) {
    // A request without a body and one with an empty body both read as an empty string here.
    if (!request.body) return "";
    auto text = platform::http::ReadAll(*request.body);
    // A failed read becomes a marker text, so the comparison in the test fails and shows it, and
    // an error result is never dereferenced.
    return text ? *text : "<read error>";
}

TEST(RestRequest, QueryIsMergedWithTheUrlsOwnAndSorted) {
    struct Case {
        const char* url;
        std::vector<std::pair<const char*, const char*>> added;
        const char* want;
    };
    // Keys are sorted, but values of one key keep their order, the URL's own first: b=1 from the
    // URL, then b=2 and a="x y" added, gives a=x+y&b=1&b=2. Added text is escaped so that it
    // cannot split the query: "a&b=c" becomes a%26b%3Dc. A fragment stays behind the merged query.
    const Case cases[] = {
        {"http://h/p?b=1", {{"b", "2"}, {"a", "x y"}}, "http://h/p?a=x+y&b=1&b=2"},
        {"http://h/p", {{"k", "a&b=c"}}, "http://h/p?k=a%26b%3Dc"},
        {"http://h/p?z=1#frag", {{"y", "2"}}, "http://h/p?y=2&z=1#frag"},
        // Without added parameters the URL is used as it was given.
        {"http://h/p?z=1&a=2", {}, "http://h/p?z=1&a=2"},
    };
    for (const auto& c : cases) {
        Request request(c.url);
        for (const auto& [k, v] : c.added) request.Query(k, v);
        auto built = request.Build();
        ASSERT_TRUE(built) << built.error()->message();
        EXPECT_EQ(built->url, c.want) << c.url;
    }
}

TEST(RestRequest, FormIsUrlEncodedWithSortedKeysAndReplacesContentType) {
    auto request = kit::rest::PostRequest("http://h/token");
    // The fields are added out of order on purpose: b moves behind a, while the two values of a
    // stay as added, "1" before "0 +". The lower-case content-type must give way to the form's
    // own, leaving exactly one value.
    request.Set("content-type", "text/plain").Field("b", "2").Field("a", "1").Field("a", "0 +");
    auto built = request.Build();
    ASSERT_TRUE(built);
    EXPECT_EQ(bodyOf(*built), "a=1&a=0+%2B&b=2");
    EXPECT_EQ(built->headers.Values("Content-Type"),
              std::vector<std::string>{"application/x-www-form-urlencoded"});
    EXPECT_EQ(built->method, "POST");
}

TEST(RestRequest, FormWinsOverCustomBody) {
    auto request = kit::rest::PostRequest("http://h/");
    request.Body("ignored").Field("only", "form");
    auto built = request.Build();
    ASSERT_TRUE(built);
    EXPECT_EQ(bodyOf(*built), "only=form");
}

TEST(RestRequest, FilesMakeMultipartWithFieldsAsPlainParts) {
    auto request = kit::rest::PostRequest("http://h/upload");
    // The field is added before the files, yet its part is expected after them. A quote or
    // backslash in a name gets a backslash in front, so a\b".txt is sent as a\\b\".txt, and an
    // empty content type becomes application/octet-stream.
    request.Field("note", "hello")
        .File("up\"load", {"a\\b\".txt", platform::http::MemoryBody("file-bytes"), ""})
        .File("up\"load", {"two.json", platform::http::MemoryBody("{}"), "application/json"});
    auto built = request.Build();
    ASSERT_TRUE(built);
    const auto type = built->headers.Get("Content-Type").value_or("");
    // rfind with position 0 matches only at the start, which makes it a prefix test.
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
    // The boundary is known only after Build, so the expected parts are put together from the one
    // in the header.
    const std::string boundary = type.substr(std::string("multipart/form-data; boundary=").size());
    const std::string body = bodyOf(*built);
    const std::string first =
        "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"up\\\"load\"; filename=\"a\\\\b\\\".txt\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\nfile-bytes\r\n";
    EXPECT_EQ(body.rfind(first, 0), 0u) << body;
    EXPECT_NE(body.find("filename=\"two.json\"\r\nContent-Type: application/json\r\n\r\n{}"),
              std::string::npos);
    // The blank line right after the name shows that a plain field carries no Content-Type of its
    // own.
    EXPECT_NE(body.find("Content-Disposition: form-data; name=\"note\"\r\n\r\nhello"),
              std::string::npos);
    EXPECT_LT(body.find("two.json"), body.find("name=\"note\""));
    // The 6 counts the two dashes before the boundary, the two after it and the final CR LF.
    EXPECT_EQ(body.substr(body.size() - boundary.size() - 6), "--" + boundary + "--\r\n");
}

// A file source that fails after its first bytes and tells whether it was closed.
class FailingSource : public platform::http::BodyStream {
public:
    platform::Result<std::size_t> Read(char* buffer, std::size_t size) override {
        if (served_) return platform::make_error("disk went away");
        served_ = true;
        // Hands over at most three bytes, fewer if the buffer is smaller, so the copy stays inside
        // it and the error comes only on the next call.
        const std::size_t n = std::min<std::size_t>(size, 3);
        std::copy_n("abc", n, buffer);
        return n;
    }
    void Close() override { closed = true; }
    bool closed = false;

private:
    bool served_ = false;
};

TEST(RestRequest, FileReadErrorIsReturnedAndEveryFileClosed) {
    // The test keeps its own shared pointers, so the closed flags can still be read after Build
    // has failed.
    auto failing = std::make_shared<FailingSource>();
    auto fine = std::make_shared<FailingSource>();
    auto request = kit::rest::PostRequest("http://h/upload");
    request.File("a", {"broken.bin", failing, ""}).File("b", {"fine.bin", fine, ""});
    auto built = request.Build();
    ASSERT_FALSE(built);
    EXPECT_NE(built.error()->message().find("disk went away"), std::string::npos)
        << built.error()->message();
    EXPECT_TRUE(failing->closed);
    EXPECT_TRUE(fine->closed);
}

// A file source whose Close throws: whatever it throws, the body it gave
// goes out, and every other file is still closed.
class ThrowingCloseSource : public platform::http::MemoryBodyStream {
public:
    ThrowingCloseSource(std::string data, bool throwsInt)
        : platform::http::MemoryBodyStream(std::move(data)), throwsInt_(throwsInt) {}
    void Close() override {
        // An int is not a std::exception, so only a catch-all handler stops it.
        if (throwsInt_) throw 42;
        throw std::runtime_error("close threw");
    }

private:
    bool throwsInt_;
};

TEST(RestRequest, AFileWhoseCloseThrowsIsSentAndTheOthersClosed) {
    for (bool throwsInt : {false, true}) {
        SCOPED_TRACE(throwsInt ? "int" : "std::exception");
        auto fine = std::make_shared<FailingSource>();
        auto request = kit::rest::PostRequest("http://h/upload");
        request.File("a", {"a.bin", std::make_shared<ThrowingCloseSource>("a-bytes", throwsInt), ""})
            .File("b", {"b.bin", fine, ""});
        // The second file fails its read, so the first is closed on the failure road too.
        auto failed = request.Build();
        ASSERT_FALSE(failed);
        EXPECT_TRUE(fine->closed);

        // A new request with new sources, since the first attempt has already used its streams.
        auto good = kit::rest::PostRequest("http://h/upload");
        good.File("a", {"a.bin", std::make_shared<ThrowingCloseSource>("a-bytes", throwsInt), ""})
            .File("b", {"b.bin", platform::http::MemoryBody("b-bytes"), ""});
        auto built = good.Build();
        ASSERT_TRUE(built) << built.error()->message();
        const std::string body = bodyOf(*built);
        // The blank line before and the line end after the bytes show that the part holds exactly
        // a-bytes.
        EXPECT_NE(body.find("\r\n\r\na-bytes\r\n"), std::string::npos) << body;
        EXPECT_NE(body.find("\r\n\r\nb-bytes\r\n"), std::string::npos) << body;
    }
}

TEST(RestRequest, CustomBodyKinds) {
    struct Case {
        const char* name;
        Request request;
        // A std::string rather than a C string, because the bytes row holds a NUL in the middle
        // and is built with its length, 3.
        std::string want;
    };
    Case cases[] = {
        {"text", Request("http://h/").Body("plain <text>"), "plain <text>"},
        {"bytes", Request("http://h/").Body(std::vector<std::uint8_t>{'a', 0, 'b'}),
         std::string("a\0b", 3)},
        {"stream", Request("http://h/").Body(platform::http::MemoryBody("streamed")), "streamed"},
        {"json", Request("http://h/").Body(nlohmann::json{{"b", 1}, {"a", "<&>"}}),
         R"({"a":"\u003c\u0026\u003e","b":1})"},
        {"encoder",
         Request("http://h/").Body(kit::rest::JSONEncoder(
             []() -> platform::Result<std::string> { return std::string(R"({"z":0})"); })),
         R"({"z":0})"},
        {"none", Request("http://h/"), ""},
    };
    for (auto& c : cases) {
        auto built = c.request.Build();
        ASSERT_TRUE(built) << c.name;
        EXPECT_EQ(bodyOf(*built), c.want) << c.name;
        // No kind of custom body sets a Content-Type, JSON included; that is left to the caller,
        // unlike with forms and files.
        EXPECT_FALSE(built->headers.Has("Content-Type")) << c.name;
    }
}

TEST(RestRequest, EncoderFailureIsAnInvalidJsonRequest) {
    Request request("http://h/");
    // Body returns the request for chaining, so the encoder's error comes out of Build, behind a
    // fixed prefix.
    request.Body(kit::rest::JSONEncoder(
        []() -> platform::Result<std::string> { return platform::make_error("NaN has no form"); }));
    auto built = request.Build();
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error()->message(), "Invalid JSON request: NaN has no form");
}

TEST(RestRequest, HeadersAreCanonicalAndKeepTheirValues) {
    Request request("http://h/");
    // Add appends and Set replaces, whatever the spelling: both x-my-header values stay, while
    // authorization keeps only "b".
    request.Add("x-my-header", "1").Add("X-MY-HEADER", "2").Set("accept", "text/plain");
    request.Add("authorization", "a").Set("Authorization", "b");
    auto built = request.Build();
    ASSERT_TRUE(built);
    EXPECT_EQ(built->headers.Values("X-My-Header"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(built->headers.Values("Authorization"), std::vector<std::string>{"b"});
    std::vector<std::string> names;
    // Iteration gives one entry for each value, in name order, so X-My-Header appears twice and
    // last although it was added first.
    for (const auto& f : built->headers) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Authorization", "X-My-Header",
                                               "X-My-Header"}));
    EXPECT_EQ(built->method, "GET");  // no method given
}

TEST(RestRequest, BadMethodOrUrlIsAnError) {
    auto badMethod = Request("http://h/").Method("GE T").Build();
    ASSERT_FALSE(badMethod);
    EXPECT_NE(badMethod.error()->message().find("invalid method"), std::string::npos);

    // The control character makes the URL unparsable, and the error surfaces from Build, not from
    // the constructor or Query.
    auto badUrl = Request("http://h/\x01").Query("a", "b").Build();
    ASSERT_FALSE(badUrl);
    EXPECT_NE(badUrl.error()->message().find("parse"), std::string::npos)
        << badUrl.error()->message();
}

}  // namespace
