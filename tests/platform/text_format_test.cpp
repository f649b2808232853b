#include "platform/text/format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using platform::text::Arg;
using platform::text::Args;
using platform::text::Format;
using platform::text::Quote;
using platform::text::Sprintf;

struct Case {
    const char* format;
    Args args;
    const char* want;
};

TEST(Sprintf, Verbs) {
    const Case cases[] = {
        {"plain", {}, "plain"},
        {"100%%", {}, "100%"},
        {"%s and %s", {"a", std::string("b")}, "a and b"},
        {"%d", {42}, "42"},
        {"%d", {-7LL}, "-7"},
        {"%d", {std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
        {"%d", {std::numeric_limits<std::uint64_t>::max()}, "18446744073709551615"},
        {"%v|%v|%v|%v", {true, 3, "x", 2.5}, "true|3|x|2.5"},
        {"%v", {1e6}, "1e+06"},
        {"%v", {123456.0}, "123456"},
        {"%v", {0.0001}, "0.0001"},
        {"%v", {0.00001}, "1e-05"},
        {"%v", {0.1}, "0.1"},
        {"%v", {1e21}, "1e+21"},
        {"%v", {1.5f}, "1.5"},
        {"%v", {0.1f}, "0.1"},  // float32 digits, not those of the widened double
        {"%v", {0.1f * 3}, "0.3"},
        {"%t %t", {true, false}, "true false"},
        {"%q", {"say \"hi\"\n"}, "\"say \\\"hi\\\"\\n\""},
        {"%x %X", {255, 255}, "ff FF"},
        {"%x", {"hi"}, "6869"},
        {"%#x", {255}, "0xff"},
        {"%f", {3.14159}, "3.141590"},
        {"%.2f", {2.0 / 3}, "0.67"},
        {"%T %T %T %T", {1, "s", true, 1.0}, "int string bool float64"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sprintf(c.format, c.args), c.want) << c.format;
    }
}

TEST(Sprintf, WidthsAndFlags) {
    const Case cases[] = {
        {"[%5d]", {42}, "[   42]"},
        {"[%-5d]", {42}, "[42   ]"},
        {"[%05d]", {-42}, "[-0042]"},
        {"[%+d]", {5}, "[+5]"},
        {"[%6s]", {"ab"}, "[    ab]"},
        {"[%-6s]", {"ab"}, "[ab    ]"},
        {"[%.2s]", {"abcdef"}, "[ab]"},
        {"[%4s]", {"äö"}, "[  äö]"},  // padded by characters, not bytes
        {"[%8.3f]", {3.14159}, "[   3.142]"},
        {"[%1s]", {"longer"}, "[longer]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sprintf(c.format, c.args), c.want) << c.format;
    }
}

TEST(Sprintf, MistakesAreShownNotFatal) {
    const Case cases[] = {
        {"%s", {}, "%!s(MISSING)"},
        {"%s and %d", {"a"}, "a and %!d(MISSING)"},
        {"%d", {}, "%!d(MISSING)"},
        {"x", {1, "y"}, "x%!(EXTRA int=1, string=y)"},
        {"%s", {"a", 2.5}, "a%!(EXTRA float64=2.5)"},
        {"%d", {"text"}, "%!d(string=text)"},
        {"%s", {5}, "%!s(int=5)"},
        {"%t", {1}, "%!t(int=1)"},
        {"%z", {1}, "%!z(int=1)"},
        {"end %", {}, "end %!(NOVERB)"},
        {"%5", {1}, "%!(NOVERB)%!(EXTRA int=1)"},
        {"%é", {1}, "%!é(int=1)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sprintf(c.format, c.args), c.want) << c.format;
    }
}

TEST(Sprintf, HugeWidthIsBounded) {
    // A width written in the text cannot make the formatter allocate without bound.
    const auto out = Sprintf("%99999999999d", {1});
    EXPECT_LE(out.size(), 1000001u);
}

TEST(Format, VariadicHelperAndErrors) {
    EXPECT_EQ(Format("%s (%v)", "Question", 5), "Question (5)");
    EXPECT_EQ(Format("%s", platform::make_error("boom")), "boom");
    const platform::ErrorPtr none;
    EXPECT_EQ(Format("%v", none), "<nil>");
}

TEST(Quote, EscapesControlAndInvalidBytes) {
    EXPECT_EQ(Quote("a\tb\\"), "\"a\\tb\\\\\"");
    EXPECT_EQ(Quote("\x01"), "\"\\x01\"");
    EXPECT_EQ(Quote("\xff"), "\"\\xff\"");
    EXPECT_EQ(Quote("日本"), "\"日本\"");
    EXPECT_EQ(Quote("\u2028"), "\"\\u2028\"");
}

// What Go's unicode.IsPrint rejects is escaped, so a hostile text cannot
// reorder or hide the message around it; printable non-ASCII stays raw.
TEST(Quote, EscapesWhatIsNotPrintable) {
    struct QuoteCase {
        const char* name;
        const char* text;
        const char* want;
    };
    const QuoteCase cases[] = {
        {"right-to-left override", "a\u202Eb", R"("a\u202eb")"},
        {"left-to-right isolate", "\u2066x\u2069", R"("\u2066x\u2069")"},
        {"zero-width space", "a\u200Bb", R"("a\u200bb")"},
        {"zero-width joiner", "\u200D", R"("\u200d")"},
        {"byte order mark", "\uFEFF", R"("\ufeff")"},
        {"soft hyphen", "\u00AD", R"("\u00ad")"},
        {"tag character", "\U000E0001", R"("\U000e0001")"},
        {"no-break space", "a\u00A0b", R"("a\u00a0b")"},
        {"ideographic space", "\u3000", R"("\u3000")"},
        {"line separator", "\u2028", R"("\u2028")"},
        {"paragraph separator", "\u2029", R"("\u2029")"},
        {"private use", "\uE000", R"("\ue000")"},
        {"private use, plane 15", "\U000F0000", R"("\U000f0000")"},
        {"unassigned", "\u0378", R"("\u0378")"},
        {"noncharacter", "\uFFFF", R"("\uffff")"},
        {"C1 control", "\u0085", R"("\u0085")"},
        {"delete", "\x7f", R"("\x7f")"},
        {"escape", "\x1b[2J", R"("\x1b[2J")"},
        {"space and ASCII", "a b~", R"("a b~")"},
        {"accented letter", "café", "\"café\""},
        {"combining mark", "e\u0301", "\"e\u0301\""},
        {"ideographs", "日本", "\"日本\""},
        {"emoji", "😀", "\"😀\""},
        {"currency and fraction", "€½", "\"€½\""},
        {"replacement character", "\uFFFD", "\"\uFFFD\""},
        {"invalid byte", "a\xff" "b", R"("a\xffb")"},
        {"cut sequence", "\xc3", R"("\xc3")"},
        {"encoded surrogate", "\xed\xa0\x80", R"("\xed\xa0\x80")"},
        {"overlong slash", "\xc0\xaf", R"("\xc0\xaf")"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Quote(c.text), c.want) << c.name;
    }
    EXPECT_EQ(Format("%q", "\u202Egnp.exe"), R"("\u202egnp.exe")");
}

}  // namespace
