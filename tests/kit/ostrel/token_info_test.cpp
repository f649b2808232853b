/*
 * Builds dot-separated tokens from literal JSON and checks how their claims become IAM and UAA
 * records. The segment helper encodes one part, and token joins a fixed header, the encoded claims
 * and a plain third part. The record readers return no error: an unreadable token yields a record
 * with empty texts and the zero time, so the tests look for those values. In contrast,
 * decodeAccessToken reports bad base64 as a failed result. The closing test covers UnixTime, the
 * integer-seconds JSON type, through a small record of its own.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "kit/common/types/unix_time.hpp"
#include "kit/ostrel/configuration/core_config/token_info.hpp"
#include "platform/encoding/base64.hpp"
#include "platform/json/record.hpp"

using namespace kit::core_config;
using platform::encoding::Base64Alphabet;
using platform::encoding::Base64Padding;
using platform::encoding::base64_encode;

namespace {

// URL alphabet without '=' is the form the reader takes; for example "{}" becomes "e30". Switching
// to padded output would turn the good tokens below into refused ones.
std::string segment(const std::string& json) {
    return base64_encode(json, Base64Alphabet::Url, Base64Padding::Unpadded);
}

std::string token(const std::string& claims) { return segment(R"({"alg":"RS256"})") + "." + segment(claims) + ".sig"; }

// The "extra" key has no field in the record and must not disturb the reading. "iat" lies 3600
// seconds before "exp", so swapping the two times would be noticed.
const std::string kClaims = R"({
    "iam_id": "IBMid-1", "id": "id-1", "realmid": "IBMid", "identifier": "ident",
    "given_name": "Ada", "family_name": "Lovelace", "name": "Ada Lovelace",
    "email": "ada@example.com", "account": {"bss": "acc-1", "zkt": "zkt-1", "valid": true},
    "sub": "ada@example.com", "sub_type": "ServiceId", "iss": "https://iam", "grant_type": "password",
    "scope": "ibm openid", "exp": 1700000000, "iat": 1699996400, "extra": [1, 2]
})";

TEST(TokenInfo, ValidTokenGivesEveryClaim) {
    const IAMTokenInfo info = NewIAMTokenInfo(token(kClaims));
    EXPECT_EQ(info.IAMID, "IBMid-1");
    EXPECT_EQ(info.ID, "id-1");
    EXPECT_EQ(info.RealmID, "IBMid");
    EXPECT_EQ(info.Identifier, "ident");
    EXPECT_EQ(info.Firstname, "Ada");
    EXPECT_EQ(info.Lastname, "Lovelace");
    EXPECT_EQ(info.Fullname, "Ada Lovelace");
    EXPECT_EQ(info.UserEmail, "ada@example.com");
    // The nested "account" object is read into Accounts, with "bss" supplying AccountID and "zkt"
    // supplying ZKTAccountID.
    EXPECT_EQ(info.Accounts.AccountID, "acc-1");
    EXPECT_EQ(info.Accounts.ZKTAccountID, "zkt-1");
    EXPECT_TRUE(info.Accounts.Valid);
    EXPECT_EQ(info.Subject, "ada@example.com");
    EXPECT_EQ(info.SubjectType, "ServiceId");
    EXPECT_EQ(info.Issuer, "https://iam");
    EXPECT_EQ(info.GrantType, "password");
    EXPECT_EQ(info.Scope, "ibm openid");
    EXPECT_EQ(platform::time::to_unix(info.Expiry), 1700000000);
    EXPECT_EQ(platform::time::to_unix(info.IssueAt), 1699996400);

    // The stored form "Bearer <token>" reads the same.
    const IAMTokenInfo stored = NewIAMTokenInfo("Bearer " + token(kClaims));
    EXPECT_EQ(stored.IAMID, info.IAMID);
    EXPECT_EQ(stored.Expiry, info.Expiry);

    // Keys are matched ignoring case when no exact one exists.
    EXPECT_EQ(NewIAMTokenInfo(token(R"({"EMAIL":"x@y"})")).UserEmail, "x@y");
}

TEST(TokenInfo, UaaToken) {
    const UAATokenInfo info = NewUAATokenInfo(
        token(R"({"user_name":"ada","email":"a@b","user_id":"guid-1","exp":10,"iat":5})"));
    EXPECT_EQ(info.Username, "ada");
    EXPECT_EQ(info.Email, "a@b");
    EXPECT_EQ(info.UserGUID, "guid-1");
    EXPECT_EQ(platform::time::to_unix(info.Expiry), 10);
    EXPECT_EQ(platform::time::to_unix(info.IssueAt), 5);
    // Two segments are too few for a token, so the UAA reader also answers with an empty record.
    EXPECT_EQ(NewUAATokenInfo("a.b").Username, "");
}

// Refusal is all or nothing. Several rows pair a good "iam_id" of "x" with one bad claim; if the
// reader kept what it had read before the fault, IAMID would be "x" and not empty.
TEST(TokenInfo, BadTokensGiveTheEmptyRecord) {
    // These claims are good, so the "two segments" row can fail only because of the segment count.
    const std::string claims = segment(kClaims);
    const struct {
        const char* name;
        std::string text;
    } rows[] = {
        {"empty", ""},
        {"two segments", "header." + claims},
        {"padded claims segment", "h." + segment(R"({"iam_id":"x"})") + "=.s"},
        {"claims not base64", "h.!!!.s"},
        {"claims not JSON", "h." + segment("not json") + ".s"},
        {"claims an array", "h." + segment("[1]") + ".s"},
        {"exp as text", "h." + segment(R"({"iam_id":"x","exp":"1700000000"})") + ".s"},
        {"exp with fraction", "h." + segment(R"({"iam_id":"x","exp":1.5})") + ".s"},
        {"exp with exponent", "h." + segment(R"({"iam_id":"x","exp":1e9})") + ".s"},
        {"account not an object", "h." + segment(R"({"iam_id":"x","account":"acc"})") + ".s"},
        {"text claim as number", "h." + segment(R"({"iam_id":5})") + ".s"},
    };
    for (const auto& r : rows) {
        const IAMTokenInfo info = NewIAMTokenInfo(r.text);
        EXPECT_EQ(info.IAMID, "") << r.name;
        EXPECT_EQ(info.UserEmail, "") << r.name;
        EXPECT_FALSE(info.Accounts.Valid) << r.name;
        EXPECT_EQ(info.Expiry, platform::time::kZeroTime) << r.name;
        // The zero time lies before second 0 of the Unix clock, so a missing expiry stays distinct
        // from an "exp" of 0 and sorts as long past.
        EXPECT_LT(info.Expiry, platform::time::from_unix(0)) << r.name;
    }
    // Four segments: the second is still the claims.
    EXPECT_EQ(NewIAMTokenInfo("h." + claims + ".s.extra").IAMID, "IBMid-1");
}

// Too few segments and undecodable text are told apart: the first is a success holding an empty
// text, the second an error.
TEST(TokenInfo, DecodeAccessToken) {
    auto none = decodeAccessToken("only.two");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, "");
    auto some = decodeAccessToken("a." + segment("{}") + ".c");
    ASSERT_TRUE(some.ok());
    EXPECT_EQ(*some, "{}");
    // '+' belongs to the standard base64 alphabet but not to the URL one, so "b+c" does not
    // decode.
    EXPECT_FALSE(decodeAccessToken("a.b+c.d").ok());
}

TEST(TokenInfo, MissingTimesAreTheZeroTime) {
    const IAMTokenInfo info = NewIAMTokenInfo(token(R"({"iam_id":"x"})"));
    EXPECT_EQ(info.IAMID, "x");
    EXPECT_EQ(info.Expiry, platform::time::kZeroTime);
    // A token without "exp" therefore compares as already expired.
    EXPECT_LT(info.Expiry, platform::time::now_seconds());
}

// Smallest record that carries a UnixTime; json_fields ties the key "expiration" to the member for
// both reading and writing.
struct Answer {
    kit::types::UnixTime Expiration;
    static constexpr auto json_fields() {
        return std::tuple{platform::json::field("expiration", &Answer::Expiration)};
    }
};

TEST(UnixTime, ReadsOnlyIntegersAndWritesWholeSeconds) {
    Answer a;
    ASSERT_TRUE(platform::json::decode_record(R"({"expiration": 1700000000})", a).ok());
    EXPECT_EQ(a.Expiration.Unix(), 1700000000);
    EXPECT_EQ(a.Expiration.Time(), platform::time::from_unix(1700000000));
    // 1e9 is a whole number in value, but its exponent form is refused just like a fraction, a
    // text or null.
    for (const char* bad : {R"({"expiration": 1.5})", R"({"expiration": "1700000000"})",
                            R"({"expiration": 1e9})", R"({"expiration": null})"}) {
        Answer b;
        auto r = platform::json::decode_record(bad, b);
        ASSERT_FALSE(r.ok()) << bad;
        // The error has to name the key, so that a reader of the message can find the bad value.
        EXPECT_NE(r.error()->message().find("expiration"), std::string::npos);
    }
    using namespace std::chrono;
    // Milliseconds are cut off, not rounded: 1700000000999 ms gives 1700000000, where rounding
    // would give 1700000001.
    const kit::types::UnixTime t(sys_time<milliseconds>(milliseconds(1700000000999)));
    EXPECT_EQ(t.Unix(), 1700000000);
    auto text = platform::json::encode_compact(Answer{t});
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, R"({"expiration":1700000000})");
    EXPECT_EQ(platform::json::to_generic(Answer{t})["expiration"], 1700000000);
    EXPECT_EQ(kit::types::UnixTime().Time(), platform::time::kZeroTime);
}

}  // namespace
