/*
 * Prints small tables into a StringWriter and compares the collected text byte for byte, trailing
 * blanks included. A table is made over its writer with its headers, takes rows through Add and
 * writes them when Print is called. The layout cases use a new table each, while the next test
 * keeps one table across several prints to show what it remembers. The last one repeats the check
 * with colours on.
 */
#include "kit/ostrel/terminal/table.hpp"

#include <gtest/gtest.h>

#include "colour_switch.hpp"

namespace {

using namespace kit::terminal;
using kit_terminal_test::ColourSwitch;

const std::string ESC = "\x1b";

struct Case {
    const char* name;
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
    std::string want;
};

// A column that is not the last is as wide as its widest cell plus three blanks: "longer" has 6
// characters, so "Name" is followed by 2 + 3 = 5 blanks. The last column gets only the three, so
// "1" under "Value" is not padded to 5.
TEST(Table, Layout) {
    ColourSwitch off(false);
    const Case cases[] = {
        {"two columns",
         {"Name", "Value"},
         {{"a", "1"}, {"longer", "22"}},
         "Name     Value   \n"
         "a        1   \n"
         "longer   22   \n"},
        {"headers only", {"A", "B"}, {}, "A   B   \n"},
        {"empty headers", {"", ""}, {}, "      \n"},
        {"no headers, no rows", {}, {}, "\n"},
        {"short row ends after its last cell", {"A", "B", "C"}, {{"x"}}, "A   B   C   \nx   \n"},
        {"line breaks spread over rows",
         {"K", "V"},
         {{"x\ny", "z"}},
         "K   V   \n"
         "x   z   \n"
         "y      \n"},
        {"wide characters count two",
         {"Name", "V"},
         {{"日本", "1"}, {"abc", "2"}},
         "Name   V   \n"
         "日本   1   \n"
         "abc    2   \n"},
        {"a flag counts two",
         {"Name", "V"},
         {{"\U0001F1EF\U0001F1F5", "1"}, {"abc", "2"}},
         "Name   V   \n"
         "\U0001F1EF\U0001F1F5     1   \n"
         "abc    2   \n"},
        {"combining marks count nothing", {"H", "V"}, {{"e\u0301e\u0301", "1"}}, "H    V   \ne\u0301e\u0301   1   \n"},
        {"colour sequences count nothing",
         {"N", "V"},
         {{ESC + "[31mred" + ESC + "[0m", "1"}, {"ab", "2"}},
         "N     V   \n" + ESC + "[31mred" + ESC + "[0m   1   \nab    2   \n"},
        // Extra cells become further columns, aligned like the others.
        {"more cells than headers",
         {"A", "B"},
         {{"1", "2", "three", "4"}, {"5", "66", "7", "8"}},
         "A   B    \n"
         "1   2    three   4   \n"
         "5   66   7       8   \n"},
        {"empty row is skipped", {"A"}, {{}}, "A   \n"},
    };
    for (const auto& c : cases) {
        StringWriter out;
        auto table = NewTable(out, c.headers);
        for (const auto& row : c.rows) table->Add(row);
        table->Print();
        EXPECT_EQ(out.str(), c.want) << c.name;
    }
}

TEST(Table, HeaderOnceAndWidthsOnlyGrow) {
    ColourSwitch off(false);
    StringWriter out;
    auto table = NewTable(out, {"A", "B"});
    table->Print();
    // The header is already out and no rows are waiting, so this call writes nothing.
    table->Print();
    EXPECT_EQ(out.str(), "A   B   \n");

    table->Add({"x", "1"});
    table->Print();
    table->Add({"longer", "2"});
    table->Print();
    // Rows already written stay as they are: "x" went out while the column was 1 wide, then
    // "longer" widened it to 6.
    EXPECT_EQ(out.str(),
              "A   B   \n"
              "x   1   \n"
              "longer   2   \n");
    // Drops only the collected text. The table keeps its width of 6, so "y" is followed by 5 + 3 =
    // 8 blanks, and no header returns.
    out.clear();
    table->Add({"y", "3"});
    table->Print();
    EXPECT_EQ(out.str(), "y        3   \n");
}

TEST(Table, ColoursHeadersAndFirstCells) {
    ColourSwitch on(true);
    StringWriter out;
    auto table = NewTable(out, {"Name", "V"});
    table->Add({"x\ny", "z"});
    table->Add({"", "w"});
    table->Print();
    const std::string bold = ESC + "[1m";
    const std::string cyan = ESC + "[36;1m";
    const std::string reset = ESC + "[0m";
    // Padding comes after the reset sequence and counts visible characters: "x" under "Name" gets
    // 3 + 3 = 6 blanks. Each line of a split first cell is coloured anew, and an empty one still
    // gets both sequences.
    EXPECT_EQ(out.str(), bold + "Name" + reset + "   " + bold + "V" + reset + "   \n" +  //
                             cyan + "x" + reset + "      z   \n" +                     //
                             cyan + "y" + reset + "         \n" +                      //
                             cyan + reset + "       w   \n");
}

}  // namespace
