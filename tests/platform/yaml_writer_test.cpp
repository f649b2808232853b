// YAML output: a table of values against golden text, each golden text read
// back through libyaml's parser and compared with the value.

#include <gtest/gtest.h>
#include <yaml.h>

#include <regex>

#include "platform/json/nesting.hpp"
#include "platform/yaml/writer.hpp"

namespace {

using nlohmann::json;

// What a YAML 1.1 or 1.2 reader makes of a plain scalar. A date becomes an
// object so that it never equals a text.
json resolve_plain(const std::string& s) {
    static const std::regex null_re("~|null|Null|NULL|");
    static const std::regex true_re("true|True|TRUE|y|Y|yes|Yes|YES|on|On|ON");
    static const std::regex false_re("false|False|FALSE|n|N|no|No|NO|off|Off|OFF");
    static const std::regex int_re("[-+]?[0-9]+");
    static const std::regex other_int_re("0x[0-9a-fA-F]+|0o[0-7]+|[-+]?0b[01]+|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+");
    static const std::regex float_re("[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?");
    static const std::regex special_float_re("[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)");
    static const std::regex date_re("[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt ].*)?");
    if (std::regex_match(s, null_re)) return nullptr;
    if (std::regex_match(s, true_re)) return true;
    if (std::regex_match(s, false_re)) return false;
    if (std::regex_match(s, int_re)) {
        try {
            if (s[0] == '-') return std::stoll(s);
            return std::stoull(s);
        } catch (const std::exception&) {
            return std::stod(s);
        }
    }
    if (std::regex_match(s, float_re)) return std::stod(s);
    if (std::regex_match(s, other_int_re) || std::regex_match(s, special_float_re) ||
        std::regex_match(s, date_re) || s == "<<" || s == "=")
        return json{{"not a text", s}};
    return s;
}

// Reads one document with libyaml's parser.
json read_back(const std::string& text) {
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    std::vector<json> stack;
    std::vector<std::optional<std::string>> keys;
    json result;
    bool done = false;
    auto put = [&](json value) {
        if (stack.empty()) {
            result = std::move(value);
            return;
        }
        json& top = stack.back();
        if (top.is_array()) {
            top.push_back(std::move(value));
        } else if (!keys.back()) {
            keys.back() = value.get<std::string>();
        } else {
            top[*keys.back()] = std::move(value);
            keys.back().reset();
        }
    };
    while (!done) {
        yaml_event_t event;
        if (!yaml_parser_parse(&parser, &event)) {
            ADD_FAILURE() << "not YAML: " << (parser.problem ? parser.problem : "?") << "\n" << text;
            break;
        }
        switch (event.type) {
            case YAML_STREAM_END_EVENT: done = true; break;
            case YAML_MAPPING_START_EVENT: stack.push_back(json::object()); keys.emplace_back(); break;
            case YAML_SEQUENCE_START_EVENT: stack.push_back(json::array()); keys.emplace_back(); break;
            case YAML_MAPPING_END_EVENT:
            case YAML_SEQUENCE_END_EVENT: {
                json value = std::move(stack.back());
                stack.pop_back();
                keys.pop_back();
                put(std::move(value));
                break;
            }
            case YAML_SCALAR_EVENT: {
                std::string s(reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length);
                const bool plain = event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
                // Keys are texts on the way in; a plain key must read as one too.
                put(plain ? resolve_plain(s) : json(s));
                break;
            }
            default: break;
        }
        yaml_event_delete(&event);
    }
    yaml_parser_delete(&parser);
    return result;
}

struct Case {
    json value;
    std::string yaml;
};

TEST(YamlWriter, GoldenTextsReadBackAsTheirValues) {
    const Case cases[] = {
        {{{"ok", true}}, "ok: true\n"},
        {nullptr, "null\n"},
        {false, "false\n"},
        {json::object(), "{}\n"},
        {json::array(), "[]\n"},
        // Numbers.
        {1000000.0, "1000000\n"},
        {1000000, "1000000\n"},
        {-42, "-42\n"},
        {INT64_MIN, "-9223372036854775808\n"},
        {UINT64_MAX, "18446744073709551615\n"},
        {1e-7, "1e-07\n"},
        {1234567.5, "1.2345675e+06\n"},
        {123456.5, "123456.5\n"},
        {0.5, "0.5\n"},
        {-2.25, "-2.25\n"},
        {0.0001, "0.0001\n"},
        {0.00001, "1e-05\n"},
        {0.1, "0.1\n"},
        {1e21, "1e+21\n"},
        {1.5e300, "1.5e+300\n"},
        // Texts that stay plain.
        {"<&>", "<&>\n"},
        {"hello world", "hello world\n"},
        {"héllo ✓", "héllo ✓\n"},
        {"-a", "-a\n"},
        {"a-b:c", "a-b:c\n"},
        {"1.2.3a", "1.2.3a\n"},
        {"yess", "yess\n"},
        // Texts that would read as something else.
        {"", "\"\"\n"},
        {"yes", "\"yes\"\n"},
        {"No", "\"No\"\n"},
        {"on", "\"on\"\n"},
        {"OFF", "\"OFF\"\n"},
        {"y", "\"y\"\n"},
        {"true", "\"true\"\n"},
        {"null", "\"null\"\n"},
        {"~", "\"~\"\n"},
        {"123", "\"123\"\n"},
        {"010", "\"010\"\n"},
        {"-1.5", "\"-1.5\"\n"},
        {"1e3", "\"1e3\"\n"},
        {"0x1F", "\"0x1F\"\n"},
        {"0o17", "\"0o17\"\n"},
        {"1_000", "\"1_000\"\n"},
        {"1:20", "\"1:20\"\n"},
        {".inf", "\".inf\"\n"},
        {"-.Inf", "\"-.Inf\"\n"},
        {".NaN", "\".NaN\"\n"},
        {"2001-12-14", "\"2001-12-14\"\n"},
        {"2001-12-14t21:59:43.10-05:00", "\"2001-12-14t21:59:43.10-05:00\"\n"},
        {"<<", "\"<<\"\n"},
        // Blanks at the ends, indicators, control characters, line breaks.
        {" a", "' a'\n"},
        {"a ", "'a '\n"},
        {"- a", "'- a'\n"},
        {"*x", "'*x'\n"},
        {"&x", "'&x'\n"},
        {"!x", "'!x'\n"},
        {"#x", "'#x'\n"},
        {"@x", "'@x'\n"},
        {"%x", "'%x'\n"},
        {"[x", "'[x'\n"},
        {"{x", "'{x'\n"},
        {"'x", "'''x'\n"},
        {"\"x", "'\"x'\n"},
        {"a: b", "'a: b'\n"},
        {"a #b", "'a #b'\n"},
        {"tab\there", "\"tab\\there\"\n"},
        {"bell\x07", "\"bell\\a\"\n"},
        {"two\nlines", "|-\n  two\n  lines\n"},
        {"ends\n", "|\n  ends\n"},
        {"\n lead", "|2-\n\n   lead\n"},
        {"trailing \nblank", "\"trailing \\nblank\"\n"},
        {"crlf\r\nline", "\"crlf\\r\\nline\"\n"},
        {"sep\xE2\x80\xA8line", "\"sep\\Lline\"\n"},
        {"next\xC2\x85line", "\"next\\Nline\"\n"},
        // A block that keeps its final line breaks ends the document with
        // "...", else the line break printed after the text would join it.
        {"x\n\n", "|+\n  x\n\n...\n"},
        {"\n", "|2+\n\n...\n"},
        {"\n\n", "|2+\n\n\n...\n"},
        {{"a", "x\n\n"}, "- a\n- |+\n  x\n\n...\n"},
        {{{"k", "x\n\n"}}, "k: |+\n  x\n\n...\n"},
        {{{"types", {"x\n\n"}}}, "types:\n- |+\n  x\n\n...\n"},
        {{{"a", {{"b", {"\n"}}}}}, "a:\n  b:\n  - |2+\n\n...\n"},
        {{{"k\n\n", "v\n\n"}}, "? |+\n  k\n\n: |+\n  v\n\n...\n"},
        // Followed by more of the document, such a block needs no marker.
        {{"x\n\n", "z"}, "- |+\n  x\n\n- z\n"},
        {{{"k\n\n", "v"}}, "? |+\n  k\n\n: v\n"},
        {{{"a", "x\n\n"}, {"b", "z\n"}}, "a: |+\n  x\n\nb: |\n  z\n"},
        {{"x\n\n", "z \n\n"}, "- |+\n  x\n\n- \"z \\n\\n\"\n"},
        // Collections.
        {{{"b", {1, 2}}, {"a", {{"c", "d"}}}, {"list", {{{"x", 1}, {"y", json::array()}}}}, {"e", json::object()}},
         "a:\n"
         "  c: d\n"
         "b:\n"
         "- 1\n"
         "- 2\n"
         "e: {}\n"
         "list:\n"
         "- x: 1\n"
         "  \"y\": []\n"},
        {{{"true", 1}, {"", 2}, {"10", 3}}, "\"\": 2\n\"10\": 3\n\"true\": 1\n"},
        {{{1, 2}, {"a", nullptr}}, "- - 1\n  - 2\n- - a\n  - null\n"},
        {{{"current", {{"throughput", {{"blocks", 1}, {"query", 5}, {"read", 100}, {"write", 50}}}}}},
         "current:\n"
         "  throughput:\n"
         "    blocks: 1\n"
         "    query: 5\n"
         "    read: 100\n"
         "    write: 50\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        auto text = platform::yaml::write(c.value);
        ASSERT_TRUE(text.ok()) << text.error()->message();
        EXPECT_EQ(*text, c.yaml);
        EXPECT_EQ(read_back(*text), c.value) << *text;
        // As printed: the output adds a line break after the text.
        EXPECT_EQ(read_back(*text + "\n"), c.value) << *text;
    }
}

TEST(YamlWriter, MappingKeysCompareDigitRunsAsNumbers) {
    const json value = {{"a10", 0}, {"a9", 0}, {"a2b", 0}, {"B", 0}, {"_x", 0}, {"1", 0},
                        {"10", 0}, {"2", 0}, {"a", 0}, {"é", 0}, {"02", 0}};
    auto text = platform::yaml::write(value);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              "\"1\": 0\n\"2\": 0\n\"02\": 0\n\"10\": 0\n_x: 0\nB: 0\na: 0\na2b: 0\na9: 0\na10: 0\né: 0\n");
    EXPECT_EQ(read_back(*text), value);

    const std::pair<std::string, std::string> ordered[] = {
        {"a2", "a10"}, {"a", "ab"}, {"-", "a"}, {"9", "a"}, {"x1y", "x1z"}, {"x1a", "x01"},
        {"item99", "item100"}, {"v1.9", "v1.10"}, {"Z", "a"}, {"", "a"},
        {"12345678901234567890", "123456789012345678901"},
    };
    for (const auto& [lo, hi] : ordered) {
        EXPECT_TRUE(platform::yaml::key_less(lo, hi)) << lo << " < " << hi;
        EXPECT_FALSE(platform::yaml::key_less(hi, lo)) << hi << " !< " << lo;
    }
    EXPECT_FALSE(platform::yaml::key_less("same", "same"));
}

TEST(YamlWriter, LongTextsAreFoldedAt80Columns) {
    std::string words;
    for (int i = 0; i < 30; ++i) words += "word" + std::to_string(i) + " ";
    words += "end";
    const json value = {{"text", words}};
    auto text = platform::yaml::write(value);
    ASSERT_TRUE(text.ok());
    std::size_t lines = 0, start = 0;
    while (start < text->size()) {
        auto end = text->find('\n', start);
        EXPECT_LE(end - start, 90u) << text->substr(start, end - start);
        start = end + 1;
        ++lines;
    }
    EXPECT_GT(lines, 2u);
    EXPECT_EQ(read_back(*text), value);
}

TEST(YamlWriter, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    auto text = platform::yaml::write(json("a\xff" "b"));
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "a\xEF\xBF\xBD" "b\n");
}

TEST(YamlWriter, JsonTextReadsWholeNumbersAsIntegers) {
    auto text = platform::yaml::write_json_text(R"({"m":1000000,"f":0.0000001,"g":1234567.5,"s":"<&>"})");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "f: 1e-07\ng: 1.2345675e+06\nm: 1000000\ns: <&>\n");
    auto bad = platform::yaml::write_json_text("{nope");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error()->message().rfind("yaml: the value is not JSON: ", 0), 0u);
}

TEST(YamlWriter, DeepValuesAreWrittenUpToTheJsonLimitAndRefusedBeyond) {
    constexpr std::size_t limit = platform::json::kMaxNestingDepth;
    auto nested = [](std::size_t depth) {
        json value = json::array();
        for (std::size_t i = 1; i < depth; ++i) value = json::array({std::move(value)});
        return value;
    };
    auto at_limit = platform::yaml::write(nested(limit));
    ASSERT_TRUE(at_limit.ok()) << at_limit.error()->message();
    std::string expected;
    for (std::size_t i = 1; i < limit; ++i) expected += "- ";
    EXPECT_EQ(*at_limit, expected + "[]\n");
    auto from_text = platform::yaml::write_json_text(std::string(limit, '[') + std::string(limit, ']'));
    ASSERT_TRUE(from_text.ok()) << from_text.error()->message();
    EXPECT_EQ(*from_text, *at_limit);

    const std::string too_deep = "yaml: value nested deeper than " + std::to_string(limit) + " levels";
    for (std::size_t depth : {limit + 1, std::size_t{80000}}) {
        auto text = platform::yaml::write(nested(depth));
        ASSERT_FALSE(text.ok()) << depth;
        EXPECT_EQ(text.error()->message(), too_deep);
    }
    auto bad_text = platform::yaml::write_json_text(std::string(limit + 1, '[') + std::string(limit + 1, ']'));
    ASSERT_FALSE(bad_text.ok());
    EXPECT_EQ(bad_text.error()->message(), "yaml: the value is not JSON: invalid JSON at byte offset " +
                                               std::to_string(limit) + ": nested deeper than " +
                                               std::to_string(limit) + " levels");

    // Mappings and sequences mixed keep their order on the way back up.
    json mixed = json{{"b", json::array({json{{"y", 1}, {"x", json::array({2, 3})}}, 4})}, {"a", json{{"k", "v"}}}};
    auto text = platform::yaml::write(mixed);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "a:\n  k: v\nb:\n- x:\n  - 2\n  - 3\n  \"y\": 1\n- 4\n");
}

}  // namespace
