// The registry of the secrets the process holds: each kind of secret, in
// each form it takes on the way out, masked wherever it stands in a text.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/encoding/base64.hpp"
#include "platform/secrets/registry.hpp"
#include "support/escape_families.hpp"

namespace {

namespace secrets = platform::secrets;

std::string Basic(const std::string& pair) {
    return platform::encoding::base64_encode(pair);
}

// A registry only grows: every row's secret is its own, and a row registers
// before it masks.
TEST(SecretRegistry, EachFormOfEachKindIsMaskedWhereverItStands) {
    secrets::Registry registry;
    struct Case {
        std::string name;
        std::function<void()> registration;
        std::string text;
        std::string masked;
    };
    const std::string password = "pa ss/w@rd\"1";
    auto basic = [&] { registry.RegisterCredentials("alice", password); };
    auto apiKey = [&] { registry.Register("Kq8-apikey_ZZ91"); };
    auto client = [&] { registry.RegisterCredentials("client-id", "cl!ent+secret"); };
    auto bearer = [&] { registry.RegisterToken("Bearer eyJhbGci.eyJzdWIi.c2ln"); };
    auto noSlashes = [&] { registry.RegisterUrlPassword("http:me@example.com:NoSlash-Pw@127.0.0.1:9/"); };
    auto threeSlashes = [&] { registry.RegisterUrlPassword("http:///me%40example.com:Tri-Slash4@127.0.0.1:9/d\\x"); };
    auto written = [&] { registry.RegisterUrlPassword("https://svc:Url%2DPass%21@h/db"); };
    auto unreadable = [&] { registry.RegisterUrlPassword("http://u:pa/ss-5x@h/"); };
    auto proxy = [&] { registry.RegisterProxyPassword("http://pu:12/pw-s3cret@127.0.0.1:3128"); };
    auto bareProxy = [&] { registry.RegisterProxyPassword("pu:4/pw-x#y@127.0.0.1:3128"); };
    auto socksProxy = [&] { registry.RegisterProxyPassword("socks5h://so:ck?s-pw@127.0.0.1:1080"); };
    // Read only as written (no URL parser reads them), so decoded here alone.
    auto encodedProxy = [&] { registry.RegisterProxyPassword("http://proxyuser:p%40ssword-6x@proxy.example:3128"); };
    auto encodedNoSlashes = [&] { registry.RegisterUrlPassword("http:svc:Pct%2FNo-Slash@127.0.0.1:9/"); };
    auto fetched = [&] { registry.RegisterToken("tok/with/slashes"); };
    auto cookie = [&] { registry.Register("YWRtaW46NjU1:Zq-cookie"); };
    auto accented = [&] { registry.Register("p\xc3\xa4ssw\xc3\xb6rt"); };
    const std::vector<Case> cases = {
        // A password in each of its forms.
        {"password, free text", basic, "the login as alice with " + password + " failed",
         "the login as alice with [redacted] failed"},
        {"password, a form", basic, "name=alice&pw=pa+ss%2Fw%40rd%221&x=1", "name=alice&pw=[redacted]&x=1"},
        {"password, a path segment", basic, "GET /db/pa%20ss%2Fw@rd%221/x", "GET /db/[redacted]/x"},
        {"password, a URL", basic, "http://alice:pa%20ss%2Fw%40rd%221@h/db", "http://alice:[redacted]@h/db"},
        {"password, a URL in lower-case hex", basic, "http://alice:pa%20ss%2fw%40rd%221@h/",
         "http://alice:[redacted]@h/"},
        {"password, JSON", basic, R"({"note":"pa ss/w@rd\"1"})", R"({"note":"[redacted]"})"},
        {"password, JSON with escaped slashes", basic, R"({"note":"pa ss\/w@rd\"1"})", R"({"note":"[redacted]"})"},
        {"password, a JSON string holding JSON", basic, R"({"body":"{\"pw\":\"pa ss\\\/w@rd\\\"1\"}"})",
         R"({"body":"{\"pw\":\"[redacted]\"}"})"},
        {"password, a URL encoded into another URL's query", basic,
         "next=http%3A%2F%2Falice%3Apa%2520ss%252Fw%2540rd%25221%40h%2F", "next=http%3A%2F%2Falice%3A[redacted]%40h%2F"},
        {"password, basic credentials in a dump", basic,
         "GET / HTTP/1.1\r\nX-Auth: Basic " + Basic("alice:" + password) + "\r\n\r\n",
         "GET / HTTP/1.1\r\nX-Auth: Basic [redacted]\r\n\r\n"},
        // An API key in a form body of a dump and in JSON.
        {"API key, a dump's form body", apiKey,
         "POST /identity/token HTTP/1.1\r\nHost: h\r\n\r\ngrant_type=x&key=Kq8-apikey_ZZ91",
         "POST /identity/token HTTP/1.1\r\nHost: h\r\n\r\ngrant_type=x&key=[redacted]"},
        {"API key, JSON", apiKey, R"(["Kq8-apikey_ZZ91",1])", R"(["[redacted]",1])"},
        // A client secret, escaped and as the token request's credentials.
        {"client secret, a form", client, "secret=cl%21ent%2Bsecret", "secret=[redacted]"},
        {"client secret, free text", client, "got cl!ent+secret.", "got [redacted]."},
        {"client secret, basic credentials", client, "Authorization: Basic " + Basic("client-id:cl!ent+secret"),
         "Authorization: Basic [redacted]"},
        // A bearer token, stored with its type word, in an odd header.
        {"bearer token, an odd header", bearer, "X-Odd: token=eyJhbGci.eyJzdWIi.c2ln;",
         "X-Odd: token=[redacted];"},
        // The passwords of URLs, however they were written.
        {"URL without slashes, an error", noSlashes,
         R"(Get "http:me@example.com:NoSlash-Pw@127.0.0.1:9/_api/x": no Host in request URL)",
         R"(Get "http:me@example.com:[redacted]@127.0.0.1:9/_api/x": no Host in request URL)"},
        {"URL without slashes, its password decoded", encodedNoSlashes, "the password Pct/No-Slash was refused",
         "the password [redacted] was refused"},
        {"URL with three slashes", threeSlashes, "at http:///me%40example.com:Tri-Slash4@127.0.0.1:9/",
         "at http:///me%40example.com:[redacted]@127.0.0.1:9/"},
        {"URL password decoded", written, "the password Url-Pass! was refused", "the password [redacted] was refused"},
        {"URL password as written", written, "https://svc:Url%2DPass%21@h/db", "https://svc:[redacted]@h/db"},
        {"URL password as the URL writes it back", written, "https://svc:Url-Pass%21@h/db",
         "https://svc:[redacted]@h/db"},
        {"URL that does not read", unreadable, "bad URL http://u:pa/ss-5x@h/", "bad URL http://u:[redacted]@h/"},
        // Proxy settings, whose password may hold what a URL's may not.
        {"proxy password holding '/'", proxy,
         R"(the proxy "http://pu:12/pw-s3cret@127.0.0.1:3128" (HTTPS_PROXY) failed)",
         R"(the proxy "http://pu:[redacted]@127.0.0.1:3128" (HTTPS_PROXY) failed)"},
        {"proxy credentials in base64", proxy, "Proxy-Authorization: Basic " + Basic("pu:12/pw-s3cret"),
         "Proxy-Authorization: Basic [redacted]"},
        {"proxy without a scheme", bareProxy, "via pu:4/pw-x#y@127.0.0.1:3128", "via pu:[redacted]@127.0.0.1:3128"},
        {"proxy password percent-encoded, decoded", encodedProxy, "bad proxy password p@ssword-6x",
         "bad proxy password [redacted]"},
        {"proxy password percent-encoded, as written", encodedProxy, "via proxyuser:p%40ssword-6x@proxy.example",
         "via proxyuser:[redacted]@proxy.example"},
        {"proxy password percent-encoded, decoded credentials in base64", encodedProxy,
         "Proxy-Authorization: Basic " + Basic("proxyuser:p@ssword-6x"), "Proxy-Authorization: Basic [redacted]"},
        {"socks proxy", socksProxy, "socks5h://so:ck?s-pw@127.0.0.1:1080", "socks5h://so:[redacted]@127.0.0.1:1080"},
        // A fetched token and a session cookie.
        {"fetched token, JSON with escaped slashes", fetched, R"({"t":"tok\/with\/slashes"})", R"({"t":"[redacted]"})"},
        {"fetched token, percent-encoded", fetched, "next=tok%2Fwith%2Fslashes", "next=[redacted]"},
        {"session cookie, a header with a blank before its colon", cookie,
         "Set-Cookie : AuthSession=YWRtaW46NjU1:Zq-cookie; Path=/", "Set-Cookie : AuthSession=[redacted]; Path=/"},
        {"session cookie, percent-encoded", cookie, "AuthSession=YWRtaW46NjU1%3AZq-cookie",
         "AuthSession=[redacted]"},
        // Non-ASCII bytes, escaped by JSON and by URLs.
        {"non-ASCII, JSON's \\u escapes", accented, R"({"p":"p\u00e4ssw\u00f6rt"})", R"({"p":"[redacted]"})"},
        {"non-ASCII, percent-encoded", accented, "p=p%C3%A4ssw%C3%B6rt", "p=[redacted]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.registration();
        EXPECT_EQ(registry.Mask(c.text), c.masked);
    }
}

namespace escapes = test_support::escapes;

// Every escape family over secrets of every alphabet, each through a
// registry of its own; a row fails where one decoded byte is missed.
TEST(SecretRegistry, EachEscapeFamilyOfEachAlphabetIsMasked) {
    std::string printable;
    for (char c = ' '; c <= '~'; ++c) printable += c;
    const std::vector<std::pair<std::string, std::string>> alphabets = {
        {"letters", "SecretLetters"},
        {"every printable ASCII byte", printable},
        {"quotes and backslashes", R"(q"uo'te\back\"sl\\)"},
        {"% @ : / ? #", "pa%ss@w:o/r?d#1"},
        {"UTF-8 with 4-byte characters", "p\xc3\xa4\xf0\x9f\x98\x80ss\xf0\x9d\x84\x9ew\xc3\xb6rd"},
    };
    const std::vector<std::pair<std::string, std::string (*)(const std::string&)>> families = {
        {"JSON, .NET's upper-case \\u", escapes::DotNet},
        {"JSON, every character as \\u", escapes::AllUnits},
        {"JSON, PHP's \\/ and escapes in turn", escapes::Php},
        {"encodeURIComponent", escapes::Component},
        {"encodeURI", escapes::Uri},
        {"Python's quote()", escapes::Quote},
        {"Python's quote_plus()", escapes::QuotePlus},
        {"every byte escaped in lower-case hex", escapes::EveryByte},
        {"HTML, named and decimal references", escapes::HtmlNamed},
        {"HTML, hex references", escapes::HtmlHex},
        {"a JSON string's percent-encoded content", escapes::JsonOfQuote},
        // A URL holding the secret, encoded again into another URL's query.
        {"encodeURIComponent twice", escapes::Twice<escapes::Component>},
        {"Python's quote() twice", escapes::Twice<escapes::Quote>},
        // A JSON string that holds JSON holding the secret.
        {"JSON twice, as most writers escape", escapes::Twice<escapes::AsciiJson>},
        {"JSON twice, .NET's upper-case \\u", escapes::Twice<escapes::DotNet>},
        {"JSON twice, every character as \\u", escapes::Twice<escapes::AllUnits>},
        {"JSON twice, PHP's \\/ and escapes in turn", escapes::Twice<escapes::Php>},
    };
    for (const auto& [alphabet, secret] : alphabets) {
        for (const auto& [family, encode] : families) {
            const std::string written = encode(secret);
            if (written == secret) continue;  // nothing to decode: the plain rows hold it
            SCOPED_TRACE(family + " × " + alphabet + ": " + written);
            secrets::Registry registry;
            registry.Register(secret);
            EXPECT_EQ(registry.Mask("<p>bad password " + written + " refused</p>"),
                      "<p>bad password [redacted] refused</p>");
        }
    }
}

// "user:password" in base64, as an Authorization header carries it, where
// a server writes it back: in either alphabet, padded or not, escaped.
TEST(SecretRegistry, BasicCredentialsAreMaskedInTheirEscapesToo) {
    const std::string user = "dbuser";
    const std::string password = "pass?word~1";
    const std::string standard = platform::encoding::base64_encode(user + ":" + password);
    const std::string unpadded = platform::encoding::base64_encode(
        user + ":" + password, platform::encoding::Base64Alphabet::Url, platform::encoding::Base64Padding::Unpadded);
    ASSERT_NE(standard.find('/'), std::string::npos);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"JSON with \\/", R"({"reason":"credentials Basic )" + escapes::Php(standard) + R"( refused"})"},
        {"URL-safe, unpadded", "token=" + unpadded + "&x=1"},
        {"percent-encoded", "auth=" + escapes::Component(standard)},
        {"percent-encoded inside JSON", R"({"next":")" + escapes::Php(escapes::Component(standard)) + "\"}"},
        {"HTML", "<td>" + escapes::HtmlHex(standard) + "</td>"},
    };
    secrets::Registry registry;
    registry.RegisterCredentials(user, password);
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name + ": " + text);
        const std::string masked = registry.Mask(text);
        EXPECT_NE(masked.find("[redacted]"), std::string::npos) << masked;
        EXPECT_EQ(masked.find("ZGJ1c2Vy"), std::string::npos) << masked;
        EXPECT_EQ(masked.find("&#x5A;&#x47;"), std::string::npos) << masked;
    }
}

TEST(SecretRegistry, WhatIsMaskedAndWhatIsNot) {
    struct Case {
        std::string name;
        std::vector<std::string> values;
        std::string text;
        std::string masked;
    };
    const std::vector<Case> cases = {
        {"a value shorter than six bytes", {"abcde"}, "abcde here", "abcde here"},
        {"a value inside the mask's text", {"redacted"}, "redacted", "redacted"},
        {"every occurrence", {"twice-over"}, "twice-over and twice-over", "[redacted] and [redacted]"},
        {"overlapping values become one mask", {"overlap-one-two", "one-two-three"}, "[overlap-one-two-three]",
         "[[redacted]]"},
        {"a value within another", {"outer-value-long", "value-"}, "outer-value-long value-x",
         "[redacted] [redacted]x"},
        {"a value after a false start", {"abcabd-x"}, "abcabcabd-x!", "abc[redacted]!"},
        {"at the text's ends", {"edge-secret"}, "edge-secret", "[redacted]"},
        {"letter case counts", {"CaseSecret"}, "casesecret CASESECRET", "casesecret CASESECRET"},
        {"an empty text", {"whatever-1"}, "", ""},
        {"a text shorter than any form", {"longer-than-text"}, "lo", "lo"},
        // Escapes applied twice that hold no value: as they are.
        {"percent-encoded twice, no value", {"p@ss-held-1"}, "next=%2Fdb%3Fq%3Dp%2540ss-held-2%2525%25",
         "next=%2Fdb%3Fq%3Dp%2540ss-held-2%2525%25"},
        {"a JSON string holding JSON, no value", {"n\"e\\st-held-1"},
         R"({"body":"{\"pw\":\"n\\\"e\\\\st-held-2\",\"c\":\"caf\\u00e9\"}"})",
         R"({"body":"{\"pw\":\"n\\\"e\\\\st-held-2\",\"c\":\"caf\\u00e9\"}"})"},
    };
    secrets::Registry registry;
    EXPECT_TRUE(registry.Empty());
    EXPECT_EQ(registry.Mask("nothing registered"), "nothing registered");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& value : c.values) registry.Register(value);
        EXPECT_EQ(registry.Mask(c.text), c.masked);
    }
    EXPECT_FALSE(registry.Empty());
    // What a writer writes: nothing new for a text without a form.
    EXPECT_EQ(registry.MaskIfHeld("no form here"), std::nullopt);
    EXPECT_EQ(registry.MaskIfHeld("once twice-over"), "once [redacted]");

    // The process's registry, which the writers apply: a bearer token
    // registered with its type word masks the token alone.
    secrets::RegisterToken("bearer  Tk-only-this");
    EXPECT_EQ(secrets::Mask("Authorization: Bearer Tk-only-this"), "Authorization: Bearer [redacted]");
    // Appending keeps what is there.
    std::string out = "kept: ";
    secrets::AppendMasked(out, "Tk-only-this");
    EXPECT_EQ(out, "kept: [redacted]");
}

// The registry holds what the process holds: a value held by objects
// leaves with the last of them, a renewed token once its successor's
// successor comes; what was registered for good stays.
TEST(SecretRegistry, AHeldValueLeavesWithTheLastObjectHoldingIt) {
    secrets::Registry registry;
    auto masked = [&](const std::string& value) { return registry.Mask(value) == "[redacted]"; };

    auto first = std::make_optional(registry.HoldCredentials("tenant", "tenant-password-1"));
    secrets::Held copy = *first;  // a copied authenticator shares it
    auto other = std::make_optional(registry.Hold("tenant-password-1"));  // another object, the same value
    registry.Register("for-good-secret");
    auto alsoForGood = std::make_optional(registry.Hold("for-good-secret"));
    const std::string basic = Basic("tenant:tenant-password-1");
    EXPECT_TRUE(masked("tenant-password-1"));
    EXPECT_TRUE(masked(basic));

    first.reset();
    other.reset();
    EXPECT_TRUE(masked("tenant-password-1")) << "the copy still holds it";
    copy = secrets::Held();
    EXPECT_FALSE(masked("tenant-password-1"));
    EXPECT_FALSE(masked(basic));
    alsoForGood.reset();
    EXPECT_TRUE(masked("for-good-secret"));

    // Held again after it left: masked again.
    const secrets::Held again = registry.Hold("tenant-password-1");
    EXPECT_TRUE(masked("tenant-password-1"));

    // Renewals: the newest and the one before stay.
    secrets::Renewals renewals;
    for (int i = 1; i <= 3; ++i) renewals.Renew(registry.HoldToken("Bearer renewed-token-" + std::to_string(i)));
    EXPECT_FALSE(masked("renewed-token-1"));
    EXPECT_TRUE(masked("renewed-token-2"));
    EXPECT_TRUE(masked("renewed-token-3"));

    // A keeper holds an object's values again when they change.
    secrets::Keeper keeper;
    auto keep = [&](const std::string& password) {
        keeper.Keep(password, [&] { return registry.Hold(password); });
    };
    keep("field-password-1");
    secrets::Keeper copied = keeper;
    keep("field-password-2");
    EXPECT_TRUE(masked("field-password-1")) << "the copy holds the first";
    EXPECT_TRUE(masked("field-password-2"));
    copied = secrets::Keeper();
    EXPECT_FALSE(masked("field-password-1"));
}

// A token is held by its own value, after its type word and the blanks
// around it, whatever the type: echoed bare, it is masked, and the type
// word before it stays.
TEST(SecretRegistry, ATokenIsHeldByItsValueWhateverItsType) {
    struct Case {
        std::string stored;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"Tk-untyped-1", "Tk-untyped-1"},
        // An answer that named no type, or an empty one: saved after a blank.
        {" Tk-no-type-2", "Tk-no-type-2"},
        {"   Tk-blanks-3", "Tk-blanks-3"},
        {"Bearer Tk-bearer-4", "Tk-bearer-4"},
        {"bearer  Tk-lower-5", "Tk-lower-5"},
        {"BEARER Tk-upper-6", "Tk-upper-6"},
        {"MAC Tk-mac-7", "Tk-mac-7"},
        {"DPoP\tTk-dpop-8", "Tk-dpop-8"},
        {"Bearer Tk-trailing-9 ", "Tk-trailing-9"},
    };
    for (bool held : {false, true}) {
        secrets::Registry registry;
        std::vector<secrets::Held> holds;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.stored + (held ? ", held" : ", registered"));
            if (held) {
                holds.push_back(registry.HoldToken(c.stored));
            } else {
                registry.RegisterToken(c.stored);
            }
            EXPECT_EQ(registry.Mask("{\"seen\":\"" + c.value + "\"}"), R"({"seen":"[redacted]"})");
            EXPECT_EQ(registry.Mask("Authorization: Bearer " + c.value), "Authorization: Bearer [redacted]");
        }
        // The type word alone was never held.
        EXPECT_EQ(registry.Mask("Bearer DPoP MAC"), "Bearer DPoP MAC");
    }
}

// What a request's answer or error holds rides with the pointer: the same
// object, held while any copy of it lives.
TEST(SecretRegistry, AnObjectWithHeldValuesHoldsThemWhileACopyLives) {
    secrets::Registry registry;
    struct Failure : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    auto failure = std::make_shared<const Failure>("refused");
    std::shared_ptr<const std::exception> error = failure;
    error = secrets::WithHeld(std::move(error), registry.Hold("sent-token-1"));
    EXPECT_EQ(error.get(), failure.get());
    EXPECT_NE(std::dynamic_pointer_cast<const Failure>(error), nullptr);
    auto copy = error;
    error.reset();
    EXPECT_EQ(registry.Mask("sent-token-1"), "[redacted]") << "the copy holds it";
    copy.reset();
    EXPECT_EQ(registry.Mask("sent-token-1"), "sent-token-1");
    EXPECT_EQ(secrets::WithHeld(std::shared_ptr<int>(), registry.Hold("sent-token-2")), nullptr);
}

// Many values held at once and let go in any order: the rest stay masked
// while the registry sweeps the ones gone, and nothing is left at the end.
TEST(SecretRegistry, ManyHeldValuesComeAndGo) {
    secrets::Registry registry;
    auto value = [](int i) { return "tenant-" + std::to_string(i) + "-password-padding-to-forty-bytes"; };
    std::vector<secrets::Held> held;
    for (int i = 0; i < 3000; ++i) held.push_back(registry.Hold(value(i)));
    for (int i = 0; i < 3000; i += 2) held[static_cast<std::size_t>(i)] = secrets::Held();
    for (int i : {1, 3, 1501, 2999}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(registry.Mask("<" + value(i) + ">"), "<[redacted]>");
    }
    held.clear();
    EXPECT_TRUE(registry.Empty());
    EXPECT_EQ(registry.Mask(value(1)), value(1));
}

// A registry that keeps growing (renewed tokens over a long life) keeps its
// forms in several groups: every value is still masked, also where values
// of different groups overlap.
TEST(SecretRegistry, AGrowingRegistryStillMasksEveryValue) {
    secrets::Registry registry;
    auto value = [](int i) { return "grown-value-" + std::to_string(i) + "-padding-to-forty-bytes-x"; };
    for (int i = 0; i < 4000; ++i) registry.Register(value(i));
    registry.Register("x grown-value-3999-pad");
    for (int i : {0, 1, 1234, 2047, 2048, 3999}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(registry.Mask("<" + value(i) + ">"), "<[redacted]>");
    }
    // The last value runs from the end of one value into the next: all of
    // it is one mask, though the three are in different groups.
    EXPECT_EQ(registry.Mask("<" + value(5) + " " + value(3999) + ">"), "<[redacted]>");
    EXPECT_EQ(registry.Mask(value(17) + " " + value(3998) + "! grown-value-3999-pad"),
              "[redacted] [redacted]! grown-value-3999-pad");
}

// Values that end alike are looked up together: each is still told from the
// others, and one inside another masks the longer.
TEST(SecretRegistry, ValuesThatEndAlikeAreEachMasked) {
    secrets::Registry registry;
    for (const char* value : {"tail-0001", "first-value-shared-tail-0001", "other-value-shared-tail-0001"})
        registry.Register(value);
    const struct {
        const char* text;
        const char* masked;
    } cases[] = {
        {"<first-value-shared-tail-0001>", "<[redacted]>"},
        {"<other-value-shared-tail-0001>", "<[redacted]>"},
        {"<third-value-shared-tail-0001>", "<third-value-shared-[redacted]>"},
        {"<first-value-shared-tail-0002>", "<first-value-shared-tail-0002>"},
        {R"({"a":"other-value-shared\u002Dtail-0001"})", R"({"a":"[redacted]"})"},
        {"other-value-shared-tail-000", "other-value-shared-tail-000"},
    };
    for (const auto& c : cases) EXPECT_EQ(registry.Mask(c.text), c.masked) << c.text;
}

// Tokens arrive on renewal threads while other threads write lines: a value
// registered before a line is masked in it, and nothing breaks meanwhile.
TEST(SecretRegistry, RegistrationAndMaskingRunOnManyThreadsAtOnce) {
    constexpr int kWriters = 3;
    constexpr int kValues = 200;
    secrets::Registry registry;
    std::atomic<int> registered{0};
    std::atomic<bool> leaked{false};
    std::thread renewer([&] {
        for (int i = 0; i < kValues; ++i) {
            registry.Register("renewed-token-" + std::to_string(i));
            registered.store(i + 1);
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&] {
            while (registered.load() < kValues) {
                const int known = registered.load();
                if (known == 0) continue;
                const std::string value = "renewed-token-" + std::to_string(known - 1);
                if (registry.Mask("line " + value + " end") != "line [redacted] end") leaked = true;
            }
        });
    }
    renewer.join();
    for (auto& writer : writers) writer.join();
    EXPECT_FALSE(leaked.load());
    EXPECT_EQ(registry.Mask("renewed-token-0 renewed-token-199"), "[redacted] [redacted]");
}

}  // namespace
