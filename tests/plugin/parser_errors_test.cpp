// Rewording of the command-line parser's error texts.
#include <gtest/gtest.h>

#include "plugin/plugin.hpp"

namespace {

TEST(ParserErrorsTest, Extract) {
    EXPECT_EQ(plugin::extract("unknown shorthand flag: {} in {}", "unknown shorthand flag: 'x' in -xq"),
              (std::vector<std::string>{"'x'", "-xq"}));
    EXPECT_EQ(plugin::extract("required flag(s) {} not set", "required flag(s) \"a\", \"b\" not set"),
              (std::vector<std::string>{"\"a\", \"b\""}));
    EXPECT_EQ(plugin::removeEmptyElements({"", "a", "", "b", ""}), (std::vector<std::string>{"a", "b"}));
}

TEST(ParserErrorsTest, Rewording) {
    struct Case {
        const char* parser;
        const char* shown;
    };
    const Case cases[] = {
        {"required flag(s) \"blocks\" not set", "required flag(s) \"blocks\" not set"},
        {"flag needs an argument: --blocks", "flag needs an argument: --blocks"},
        {"flag needs an argument: 'j' in -j", "flag needs an argument: 'j' in -j"},
        {"unknown shorthand flag: 'x' in -xq", "unknown shorthand flag: 'x' in -xq"},
        {"unknown flag: --foo", "unknown flag: --foo"},
        // Fewer captures than placeholders: the text stays.
        {"unknown shorthand flag: 'x'", "unknown shorthand flag: 'x'"},
        {"unknown flag: ", "unknown flag: "},
        {"bad flag syntax: ---x", "bad flag syntax: ---x"},
        {"invalid argument \"ten\" for \"--blocks\" flag: invalid syntax",
         "invalid argument \"ten\" for \"--blocks\" flag: invalid syntax"},
    };
    for (const auto& c : cases) {
        const auto got = plugin::translateParserError(platform::make_error(c.parser));
        ASSERT_TRUE(got) << c.parser;
        EXPECT_EQ(got->message(), c.shown) << c.parser;
    }
    EXPECT_EQ(plugin::translateParserError(nullptr), nullptr);
}

TEST(ParserErrorsTest, WordTests) {
    plugin::Init();
    auto& root = plugin::RootCommand();
    auto* group = root.find_child("c");
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(plugin::isNamespaceCommand("classic", *group));
    EXPECT_TRUE(plugin::isNamespaceCommand("c", *group));
    EXPECT_FALSE(plugin::isNamespaceCommand("Classic", *group));
    EXPECT_EQ(plugin::getFullNamespace(*group), "vandrel classic");
    for (const char* word : {"help", "-h", "--help"}) EXPECT_TRUE(plugin::isHelpCommandOrFlag(word));
    EXPECT_FALSE(plugin::isHelpCommandOrFlag("-help"));
}

}  // namespace
