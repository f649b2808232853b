/*
 * Tests the JSON writer, both through write_compact and write_indented on generic values and
 * through a Writer driven call by call. Tables fix the exact output for numbers, strings, key
 * order and layout. With a Writer, containers are opened, filled and closed in order, and a fault
 * on the way is held back until finish returns it as an error. The last tests cover what the
 * writer refuses: NaN and infinities, broken raw text and nesting beyond the limit.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/json/errors.hpp"
#include "platform/json/parse.hpp"
#include "platform/json/writer.hpp"

using nlohmann::json;
using platform::json::write_compact;
using platform::json::write_indented;

namespace {

struct Case {
    const char* name;
    json value;
    std::string expected;
};

// Uses EXPECT because ASSERT needs a function that returns void. On an error it returns an empty
// string, which matches none of the expected texts, so the caller's comparison fails too.
std::string compact(const json& v) {
    auto r = write_compact(v);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error()->message());
    return r.ok() ? *r : std::string();
}

TEST(JsonWriter, NumbersTakeTheShortestFormInTheRightNotation) {
    // A double is written plainly when its magnitude is at least 1e-6 and below 1e21, and with an
    // exponent otherwise. Its shortest round-trip digits are padded with zeros where needed:
    // 1.2345678901234568e20 has 17 digits and gets four zeros. The exponent has a sign and no
    // leading zero, as in 1e-7 and 1e+21. Integers keep their exact digits.
    const Case cases[] = {
        {"integral double", 2.0, "2"},
        {"zero", 0.0, "0"},
        {"negative zero", -0.0, "-0"},
        {"fraction", 0.1, "0.1"},
        {"shortest round trip", 1.0 / 3.0, "0.3333333333333333"},
        {"plain at 1e-6", 1e-6, "0.000001"},
        {"exponent below 1e-6", 1e-7, "1e-7"},
        {"exponent below 1e-6, digits", 1.5e-7, "1.5e-7"},
        {"three-digit negative exponent", 1e-100, "1e-100"},
        {"plain just below 1e21", 1e20, "100000000000000000000"},
        {"exponent at 1e21", 1e21, "1e+21"},
        {"large plain value, shortest digits", 1.2345678901234568e20, "123456789012345680000"},
        {"largest plain value", 9.999999999999999e20, "999999999999999900000"},
        {"small plain value", 1.5e-6, "0.0000015"},
        {"mixed digits", -123456789.125, "-123456789.125"},
        {"negative exponent form", -1e21, "-1e+21"},
        {"largest double", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {"smallest subnormal", 5e-324, "5e-324"},
        {"int64 max", std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {"int64 min", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {"uint64 max", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {"2^53 + 1 exact", std::int64_t{9007199254740993}, "9007199254740993"},
    };
    for (const auto& c : cases) EXPECT_EQ(compact(c.value), c.expected) << c.name;
}

TEST(JsonWriter, StringsAreEscapedForHtmlAndControlCharacters) {
    const Case cases[] = {
        {"html", "<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
        {"line separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
        {"named controls", "\n\r\t", R"("\n\r\t")"},
        {"other controls", std::string("\x01\b\f\x1f", 4), R"("\u0001\u0008\u000c\u001f")"},
        {"nul", std::string("a\0b", 3), R"("a\u0000b")"},
        {"quote and backslash", "\"\\", R"("\"\\")"},
        {"delete kept", "\x7f", "\"\x7f\""},
        {"valid multi-byte kept", "é€😀", "\"é€😀\""},
        {"lone invalid byte", "a\xff" "b", R"("a\ufffdb")"},
        {"truncated sequence, one per byte", "a\xe2\x82", R"("a\ufffd\ufffd")"},
        {"overlong form", "\xc0\xaf", R"("\ufffd\ufffd")"},
        {"encoded surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"empty", "", R"("")"},
    };
    for (const auto& c : cases) EXPECT_EQ(compact(c.value), c.expected) << c.name;
}

TEST(JsonWriter, GenericObjectsHaveKeysSortedByBytes) {
    const json v = {{"b", 1}, {"a", 2}, {"B", 3}, {"é", 4}, {"z", 5}, {"<k>", true}};
    EXPECT_EQ(compact(v), R"({"\u003ck\u003e":true,"B":3,"a":2,"b":1,"z":5,"é":4})");
}

TEST(JsonWriter, IndentedLayout) {
    const json v = json::parse(R"({"b":[1,{"x":null}],"a":{},"c":[],"d":"s"})");
    auto r = write_indented(v, "  ");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r,
              "{\n"
              "  \"a\": {},\n"
              "  \"b\": [\n"
              "    1,\n"
              "    {\n"
              "      \"x\": null\n"
              "    }\n"
              "  ],\n"
              "  \"c\": [],\n"
              "  \"d\": \"s\"\n"
              "}");
    // The indent is used as given, so a tab works as well as spaces. A scalar at the top gets
    // neither indent nor final newline.
    auto tabs = write_indented(json::array({1}), "\t");
    ASSERT_TRUE(tabs.ok());
    EXPECT_EQ(*tabs, "[\n\t1\n]");
    auto scalar = write_indented(json(3), "  ");
    ASSERT_TRUE(scalar.ok());
    EXPECT_EQ(*scalar, "3");
}

TEST(JsonWriter, NanAndInfinitiesAreRefused) {
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        // The bad number sits inside an array, so the error has to come up from within a container
        // that is already partly written.
        auto r = write_compact(json::array({1, bad}));
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_NE(dynamic_cast<const platform::json::WriteError*>(r.error().get()), nullptr);
        EXPECT_NE(r.error()->message().find("unsupported value"), std::string::npos);
    }
}

TEST(JsonWriter, RawValuesAreRespacedAndEscaped) {
    platform::json::Writer compact_writer;
    compact_writer.begin_object();
    compact_writer.key("raw");
    // Spaces between tokens go, but 2.50 keeps its final zero because the number is copied as text
    // and not converted. The escaped quotes around x must not be taken for the end of the string.
    compact_writer.raw(" { \"k\" : [ 1 , 2.50 , {} , [ ] ] , \"s\" : \"<\\\"x\\\">\" } ");
    compact_writer.key("n");
    compact_writer.integer(1);
    compact_writer.end_object();
    // finish is called on an rvalue and gives up the result, so it comes last; the text so far can
    // be read earlier with text().
    auto c = std::move(compact_writer).finish();
    ASSERT_TRUE(c.ok());
    // number text kept as written, "<" ">" escaped, existing escapes kept
    EXPECT_EQ(*c, R"({"raw":{"k":[1,2.50,{},[]],"s":"\u003c\"x\"\u003e"},"n":1})");

    platform::json::Writer indented("  ");
    indented.begin_array();
    // The raw value takes on the layout of the writer at its current depth, so its members are
    // indented by two steps and not by one.
    indented.raw(R"({"a":[1],"b":{}})");
    indented.end_array();
    auto i = std::move(indented).finish();
    ASSERT_TRUE(i.ok());
    EXPECT_EQ(*i, "[\n  {\n    \"a\": [\n      1\n    ],\n    \"b\": {}\n  }\n]");

    platform::json::Writer bad;
    // Raw text that ends too early is not reported by this call; the error appears at finish.
    bad.raw("{\"a\":");
    EXPECT_FALSE(std::move(bad).finish().ok());
}

// Members already in compact form go in between the writer's own members,
// in either layout, as the same members written one by one would.
TEST(JsonWriter, EncodedMembersJoinTheOpenObject) {
    // The string value contains a comma, an escaped quote and a closing brace, so a writer that
    // split the text at such bytes without tracking strings would break the indented layout.
    const std::string members = R"("a":[1,{"x":null}],"b":{},"c":"\u003c,\"}")";
    const json whole = json::parse("{" + members + R"(,"d":2})");
    for (const std::string indent : {"", "  "}) {
        platform::json::Writer w(indent);
        w.begin_object();
        w.encoded_members(members);
        // An empty member list must add nothing, in particular no second comma before "d".
        w.encoded_members("");
        w.key("d");
        w.integer(2);
        w.end_object();
        // The reverse order: the object already has a member of its own when the encoded ones
        // arrive, so a comma is needed before them.
        platform::json::Writer after(indent);
        after.begin_object();
        after.key("a");
        after.generic(whole["a"]);
        after.encoded_members(R"("b":{},"c":"\u003c,\"}","d":2)");
        after.end_object();
        const auto expected = indent.empty() ? write_compact(whole) : write_indented(whole, indent);
        ASSERT_TRUE(expected.ok());
        EXPECT_EQ(w.text(), *expected) << "indent '" << indent << "'";
        EXPECT_EQ(after.text(), *expected) << "indent '" << indent << "'";
    }
}

// The reader skips one byte order mark before a text, and no more: the
// writer takes the texts that the reader reads and writes the text after the
// mark, its strings whole, in either layout; the others are refused.
TEST(JsonWriter, RawTextAfterAByteOrderMark) {
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        std::string text;
        const char* compact;   // nullptr: refused
        const char* indented;
    } rows[] = {
        {bom + "\"a b,c]\"", R"({"k":"a b,c]"})", "{\n  \"k\": \"a b,c]\"\n}"},
        {bom + " [1, \"x y\"]", R"({"k":[1,"x y"]})", "{\n  \"k\": [\n    1,\n    \"x y\"\n  ]\n}"},
        {bom + "true", R"({"k":true})", "{\n  \"k\": true\n}"},
        {bom + bom + "[1]", nullptr, nullptr},
        {bom + bom + "\"a, b: c\"", nullptr, nullptr},
        {bom + bom + bom + "1", nullptr, nullptr},
        {" " + bom + "1", nullptr, nullptr},
        {bom + " " + bom + "1", nullptr, nullptr},
        {"[1]" + bom, nullptr, nullptr},
        {bom, nullptr, nullptr},
        {"\xEF\xBB" "1", nullptr, nullptr},
    };
    for (const auto& row : rows) {
        // The reader and the writer must agree on which texts are acceptable, so one table drives
        // both.
        EXPECT_EQ(platform::json::parse(row.text).ok(), row.compact != nullptr) << row.text;
        for (const std::string indent : {"", "  "}) {
            SCOPED_TRACE(row.text + " indent '" + indent + "'");
            platform::json::Writer writer(indent);
            writer.begin_object();
            writer.key("k");
            writer.raw(row.text);
            writer.end_object();
            // Copied before finish, which consumes the writer.
            const std::string text = writer.text();
            auto r = std::move(writer).finish();
            if (!row.compact) {
                // A refused raw value leaves null in its place, so the text stays well-formed
                // although finish still returns the error.
                EXPECT_EQ(text, indent.empty() ? R"({"k":null})" : "{\n  \"k\": null\n}");
                ASSERT_FALSE(r.ok());
                EXPECT_EQ(r.error()->message(), "json: invalid raw JSON value");
                continue;
            }
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(*r, indent.empty() ? row.compact : row.indented);
        }
    }
}

TEST(JsonWriter, RawTextWithANulByteIsRefused) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL and what follows it. The rows place it after a value, inside a
    // container and inside a string.
    for (const std::string& text : {"1\0"s, "[1]\0"s, "[1\0]"s, "\0"s, "{\"a\":true\0}"s, "\"a\0b\""s,
                                    "1\0garbage"s}) {
        platform::json::Writer writer;
        writer.begin_array();
        writer.raw(text);
        writer.end_array();
        EXPECT_EQ(writer.text(), "[null]");
        auto r = std::move(writer).finish();
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_NE(dynamic_cast<const platform::json::WriteError*>(r.error().get()), nullptr);
    }
}

// `depth` arrays, each holding the next; the innermost is empty.
json nested_arrays(std::size_t depth) {
    json value = json::array();
    // Starts at 1 because the innermost array already counts as one level: a depth of 3 wraps it
    // twice and gives [[[]]].
    for (std::size_t i = 1; i < depth; ++i) value = json::array({std::move(value)});
    return value;
}

TEST(JsonWriter, NestingBeyondTheLimitIsRefused) {
    constexpr std::size_t limit = platform::json::kMaxNestingDepth;
    const std::string too_deep = "json: value nested deeper than " + std::to_string(limit) + " levels";
    // Takes the result by value because finish hands over a temporary. An ASSERT inside leaves
    // just the lambda, and the test goes on with the next case.
    auto expect_refused = [&](platform::Result<std::string> r, const std::string& what) {
        ASSERT_FALSE(r.ok()) << what;
        EXPECT_NE(dynamic_cast<const platform::json::WriteError*>(r.error().get()), nullptr) << what;
        EXPECT_EQ(r.error()->message(), too_deep) << what;
    };

    const json at_limit = nested_arrays(limit);
    EXPECT_EQ(compact(at_limit), std::string(limit, '[') + std::string(limit, ']'));
    json object_at_limit = json::object();
    for (std::size_t i = 1; i < limit; ++i) object_at_limit = json{{"k", std::move(object_at_limit)}};
    ASSERT_TRUE(write_compact(object_at_limit).ok());

    for (std::size_t depth : {limit + 1, std::size_t{80000}})
        expect_refused(write_compact(nested_arrays(depth)), std::to_string(depth) + " levels");
    // Wraps the object that was just accepted once more, which puts it one level over. It is moved
    // from here and not used again.
    expect_refused(write_compact(json{{"k", std::move(object_at_limit)}}), "objects");

    // The limit holds for the whole text, whatever builds it.
    platform::json::Writer inside;
    inside.begin_array();
    // This value is accepted by itself; the array opened around it makes the depth limit + 1.
    inside.generic(at_limit);
    inside.end_array();
    expect_refused(std::move(inside).finish(), "generic value inside an array");

    platform::json::Writer raw_inside;
    raw_inside.begin_array();
    raw_inside.raw(std::string(limit, '[') + std::string(limit, ']'));
    raw_inside.end_array();
    expect_refused(std::move(raw_inside).finish(), "raw text inside an array");

    platform::json::Writer raw_fits;
    raw_fits.begin_array();
    // The writer's array and the raw text's own array are two levels, so limit - 2 more reach the
    // limit exactly.
    raw_fits.raw("[\"" + std::string(2 * limit, '[') + "\"," + std::string(limit - 2, '[') +
                 std::string(limit - 2, ']') + "]");
    raw_fits.end_array();
    EXPECT_TRUE(std::move(raw_fits).finish().ok()) << "brackets in a string do not count";

    platform::json::Writer opened;
    // Counts from 0 up to and including limit, which opens limit + 1 arrays. They are closed again
    // properly, so depth is the sole fault, and it must still be reported after the depth has gone
    // back down.
    for (std::size_t i = 0; i <= limit; ++i) opened.begin_array();
    for (std::size_t i = 0; i <= limit; ++i) opened.end_array();
    expect_refused(std::move(opened).finish(), "containers opened one by one");

    for (const auto& [members, fits] : {std::pair{R"("k":1,"l":[])", false}, std::pair{R"("k":1,"l":2)", true}}) {
        platform::json::Writer encoded;
        // Opens limit - 1 arrays, and the object brings the depth to the limit. A number as member
        // still fits, while the empty list in "l" is one level too many.
        for (std::size_t i = 1; i < limit; ++i) encoded.begin_array();
        encoded.begin_object();
        encoded.encoded_members(members);
        encoded.end_object();
        for (std::size_t i = 1; i < limit; ++i) encoded.end_array();
        if (fits) EXPECT_TRUE(std::move(encoded).finish().ok());
        else expect_refused(std::move(encoded).finish(), "encoded members");
    }
}

}  // namespace
