// Date-times, content types, list conversion, home directory, token claims.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "core/authenticator_messages.hpp"
#include "core/current_time.hpp"
#include "core/date_time.hpp"
#include "core/detail/jwt.hpp"
#include "core/json_mime_type.hpp"
#include "core/not_nil.hpp"
#include "core/slices.hpp"
#include "core/user_home.hpp"
#include "platform/encoding/base64.hpp"
#include "support/scoped_env.hpp"

namespace {

// The text goes through ParseDateTime, and the result through FormatDateTime must give the written
// form, which is in UTC with three decimals whatever offset the text had.
struct DateCase {
    const char* text;
    const char* written;  // nullptr: refused
};

// Offsets are subtracted to reach UTC: 10:20 at -0130 becomes 11:50, and 10:20 at +05:30 becomes
// 04:50. A text without a zone counts as UTC, and digits beyond the milliseconds are cut off.
TEST(DateTime, ReadsEveryAcceptedFormAndWritesUtcMilliseconds) {
    // A blank may replace the T only when seconds are present and no zone follows. 00:30+05 on 1
    // March 2024 falls back five hours to 19:30 on 29 February, a leap day, while 29 February 2023
    // is refused. An hour offset needs two digits.
    const DateCase cases[] = {
        {"2024-03-05T10:20:30.123456Z", "2024-03-05T10:20:30.123Z"},
        {"2024-03-05T10:20:30.123456+0100", "2024-03-05T09:20:30.123Z"},
        {"2024-03-05T10:20:30.123+01:00", "2024-03-05T09:20:30.123Z"},
        {"2024-03-05T10:20:30.123-0130", "2024-03-05T11:50:30.123Z"},
        {"2024-03-05T10:20:30Z", "2024-03-05T10:20:30.000Z"},
        {"2024-03-05T10:20:30.5Z", "2024-03-05T10:20:30.500Z"},
        {"2024-03-05T10:20:30.1234567891234Z", "2024-03-05T10:20:30.123Z"},
        {"2024-03-05T10:20:30", "2024-03-05T10:20:30.000Z"},
        {"2024-03-05T10:20Z", "2024-03-05T10:20:00.000Z"},
        {"2024-03-05T10:20", "2024-03-05T10:20:00.000Z"},
        {"2024-03-05 10:20:30", "2024-03-05T10:20:30.000Z"},
        {"2024-03-05T10:20:30.123+05", "2024-03-05T05:20:30.123Z"},
        {"2024-03-05T10:20:30-0800", "2024-03-05T18:20:30.000Z"},
        {"2024-03-05T10:20:30+05", "2024-03-05T05:20:30.000Z"},
        {"2024-03-05T10:20+05:30", "2024-03-05T04:50:00.000Z"},
        {"2024-03-05T10:20+0530", "2024-03-05T04:50:00.000Z"},
        {"2024-03-05T10:20+05", "2024-03-05T05:20:00.000Z"},
        {"2024-03-01T00:30+05", "2024-02-29T19:30:00.000Z"},
        {"2024-03-05", nullptr},
        {"2024-03-05 10:20", nullptr},
        {"2024-03-05 10:20:30Z", nullptr},
        {"2024-13-05T10:20:30Z", nullptr},
        {"2023-02-29T10:20:30Z", nullptr},
        {"2024-03-05T24:00:00Z", nullptr},
        {"2024-03-05T10:20:30.Z", nullptr},
        {"2024-03-05T10:20:30+5", nullptr},
        {"2024-03-05T10:20:30 Z", nullptr},
        {"not a date", nullptr},
    };
    for (const auto& c : cases) {
        auto parsed = core::ParseDateTime(c.text);
        if (c.written == nullptr) {
            EXPECT_FALSE(parsed.ok()) << c.text;
            if (!parsed.ok()) {
                // The error has to quote the refused text, so that a caller can tell which value
                // was wrong.
                EXPECT_NE(parsed.error()->message().find(c.text), std::string::npos);
            }
        } else {
            // The streamed message is evaluated only when the assertion fails, so error() is not
            // touched for a good result.
            ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error()->message();
            EXPECT_EQ(core::FormatDateTime(parsed.value()), c.written) << c.text;
        }
    }
}

TEST(DateTime, EmptyJsonTextIsTheEpochAndNormalisingKeepsTheInstant) {
    // Empty text is a success here and gives the zero instant, not a refusal.
    auto epoch = core::ParseDateTimeJSONText("");
    ASSERT_TRUE(epoch.ok());
    EXPECT_EQ(core::FormatDateTime(epoch.value()), "1970-01-01T00:00:00.000Z");

    auto zoned = core::ParseDateTime("2024-03-05T10:20:30+02:00");
    ASSERT_TRUE(zoned.ok());
    // The parsed value remembers its offset, 2 * 3600 seconds, beside the instant.
    EXPECT_EQ(zoned->offsetSeconds, 7200);
    // Only the offset is reset; the seconds since the epoch stay the same, as both values name one
    // instant.
    auto utc = core::NormalizeDateTimeUTC(zoned.value());
    EXPECT_EQ(utc.offsetSeconds, 0);
    EXPECT_EQ(utc.unixSeconds, zoned->unixSeconds);
    // One second before the epoch must borrow from the previous day, which a division rounding
    // towards zero would get wrong.
    EXPECT_EQ(core::FormatDateTime(core::DateTime{-1, 0, 0}), "1969-12-31T23:59:59.000Z");
}

// A merge patch counts as plain JSON while a JSON patch has its own test, so no row is true for
// both. Case is ignored and parameters after ';' are allowed, but a leading blank or a line feed
// in the parameters spoils the match.
TEST(JsonMimeType, MatchesOnlyTheJsonMediaTypes) {
    struct Case {
        const char* type;
        bool json;
        bool patch;
    } cases[] = {
        {"application/json", true, false},
        {"application/JSON; charset=utf-8", true, false},
        {"application/merge-patch+json", true, false},
        {"Application/Merge-Patch+JSON;x", true, false},
        {"application/json-patch+json", false, true},
        {"application/json-patch+json; charset=utf-8", false, true},
        {"application/vnd.api+json", false, false},
        {"text/json", false, false},
        {"application/jsonx", false, false},
        {" application/json", false, false},
        {"application/json;a\nb", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::IsJSONMimeType(c.type), c.json) << c.type;
        EXPECT_EQ(core::IsJSONPatchMimeType(c.type), c.patch) << c.type;
    }
}

// Some results keep JSON punctuation, and these rows pin that down. "a,b" is cut at its comma,
// with one quote left on each half; a text with a blank comes back as the whole list, brackets
// included; an empty text becomes two quotes. Numbers lose a needless fraction, so 2.0 gives "2".
TEST(ConvertSlice, TurnsListsIntoQueryTexts) {
    struct Case {
        nlohmann::json list;
        std::vector<std::string> texts;
    } cases[] = {
        {{"a", "b"}, {"a", "b"}},
        {{1, 2}, {"1", "2"}},
        {{1.5, 2.0}, {"1.5", "2"}},
        {{true, false}, {"true", "false"}},
        {{"a b"}, {"[\"a b\"]"}},
        {{"a,b"}, {"\"a", "b\""}},
        {{""}, {"\"\""}},
        {{"<&>"}, {"<&>"}},
        {nlohmann::json::array(), {}},
    };
    for (const auto& c : cases) {
        auto texts = core::ConvertSlice(c.list);
        ASSERT_TRUE(texts.ok()) << c.list.dump();
        EXPECT_EQ(texts.value(), c.texts) << c.list.dump();
    }
    EXPECT_EQ(core::ConvertSlice(std::vector<std::string>{"x", "y"}).value(), (std::vector<std::string>{"x", "y"}));
    // A null value and a value that is not a list are told apart by their messages.
    EXPECT_EQ(core::ConvertSlice(nlohmann::json()).error()->message(), "The 'slice' parameter cannot be nil");
    EXPECT_EQ(core::ConvertSlice(nlohmann::json("text")).error()->message(),
              "The 'slice' parameter must be a slice");
}

TEST(SmallHelpers, SliceContainsStringNilMapperAndNotNil) {
    EXPECT_TRUE(core::SliceContains({"a", "B"}, "B"));
    // The comparison is exact, so case matters.
    EXPECT_FALSE(core::SliceContains({"a", "B"}, "b"));
    EXPECT_EQ(core::StringNilMapper(std::optional<std::string>()), "");
    EXPECT_EQ(core::StringNilMapper(std::optional<std::string>("x")), "x");
    // The cast picks the pointer form; a null pointer gives the same empty text as an absent
    // optional.
    EXPECT_EQ(core::StringNilMapper(static_cast<const std::string*>(nullptr)), "");

    std::shared_ptr<int> none;
    auto missing = core::ValidateNotNil(none, "getUuidsOptions cannot be nil");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error()->message(), "getUuidsOptions cannot be nil");
    EXPECT_TRUE(core::ValidateNotNil(std::make_shared<int>(1), "x").ok());
    // Zero is a value, not nil. Only things that can be empty by their type, such as pointers and
    // optionals, are refused.
    EXPECT_TRUE(core::ValidateNotNil(0, "x").ok());
    EXPECT_FALSE(core::ValidateNotNil(std::optional<int>(), "x").ok());
    EXPECT_FALSE(core::ValidateNotNil(nullptr, "x").ok());
}

// One bad character at either end is enough, with no need for a matching partner. Inside the text
// braces and quotes are fine, and the empty text, which has no first character, passes.
TEST(HasBadFirstOrLastChar, RefusesSurroundingBracesAndQuotes) {
    struct Case {
        const char* text;
        bool bad;
    } cases[] = {{"{abc", true}, {"\"abc", true}, {"abc}", true}, {"abc\"", true},
                 {"a{b}c", false}, {"a\"b", false}, {"", false}, {"plain", false}};
    for (const auto& c : cases) EXPECT_EQ(core::HasBadFirstOrLastChar(c.text), c.bad) << c.text;
}

// HOMEDRIVE and HOMEPATH are joined as they are, and either one alone is enough to win over the
// profile: "C:" is the answer even though USERPROFILE is set. With nothing set the result is empty
// text.
TEST(UserHomeDir, DriveAndPathThenProfileThenHome) {
    struct Case {
        std::optional<std::string> drive, path, profile, home;
        std::string expected;
    } cases[] = {
        {"C:", "\\Users\\ann", "D:\\p", "/home/ann", "C:\\Users\\ann"},
        {"C:", std::nullopt, "D:\\p", "/home/ann", "C:"},
        {std::nullopt, "\\Users\\ann", std::nullopt, std::nullopt, "\\Users\\ann"},
        {std::nullopt, std::nullopt, "D:\\p", "/home/ann", "D:\\p"},
        {std::nullopt, std::nullopt, std::nullopt, "/home/ann", "/home/ann"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // Made anew for each row, so that the variables are restored before the next row sets its
        // own.
        test_support::ScopedEnv env;
        env.set("HOMEDRIVE", c.drive).set("HOMEPATH", c.path).set("USERPROFILE", c.profile).set("HOME", c.home);
        EXPECT_EQ(core::UserHomeDir(), c.expected);
    }
}

TEST(CurrentTime, IsSecondsSinceTheEpoch) {
    auto now = core::GetCurrentTime();
    // The lower bound lies in November 2023 and the upper one is the start of 2100. A clock that
    // counted milliseconds would be about a thousand times too large and fail the second check.
    EXPECT_GT(now, 1700000000);
    EXPECT_LT(now, 4102444800);
}

// Builds three segments joined by dots. Only the middle one varies, and the last is plain filler,
// so these tests are about reading claims, not about signatures.
std::string TokenWith(std::string_view claims, bool pad = false) {
    using platform::encoding::Base64Alphabet;
    using platform::encoding::Base64Padding;
    return "eyJhbGciOiJIUzI1NiJ9." +
           platform::encoding::base64_encode(claims, Base64Alphabet::Url,
                                             pad ? Base64Padding::Padded : Base64Padding::Unpadded) +
           ".sig";
}

TEST(ParseJWT, ReadsExpiryAndIssueTime) {
    auto claims = core::detail::parseJWT(TokenWith(R"({"exp":1700003600,"iat":1700000000,"sub":"x"})"));
    ASSERT_TRUE(claims.ok()) << claims.error()->message();
    EXPECT_EQ(claims->ExpiresAt, 1700003600);
    EXPECT_EQ(claims->IssuedAt, 1700000000);

    // Claim names match in any case, and an absent issue time reads as 0.
    auto noIat = core::detail::parseJWT(TokenWith(R"({"EXP":5})"));
    ASSERT_TRUE(noIat.ok());
    EXPECT_EQ(noIat->ExpiresAt, 5);
    EXPECT_EQ(noIat->IssuedAt, 0);

    EXPECT_TRUE(core::detail::parseJWT(TokenWith(R"({"exp":1})", true)).ok());
}

// The rows fail at successive stages: the number of segments, the decoding of the middle one, then
// its JSON. A time must be a whole number, so "soon" and 1.5 are both refused, and valid JSON that
// is no object fails as well.
TEST(ParseJWT, Failures) {
    struct Case {
        std::string token;
        std::string prefix;
    } cases[] = {
        {"a.b", "token contains an invalid number of segments"},
        {"a.b.c.d", "token contains an invalid number of segments"},
        {"a.!!!.c", "error decoding claims segment: "},
        {TokenWith("not json"), "error unmarshalling token: "},
        {TokenWith(R"({"exp":"soon"})"), "error unmarshalling token: "},
        {TokenWith(R"({"exp":1.5})"), "error unmarshalling token: "},
        {TokenWith("[1]"), "error unmarshalling token: "},
    };
    for (const auto& c : cases) {
        auto claims = core::detail::parseJWT(c.token);
        ASSERT_FALSE(claims.ok()) << c.token;
        // Searching backwards from position 0 can match only at the very start. Just the beginning
        // is compared, so the detail after it may differ.
        EXPECT_EQ(claims.error()->message().rfind(c.prefix, 0), 0u) << claims.error()->message();
    }
}

// The texts are compared whole, so a change of wording or punctuation shows up here; the names
// passed in appear unchanged.
TEST(AuthenticatorMessages, TextsOfEveryKind) {
    EXPECT_EQ(core::RequiredPropertyError("Username")->message(),
              "The Username property is required but was not specified.");
    EXPECT_EQ(core::InvalidPropertyError("URL")->message(),
              "The URL property is invalid. Please remove any surrounding {, }, or \" characters.");
    EXPECT_EQ(core::ExactlyOneOfError("ApiKey", "Password")->message(),
              "Exactly one of ApiKey or Password must be specified.");
    EXPECT_EQ(core::NilPropertiesError()->message(), "The 'properties' map cannot be nil.");
    EXPECT_EQ(core::UnrecognizedAuthTypeError("couchdb_session")->message(),
              "Unrecognized authentication type: couchdb_session");
}

}  // namespace
