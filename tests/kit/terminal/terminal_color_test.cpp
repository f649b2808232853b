/*
 * Checks the colour functions against exact escape sequences, the removal of such sequences, and
 * the decision whether to colour at all. The wrapping tests fix that decision with a ColourSwitch,
 * while the decision test feeds it environment variables and the user's wish, row by row. What a
 * program decides at start-up needs a fresh process, so the last test runs this same binary again
 * as a child and searches its two captured streams for the red sequence.
 */
#include "kit/ostrel/terminal/color.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "colour_switch.hpp"
#include "support/child_process.hpp"
#include "support/scoped_env.hpp"

namespace {

using namespace kit::terminal;
using kit_terminal_test::ColourSwitch;
using test_support::ScopedEnv;

const std::string ESC = "\x1b";

TEST(Colors, FunctionsWrapTextWhenOn) {
    ColourSwitch on(true);
    struct Case {
        std::string (*fn)(std::string_view);
        std::string prefix;
    };
    const Case cases[] = {
        {HeaderColor, ESC + "[1m"},          {FailureColor, ESC + "[31;1m"},
        {SuccessColor, ESC + "[32;1m"},      {PromptColor, ESC + "[36;1m"},
        {TableContentHeaderColor, ESC + "[36;1m"}, {WarningColor, ESC + "[35;1m"},
    };
    // Decolorize can undo all six prefixes because none has more than two parameters or more than
    // two digits in one.
    for (const auto& c : cases) {
        EXPECT_EQ(c.fn("msg"), c.prefix + "msg" + ESC + "[0m");
        EXPECT_EQ(Decolorize(c.fn("msg")), "msg");
    }
    EXPECT_EQ(Colorize("x", {1, 4, 7}), ESC + "[1;4;7mx" + ESC + "[0m");
}

TEST(Colors, FunctionsReturnTextUnchangedWhenOff) {
    ColourSwitch off(false);
    for (auto fn : {HeaderColor, FailureColor, SuccessColor, PromptColor, TableContentHeaderColor, WarningColor}) {
        EXPECT_EQ(fn("msg"), "msg");
    }
    EXPECT_EQ(Colorize("x", {31}), "x");
}

TEST(Decolorize, RemovesOnlyTheShortSequences) {
    struct Case {
        std::string in;
        std::string want;
    };
    // What goes is ESC, "[", at most two parameters of one or two digits, and an ender; "[m" shows
    // that the parameters may be absent.
    const Case cases[] = {
        {ESC + "[31;1mred" + ESC + "[0m", "red"},
        {ESC + "[mplain" + ESC + "[K", "plain"},
        {ESC + "[1;31;40mthree", ESC + "[1;31;40mthree"},  // three parameters stay
        {ESC + "[123mlong", ESC + "[123mlong"},              // three digits stay
        {ESC + "[1|bar", "bar"},                             // "|" is one of the enders
        {"no colour", "no colour"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Decolorize(c.in), c.want) << c.in;
}

TEST(ColorsEnabled, Decision) {
    struct Case {
        std::optional<std::string> river;
        std::optional<std::string> ostrel;
        std::string user;
        bool want;
    };
    const bool console = TerminalSupportsColors();
    // The first variable set to exactly "true" or "false" decides, then the user's wish in the
    // same way, and the console only when all three are silent.
    const Case cases[] = {
        {"false", std::nullopt, "true", false},
        {"false", "true", "", false},  // the current name wins
        {std::nullopt, "false", "", false},
        {std::nullopt, std::nullopt, "false", false},
        {"true", std::nullopt, "false", true},
        {std::nullopt, "true", "", true},
        {std::nullopt, std::nullopt, "true", true},
        {std::nullopt, std::nullopt, "", console},
        {"False", std::nullopt, "", console},  // exact comparison
        {"TRUE", std::nullopt, "", console},
        {"", "true", "", true},  // empty counts as unset
    };
    for (const auto& c : cases) {
        ScopedEnv env;
        env.set("ZIZIROZIRI_RIVER", c.river).set("OSTREL_COLOR", c.ostrel);
        UserAskedForColors() = c.user;
        EXPECT_EQ(ColorsEnabled(), c.want) << c.river.value_or("-") << " " << c.ostrel.value_or("-") << " " << c.user;
    }
    // The wish outlives the test, as it is set through a reference, so it is emptied for later
    // tests; EXPECT_EQ does not leave the loop early, so this line is reached even after a
    // mismatch.
    UserAskedForColors().clear();
}

// A child run of this test binary: prints a coloured text on both writers
// with the decision taken at start-up.
TEST(ColorsAtStartUp, Child) {
    if (!std::getenv("KIT_COLOUR_CHILD")) GTEST_SKIP() << "runs only as a child";
    // Changing the environment after start-up changes nothing.
    setenv("ZIZIROZIRI_RIVER", "true", 1);
    Output().Write(FailureColor("out") + "\n");
    ErrOutput().Write(FailureColor("err") + "\n");
    Output().Flush();
}

TEST(ColorsAtStartUp, RedirectedOutput) {
    struct Case {
        std::map<std::string, std::optional<std::string>> env;
        bool coloured;
    };
    // The child's streams are captured, not a terminal, so the first row stays plain. It would
    // turn red if the child's own late setenv counted.
    const Case cases[] = {
        {{{"ZIZIROZIRI_RIVER", std::nullopt}, {"OSTREL_COLOR", std::nullopt}}, false},
        {{{"ZIZIROZIRI_RIVER", std::nullopt}, {"OSTREL_COLOR", "true"}}, true},
        {{{"ZIZIROZIRI_RIVER", "false"}, {"OSTREL_COLOR", "true"}}, false},
    };
    for (const auto& c : cases) {
        test_support::ChildOptions options;
        options.env = c.env;
        options.env["KIT_COLOUR_CHILD"] = "1";
        // The link names the running test binary, and the filter keeps the child from starting
        // this test again.
        auto r = test_support::run_child("/proc/self/exe", {"--gtest_filter=ColorsAtStartUp.Child"}, options);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string red = ESC + "[31;1m";
        EXPECT_EQ(r.out.find(red + "out" + ESC + "[0m") != std::string::npos, c.coloured) << r.out;
        EXPECT_EQ(r.err.find(red + "err" + ESC + "[0m") != std::string::npos, c.coloured) << r.err;
        // Without this, a child that printed nothing would pass the plain rows.
        EXPECT_NE(r.out.find("out"), std::string::npos);
    }
}

}  // namespace
