// Generic values are read directly where that gives exactly what the JSON
// library reads: same value, same number kinds, same texts; whatever the
// library would read otherwise, or refuse, goes to it with its own faults,
// except texts: a lone surrogate or a byte that is not UTF-8 reads as
// U+FFFD, as in a declared text, on either path.
// Nested levels of scanned text are split without a second check; text
// put into a map by hand is checked at every level.

#include <gtest/gtest.h>

#include <string>

#include "core/model/model.hpp"
#include "core/model/property_map.hpp"
#include "core/model_decoding.hpp"
#include "platform/json/parse.hpp"
#include "platform/json/writer.hpp"

namespace {

using core::JsonValue;

// Equal values of equal kinds, all the way down (the library's == calls
// 1 and 1u and 1.0 equal).
bool SameValue(const JsonValue& a, const JsonValue& b) {
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !SameValue(*ia, *ib)) return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!SameValue(a[i], b[i])) return false;
        return true;
    }
    if (a.is_number_float()) return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
    return a == b;
}

std::shared_ptr<JsonValue> Decode(const std::string& raw, platform::ErrorPtr& err) {
    core::PropertyMap m;
    m.Set("v", raw);
    std::shared_ptr<JsonValue> value;
    err = core::UnmarshalPrimitive(&m, "v", value);
    return value;
}

TEST(GenericValues, ReadAsTheLibraryReadsThem) {
    const std::string cases[] = {
        "0", "-0", "7", "-7", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
        "-9223372036854775809", "9007199254740993", "1.5", "-0.0", "1e3", "1E-7", "2.5e+300", "1e-400",
        "0.1", "123456789012345678901234567890", "true", "false", "\"\"", "\"plain\"", "\"caf\xc3\xa9\"",
        "\"tab\\tquote\\\"slash\\/u\\u00e9\"", "\"pair\\ud83d\\ude00\"", "\"nul\\u0000in\"", " \"padded\" ",
        "[]", "{}", "[1,-2,3.5,\"x\",null,true,[[]],{}]", "{\"b\":1,\"a\":[{\"c\":null}],\"\\u00e9\":\"k\"}",
        "{\"dup\":1,\"dup\":2}", "{ \"spaced\" : [ 1 , 2 ] }", std::string(300, '[') + std::string(300, ']'),
    };
    for (const auto& raw : cases) {
        SCOPED_TRACE(raw.substr(0, 80));
        platform::ErrorPtr err;
        auto value = Decode(raw, err);
        auto expected = platform::json::parse(raw);
        ASSERT_TRUE(expected.ok()) << expected.error()->message();
        ASSERT_EQ(err, nullptr) << err->message();
        ASSERT_TRUE(value);
        EXPECT_TRUE(SameValue(*value, *expected)) << value->dump() << " vs " << expected->dump();
    }
}

TEST(GenericValues, WhatTheLibraryRefusesStaysRefused) {
    struct Case {
        std::string raw;
        std::string message;  // "" : the library's own text
    } cases[] = {
        {"01", "invalid character '1' after top-level value at offset 1"},
        {"[1,]", "invalid character ']' looking for beginning of value at offset 3"},
        {"\"open", "unexpected end of JSON input"},
        {"tru", "unexpected end of JSON input"},
        {"1e400", ""},
        {"nul", "unexpected end of JSON input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        platform::ErrorPtr err;
        auto value = Decode(c.raw, err);
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(value, nullptr);
        std::string expected = c.message;
        if (expected.empty()) {
            auto library = platform::json::parse(c.raw);
            ASSERT_FALSE(library.ok());
            expected = library.error()->message();
        }
        EXPECT_EQ(err->message(), "error unmarshalling property 'v': " + expected);
    }
}

// Where the library refuses a text, the value holds what a declared text
// holds: U+FFFD for each fault, directly and beyond the direct reader alike.
TEST(GenericValues, TextFaultsReadAsInADeclaredText) {
    const std::string deep(250, '[');
    const std::string closed(250, ']');
    const std::string cases[] = {
        "\"lone \\ud800\"",
        "\"low \\udc00 first\"",
        "\"high then letter \\ud83d\\u0041\"",
        "\"bad \xff byte\"",
        "\"cut \xe2\x98\"",
        "[\"nested \\ud800\",\"ok\"]",
        "{\"k\\ud800\":\"\xc0\"}",
        deep + "\"deep \\ud800\"" + closed,
        deep + "{\"k\xff\":1}" + closed,
    };
    for (const auto& raw : cases) {
        SCOPED_TRACE(raw.substr(0, 80));
        platform::ErrorPtr err;
        auto value = Decode(raw, err);
        ASSERT_EQ(err, nullptr) << err->message();
        ASSERT_TRUE(value);
        // Each string token as DecodeString reads it, in place.
        std::string expected;
        for (std::size_t i = 0; i < raw.size();) {
            if (raw[i] != '"') {
                expected += raw[i++];
                continue;
            }
            std::size_t close = i + 1;
            while (raw[close] != '"') close += raw[close] == '\\' ? 2 : 1;
            std::string text;
            ASSERT_EQ(core::detail::DecodeString(raw.substr(i, close + 1 - i), text), nullptr);
            platform::json::append_quoted(expected, text);
            i = close + 1;
        }
        EXPECT_NE(expected.find("\xef\xbf\xbd"), std::string::npos);
        auto clean = platform::json::parse(expected);
        ASSERT_TRUE(clean.ok()) << expected;
        EXPECT_TRUE(SameValue(*value, *clean)) << value->dump() << " vs " << clean->dump();
    }
}

// Decoded extras are kept as the text that writing their value gives, made
// without building the value; what that cannot take, or what would read
// back as another kind of number, is left to decoding.
TEST(GenericValues, CanonicalTextIsTheWrittenValue) {
    struct Case {
        std::string raw;
        bool direct;
    } cases[] = {
        {"0", true}, {"-0", true}, {"-7", true}, {"18446744073709551615", true}, {"18446744073709551616", true},
        {"-9223372036854775809", true}, {"9007199254740993", true}, {"1.50", true},
        {"1E-7", true}, {"1e21", true}, {"2.5e+300", true}, {"123456789012345678901234567890", true},
        {"true", true}, {"null", true}, {" \"padded\" ", true}, {"\"<a&b>\"", true},
        {"\"tab\\tquote\\\"slash\\/u\\u00e9\\b\\u2028\"", true}, {"\"pair\\ud83d\\ude00\"", true},
        {"\"nul\\u0000in\"", true}, {"[]", true}, {"{}", true}, {"[ 1 , [ [ ] ] , { } ]", true},
        {"{\"b\":1,\"a\":[{\"d\":null,\"c\":2}],\"\\u00e9\":\"k\"}", true},
        {"{\"dup\":1,\"dup\":2}", true}, {"{\"b\":1,\"a\":2,\"b\":3}", true},
        {"{\"\\u003c\":1,\"A\":2,\"\\\\\":3}", true},
        {std::string(200, '[') + std::string(200, ']'), true},
        {std::string(201, '[') + std::string(201, ']'), false},
        // doubles written as whole numbers would read back as integers
        {"-0.0", false}, {"2.0", false}, {"1e18", false}, {"[1,2.0]", false},
        {"1e400", false}, {"1e-400", false}, {"[1,]", false}, {"01", false}, {"\"open", false}, {"", false},
        // texts with faults, written as they read: with U+FFFD
        {"\"lone \\ud800\"", true}, {"\"low \\udc00\\ud800\"", true}, {"\"bad \xff byte\"", true},
        {"{\"k\\ud800\":1,\"k\\udc00\":2}", true}, {"[\"\xe2\x98\",\"\\ud83d\\ude00\"]", true},
        {std::string(201, '[') + "\"\\ud800\"" + std::string(201, ']'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw.substr(0, 80));
        std::string out = "before,";
        ASSERT_EQ(core::detail::AppendCanonical(c.raw, out), c.direct);
        if (!c.direct) {
            EXPECT_EQ(out, "before,");
            continue;
        }
        JsonValue value;
        ASSERT_EQ(core::detail::DecodeGeneric(c.raw, value), nullptr);
        auto written = platform::json::write_compact(value);
        ASSERT_TRUE(written.ok());
        EXPECT_EQ(out, "before," + *written);
    }
}

struct Inner {
    CORE_RECORD(test, Inner)
    std::shared_ptr<JsonValue> Any;
    CORE_FIELDS { return std::tuple{CORE_FIELD(Any, "any")}; }
};

TEST(CheckedText, ScannedLevelsSplitAndHandMadeTextIsChecked) {
    // Quotes and brackets inside texts, escaped quotes and runs of backslashes.
    auto scanned = core::PropertyMap::Parse(std::string(
        R"({"inner": [ {"any" : {"k":[1, "a\"]b", {}]}} , {"any":"x\\"}, {"a\"y":1,"any":"}\\\"{"} ]})"));
    ASSERT_TRUE(scanned.ok() && *scanned);
    EXPECT_TRUE((*scanned)->checked());
    std::shared_ptr<std::vector<Inner>> list;
    ASSERT_EQ(core::UnmarshalModel(**scanned, "inner", list, &core::ModelTraits<Inner>::Decode), nullptr);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ(*(*list)[0].Any, JsonValue::parse(R"({"k":[1,"a\"]b",{}]})"));
    EXPECT_EQ(*(*list)[1].Any, JsonValue("x\\"));
    EXPECT_EQ(*(*list)[2].Any, JsonValue("}\\\"{"));

    core::PropertyMap hand;
    hand.Set("inner", R"([{"any": [1,]}])");
    EXPECT_FALSE(hand.checked());
    auto err = core::UnmarshalModel(hand, "inner", list, &core::ModelTraits<Inner>::Decode);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->message(),
              "error unmarshalling property 'inner' as []test.Inner: invalid character ']' looking for beginning of "
              "value at offset 12");
}

}  // namespace
