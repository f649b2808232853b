/*
 * Checks how C++ structs turn into JSON and back through tuples of field descriptors, and how the
 * JSON reader beneath reports faults. Settings and Repo carry their field list inside, while Event
 * gets its list from a RecordFields specialization and hands its Stamp to the StampAsText codec.
 * Writing tests fill a struct, encode it and compare the text. Reading tests decode into a struct,
 * often one that already holds values, to show what a key, a null or an absent key does to them.
 * The parser tests feed broken, NUL-bearing or deeply nested texts to parse and parse_first and
 * compare offsets and messages.
 */
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/json/errors.hpp"
#include "platform/json/parse.hpp"
#include "platform/json/record.hpp"
#include "support/secret_pieces.hpp"

using nlohmann::json;
namespace pj = platform::json;

namespace {

struct Repo {
    std::string Name;
    std::string URL;
    // The tuple order is the order of the members in the encoded text, and the strings, not the
    // C++ member names, are the JSON keys.
    static constexpr auto json_fields() {
        using pj::field;
        return std::tuple{field("Name", &Repo::Name), field("URL", &Repo::URL)};
    }
};

// Gathers the member shapes that the tests need: text, flag, three integer widths, double, nested
// record, optional list, map, pointer, generic value and raw text. The expected texts below list
// the fields in full, so a new field here changes them.
struct Settings {
    std::string Region;
    bool SSLDisabled = false;
    std::int32_t HTTPTimeout = 0;
    std::int64_t Big = 0;
    std::uint64_t Huge = 0;
    double Ratio = 0;
    Repo Main;
    // The optional keeps two states apart that a bare vector would merge: unset is written as
    // null, and set but empty as [].
    std::optional<std::vector<Repo>> Repos;
    // A std::map iterates in key order, so the encoded members come out sorted whatever the order
    // of insertion.
    std::map<std::string, std::string> Labels;
    std::shared_ptr<Repo> Backup;
    json Extra;
    // Holds JSON as text. A default one is written as null, and a filled one is respaced on output
    // without reordering its members.
    pj::RawValue Raw;
    static constexpr auto json_fields() {
        using pj::field;
        return std::tuple{field("Region", &Settings::Region),
                          field("SSLDisabled", &Settings::SSLDisabled),
                          field("HTTPTimeout", &Settings::HTTPTimeout),
                          field("Big", &Settings::Big),
                          field("Huge", &Settings::Huge),
                          field("Ratio", &Settings::Ratio),
                          field("Main", &Settings::Main),
                          field("Repos", &Settings::Repos),
                          field("Labels", &Settings::Labels),
                          field("Backup", &Settings::Backup),
                          field("Extra", &Settings::Extra),
                          field("Raw", &Settings::Raw)};
    }
};

// A record declared from outside, with a field of its own form.
struct Stamp {
    std::int64_t Seconds = 0;
};

// Has no json_fields of its own; the RecordFields specialization further down supplies the list
// from outside the struct.
struct Event {
    std::string Kind;
    Stamp At;
};

// The codec that Event names for its Stamp: write serves encoding, read serves decoding and
// to_generic the generic map. The first and last must agree on the form, so 42 seconds is "t42" in
// both.
struct StampAsText {
    static void write(pj::Writer& w, const Stamp& s) { w.string("t" + std::to_string(s.Seconds)); }
    static platform::ErrorPtr read(const json& j, Stamp& s, const std::string& path) {
        // The type is checked first because get<std::string>() throws on a value that is not a
        // string. The path goes into the error so that the caller can tell which field was wrong.
        if (!j.is_string()) return pj::type_mismatch(path, j, "stamp");
        // Dropping the first character turns "t42" into "42", which is stored as 42. The null
        // pointer returned afterwards means success.
        s.Seconds = std::stoll(j.get<std::string>().substr(1));
        return nullptr;
    }
    static json to_generic(const Stamp& s) { return "t" + std::to_string(s.Seconds); }
};

}  // namespace

// The specialization has to stand outside the unnamed namespace, since a template can be
// specialized only in a namespace that encloses it. It must also come before the first use of
// Event as a record.
template <>
struct platform::json::RecordFields<Event> {
    static constexpr auto fields() {
        // The template argument on field picks StampAsText for this one member; "kind" goes
        // through the default handling of strings.
        return std::tuple{field("kind", &Event::Kind), field<StampAsText>("at", &Event::At)};
    }
};

namespace {

TEST(JsonRecord, WritesFieldsInOrderWithNullVersusEmptyLists) {
    Settings s;
    s.Region = "us-<south>";
    s.HTTPTimeout = 30;
    // A detour through double would round this to 9007199254740992, so the exact digits in the
    // output show that integers stay integers.
    s.Big = 9007199254740993;  // beyond 2^53
    s.Huge = 18446744073709551615u;
    s.Ratio = 0.5;
    s.Main = {"main", "https://x"};
    s.Labels = {{"b", "2"}, {"a", "1"}};
    auto never_set = pj::encode_compact(s);
    ASSERT_TRUE(never_set.ok());
    // The unset optional, the empty pointer, the default generic value and the default raw value
    // all come out as null instead of being left out. The map was filled with "b" first and still
    // starts with "a".
    EXPECT_EQ(*never_set,
              R"({"Region":"us-\u003csouth\u003e","SSLDisabled":false,"HTTPTimeout":30,)"
              R"("Big":9007199254740993,"Huge":18446744073709551615,"Ratio":0.5,)"
              R"("Main":{"Name":"main","URL":"https://x"},"Repos":null,"Labels":{"a":"1","b":"2"},)"
              R"("Backup":null,"Extra":null,"Raw":null})");

    // Engages the optional with an empty vector, which is what changes "Repos" from null to [].
    s.Repos.emplace();
    // The members are deliberately not in alphabetical order: a pass through a sorted json object
    // would put "a" before "z". The spaces are there to be removed.
    s.Raw = pj::RawValue(R"({"z": 1, "a": 2})");
    auto empty = pj::encode_compact(s);
    ASSERT_TRUE(empty.ok());
    EXPECT_NE(empty->find(R"("Repos":[],)"), std::string::npos);
    // raw text keeps its member order
    EXPECT_NE(empty->find(R"("Raw":{"z":1,"a":2})"), std::string::npos);
}

TEST(JsonRecord, IndentedRecord) {
    Repo r{"a", "b"};
    auto text = pj::encode_indented(r, "  ");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "{\n  \"Name\": \"a\",\n  \"URL\": \"b\"\n}");

    Settings s;
    // Covers empty containers in the indented layout: they stay closed on one line, while the map
    // with one entry is opened over several. Extra is set to an empty object because its default
    // would be written as null.
    s.Repos = std::vector<Repo>{};
    s.Labels = {{"k", "v"}};
    s.Extra = json::object();
    auto nested = pj::encode_indented(s, "  ");
    ASSERT_TRUE(nested.ok());
    EXPECT_EQ(*nested,
              "{\n"
              "  \"Region\": \"\",\n"
              "  \"SSLDisabled\": false,\n"
              "  \"HTTPTimeout\": 0,\n"
              "  \"Big\": 0,\n"
              "  \"Huge\": 0,\n"
              "  \"Ratio\": 0,\n"
              "  \"Main\": {\n"
              "    \"Name\": \"\",\n"
              "    \"URL\": \"\"\n"
              "  },\n"
              "  \"Repos\": [],\n"
              "  \"Labels\": {\n"
              "    \"k\": \"v\"\n"
              "  },\n"
              "  \"Backup\": null,\n"
              "  \"Extra\": {},\n"
              "  \"Raw\": null\n"
              "}");
}

// JSON has no form for NaN, so one bad field fails the whole encoding and the caller gets an error
// in place of a text.
TEST(JsonRecord, NanInARecordIsAnError) {
    Settings s;
    s.Ratio = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(pj::encode_compact(s).ok());
}

TEST(JsonRecord, ReadsKeysExactlyThenIgnoringCase) {
    Settings s;
    // Would survive if "region" were not matched to the Region field, which makes a missed match
    // visible below.
    s.Region = "kept";
    // Mixes exact keys with keys in other case, puts both 64-bit limits through the reader and
    // adds unknown keys at two levels, which are skipped without error. An exponent is fine here
    // for Ratio because that field is a double.
    auto r = pj::decode_record(R"({
        "region": "folded",
        "sslDISABLED": true,
        "HTTPTimeout": -5,
        "Big": -9223372036854775808,
        "huge": 18446744073709551615,
        "Ratio": 1e3,
        "main": {"NAME": "m", "unknown": [1, 2]},
        "Repos": [{"Name": "r1"}, {"url": "u2"}],
        "Labels": {"x": "1"},
        "Backup": {"Name": "b"},
        "Extra": {"deep": [1, 2.5]},
        "Raw": {"k": "v"},
        "NotAField": 1
    })",
                               s);
    ASSERT_TRUE(r.ok()) << r.error()->message();
    EXPECT_EQ(s.Region, "folded");
    EXPECT_TRUE(s.SSLDisabled);
    EXPECT_EQ(s.HTTPTimeout, -5);
    EXPECT_EQ(s.Big, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(s.Huge, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(s.Ratio, 1000.0);
    EXPECT_EQ(s.Main.Name, "m");
    ASSERT_TRUE(s.Repos.has_value());
    // An assertion that stops the test, since the indexing below would run past the end of a
    // shorter list.
    ASSERT_EQ(s.Repos->size(), 2u);
    EXPECT_EQ((*s.Repos)[0].Name, "r1");
    EXPECT_EQ((*s.Repos)[1].URL, "u2");
    EXPECT_EQ(s.Labels.at("x"), "1");
    ASSERT_TRUE(s.Backup);
    EXPECT_EQ(s.Backup->Name, "b");
    EXPECT_EQ(s.Extra["deep"][1], 2.5);
    // The input has a space after the colon and the stored text has none, so a raw field keeps the
    // compact form of what was read.
    EXPECT_EQ(s.Raw.text, R"({"k":"v"})");

    // An exact key wins over a folded one.
    Repo both;
    ASSERT_TRUE(pj::decode_record(R"({"name": "folded", "Name": "exact"})", both).ok());
    EXPECT_EQ(both.Name, "exact");
    // Folding is not limited to ASCII.
    struct Wide {
        std::string Anger;
        // The key is independent of the C++ name. Its first letter takes two bytes in UTF-8, so
        // lowering ASCII letters alone would not match "äRGER" to it.
        static constexpr auto json_fields() { return std::tuple{pj::field("Ärger", &Wide::Anger)}; }
    } wide;
    ASSERT_TRUE(pj::decode_record(R"({"äRGER": "ok"})", wide).ok());
    EXPECT_EQ(wide.Anger, "ok");
}

// A null leaves a string or a number as it was, but resets an optional, a pointer and a map, which
// have an empty state to go to.
TEST(JsonRecord, AbsentKeysAndNullKeepPlainValuesButClearEmptyableOnes) {
    Settings s;
    s.Region = "r";
    s.HTTPTimeout = 7;
    // These three are filled beforehand so that being cleared can be told from having been empty
    // from the start.
    s.Repos = std::vector<Repo>{{"a", "b"}};
    s.Backup = std::make_shared<Repo>();
    s.Labels = {{"k", "v"}};
    ASSERT_TRUE(pj::decode_record(R"({"Region": null, "HTTPTimeout": null, "Repos": null,
                                      "Backup": null, "Labels": null})",
                                  s)
                    .ok());
    EXPECT_EQ(s.Region, "r");
    EXPECT_EQ(s.HTTPTimeout, 7);
    EXPECT_FALSE(s.Repos.has_value());
    EXPECT_FALSE(s.Backup);
    EXPECT_TRUE(s.Labels.empty());

    Settings t;
    t.Region = "r";
    // With no keys at all decoding still succeeds and the value set before stays.
    ASSERT_TRUE(pj::decode_record("{}", t).ok());
    EXPECT_EQ(t.Region, "r");
    // The counterpart of the null case: an empty list engages the optional, so the reader keeps
    // the same distinction as the writer.
    ASSERT_TRUE(pj::decode_record(R"({"Repos": []})", t).ok());
    ASSERT_TRUE(t.Repos.has_value());
    EXPECT_TRUE(t.Repos->empty());
}

TEST(JsonRecord, WrongTypesAreErrorsNamingTheField) {
    struct Row {
        const char* text;
        const char* field;
    };
    // For an integer field the written form counts, not just the value: 2.0 and 1e2 are refused
    // although both are whole. 2147483648 is one past the int32 range and 9223372036854775808 one
    // past int64. The expected path joins members and map keys with a dot and gives list elements
    // an index from 0, so the second element's name is "Repos[1].Name".
    const Row rows[] = {
        {R"({"HTTPTimeout": 1.5})", "HTTPTimeout"},
        {R"({"HTTPTimeout": 2.0})", "HTTPTimeout"},
        {R"({"HTTPTimeout": 1e2})", "HTTPTimeout"},
        {R"({"HTTPTimeout": 2147483648})", "HTTPTimeout"},
        {R"({"HTTPTimeout": "30"})", "HTTPTimeout"},
        {R"({"Huge": -1})", "Huge"},
        {R"({"Big": 9223372036854775808})", "Big"},
        {R"({"Big": 123456789012345678901234567890})", "Big"},
        {R"({"SSLDisabled": "true"})", "SSLDisabled"},
        {R"({"SSLDisabled": 1})", "SSLDisabled"},
        {R"({"Region": 5})", "Region"},
        {R"({"Ratio": "0.5"})", "Ratio"},
        {R"({"Main": []})", "Main"},
        {R"({"Main": {"URL": false}})", "Main.URL"},
        {R"({"Repos": {}})", "Repos"},
        {R"({"Repos": [{"Name": "a"}, {"Name": 1}]})", "Repos[1].Name"},
        {R"({"Labels": {"x": 1}})", "Labels.x"},
    };
    for (const auto& row : rows) {
        Settings s;
        s.HTTPTimeout = 9;
        auto r = pj::decode_record(row.text, s);
        ASSERT_FALSE(r.ok()) << row.text;
        // The cast yields a null pointer for any other error type, so the next assertion also
        // checks the kind of error. The pointer is borrowed from r and valid as long as r holds
        // the error.
        auto* fe = dynamic_cast<const pj::FieldError*>(r.error().get());
        ASSERT_NE(fe, nullptr) << row.text;
        EXPECT_EQ(fe->field(), row.field) << row.text;
        EXPECT_NE(fe->message().find(row.field), std::string::npos) << fe->message();
    }
    Settings s;
    // Pins the full wording once: the kind of JSON value, the number as read, the field and the
    // C++ type it should have fitted.
    auto r = pj::decode_record(R"({"HTTPTimeout": 1.5})", s);
    EXPECT_EQ(r.error()->message(), "json: cannot unmarshal number 1.5 into field HTTPTimeout of type int32");
    // A record needs an object at the top level, so even well-formed JSON of another kind is
    // refused.
    EXPECT_FALSE(pj::decode_record("[1]", s).ok());
}

TEST(JsonRecord, ParseErrorsCarryTheByteOffset) {
    Settings s;
    // The comma is byte 14 and the closing brace byte 15. The brace is where the reader expected
    // another key, so that is the offset reported.
    auto r = pj::decode_record(R"({"Region": "a",})", s);
    ASSERT_FALSE(r.ok());
    auto* pe = dynamic_cast<const pj::ParseError*>(r.error().get());
    ASSERT_NE(pe, nullptr);
    EXPECT_EQ(pe->offset(), 15u);
    EXPECT_NE(pe->message().find("byte offset 15"), std::string::npos) << pe->message();
    // The prefix that nlohmann::json puts before its messages must not reach the caller.
    EXPECT_EQ(pe->message().find("json.exception"), std::string::npos) << pe->message();
    EXPECT_FALSE(pj::parse("").ok());
    // parse wants the whole text to be one value, unlike parse_first, which stops after it.
    EXPECT_FALSE(pj::parse("{} extra").ok());
}

// A token broken in each way a torn or tampered file leaves it: the text
// says where and what, as the reader found it, but shows none of the token.
TEST(JsonRecord, ParseErrorsSayWhereAndWhatButQuoteNothingRead) {
    const std::string secret = "Zq7Xw9Kp4Vb";
    const std::string head = R"({"IAMToken": ")";  // the token opens at byte 14
    struct Row {
        std::string name;
        std::string text;
        std::string what;          // after "invalid JSON at byte offset N: "
        std::size_t offset;
        bool first_value_reads;    // parse_first reads the value before the fault
    };
    const std::string at = "parse error at line 1, column ";
    const std::string value = ": syntax error while parsing value - ";
    const std::vector<Row> rows = {
        {"a stray byte after the document", head + secret + "\"}g", at + "28" + value + "invalid literal; expected end of input", 27, true},
        {"cut inside the token", head + secret, at + "26" + value + "invalid string: missing closing quote", 25, false},
        {"a control character", head + "Zq7X\x01w9Kp4Vb\"}", at + "19" + value +
             "invalid string: control character U+0001 (SOH) must be escaped to \\u0001", 18, false},
        {"an unknown escape", head + "Zq7X\\qw9Kp4Vb\"}", at + "20" + value + "invalid string: forbidden character after backslash", 19, false},
        {"a short \\u escape", head + "Zq7X\\u12w9Kp4Vb\"}", at + "23" + value +
             "invalid string: '\\u' must be followed by 4 hex digits", 22, false},
        {"invalid UTF-8", head + "Zq7X\xffw9Kp4Vb\"}", at + "19" + value + "invalid string: ill-formed UTF-8 byte", 18, false},
        {"a lone surrogate", head + "Zq7X\\ud800w9Kp4Vb\"}", at + "25" + value +
             "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF", 24, false},
        {"the token without quotes", R"({"IAMToken": )" + secret + "}", at + "14" + value + "invalid literal", 13, false},
        {"a number past the double's range", R"({"IAMToken": 1e99999)" + secret + "}", "number overflow", 19, false},
        {"a second line", "{\n  \"IAMRefreshToken\": \"" + secret + "\"\n}\n" + secret, "parse error at line 4, column 1" + value +
             "invalid literal; expected end of input", 39, true},
        {"a missing separator", head + secret + "\" \"" + secret + "\"}", at + "40: syntax error while parsing object - "
             "unexpected string literal; expected '}'", 39, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string expected = "invalid JSON at byte offset " + std::to_string(row.offset) + ": " + row.what;
        // Both readers must give the same message and offset, so one expected text serves for the
        // two of them.
        for (bool whole : {true, false}) {
            auto r = whole ? pj::parse(row.text) : pj::parse_first(row.text);
            // Where the fault lies after a complete value, parse_first has already finished and
            // succeeds. This holds for the stray byte and for the text on the fourth line.
            if (!whole && row.first_value_reads) {
                EXPECT_TRUE(r.ok());
                continue;
            }
            ASSERT_FALSE(r.ok()) << whole;
            auto* pe = dynamic_cast<const pj::ParseError*>(r.error().get());
            ASSERT_NE(pe, nullptr);
            EXPECT_EQ(pe->message(), expected) << whole;
            EXPECT_EQ(pe->offset(), row.offset) << whole;
            EXPECT_EQ(test_support::SecretPieces(pe->message(), secret), std::vector<std::string>{}) << pe->message();
        }
    }
}

TEST(JsonRecord, ParseRefusesANulByteAnywhere) {
    using namespace std::string_literals;
    // The s suffix keeps the bytes after a NUL, which a plain C string would cut off. The offset
    // is that of the NUL itself, also inside a string: in the last row the bracket, the quote and
    // the letter come before it, giving 3.
    const std::pair<std::string, std::size_t> rows[] = {
        {"1\0garbage"s, 1}, {"1\0"s, 1}, {"[1]\0"s, 3}, {"{} \0 "s, 3}, {"\0"s, 0}, {"[\"a\0\"]"s, 3},
    };
    for (const auto& [text, offset] : rows) {
        auto r = pj::parse(text);
        ASSERT_FALSE(r.ok()) << text;
        auto* pe = dynamic_cast<const pj::ParseError*>(r.error().get());
        ASSERT_NE(pe, nullptr);
        EXPECT_EQ(pe->offset(), offset) << text;
        EXPECT_EQ(pe->message(), "invalid JSON at byte offset " + std::to_string(offset) + ": unexpected NUL byte");
    }
}

// The reader's refusal of a text nested past the limit, at `offset`.
void ExpectTooDeep(const platform::Result<json>& r, const std::string& text, std::size_t offset) {
    // An ASSERT leaves just this helper, not the test that called it. The text is cut to 40
    // characters because some inputs hold many thousands of brackets.
    ASSERT_FALSE(r.ok()) << text.substr(0, 40);
    auto* pe = dynamic_cast<const pj::ParseError*>(r.error().get());
    ASSERT_NE(pe, nullptr);
    EXPECT_EQ(pe->offset(), offset);
    EXPECT_EQ(pe->message(), "invalid JSON at byte offset " + std::to_string(offset) + ": nested deeper than " +
                                 std::to_string(pj::kMaxNestingDepth) + " levels");
}

TEST(JsonRecord, ParseRefusesNestingBeyondTheLimit) {
    constexpr std::size_t limit = pj::kMaxNestingDepth;
    auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(pj::parse(arrays(limit)).ok());
    // The string holds twice the limit in braces and an escaped quote that must not end it.
    // Outside the string there is one array around limit - 1 more, which is exactly the limit.
    EXPECT_TRUE(pj::parse("[\"" + std::string(2 * limit, '{') + "\\\"[\"," + arrays(limit - 1) + "]").ok())
        << "brackets in strings do not count";
    // The offset is that of the first bracket too many: after limit opening brackets at 0 to limit
    // - 1, the next one sits at limit. Objects and arrays share one count, and a leading space
    // moves the offset by one.
    const std::pair<std::string, std::size_t> rows[] = {
        {arrays(limit + 1), limit},
        {arrays(80000), limit},
        {std::string(limit, '[') + "{\"k\":1}" + std::string(limit, ']'), limit},
        {" " + arrays(limit + 1), limit + 1},
    };
    for (const auto& [text, offset] : rows) {
        ExpectTooDeep(pj::parse(text), text, offset);
    }
    // A raw field reads its value through the same reader.
    Settings s;
    auto r = pj::decode_record("{\"Raw\": " + arrays(80000) + "}", s);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error()->message().find("nested deeper than"), std::string::npos) << r.error()->message();
}

// The first value of a text: within the limit it reads whatever follows,
// beyond it the same error as `parse`; what follows is never counted.
TEST(JsonRecord, ParseFirstReadsOneValueWithinTheLimit) {
    constexpr std::size_t limit = pj::kMaxNestingDepth;
    auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Here json{1} is the array [1] and json(7) the plain number. Several texts go on with nesting
    // beyond the limit, which must not matter once the first value is complete; the 7 ends right
    // at a bracket, with no space between. The last text starts with a byte order mark, which is
    // skipped.
    const std::pair<std::string, json> reads[] = {
        {"{\"a\":1} {\"b\":2}", json{{"a", 1}}},
        {"[1] " + arrays(limit + 1), json{1}},
        {"\"[{\" " + arrays(limit + 1), json("[{")},
        {"7" + arrays(limit + 1), json(7)},
        {"\xEF\xBB\xBF [2]]]", json{2}},
    };
    for (const auto& [text, value] : reads) {
        auto r = pj::parse_first(text);
        ASSERT_TRUE(r.ok()) << text.substr(0, 40) << ": " << r.error()->message();
        EXPECT_EQ(*r, value);
    }
    auto atLimit = pj::parse_first(arrays(limit) + "garbage");
    ASSERT_TRUE(atLimit.ok()) << atLimit.error()->message();

    // The byte order mark and the newline take four bytes, which count in the offset. In the last
    // row five bytes come first and one array is already open, so the brace too many is at 5 +
    // limit - 1. Its braces are bad syntax from the second one on, yet the depth error is the one
    // reported.
    const std::pair<std::string, std::size_t> refused[] = {
        {arrays(limit + 1), limit},
        {arrays(1000000), limit},
        {"\xEF\xBB\xBF\n" + arrays(limit + 1), limit + 4},
        {"[\"]\"," + std::string(limit, '{'), limit + 4},
    };
    for (const auto& [text, offset] : refused) {
        ExpectTooDeep(pj::parse_first(text), text, offset);
    }
    // Other faults keep the library reader's text.
    auto bad = pj::parse_first("{\"a\":tru}");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error()->message().find("parse error"), std::string::npos) << bad.error()->message();
}

TEST(JsonRecord, ParseKeepsLargeIntegersExact) {
    // The first value is 2^53 + 1, which a double cannot hold, and the next two are the ends of
    // the 64-bit ranges. The 1.0 is read as a double and written without its fraction.
    auto v = pj::parse(R"([9007199254740993, 18446744073709551615, -9223372036854775808, 1.0])");
    ASSERT_TRUE(v.ok());
    auto text = pj::write_compact(*v);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "[9007199254740993,18446744073709551615,-9223372036854775808,1]");
}

TEST(JsonRecord, ConvertsToAGenericMap) {
    Settings s;
    s.Region = "r";
    s.Big = 9007199254740993;
    s.Main = {"m", "u"};
    s.Repos = std::vector<Repo>{{"a", "b"}};
    s.Raw = pj::RawValue("[1]");
    // Being const, g is read through the operator[] that does not insert missing keys, so the
    // lookups cannot change the size checked at the end.
    const json g = pj::to_generic(s);
    EXPECT_EQ(g["Region"], "r");
    EXPECT_TRUE(g["Big"].is_number_integer());
    EXPECT_EQ(g["Big"].get<std::int64_t>(), 9007199254740993);
    EXPECT_EQ(g["Main"], json({{"Name", "m"}, {"URL", "u"}}));
    EXPECT_EQ(g["Repos"], json::array({json({{"Name", "a"}, {"URL", "b"}})}));
    EXPECT_TRUE(g["Backup"].is_null());
    // The raw text "[1]" arrives as a parsed array, not as a string.
    EXPECT_EQ(g["Raw"], json::array({1}));
    // One entry for each field in the list of Settings, with the unset ones present as null.
    EXPECT_EQ(g.size(), 12u);
}

TEST(JsonRecord, ExternallyDeclaredRecordWithItsOwnCodec) {
    Event e{"start", {42}};
    auto text = pj::encode_compact(e);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, R"({"kind":"start","at":"t42"})");
    Event back;
    ASSERT_TRUE(pj::decode_record(*text, back).ok());
    EXPECT_EQ(back.At.Seconds, 42);
    EXPECT_EQ(pj::to_generic(e)["at"], "t42");
    // Goes through the type check in StampAsText::read, which was handed the path "at".
    auto bad = pj::decode_record(R"({"at": 5})", back);
    ASSERT_FALSE(bad.ok());
    // A cast to a reference throws when the error is of another type, which fails the test without
    // a separate null check.
    EXPECT_EQ(dynamic_cast<const pj::FieldError&>(*bad.error()).field(), "at");
}

}  // namespace
