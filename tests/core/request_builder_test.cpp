// The request builder: URL joining and escaping, query merging, headers,
// body kinds, forms and compression.

#include <gtest/gtest.h>

#include "core/request_builder.hpp"
#include "platform/http/body.hpp"
#include "platform/text/format.hpp"
#include "platform/url/url.hpp"
#include "support/http_server.hpp"
#include "support/secret_pieces.hpp"
#include "support/slipped_urls.hpp"

namespace {

std::string BodyText(const platform::http::Request& request) {
    if (!request.body) return "";
    auto text = platform::http::ReadAll(*request.body);
    EXPECT_TRUE(text.ok());
    return text.ok() ? text.value() : "";
}

platform::http::Request Built(core::RequestBuilder& builder) {
    auto request = builder.Build();
    EXPECT_TRUE(request.ok()) << (request.ok() ? "" : request.error()->message());
    return request.ok() ? std::move(request.value()) : platform::http::Request{};
}

TEST(ResolveRequestURL, JoinsWithExactlyOneSlashAndEscapesSegments) {
    struct Case {
        const char* service;
        const char* path;
        std::map<std::string, std::string> params;
        const char* url;
    } cases[] = {
        {"http://h:1/", "/_all_dbs", {}, "http://h:1/_all_dbs"},
        {"http://h:1", "_all_dbs", {}, "http://h:1/_all_dbs"},
        {"http://h:1/", "_all_dbs", {}, "http://h:1/_all_dbs"},
        {"http://h:1", "/", {}, "http://h:1/"},
        {"http://h:1/", "/", {}, "http://h:1/"},
        {"http://h:1/base", "", {}, "http://h:1/base"},
        {"http://h:1", "/{db}/{doc}", {{"db", "a/b c"}, {"doc", "x+y:z$&=@"}}, "http://h:1/a%2Fb%20c/x+y:z$&=@"},
        {"http://h:1", "/{db}/{db}", {{"db", "d;,?é"}, {"unused", "u"}}, "http://h:1/d%3B%2C%3F%C3%A9/d%3B%2C%3F%C3%A9"},
        // A placeholder without a parameter stays (escaped on the wire as a whole path).
        {"http://h:1", "/{db}/{other}", {{"db", "d"}}, "http://h:1/d/%7Bother%7D"},
        {"http://h:1/x?a=1", "", {}, "http://h:1/x?a=1"},
        // The path joins the URL's path, before the URL's own query.
        {"http://h:1/?x=1", "/_uuids", {}, "http://h:1/_uuids?x=1"},
        {"http://h:1?x=1", "/_uuids", {}, "http://h:1/_uuids?x=1"},
        {"http://h:1/base?x=1&y=a%2Fb", "{db}", {{"db", "d"}}, "http://h:1/base/d?x=1&y=a%2Fb"},
        {"http://h:1/base#frag", "/x", {}, "http://h:1/base/x#frag"},
    };
    for (const auto& c : cases) {
        core::RequestBuilder builder("GET");
        auto resolved = builder.ResolveRequestURL(c.service, c.path, &c.params);
        ASSERT_TRUE(resolved.ok()) << c.path << ": " << resolved.error()->message();
        EXPECT_EQ(Built(builder).url, c.url) << c.path;
    }
}

TEST(ResolveRequestURL, Failures) {
    core::RequestBuilder builder("GET");
    EXPECT_EQ(builder.ResolveRequestURL("", "/x", nullptr).error()->message(), "service URL is empty");
    std::map<std::string, std::string> params{{"db", "d"}, {"doc", ""}};
    EXPECT_EQ(builder.ResolveRequestURL("http://h", "/{db}/{doc}", &params).error()->message(),
              "path parameter 'doc' is empty");
    auto bad = builder.ResolveRequestURL("http://h:port", "/x", nullptr);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error()->message().rfind("error parsing service URL: ", 0), 0u) << bad.error()->message();
    EXPECT_FALSE(builder.URL.has_value());
    EXPECT_FALSE(builder.Build().ok());
}

// A service URL that reads but names no host is refused before a path joins
// it and its query is written again, showing the text the caller gave with
// its password masked.
TEST(ResolveRequestURL, AServiceUrlWithoutAHostIsRefusedAsGiven) {
    const std::pair<std::string, std::string> cases[] = {
        {"http:u:SECRET?x@127.0.0.1:9/", "http:u:[redacted]@127.0.0.1:9/"},
        {"http:///me%40example.com:SECRET@127.0.0.1:9/d\\x", "http:///me%40example.com:[redacted]@127.0.0.1:9/d\\x"},
        {"http:me@example.com:SECRET@127.0.0.1:9/", "http:me@example.com:[redacted]@127.0.0.1:9/"},
        {"https:/u:SECRET@h/?a=1", "https:/u:[redacted]@h/?a=1"},
        {"mailto:me@example.com", "mailto:me@example.com"},
        {"/relative/path", "/relative/path"},
    };
    for (const auto& [given, shown] : cases) {
        SCOPED_TRACE(given);
        const std::string refusal = "error parsing service URL: parse " + platform::text::Quote(shown) + ": no host in URL";
        core::RequestBuilder builder("GET");
        auto resolved = builder.ResolveRequestURL(given, "/_api/v2/x", nullptr);
        ASSERT_FALSE(resolved.ok());
        EXPECT_EQ(resolved.error()->message(), refusal);
        EXPECT_FALSE(builder.URL.has_value());

        core::RequestBuilder older("GET");
        auto constructed = older.ConstructHTTPURL(given, {"a"}, nullptr);
        ASSERT_FALSE(constructed.ok());
        EXPECT_EQ(constructed.error()->message(), refusal);
    }
}

// Random service URLs without their "//" (a fixed seed): not one shows its
// password, whether it is refused or built.
TEST(ResolveRequestURL, NoRandomServiceUrlWithoutItsSlashesShowsItsPassword) {
    const std::string secret = "Zq7Xw9Kp4Vb";
    for (const auto& url : test_support::RandomSlippedUrls(400, 72, secret, "127.0.0.1:9")) {
        SCOPED_TRACE(url);
        core::RequestBuilder builder("GET");
        builder.AddQuery("limit", "1");
        auto resolved = builder.ResolveRequestURL(url, "/_api/v2/user/{db}", nullptr);
        if (!resolved.ok()) {
            EXPECT_EQ(test_support::SecretPieces(resolved.error()->message(), secret), std::vector<std::string>{});
            continue;
        }
        auto built = builder.Build();
        ASSERT_TRUE(built.ok());
        EXPECT_EQ(test_support::SecretPieces(platform::url::MaskPassword(built->url), secret),
                  std::vector<std::string>{});
    }
}

TEST(ConstructHTTPURL, AppendsSegmentsAndParameters) {
    core::RequestBuilder builder("GET");
    std::vector<std::string> params{"db1", "doc 1"};
    ASSERT_TRUE(builder.ConstructHTTPURL("http://h/base", {"a", "", "b"}, &params).ok());
    EXPECT_EQ(Built(builder).url, "http://h/base/a/db1/doc%201/b");

    core::RequestBuilder empty("GET");
    std::vector<std::string> blank{"x", ""};
    EXPECT_EQ(empty.ConstructHTTPURL("http://h", {"a", "b"}, &blank).error()->message(),
              "path parameter '[1]' is empty");
    EXPECT_EQ(empty.ConstructHTTPURL("", {}, nullptr).error()->message(), "service URL is empty");
}

TEST(RequestBuilder, QuerySortedByNameWithTheUrlsOwnValuesFirst) {
    core::RequestBuilder builder("GET");
    ASSERT_TRUE(builder.ResolveRequestURL("http://h/x?skip=1&a=z", "", nullptr).ok());
    builder.AddQuery("skip", "2").AddQuery("limit", "0").AddQuery("descending", "false").AddQuery("q", "a b&c");
    ASSERT_TRUE(builder.AddQuerySlice("keys", nlohmann::json{"k1", "k2"}).ok());
    EXPECT_FALSE(builder.AddQuerySlice("bad", nlohmann::json("x")).ok());
    EXPECT_EQ(Built(builder).url, "http://h/x?a=z&descending=false&keys=k1%2Ck2&limit=0&q=a+b%26c&skip=1&skip=2");

    core::RequestBuilder withPath("GET");
    ASSERT_TRUE(withPath.ResolveRequestURL("http://h/?x=1", "/_uuids", nullptr).ok());
    withPath.AddQuery("count", "2");
    EXPECT_EQ(Built(withPath).url, "http://h/_uuids?count=2&x=1");
}

TEST(RequestBuilder, HeadersKeepTheCallersSpellingAndTheLastValue) {
    core::RequestBuilder builder("GET");
    ASSERT_TRUE(builder.ResolveRequestURL("http://h", "/", nullptr).ok());
    builder.AddHeader("Accept", "text/plain").AddHeader("Accept", "application/json").AddHeader("accept", "x/y");
    auto request = Built(builder);
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& f : request.headers) fields.emplace_back(f.name, f.value);
    EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{{"Accept", "application/json"},
                                                                         {"accept", "x/y"}}));
}

TEST(RequestBuilder, JsonBodyIsCompactEscapedAndEndsWithALineFeed) {
    core::RequestBuilder builder("PUT");
    ASSERT_TRUE(builder.ResolveRequestURL("http://h", "/", nullptr).ok());
    ASSERT_TRUE(builder.SetBodyContentJSON(nlohmann::json{{"z", 1}, {"a", "<b>&"}}).ok());
    auto request = Built(builder);
    ASSERT_TRUE(request.body && request.body->Length());
    EXPECT_EQ(BodyText(request), "{\"a\":\"\\u003cb\\u003e\\u0026\",\"z\":1}\n");
    EXPECT_FALSE(request.headers.Has("Content-Type"));

    core::RequestBuilder failing("PUT");
    auto broken = failing.SetBodyContentJSON(nlohmann::json(std::nan("")));
    EXPECT_FALSE(broken.ok());
    ASSERT_TRUE(failing.Body);
    EXPECT_EQ(failing.Body->Length(), 0);
}

TEST(RequestBuilder, SetBodyContentChoosesTheFirstPresentContent) {
    auto stream = platform::http::MemoryBody("streamed");
    struct Case {
        core::JsonContent json, patch;
        std::any other;
        std::string body;   // expected body
        std::string error;  // or expected error
    } cases[] = {
        {nlohmann::json{{"j", 1}}, nlohmann::json{{"p", 1}}, std::string("text"), "{\"j\":1}\n", ""},
        {{}, nlohmann::json::array({1}), std::string("text"), "[1]\n", ""},
        {nlohmann::json(), {}, std::string("null json is absent"), "null json is absent", ""},
        {{}, {}, std::string("a \"text\""), "a \"text\"", ""},
        {{}, {}, std::make_shared<std::string>("ref"), "ref", ""},
        {{}, {}, stream, "streamed", ""},
        {{}, {}, std::shared_ptr<std::string>(), "", "No body content provided"},
        {{}, {}, std::any(), "", "No body content provided"},
        {{}, {}, 42, "", "Invalid type for non-JSON body content: int"},
    };
    for (const auto& c : cases) {
        core::RequestBuilder builder("POST");
        ASSERT_TRUE(builder.ResolveRequestURL("http://h", "/", nullptr).ok());
        auto set = builder.SetBodyContent("application/json", c.json, c.patch, c.other);
        if (!c.error.empty()) {
            ASSERT_FALSE(set.ok());
            EXPECT_EQ(set.error()->message(), c.error);
            continue;
        }
        ASSERT_TRUE(set.ok()) << set.error()->message();
        EXPECT_EQ(BodyText(Built(builder)), c.body);
    }
}

TEST(RequestBuilder, UrlEncodedFormSortedByFieldName) {
    core::RequestBuilder builder("POST");
    ASSERT_TRUE(builder.ResolveRequestURL("http://h", "/_session", nullptr).ok());
    builder.AddHeader("Content-Type", "application/x-www-form-urlencoded");
    builder.AddFormData("password", "", "", std::string("p&w d"));
    builder.AddFormData("name", "", "", std::string("ann"));
    builder.AddFormData("name", "", "", std::make_shared<std::string>("bob"));
    auto request = Built(builder);
    EXPECT_EQ(BodyText(request), "name=ann&name=bob&password=p%26w+d");
    EXPECT_EQ(request.headers.Get("Content-Type"), "application/x-www-form-urlencoded");

    core::RequestBuilder notText("POST");
    ASSERT_TRUE(notText.ResolveRequestURL("http://h", "/", nullptr).ok());
    notText.AddHeader("Content-Type", "application/x-www-form-urlencoded");
    notText.AddFormData("n", "", "", 5);
    EXPECT_FALSE(notText.Build().ok());
}

TEST(RequestBuilder, MultipartFormReplacesTheContentType) {
    core::RequestBuilder builder("POST");
    ASSERT_TRUE(builder.ResolveRequestURL("http://h", "/", nullptr).ok());
    builder.AddHeader("Content-Type", "text/plain");
    builder.AddFormData("doc", "", "application/json", std::string("as json"));
    builder.AddFormData("file", "a.txt", "text/plain", platform::http::MemoryBody("file body"));
    builder.AddFormData("plain", "", "", std::string("as text"));
    auto request = Built(builder);
    auto type = request.headers.Get("Content-Type").value_or("");
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
    std::string body = BodyText(request);
    EXPECT_NE(body.find("Content-Disposition: form-data; name=\"doc\"\r\nContent-Type: application/json\r\n\r\n"
                        "\"as json\"\n"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("name=\"file\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\nfile body"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("name=\"plain\"\r\n\r\nas text"), std::string::npos) << body;

    core::RequestBuilder unsupported("POST");
    ASSERT_TRUE(unsupported.ResolveRequestURL("http://h", "/", nullptr).ok());
    unsupported.AddFormData("n", "", "", 3.5);
    auto failed = unsupported.Build();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error()->message(), "Error: unable to determine the type of 'content' provided");
}

TEST(RequestBuilder, CompressionOnlyForABodyNotMarkedGzip) {
    struct Case {
        bool body;
        std::vector<std::string> encodingBefore;
        std::vector<std::string> encodingAfter;
        bool compressed;
        std::string name = "Content-Encoding";  // as the caller spells it
    } cases[] = {
        {false, {}, {}, false},
        {true, {}, {"gzip"}, true},
        {true, {"gzip"}, {"gzip"}, false},
        {true, {"br"}, {"br", "gzip"}, true},
        // Names and codings in any letter case: a pre-compressed body is never compressed twice.
        {true, {"gzip"}, {"gzip"}, false, "content-encoding"},
        {true, {"GZip"}, {"GZip"}, false, "CONTENT-ENCODING"},
        {true, {"br, gzip"}, {"br, gzip"}, false, "content-encoding"},
        {true, {"br"}, {"br", "gzip"}, true, "content-encoding"},
    };
    for (const auto& c : cases) {
        core::RequestBuilder builder("PUT");
        ASSERT_TRUE(builder.ResolveRequestURL("http://h", "/", nullptr).ok());
        builder.EnableGzipCompression = true;
        if (!c.encodingBefore.empty()) builder.Header[c.name] = c.encodingBefore;
        if (c.body) builder.SetBodyContentString("{\"a\":1}");
        auto request = Built(builder);
        EXPECT_EQ(request.headers.Values("Content-Encoding"), c.encodingAfter);
        if (!c.body) {
            EXPECT_FALSE(request.body);
            continue;
        }
        if (c.compressed) {
            EXPECT_FALSE(request.body->Length().has_value());  // chunked on the wire
            auto plain = platform::http::ReadAll(*platform::http::NewGzipDecompressionStream(request.body));
            ASSERT_TRUE(plain.ok());
            EXPECT_EQ(plain.value(), "{\"a\":1}");
        } else {
            EXPECT_EQ(BodyText(request), "{\"a\":1}");
        }
    }
}

TEST(RequestBuilder, CompressedBodyArrivesWholeAtARealServer) {
    test_support::HttpServer server;
    server.Reply("PUT", "/db", 201, "{}");
    core::RequestBuilder builder("PUT");
    ASSERT_TRUE(builder.ResolveRequestURL(server.url(), "/db", nullptr).ok());
    builder.EnableGzipCompression = true;
    std::string big(200000, 'x');
    ASSERT_TRUE(builder.SetBodyContentJSON(nlohmann::json{{"data", big}}).ok());
    auto request = Built(builder);
    auto response = platform::http::NewCurlTransport()->Send(request);
    ASSERT_TRUE(response.ok()) << response.error()->message();
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(server.last_request().body, "{\"data\":\"" + big + "\"}\n");
    EXPECT_EQ(server.last_request().header("Content-Encoding"), "gzip");
}

TEST(RequestBuilder, ContextAndMethodGoIntoTheRequest) {
    core::RequestBuilder builder("GET");
    auto ctx = platform::http::Context::WithCancel(platform::http::Context::Background());
    builder.WithContext(ctx);
    ASSERT_TRUE(builder.ResolveRequestURL("http://h", "/", nullptr).ok());
    EXPECT_EQ(Built(builder).context, ctx);

    core::RequestBuilder bad("BAD METHOD");
    ASSERT_TRUE(bad.ResolveRequestURL("http://h", "/", nullptr).ok());
    EXPECT_FALSE(bad.Build().ok());
}

}  // namespace
