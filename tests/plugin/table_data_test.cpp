// Generic values laid out as tables: the five shapes, the "url" rule, cell
// texts, the printed padding and how a service's control characters show.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/ostrel/terminal/streams.hpp"
#include "kit/ostrel/terminal/ui.hpp"
#include "kit/terminal/colour_switch.hpp"
#include "plugin/utils/process_exit.hpp"
#include "plugin/utils/table_data.hpp"
#include "plugin/utils/utilities.hpp"

namespace {

using nlohmann::json;
using plugin::utils::FormatTableData;
using plugin::utils::TableData;

using Rows = std::vector<std::vector<std::string>>;

TEST(TableDataTest, Shapes) {
    struct Case {
        const char* name;
        json value;
        const char* query;
        std::vector<std::string> headers;
        Rows rows;
    };
    const Case cases[] = {
        {"array of objects: keys in first-seen order, url left out, - where missing",
         json::parse(R"([{"b":1,"a":"x","URL":"u"},{"c":true}])"), "", {"a", "b", "c"},
         {{"x", "1", "-"}, {"-", "-", "true"}}},
        {"array of primitives under the query's last segment", json::parse(R"(["a",{"k":1},[],[1],null])"),
         "x.types", {"types"}, {{"a"}, {"<Nested Object>"}, {"-"}, {"<Array>"}, {"-"}}},
        {"array of primitives without a query", json::parse("[1.5]"), "", {"values"}, {{"1.5"}}},
        {"object with one array of texts", json::parse(R"({"types":["management","data"]})"), "", {"types"},
         {{"management"}, {"data"}}},
        {"object with a text and one array of objects", json::parse(R"({"name":"n","items":[{"a":1},{"a":2}]})"),
         "", {"name", "a"}, {{"n", "1"}, {"n", "2"}}},
        {"object with one empty array", json::parse(R"({"count":3,"list":[]})"), "", {"count", "list"},
         {{"3", "-"}}},
        {"object with two arrays is key and value", json::parse(R"({"a":[1],"b":[]})"), "", {"", ""},
         {{"a", "<Array>"}, {"b", "-"}}},
        {"object as key and value, url left out",
         json::parse(R"({"error":"not_found","reason":"missing","url":"x"})"), "", {"", ""},
         {{"error", "not_found"}, {"reason", "missing"}}},
        {"the one array under a url key shows the other keys", json::parse(R"({"Url":[1],"a":1})"), "", {"", ""},
         {{"a", "1"}}},
        // The empty text is a key like any other.
        {"one array of texts under the empty key", json::parse(R"({"":["a","b"]})"), "", {""}, {{"a"}, {"b"}}},
        {"one array of objects under the empty key", json::parse(R"({"n":1,"":[{"a":1},{"a":2}]})"), "",
         {"n", "a"}, {{"1", "1"}, {"1", "2"}}},
        {"one empty array under the empty key", json::parse(R"({"c":3,"":[]})"), "", {"c", ""}, {{"3", "-"}}},
        {"the empty key beside the one array", json::parse(R"({"":"e","list":[true]})"), "", {"", "list"},
         {{"e", "true"}}},
        {"a single number", json(15.0), "current.blocks", {"blocks"}, {{"15"}}},
        {"a single boolean", json(false), "", {"values"}, {{"false"}}},
        {"a single text", json("t"), "q", {"q"}, {{"t"}}},
    };
    for (const auto& c : cases) {
        const auto table = FormatTableData(c.value, c.query);
        ASSERT_TRUE(table) << c.name;
        EXPECT_EQ(table->Headers, c.headers) << c.name;
        EXPECT_EQ(table->Values, c.rows) << c.name;
    }
}

TEST(TableDataTest, NothingToShow) {
    for (const json& value : {json(nullptr), json::array(), json::object(), json::parse(R"({"url":"x"})")}) {
        const auto table = FormatTableData(value, "");
        EXPECT_FALSE(plugin::utils::IsValidTableData(table)) << value.dump();
        kit::terminal::StringWriter out;
        EXPECT_EQ(plugin::utils::CreateTable(table, out), nullptr) << value.dump();
    }
}

TEST(TableDataTest, RowsDoNotShareLeadingValues) {
    const auto table = FormatTableData(json::parse(R"({"k":"v","list":["a","b","c"]})"), "");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Values, (Rows{{"v", "a"}, {"v", "b"}, {"v", "c"}}));
}

TEST(TableDataTest, ColumnKeysInFirstSeenOrder) {
    struct Case {
        const char* name;
        json array;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"keys of later elements follow", json::parse(R"([{"b":1},{"a":1,"b":2},{"c":1,"a":2}])"), {"b", "a", "c"}},
        {"url keys of any case left out", json::parse(R"([{"uRl":1,"x":1},{"URL":2,"url":3}])"), {"x"}},
        {"elements that are not objects add nothing", json::parse(R"([1,{"a":1},[{"z":1}],null,{"b":1}])"),
         {"a", "b"}},
        {"the empty key is a key", json::parse(R"([{"":1},{"":2,"a":3}])"), {"", "a"}},
        {"keys that differ only past a common start", json::parse(R"([{"ab":1,"a":1},{"abc":1,"a\u0000":1}])"),
         {"a", "ab", std::string("a\0", 2), "abc"}},
        {"nothing but empty objects", json::parse(R"([{},{}])"), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(plugin::utils::getAllKeysForMapArray(c.array), c.keys) << c.name;

    // One element as wide as a large answer: every key once, in its order.
    json wide = json::object();
    std::vector<std::string> expected;
    for (int i = 0; i < 2000; ++i) wide["k" + std::to_string(i)] = i;
    for (auto it = wide.begin(); it != wide.end(); ++it) expected.push_back(it.key());
    EXPECT_EQ(plugin::utils::getAllKeysForMapArray(json::array({wide, wide})), expected);
}

TEST(TableDataTest, CellTexts) {
    struct Case {
        json value;
        const char* text;
    };
    const Case cases[] = {
        {json(15.0), "15"},
        {json(100000.0), "100000"},
        {json(1000000.0), "1e+06"},
        {json(1234567.0), "1.234567e+06"},
        {json(2.5), "2.5"},
        {json(0.0001), "0.0001"},
        {json(0.00001), "1e-05"},
        {json(0.5), "0.5"},
        {json(-0.75), "-0.75"},
        {json(0.0), "0"},
        {json(1e21), "1e+21"},
        {json(123456.7), "123456.7"},
        {json(0.1 + 0.2), "0.30000000000000004"},
        {json(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {json(std::numeric_limits<double>::infinity()), "+Inf"},
        {json(-std::numeric_limits<double>::infinity()), "-Inf"},
        {json(std::int64_t{-42}), "-42"},
        {json(true), "true"},
        {json(nullptr), "-"},
        {json("a b"), "a b"},
        {json::object(), "<Nested Object>"},
        {json::array(), "-"},
        {json::array({1}), "<Array>"},
    };
    for (const auto& c : cases) EXPECT_EQ(plugin::utils::GetStringValue(c.value), c.text) << c.value.dump();
}

TEST(TableDataTest, LastQuerySegment) {
    EXPECT_EQ(plugin::utils::GetLastQuerySegment(""), "values");
    EXPECT_EQ(plugin::utils::GetLastQuerySegment("types"), "types");
    EXPECT_EQ(plugin::utils::GetLastQuerySegment("current.throughput"), "throughput");
    EXPECT_EQ(plugin::utils::GetLastQuerySegment("a.\"b.c\""), "c\"");
}

TEST(TableDataTest, PrintedPaddingAndLineBreaks) {
    auto data = std::make_shared<TableData>();
    data->Headers = {"name", "value"};
    data->Values = {{"a", "first\nsecond"}, {"longer", "x"}};
    kit::terminal::StringWriter out;
    auto table = plugin::utils::CreateTable(data, out);
    ASSERT_TRUE(table);
    table->Print();
    EXPECT_EQ(out.str(),
              "name     value   \n"
              "a        first   \n"
              "         second   \n"
              "longer   x   \n");
}


std::string printed(std::vector<std::string> headers, Rows rows) {
    auto data = std::make_shared<TableData>();
    data->Headers = std::move(headers);
    data->Values = std::move(rows);
    kit::terminal::StringWriter out;
    auto table = plugin::utils::CreateTable(data, out);
    if (!table) return "no table";
    table->Print();
    return out.str();
}

// A service's text reaches a person's terminal: its control characters are
// shown, and the columns line up by what is shown.
TEST(TableDataTest, ControlCharactersAreShownEscaped) {
    kit_terminal_test::ColourSwitch off(false);
    struct Case {
        const char* name;
        std::string cell;
        std::string shown;
        std::size_t width;
    };
    const Case cases[] = {
        {"carriage return", "a\rb", "a\\u000db", 8},
        {"tab", "a\tb", "a\\u0009b", 8},
        {"colour sequence", "\x1b[31mred\x1b[0m", "\\u001b[31mred\\u001b[0m", 22},
        {"title sequence ended by a bell", "\x1b]0;t\x07", "\\u001b]0;t\\u0007", 16},
        {"nul", std::string("a\0b", 3), "a\\u0000b", 8},
        {"last C0 and first printable", "\x1f ", "\\u001f ", 7},
        {"delete", "x\x7f", "x\\u007f", 7},
        {"C1 control sequence introducer", "\xc2\x9b" "31m", "\\u009b31m", 9},
        {"first and last C1", "\xc2\x80\xc2\x9f", "\\u0080\\u009f", 12},
        {"no-break space after C1 is printable", "\xc2\xa0", "\xc2\xa0", 1},
        {"wide characters stay", "日本", "日本", 4},
        {"combining marks stay", "e\u0301", "e\u0301", 1},
        {"a flag stays", "\U0001F1EF\U0001F1F5", "\U0001F1EF\U0001F1F5", 2},
        {"a lone byte that is not UTF-8 stays", "\x9b", "\x9b", 1},
        {"a lead byte at the end stays", "\xc2", "\xc2", 1},
    };
    for (const auto& c : cases) {
        const std::string padding(c.width - 1, ' ');
        EXPECT_EQ(printed({"h", "|"}, {{c.cell, "|"}}), "h" + padding + "   |   \n" + c.shown + "   |   \n")
            << c.name;
    }
}

TEST(TableDataTest, HeadersAreOneLineAndCellsStillSpreadOverLines) {
    kit_terminal_test::ColourSwitch off(false);
    EXPECT_EQ(printed({"a\tb", "x\ny"}, {{"1", "2\r\n3"}}),
              "a\\u0009b   x\\u000ay   \n"
              "1          2\\u000d   \n"
              "           3   \n");
}

TEST(TableDataTest, OwnColoursStayAroundEscapedText) {
    kit_terminal_test::ColourSwitch on(true);
    const std::string bold = "\x1b[1m";
    const std::string cyan = "\x1b[36;1m";
    const std::string reset = "\x1b[0m";
    EXPECT_EQ(printed({"h\x1b"}, {{"\x1b[1mv"}}),
              bold + "h\\u001b" + reset + "   \n" + cyan + "\\u001b[1mv" + reset + "   \n");
}

// Results go to standard output, error answers to standard error; both are
// laid out and escaped alike.
TEST(TableDataTest, ResultAndErrorAnswerTables) {
    kit_terminal_test::ColourSwitch off(false);
    struct Case {
        const char* name;
        int status;
        json body;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"result: an array of texts under the empty key", 200, json::parse(R"({"":["a\r","b"]})"),
         "   \na\\u000d   \nb   \n", ""},
        {"error answer: an array of objects under the empty key", 404,
         json::parse(R"({"":[{"reason":"x\u001b[2Jy"}]})"), "", "FAILED\n\n\nreason   \nx\\u001b[2Jy   \n"},
        {"error answer: a control character in a key", 400, json::parse(R"({"e\u0085":"v","f":"w"})"), "",
         "FAILED\n\n\n             \ne\\u0085   v   \nf         w   \n"},
    };
    for (const auto& c : cases) {
        kit::terminal::StringReader in{""};
        kit::terminal::StringWriter out;
        kit::terminal::StringWriter err;
        auto utils = plugin::utils::NewUtils(kit::terminal::NewUI(in, out, err));
        auto response = std::make_shared<core::DetailedResponse>();
        response->StatusCode = c.status;
        response->Result = c.body;
        const auto failure = c.status >= 400 ? platform::make_error("failed") : nullptr;
        try {
            utils->ProcessResponse(response, failure);
        } catch (const plugin::utils::ProcessExit&) {
        }
        EXPECT_EQ(out.str(), c.out) << c.name;
        EXPECT_EQ(err.str(), c.err) << c.name;
    }
}

}  // namespace
