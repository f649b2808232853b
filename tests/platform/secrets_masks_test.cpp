// The secrets room's rules that find a secret by where it stands in text:
// URLs in free text, forms, multipart parts, JSON members, header lines and
// the dumps' heads and bodies.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/secrets/masks.hpp"

namespace {

using platform::secrets::MaskUrls;

// In free text a URL ends at the next white space or quote (one URL
// whatever bytes it holds: UrlMask.OneUrlWhateverBytesItHolds).
TEST(SecretMasks, UrlsInFreeText) {
    const std::pair<std::string, std::string> text[] = {
        {"GET http://u:SECRET/x@h:1/ and https://v:p#q@g/",
         "GET http://u:[redacted]@h:1/ and https://v:[redacted]@g/"},
        {"parse \"http://u:a@b@h/\": x", "parse \"http://u:[redacted]@h/\": x"},
        {"url 'http://u:p@h/' then a@b", "url 'http://u:[redacted]@h/' then a@b"},
        {"http://u:p", "http://u:p"},
        {"see http://a and b:c@d", "see http://a and b:c@d"},
        {"VANDREL_URL=http:u:SECRET@127.0.0.1:9/ (a@b)", "VANDREL_URL=http:u:[redacted]@127.0.0.1:9/ (a@b)"},
        {"(http://u:p@h/),http://v:q@g/", "(http://u:[redacted]@h/),http://v:[redacted]@g/"},
        {"x=://u:p/q@h", "x=://u:[redacted]@h"},
        // Without a scheme; a user name holding an '@' where the slashes slipped.
        {"Location: //u:SECRET@h/x", "Location: //u:[redacted]@h/x"},
        {"(//u:p/q@h/x) //:p@h", "(//u:[redacted]@h/x) //:[redacted]@h"},
        {"see http:me@example.com:SECRET@h/ and mailto:me@example.com", "see http:me@example.com:[redacted]@h/ and mailto:me@example.com"},
        {"a//b/c@d http:///c:d", "a//b/c@d http:///c:d"},
    };
    for (const auto& [in, out] : text) EXPECT_EQ(MaskUrls(in), out) << in;
}

TEST(SecretMasks, MasksSecretsAndKeepsEverythingElse) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Authorization: Basic dXNlcjpwYXNz\r\nAccept: x\r\n", "Authorization: [redacted]\r\nAccept: x\r\n"},
        {"cookie: a=b\nSet-Cookie: AuthSession=xyz; Path=/\n", "cookie: [redacted]\nSet-Cookie: [redacted]\n"},
        {"X-Authorization-Hint: keep", "X-Authorization-Hint: keep"},
        {R"({"name":"ann","password":"s3cr\"et","api_key": "k"})",
         R"({"name":"ann","password":"[redacted]","api_key": "[redacted]"})"},
        {R"({"password" : 1234, "x":1})", R"({"password" : "[redacted]", "x":1})"},
        {R"({"note":"password"})", R"({"note":"password"})"},
        {"GET https://ann:pw@host:1/x?y", "GET https://ann:[redacted]@host:1/x?y"},
        {"url \"http://ann@host/\"", "url \"http://ann@host/\""},
        // A password holding '/', '?', '#' or '@' ends at the last '@' before
        // the next white space or quote.
        {"error parsing service URL: parse \"http://u:SECRET-1/x@127.0.0.1:1/\": invalid port after host",
         "error parsing service URL: parse \"http://u:[redacted]@127.0.0.1:1/\": invalid port after host"},
        {"Post \"https://tok:S?E#C@R@h/token\": refused; GET http://v:p/q@g/ x@y",
         "Post \"https://tok:[redacted]@h/token\": refused; GET http://v:[redacted]@g/ x@y"},
        {"'http://u:p/q@h' http://h:1/x", "'http://u:[redacted]@h' http://h:1/x"},
        {"grant_type=x&apikey=abc&user=u", "grant_type=x&apikey=[redacted]&user=u"},
        {"name=ann&password=p%26w", "name=ann&password=[redacted]"},
        {"POST /x?api_key=k HTTP/1.1", "POST /x?api_key=[redacted] HTTP/1.1"},
        {"nothing secret 100%s", "nothing secret 100%s"},
        {"--b\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\nhunter2\r\nline2\r\n--b\r\n"
         "Content-Disposition: form-data; name=\"name\"\r\n\r\nann\r\n--b--\r\n",
         "--b\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\n[redacted]\r\n--b\r\n"
         "Content-Disposition: form-data; name=\"name\"\r\n\r\nann\r\n--b--\r\n"},
        // A header's name without the blanks around it; a Location is one URL.
        {"Set-Cookie : AuthCookie=SECRET\r\nSet-Cookie\t: AuthCookie=SECRET\r\n",
         "Set-Cookie : [redacted]\r\nSet-Cookie\t: [redacted]\r\n"},
        {"Location: http://u:SEC'RET@h/x\r\n", "Location: http://u:[redacted]@h/x\r\n"},
        {"location:  http://a'b:SECRET@h/ \r\n", "location:  http://a'b:[redacted]@h/ \r\n"},
        {"Location: //u:SECRET@h/x", "Location: //u:[redacted]@h/x"},
        {"moved to //u:SECRET@h/x, see a//b", "moved to //u:[redacted]@h/x, see a//b"},
        // JSON as text: names decoded, a value masked whole whatever its kind.
        {R"({"password":["SECRET",{"x":"SECRET"}]} and text)", R"({"password":"[redacted]"} and text)"},
        {R"(x "pass\u0077ord":"SECRET" "\u0061pi_key":{"v":"]SECRET"}, "n":1)",
         R"(x "pass\u0077ord":"[redacted]" "\u0061pi_key":"[redacted]", "n":1)"},
        {R"({"api_key":{"v":["SECRET")", R"({"api_key":"[redacted]")"},
        {R"({"a\\":"b\"c\\\"","password":"SECRET" cut)", R"({"a\\":"b\"c\\\"","password":"[redacted]" cut)"},
        {R"({"pass\u00zzord":"x"})", R"({"pass\u00zzord":"x"})"},
        // Escapes of the name in either case of hex; an unknown one reads as
        // its letter; one of a character past ASCII makes no secret name.
        {R"(x "pass\u0077\u006Frd":"SECRET" "api\_key":"SECRET" "password\u00e9":"v" "p\ud83d\ude00":"v")",
         R"(x "pass\u0077\u006Frd":"[redacted]" "api\_key":"[redacted]" "password\u00e9":"v" "p\ud83d\ude00":"v")"},
        // Form names with their escapes decoded.
        {"pass%77ord=SECRET&api%5Fkey=SECRET&%61pikey=SECRET&pass%2=x",
         "pass%77ord=[redacted]&api%5Fkey=[redacted]&%61pikey=[redacted]&pass%2=x"},
        {"?x=1&API%5fKEY=SECRET", "?x=1&API%5fKEY=[redacted]"},
        // A part named without quotes; a part's value runs to its boundary.
        {"--b\r\nContent-Disposition: form-data; name=password\r\n\r\nSECRET\r\n--b--\r\n",
         "--b\r\nContent-Disposition: form-data; name=password\r\n\r\n[redacted]\r\n--b--\r\n"},
        {"--b\r\nContent-Disposition: form-data; filename=\"password\"; name=\"api_key\"\r\n\r\n"
         "-----BEGIN KEY-----\r\nSECRET\r\n-----END KEY-----\r\n--b\r\n"
         "Content-Disposition: form-data; name=\"n\"\r\n\r\n--x\r\n--b--\r\n",
         "--b\r\nContent-Disposition: form-data; filename=\"password\"; name=\"api_key\"\r\n\r\n"
         "[redacted]\r\n--b\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n--x\r\n--b--\r\n"},
        {"--b\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\n--SECRET\r\nSECRET",
         "--b\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\n[redacted]"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::secrets::MaskText(c.in), c.out) << c.in;
}

// A dump's head and body, each masked by its own rules: a quote in a header
// moves nothing in the body, and a JSON body's members are known by their
// decoded names, a secret one's value masked whole whatever its kind.
TEST(SecretMasks, ADumpsHeadAndBodyAreMaskedEachByItsOwnRules) {
    const std::string request = "POST /x HTTP/1.1\r\nHost: h\r\nX-Note: said \"hi\r\n\r\n";
    const std::string answer = "HTTP/1.1 200 OK\r\nX-Note: said \"hi\r\nContent-Type: application/json\r\n\r\n";
    const std::string deep(10001, '['), closed(10001, ']');
    struct Case {
        std::string name, head, body, out;
    } cases[] = {
        {"an odd quote in a request header", request, R"({"password":"SECRET","name":"ann"})",
         request + R"({"password":"[redacted]","name":"ann"})"},
        {"an odd quote in an answer header", answer, R"({"api_key":"SECRET"})", answer + R"({"api_key":"[redacted]"})"},
        {"an escaped name", "", R"({"pass\u0077ord":"SECRET","\u0061pi_key":"SECRET"})",
         R"({"pass\u0077ord":"[redacted]","\u0061pi_key":"[redacted]"})"},
        {"an array and an object", "", R"({"password":["SECRET",{"x":"SECRET"}],"api_key":{"v":"SECRET"},"n":1})",
         R"({"password":"[redacted]","api_key":"[redacted]","n":1})"},
        {"nested, a number, white space", "", "[{\"a\":{\"password\" :\n 1.5e3 }}, {\"password\":null}]",
         "[{\"a\":{\"password\" :\n \"[redacted]\" }}, {\"password\":\"[redacted]\"}]"},
        {"a secret header's name, any case, escaped", "", R"({"headers":{"authoriz\u0061tion":["Basic SECRET"]}})",
         R"({"headers":{"authoriz\u0061tion":"[redacted]"}})"},
        {"a name not secret, a quote escaped", "", R"({"a\"password":"x","password\"":"y","pw":"SE\"CRET"})",
         R"({"a\"password":"x","password\"":"y","pw":"SE\"CRET"})"},
        {"a URL's password in a string", "", R"({"source":"http://u:SECRET@h/db/me@example.com"})",
         R"({"source":"http://u:[redacted]@h/db/me@example.com"})"},
        {"the head's own secrets", "GET http:u:SECRET@h/ HTTP/1.1\r\nHost: \r\nAuthorization: Basic SECRET\r\n\r\n",
         "", "GET http:u:[redacted]@h/ HTTP/1.1\r\nHost: \r\nAuthorization: [redacted]\r\n\r\n"},
        // Bodies that are not JSON keep the text rules.
        {"a form", request, "name=ann&password=SECRET", request + "name=ann&password=[redacted]"},
        {"JSON cut short", "", R"({"password":"SECRET","more)", R"({"password":"[redacted]","more)"},
        {"nested past the reader's limit", "", deep + R"({"password":"SECRET"})" + closed,
         deep + R"({"password":"[redacted]"})" + closed},
        {"a streamed body", answer, "[streamed body not shown]", answer + "[streamed body not shown]"},
        // Bodies that are not one JSON value: each value by its members, the
        // rest by the text rules.
        {"a value, then text", "", R"({"pass\u0077ord":["SECRET"]} and {"password":{"v":"SECRET"}} more)",
         R"({"pass\u0077ord":"[redacted]"} and {"password":"[redacted]"} more)"},
        {"two values", "", R"({"a":1} {"pass\u0077ord":"SECRET","api_key":[1,"SECRET"]})",
         R"({"a":1} {"pass\u0077ord":"[redacted]","api_key":"[redacted]"})"},
        {"lines of JSON", "", "{\"api_key\":{\"v\":\"SECRET\"}}\n{\"pass\\u0077ord\":\"SECRET\"}\n[\"x\"]\n",
         "{\"api_key\":\"[redacted]\"}\n{\"pass\\u0077ord\":\"[redacted]\"}\n[\"x\"]\n"},
        {"a byte order mark", "", "\xEF\xBB\xBF{\"pass\\u0077ord\":[\"SECRET\"]}",
         "\xEF\xBB\xBF{\"pass\\u0077ord\":\"[redacted]\"}"},
        {"a name out of its object", "", R"("password" : ["SECRET"])", R"("password" : "[redacted]")"},
        {"a secret member past the reader's limit", "", deep + R"({"api_key":{"v":"SECRET"}})" + closed,
         deep + R"({"api_key":"[redacted]"})" + closed},
        // A URL's password in a string, whatever its escapes.
        {"a URL with escaped slashes", "", R"({"source":"http:\/\/u:SECRET@h\/db","n":"a\/b"})",
         R"({"source":"http://u:[redacted]@h/db","n":"a\/b"})"},
        {"a URL with an escaped '@' and ':'", "", R"(["http://u:SECRET\u0040h/db","http\u003a//u\u003aSECRET@h/"])",
         R"(["http://u:[redacted]@h/db","http://u:[redacted]@h/"])"},
        {"a string written back as valid UTF-8", "",
         "{\"source\":\"http:\\/\\/u:SECRET@h\\/db \xff\",\"n\":\"\\ud800 http:\\/\\/v:SECRET@g\\/\"}",
         "{\"source\":\"http://u:[redacted]@h/db \xEF\xBF\xBD\",\"n\":\"\xEF\xBF\xBD http://v:[redacted]@g/\"}"},
        {"a URL with a quote in its password", "", R"({"target":"http://u:SEC'RET@h/db","note":"at \"me@x\""})",
         R"({"target":"http://u:[redacted]@h/db","note":"at \"me@x\""})"},
        // A part's value runs to the boundary the head declares.
        {"a multipart body", "POST /x HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n\r\n",
         "--XyZ\r\nContent-Disposition: form-data; name=\"api_key\"\r\n\r\n-----BEGIN-----\r\nSECRET\r\n"
         "--XyZ--\r\n",
         "POST /x HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n\r\n"
         "--XyZ\r\nContent-Disposition: form-data; name=\"api_key\"\r\n\r\n[redacted]\r\n--XyZ--\r\n"},
        {"a header with blanks before its colon", "HTTP/1.1 200 OK\r\nSet-Cookie : AuthCookie=SECRET\r\n\r\n", "",
         "HTTP/1.1 200 OK\r\nSet-Cookie : [redacted]\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = platform::secrets::MaskDump(c.head, c.body);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(out.find("SECRET"), std::string::npos);
    }
}

}  // namespace
