#include "platform/text/width.hpp"

#include <gtest/gtest.h>

#include "platform/text/regex.hpp"

namespace {

using platform::text::DisplayWidth;

TEST(DisplayWidth, Cases) {
    struct Case {
        const char* text;
        std::size_t width;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"日本語", 6},              // wide
        {"ＡＢ", 4},                // full-width
        {"e\u0301", 1},            // combining acute accent
        {"\u0301", 0},             // a lone combining mark
        {"한국", 4},
        {"\U0001F600", 2},         // emoji
        {"\U0001F44D\U0001F3FD", 2},  // emoji with skin-tone modifier: one cluster
        {"a\u200Bb", 2},           // zero-width space
        {"\x01", 0},               // control character
        {"\xff", 1},               // invalid byte
        {"a\xffz", 3},
        {"\U000E0000", 0},         // unassigned
        {"\u00B1", 1},             // ambiguous: one column outside East Asian code pages
        {"\U0001F1EF\U0001F1F5", 2},  // a flag: two regional indicators, one wide cluster
        {"\U0001F1EF\U0001F1F5\U0001F1FA\U0001F1F8", 4},  // two flags
        {"\U0001F1E6\U0001F1FF", 2},  // first and last regional indicator
        {"a\U0001F1EF\U0001F1F5b", 4},
        {"\U0001F1EF", 1},         // a lone regional indicator stays narrow
        {"\U0001F1EF\U0001F1F5\U0001F1FA", 3},  // a flag, then a lone one
        {"\U0001F1EF\u0301", 1},  // a lone one with a combining mark
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
    }
}

TEST(DisplayWidth, EastAsianCodePageWidensAmbiguousAndPrivateUse) {
    EXPECT_EQ(DisplayWidth("\U0001F1EF\U0001F1F5", true), 2u);
    EXPECT_EQ(DisplayWidth("\u00B1", true), 2u);
    EXPECT_EQ(DisplayWidth("\uE000", true), 2u);
    EXPECT_EQ(DisplayWidth("\uE000", false), 1u);
    EXPECT_EQ(DisplayWidth("abc", true), 3u);
}

TEST(RuneCount, CountsCodePoints) {
    EXPECT_EQ(platform::text::RuneCount("aä日\U0001F600"), 4u);
    EXPECT_EQ(platform::text::RuneCount("\xff\xfe"), 2u);
}

TEST(Regex, CompileFindReplace) {
    auto re = platform::text::Regex::Compile("[0-9]+");
    ASSERT_TRUE(re.ok());
    EXPECT_TRUE(re->Find("ab12"));
    EXPECT_FALSE(re->FullMatch("ab12"));
    EXPECT_TRUE(re->FullMatch("12"));
    EXPECT_EQ(re->ReplaceAllLiteral("a1b22c333", "#"), "a#b#c#");
    EXPECT_EQ(re->ReplaceAllLiteral("", "#"), "");

    auto empty = platform::text::Regex::Compile("x*");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->ReplaceAllLiteral("abc", "-"), "-a-b-c-");

    auto bad = platform::text::Regex::Compile("(");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error()->message().find("invalid pattern"), std::string::npos);
}

}  // namespace
