#include <gtest/gtest.h>

#include "platform/http/context.hpp"
#include "platform/http/transport.hpp"
#include "platform/secrets/masks.hpp"
#include "platform/url/url.hpp"
#include "platform/url/values.hpp"

namespace {

using platform::url::Parse;
using platform::url::Values;

TEST(UrlParse, PartsAndWrittenForm) {
    struct Case {
        std::string in;
        std::string scheme, host, path, raw_query, fragment;
        std::string out;  // String()
    };
    const Case cases[] = {
        {"http://localhost:5984", "http", "localhost:5984", "", "", "", "http://localhost:5984"},
        {"https://h/a/b?x=1&y=2#top", "https", "h", "/a/b", "x=1&y=2", "top", "https://h/a/b?x=1&y=2#top"},
        // An escaped slash inside a segment survives the round trip.
        {"http://h/db/a%2Fb/c", "http", "h", "/db/a/b/c", "", "", "http://h/db/a%2Fb/c"},
        {"http://h/a b", "http", "h", "/a b", "", "", "http://h/a%20b"},
        // No folding of dot segments.
        {"http://h/a/../b/./c", "http", "h", "/a/../b/./c", "", "", "http://h/a/../b/./c"},
        {"HTTP://h/x", "http", "h", "/x", "", "", "http://h/x"},
        {"http://[::1]:5984/x", "http", "[::1]:5984", "/x", "", "", "http://[::1]:5984/x"},
        {"http://h?", "http", "h", "", "", "", "http://h?"},
        {"/relative?q=1", "", "", "/relative", "q=1", "", "/relative?q=1"},
        {"http://h/%24%26%2B", "http", "h", "/$&+", "", "", "http://h/%24%26%2B"},
    };
    for (const auto& c : cases) {
        auto u = Parse(c.in);
        ASSERT_TRUE(u.ok()) << c.in << ": " << u.error()->message();
        EXPECT_EQ(u->scheme, c.scheme) << c.in;
        EXPECT_EQ(u->host, c.host) << c.in;
        EXPECT_EQ(u->path, c.path) << c.in;
        EXPECT_EQ(u->raw_query, c.raw_query) << c.in;
        EXPECT_EQ(u->fragment, c.fragment) << c.in;
        EXPECT_EQ(u->String(), c.out) << c.in;
    }
}

TEST(UrlParse, UserInfoHostnamePortAndOrigin) {
    auto u = Parse("http://admin:p%40ss@db.example:8080/x");
    ASSERT_TRUE(u.ok());
    EXPECT_EQ(u->username.value_or(""), "admin");
    EXPECT_EQ(u->password.value_or(""), "p@ss");
    EXPECT_EQ(u->Hostname(), "db.example");
    EXPECT_EQ(u->Port(), "8080");
    EXPECT_EQ(u->Origin(), "http://db.example:8080");
    EXPECT_EQ(u->RequestURI(), "/x");
    EXPECT_EQ(u->String(), "http://admin:p%40ss@db.example:8080/x");

    auto v6 = Parse("http://[::1]/");
    ASSERT_TRUE(v6.ok());
    EXPECT_EQ(v6->Hostname(), "::1");
    EXPECT_EQ(v6->Port(), "");

    auto opaque = Parse("mailto:someone@example.com");
    ASSERT_TRUE(opaque.ok());
    EXPECT_EQ(opaque->opaque, "someone@example.com");
}

TEST(UrlParse, Errors) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://h/%zz", "parse \"http://h/%zz\": invalid URL escape \"%zz\""},
        {"http://h/%4", "parse \"http://h/%4\": invalid URL escape \"%4\""},
        {"http://h:port/", "parse \"http://h:port/\": invalid port \":port\" after host"},
        {"http://a b/", "parse \"http://a b/\": invalid character \" \" in host name"},
        {":foo", "parse \":foo\": missing protocol scheme"},
        {"http://h/x\n", "parse \"http://h/x\\n\": net/url: invalid control character in URL"},
        {"http://[::1/", "parse \"http://[::1/\": missing ']' in host"},
        {"1a:b/c", "parse \"1a:b/c\": first path segment in URL cannot contain colon"},
        // A user name without a password is no secret: the piece stays.
        {"http://u@h:port/", "parse \"http://u@h:port/\": invalid port \":port\" after host"},
    };
    for (const auto& [in, text] : cases) {
        auto u = Parse(in);
        ASSERT_FALSE(u.ok()) << in;
        EXPECT_EQ(u.error()->message(), text);
        EXPECT_NE(dynamic_cast<const platform::url::ParseError*>(u.error().get()), nullptr);
    }
}

// A password holding bytes that a URL may not hold unencoded: the error
// names the reason and shows the URL with the password masked (from the ':'
// after the user name to the URL's last '@'), and no piece of the password
// reaches the text.
TEST(UrlParse, ErrorsMaskThePasswordWhereverItEnds) {
    struct Case {
        std::string password, text;
        std::string before = "http://u:", after = "@127.0.0.1:1/";
    };
    const std::string shown = "parse \"http://u:[redacted]@127.0.0.1:1/\": ";
    const Case cases[] = {
        {"SECRET/pw-1", shown + "invalid port after host"},
        // The '#' ends the part that is parsed and quoted.
        {"SECRET#pw-1", "parse \"http://u:[redacted]\": invalid port after host"},
        {"SECRET?pw-1", shown + "invalid port after host"},
        {"SECRET\"pw-1", shown + "net/url: invalid userinfo"},
        {"SECRET<pw-1", shown + "net/url: invalid userinfo"},
        {"SECRET pw-1", shown + "net/url: invalid userinfo"},
        {"SECRET%zzpw-1", shown + "invalid URL escape"},
        {"SECRET\x01pw-1", shown + "net/url: invalid control character in URL"},
        {"SECRET:pw/1", shown + "invalid port after host"},
        {"SECRET'pw/1", shown + "invalid port after host"},
        // Two '@': the first one's right side reads as the host.
        {"SEC@RET%zz/pw-1", shown + "invalid URL escape"},
        {"SECRET/pw-1", "parse \"http://:[redacted]@h/\": invalid port after host", "http://:", "@h/"},
        {"SECRET/pw-1", "parse \"//u:[redacted]@h/\": invalid port after host", "//u:", "@h/"},
        // A URL with a password gets no reason that quotes a piece of it.
        {"SECRET-pw-1", "parse \"http://u:[redacted]@h{x}/\": invalid character in host name", "http://u:", "@h{x}/"},
        {"SECRET-pw-1", "parse \"http://u:[redacted]@h/#x%zz\": invalid URL escape", "http://u:", "@h/#x%zz"},
    };
    for (const auto& c : cases) {
        const std::string in = c.before + c.password + c.after;
        auto u = Parse(in);
        ASSERT_FALSE(u.ok()) << in;
        const std::string text = u.error()->message();
        EXPECT_EQ(text, c.text) << in;
        for (std::size_t i = 0; i + 3 <= c.password.size(); ++i)
            EXPECT_EQ(text.find(c.password.substr(i, 3)), std::string::npos) << in << " -> " << text;
    }
}

// One table through every place that shows a URL: the one-URL mask, the
// parser's error, the transport's failure and a line of free text. A URL
// that reads as one loses its password and nothing else; one that does not
// read, the text from the ':' after the user name to its last '@'.
TEST(UrlMask, EveryPlaceThatShowsAUrlMasksItTheSameWay) {
    struct Case {
        std::string url;
        std::string masked;
        std::string parse_error;       // empty: the URL reads
        std::string transport_detail;  // after `Get "<masked>": `; empty: the parser's error
        std::string in_text = "";      // in free text, when not `masked`
    };
    const std::string canceled = "context canceled";
    const std::string no_host = "no Host in request URL";
    const Case cases[] = {
        {"http://127.0.0.1:9/db/me@example.com", "http://127.0.0.1:9/db/me@example.com", "", canceled},
        {"http://u:SECRET@127.0.0.1:9/db/me@example.com", "http://u:[redacted]@127.0.0.1:9/db/me@example.com", "",
         canceled},
        {"http://[::1]:9/db/me@example.com", "http://[::1]:9/db/me@example.com", "", canceled},
        {"http://u:SECRET@[::1]:9/db/me@example.com", "http://u:[redacted]@[::1]:9/db/me@example.com", "", canceled},
        {"http://u@h/db/me@example.com", "http://u@h/db/me@example.com", "", canceled},
        {"http://h:80/x", "http://h:80/x", "", canceled},
        {"http://u:SEC%40RET@h/me@x", "http://u:[redacted]@h/me@x", "", canceled},
        {"http://u:SEC@RET@h/db/me@example.com", "http://u:[redacted]@h/db/me@example.com", "", canceled},
        {"http://:SECRET@h/", "http://:[redacted]@h/", "", canceled},
        // Only the URL's own user information; in free text the URL in its
        // query is one more URL.
        {"http://h/x?next=http://u:SECRET@g/", "http://h/x?next=http://u:SECRET@g/", "", canceled,
         "http://h/x?next=http://u:[redacted]@g/"},
        // Slashes that slipped: read as if they were there.
        // An '@' after the authority, where the password may end: masked to
        // the last '@', as such a URL goes nowhere.
        {"http:u:SECRET@127.0.0.1:9/db/me@example.com", "http:u:[redacted]@example.com", "", no_host},
        {"http:u:SECRET@127.0.0.1:9/db", "http:u:[redacted]@127.0.0.1:9/db", "", no_host},
        {"http:/u:SECRET@h/", "http:/u:[redacted]@h/", "", no_host},
        {"http:///u:SECRET@h/", "http:///u:[redacted]@h/", "", no_host},
        {"https:u:SECRET/x@h/", "https:u:[redacted]@h/", "", no_host},
        // A user name that holds an '@', as a mail address does.
        {"http:me@example.com:SECRET@127.0.0.1:9/", "http:me@example.com:[redacted]@127.0.0.1:9/", "", no_host},
        {"http:/me@example.com:SECRET@h/db/me@x", "http:/me@example.com:[redacted]@x", "", no_host},
        {"http:/me@example.com:SECRET@h/db?x#y", "http:/me@example.com:[redacted]@h/db?x#y", "", no_host},
        {"http:///me@example.com:SEC/RET@h/", "http:///me@example.com:[redacted]@h/", "", no_host},
        {"http:///me%40example.com:SECRET@127.0.0.1:9/d", "http:///me%40example.com:[redacted]@127.0.0.1:9/d", "",
         no_host},
        {"http:u:SECRET?x@127.0.0.1:9/", "http:u:[redacted]@127.0.0.1:9/", "", no_host},
        {"http:me@example.com", "http:me@example.com", "", no_host},
        {"mailto:me@example.com", "mailto:me@example.com", "", "unsupported protocol scheme \"mailto\""},
        // Texts that do not read as a URL.
        {"http://u:SECRET/x@127.0.0.1:9/db", "http://u:[redacted]@127.0.0.1:9/db",
         "parse \"http://u:[redacted]@127.0.0.1:9/db\": invalid port after host", ""},
        // The part after the '#' is not parsed, nor shown.
        {"http://u:SEC#RET@h/", "http://u:[redacted]@h/", "parse \"http://u:[redacted]\": invalid port after host",
         ""},
        {"http://u:SECRET@h/%zz@x", "http://u:[redacted]@x", "parse \"http://u:[redacted]@x\": invalid URL escape",
         ""},
        {"http://me@example.com:SEC/RET@h/", "http://me@example.com:[redacted]@h/",
         "parse \"http://me@example.com:[redacted]@h/\": invalid port after host", ""},
        {"http:u:SECRET\x01@h/me@x", "http:u:[redacted]@x",
         "parse \"http:u:[redacted]@x\": net/url: invalid control character in URL", ""},
        {"http://127.0.0.1:9/db/me@example.com%zz", "http://127.0.0.1:[redacted]@example.com%zz",
         "parse \"http://127.0.0.1:[redacted]@example.com%zz\": invalid URL escape", ""},
        // A mask already there stays as it is.
        {"http://u:[redacted]@h/db/me@example.com", "http://u:[redacted]@h/db/me@example.com",
         "parse \"http://u:[redacted]@h/db/me@example.com\": net/url: invalid userinfo", ""},
    };
    auto transport = platform::http::NewCurlTransport();
    auto ended = platform::http::Context::WithCancel(platform::http::Context::Background());
    ended->Cancel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(platform::url::MaskPassword(c.url), c.masked);

        const auto parsed = Parse(c.url);
        if (c.parse_error.empty()) {
            EXPECT_TRUE(parsed.ok()) << parsed.error()->message();
        } else {
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.error()->message(), c.parse_error);
        }

        platform::http::Request request;
        request.method = "GET";
        request.url = c.url;
        request.context = ended;
        const auto sent = transport->Send(request);
        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(sent.error()->message(), "Get \"" + c.masked + "\": " +
                                               (c.transport_detail.empty() ? parsed.error()->message() : c.transport_detail));

        const std::string in_text = c.in_text.empty() ? c.masked : c.in_text;
        EXPECT_EQ(platform::secrets::MaskUrls("GET " + c.url + " failed; again '" + c.url + "': " + c.url),
                  "GET " + in_text + " failed; again '" + in_text + "': " + in_text);
    }
}

// One URL whatever bytes it holds (in free text a URL ends at the next
// white space or quote: SecretMasks.UrlsInFreeText).
TEST(UrlMask, OneUrlWhateverBytesItHolds) {
    const std::pair<std::string, std::string> one[] = {
        {"http://u:a b\"c@h/", "http://u:[redacted]@h/"},
        {"http:u:a b\"c@h/", "http:u:[redacted]@h/"},
        {"", ""},
    };
    for (const auto& [in, out] : one) EXPECT_EQ(platform::url::MaskPassword(in), out) << in;
}

// A proxy setting has no path of its own: whatever follows the ':' after the
// user name up to the last '@' is its password, however the rest would read.
TEST(UrlMask, AProxySettingByTheWideRule) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://pu:12/pw-SECRET@127.0.0.1:3128", "http://pu:[redacted]@127.0.0.1:3128"},
        {"http://pu:12#pw-SECRET@127.0.0.1:3128", "http://pu:[redacted]@127.0.0.1:3128"},
        {"http://pu:12?pw-SECRET@127.0.0.1:3128", "http://pu:[redacted]@127.0.0.1:3128"},
        {"socks5h://pu:pw@SECRET@127.0.0.1:1080", "socks5h://pu:[redacted]@127.0.0.1:1080"},
        {"pu:4/pw-SECRET@127.0.0.1:3128", "pu:[redacted]@127.0.0.1:3128"},
        {"http://me@example.com:SECRET@h:1", "http://me@example.com:[redacted]@h:1"},
        {"http://pu:[redacted]@h:1", "http://pu:[redacted]@h:1"},
        {"http://pu@h:3128", "http://pu@h:3128"},
        {"http://127.0.0.1:3128", "http://127.0.0.1:3128"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(platform::url::MaskProxyPassword(in), out) << in;
}

TEST(UrlEscape, QueryAndPathForms) {
    struct Case {
        std::string in, query, path;
    };
    const Case cases[] = {
        {"plain-._~", "plain-._~", "plain-._~"},
        {"a b", "a+b", "a%20b"},
        {"a/b;c,d?e", "a%2Fb%3Bc%2Cd%3Fe", "a%2Fb%3Bc%2Cd%3Fe"},
        {"$&+:=@", "%24%26%2B%3A%3D%40", "$&+:=@"},
        {"\xC3\xA9#%", "%C3%A9%23%25", "%C3%A9%23%25"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::url::QueryEscape(c.in), c.query) << c.in;
        EXPECT_EQ(platform::url::PathEscape(c.in), c.path) << c.in;
        EXPECT_EQ(platform::url::QueryUnescape(c.query).value(), c.in);
        EXPECT_EQ(platform::url::PathUnescape(c.path).value(), c.in);
    }
    EXPECT_EQ(platform::url::QueryUnescape("a+b").value(), "a b");
    EXPECT_EQ(platform::url::PathUnescape("a+b").value(), "a+b");
    auto bad = platform::url::QueryUnescape("100%");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error()->message(), "invalid URL escape \"%\"");
}

TEST(UrlValues, EncodeSortsKeysAndKeepsValueOrder) {
    Values v;
    v.Add("zeta", "1");
    v.Add("alpha", "b");
    v.Add("alpha", "a");
    v.Add("with space", "x y&z");
    EXPECT_EQ(v.Encode(), "alpha=b&alpha=a&with+space=x+y%26z&zeta=1");
    v.Set("alpha", "only");
    EXPECT_EQ(v.Get("alpha"), "only");
    v.Del("zeta");
    EXPECT_FALSE(v.Has("zeta"));
    EXPECT_EQ(Values().Encode(), "");
    // Keys in byte order: upper case before lower case.
    Values bytes;
    bytes.Add("b", "1");
    bytes.Add("B", "2");
    bytes.Add("_", "3");
    EXPECT_EQ(bytes.Encode(), "B=2&_=3&b=1");
}

TEST(UrlValues, ParseQueryAndTheUrlsOwnQuery) {
    auto ok = platform::url::ParseQuery("a=1&b=x+y&a=2&flag&=empty");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->Encode(), "=empty&a=1&a=2&b=x+y&flag=");

    const std::pair<std::string, std::string> bad[] = {
        {"a=1&b=%zz&c=3", "invalid URL escape \"%zz\""},
        {"a=1;b=2", "invalid semicolon separator in query"},
    };
    for (const auto& [q, text] : bad) {
        auto r = platform::url::ParseQuery(q);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error()->message(), text);
    }
    // A URL's own query keeps the well-formed pairs and adds to them in order.
    auto u = Parse("http://h/x?c=3&b=%zz&a=1");
    ASSERT_TRUE(u.ok());
    auto q = u->Query();
    q.Add("c", "4");
    EXPECT_EQ(q.Encode(), "a=1&c=3&c=4");
}

TEST(UrlJoin, ExactlyOneSlash) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"http://h/", "/db", "http://h/db"},
        {"http://h", "db", "http://h/db"},
        {"http://h/", "db", "http://h/db"},
        {"http://h", "/db", "http://h/db"},
        {"http://h/base", "", "http://h/base"},
    };
    for (const auto& [a, b, out] : cases) EXPECT_EQ(platform::url::JoinWithSlash(a, b), out);
}

TEST(UrlPath, SetPathKeepsTheEscapedForm) {
    auto u = Parse("http://h");
    ASSERT_TRUE(u.ok());
    ASSERT_TRUE(u->SetPath("/db/doc%2F1").ok());
    EXPECT_EQ(u->path, "/db/doc/1");
    EXPECT_EQ(u->EscapedPath(), "/db/doc%2F1");
    EXPECT_EQ(u->String(), "http://h/db/doc%2F1");
    // A raw path that no longer matches the path is not used.
    u->path = "/other";
    EXPECT_EQ(u->EscapedPath(), "/other");
    EXPECT_FALSE(u->SetPath("/bad%").ok());
}

}  // namespace
