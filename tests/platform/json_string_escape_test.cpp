/*
 * Tests the two functions that read the inside of a JSON string: ReadEscape, which decodes one
 * escape at the start of a text, and DecodeString, which turns a whole content into UTF-8 or
 * refuses it. Both are driven by tables of inputs and expected results. Two options of
 * DecodeString are covered as well, one for surrogates without a partner and one for bytes that
 * are not valid UTF-8.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/json/string_escape.hpp"

using platform::json::BadUtf8;
using platform::json::DecodeString;
using platform::json::LoneSurrogates;
using platform::json::ReadEscape;

namespace {

TEST(JsonStringEscape, ReadsEachEscapeAtTheStart) {
    struct Row {
        const char* text;
        // The number of bytes that the escape takes up, with 0 meaning that no escape could be
        // read.
        std::size_t length;
        char32_t code_point;
        bool lone;
    };
    const Row rows[] = {
        {"\\\"x", 2, U'"', false},
        {"\\\\", 2, U'\\', false},
        {"\\/", 2, U'/', false},
        {"\\b", 2, U'\b', false},
        {"\\f", 2, U'\f', false},
        {"\\n", 2, U'\n', false},
        {"\\r", 2, U'\r', false},
        {"\\t", 2, U'\t', false},
        {"\\u00e4", 6, 0xE4, false},
        {"\\u00E4", 6, 0xE4, false},
        {"\\u003Cb", 6, U'<', false},
        {"\\uD83D\\uDE00", 12, 0x1F600, false},
        {"\\ud83d\\ude00", 12, 0x1F600, false},
        {"\\uD83D", 6, 0xD83D, true},
        {"\\uD83Dx", 6, 0xD83D, true},
        {"\\uD83D\\u0041", 6, 0xD83D, true},
        {"\\uDE00", 6, 0xDE00, true},
        // No escape reads here.
        {"\\", 0, 0, false},
        {"\\x", 0, 0, false},
        {"\\u12", 0, 0, false},
        {"\\u12G4", 0, 0, false},
        {"x\\n", 0, 0, false},
        {"", 0, 0, false},
    };
    for (const auto& r : rows) {
        auto e = ReadEscape(r.text);
        EXPECT_EQ(e.length, r.length) << r.text;
        // Without an escape the other two members carry no expectation and are not compared.
        if (r.length == 0) continue;
        EXPECT_EQ(e.code_point, r.code_point) << r.text;
        EXPECT_EQ(e.lone_surrogate, r.lone) << r.text;
    }
}

TEST(JsonStringEscape, DecodesAStringOrRefusesIt) {
    struct Row {
        std::string content;
        LoneSurrogates lone;
        bool ok;
        std::string decoded;
    };
    // Replace applies to lone surrogates alone, which become U+FFFD. An unknown escape, a cut one,
    // a final backslash and a raw tab are refused even then.
    const Row rows[] = {
        {"plain", LoneSurrogates::Refuse, true, "plain"},
        {"", LoneSurrogates::Refuse, true, ""},
        {"p\\/\\u00e4ss", LoneSurrogates::Refuse, true, "p/\xC3\xA4ss"},
        {"a\\u003Cb\\u003Ec\\u0026d", LoneSurrogates::Refuse, true, "a<b>c&d"},
        {"\\uD83D\\uDE00!", LoneSurrogates::Refuse, true, "\xF0\x9F\x98\x80!"},
        {"\\u20AC", LoneSurrogates::Refuse, true, "\xE2\x82\xAC"},
        {"\xC3\xA4 as is", LoneSurrogates::Refuse, true, "\xC3\xA4 as is"},
        {"x\\uD83Dy", LoneSurrogates::Replace, true, "x\xEF\xBF\xBDy"},
        {"x\\uD83Dy", LoneSurrogates::Refuse, false, ""},
        {"bad \\q", LoneSurrogates::Replace, false, ""},
        {"cut \\u00", LoneSurrogates::Replace, false, ""},
        {"ends \\", LoneSurrogates::Replace, false, ""},
        {"tab\there", LoneSurrogates::Replace, false, ""},
    };
    for (const auto& r : rows) {
        std::string out;
        EXPECT_EQ(DecodeString(r.content, out, r.lone), r.ok) << r.content;
        // After a refusal the content of the output is left open, so nothing is asserted about it.
        if (r.ok) {
            EXPECT_EQ(out, r.decoded) << r.content;
        }
    }
}

// Bytes that start no UTF-8 sequence become U+FFFD each, for a reader that
// must write valid UTF-8; well-formed sequences and escapes read as ever.
TEST(JsonStringEscape, ReplacesBytesThatStartNoUtf8SequenceWhenAsked) {
    const std::string kFffd = "\xEF\xBF\xBD";
    struct Row {
        std::string content, replaced;
    };
    // One replacement stands for one bad byte, so the overlong C0 80 gives two. The first literal
    // with a bad byte is split because "b" would otherwise be taken as another hex digit of \x80.
    const Row rows[] = {
        {"\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\x80" "b", "a" + kFffd + "b"},
        {"\xC0\x80", kFffd + kFffd},              // overlong
        {"\xE0\x80\x80", kFffd + kFffd + kFffd},  // overlong
        {"\xED\xA0\x80", kFffd + kFffd + kFffd},  // a surrogate
        {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // past U+10FFFF
        {"cut \xE2\x82", "cut " + kFffd + kFffd},
        {"\xFF\\u00e4\\/", kFffd + "\xC3\xA4/"},
    };
    for (const auto& r : rows) {
        std::string out;
        ASSERT_TRUE(DecodeString(r.content, out, LoneSurrogates::Replace, BadUtf8::Replace)) << r.content;
        EXPECT_EQ(out, r.replaced) << r.content;
        // Kept: the bytes as they are, escapes decoded.
        ASSERT_TRUE(DecodeString(r.content, out)) << r.content;
        // Just the last row has a backslash, and there FF stays while its escapes are decoded. The
        // others must come back byte for byte.
        const bool escaped = r.content.find('\\') != std::string::npos;
        EXPECT_EQ(out, escaped ? "\xFF\xC3\xA4/" : r.content) << r.content;
    }
}

}  // namespace
