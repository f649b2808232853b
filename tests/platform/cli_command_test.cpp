// Command lines against a small tree shaped like the plug-in's: a root with a
// version and a persistent help option, a group with persistent options and a
// pre-run step, and leaf commands with a required integer and a list option.

#include <gtest/gtest.h>

#include <sstream>

#include "platform/cli/command.hpp"

namespace {

using platform::Result;
using platform::cli::Command;

// Holds the commands, the variables their options are parsed into and a record of which callbacks
// ran. The callbacks capture this and the options are given addresses of members, so a Tree must
// not be copied or moved. Most tests build a new one for each command line, because parsed values
// and records stay from one run to the next.
struct Tree {
    std::shared_ptr<Command> root = std::make_shared<Command>("app [command] [options]", "An app.",
                                                              "The app for tests.");
    std::ostringstream out;
    std::ostringstream err;

    // Declaring an option already stores its default in the variable: without --output a run
    // leaves "table" here, and without --types the list is {"x"}.
    std::string output;
    std::string query;
    std::int64_t blocks = -1;
    std::vector<std::string> types;

    std::string ran;                     // command path of the run function called
    std::vector<std::string> run_args;   // its words
    std::string pre_ran;                 // command path seen by the pre-run step
    bool quiet_at_pre_run = false;
    std::string helped;                  // command path the help function got
    std::vector<std::string> help_args;  // and its words
    int help_calls = 0;

    Tree() {
        root->aliases = {"ap"};
        root->version = "1.2.3";
        // Keeps error messages out of err, so that tests can compare the usage text alone. The
        // errors still come back as the result of run().
        root->silence_errors = true;
        root->set_out(out);
        root->set_err(err);
        (void)root->persistent_flags().add_bool("help", "h", false, "Show help");

        auto group = std::make_shared<Command>("grp [command] [options]", "The group.", "Group of commands.");
        group->aliases = {"g"};
        group->disable_flags_in_use_line = true;
        (void)group->persistent_flags().add_text("output", "", "table", "Output format.", &output);
        (void)group->persistent_flags().add_text("jmes-query", "j", "", "A query.", &query);
        (void)group->persistent_flags().add_bool("quiet", "q", false, "Be quiet.");
        // Set on the group but called with the command that was found, so for "grp upd" the
        // recorded path is "app grp upd".
        group->pre_run = [this](Command& c, const std::vector<std::string>&) -> Result<void> {
            pre_ran = c.command_path();
            // The option is declared on the group, yet the lookup goes through the leaf, which
            // sees persistent options of its ancestors. The result is tested before it is read, so
            // a failed lookup counts as not quiet.
            auto quiet = c.get_bool("quiet");
            quiet_at_pre_run = quiet && *quiet;
            return {};
        };

        // Builds a command whose run function only records its path and words. The name is the
        // first word of the use text, so "upd --blocks BLOCKS" is found as "upd".
        auto leaf = [this](std::string use, std::string short_text) {
            auto c = std::make_shared<Command>(std::move(use), std::move(short_text));
            c->run = [this](Command& self, const std::vector<std::string>& args) -> Result<void> {
                ran = self.command_path();
                run_args = args;
                return {};
            };
            return c;
        };
        auto cap = leaf("cap", "Show the capacity.");
        auto upd = leaf("upd --blocks BLOCKS", "Set the capacity.");
        upd->example = "  app grp upd --blocks 15";
        (void)upd->flags().add_int64("blocks", "", 0, "Number of blocks.", &blocks);
        // EXPECT_ and not ASSERT_, because a failing ASSERT_ returns from the function in a way
        // that a constructor does not allow.
        EXPECT_TRUE(upd->mark_flag_required("blocks").ok());
        auto typ = leaf("typ --types TYPES", "Set the types.");
        (void)typ->flags().add_text_list("types", "", {"x"}, "Event types.", &types);
        auto fail = leaf("fail", "Always fails.");
        // Replaces the recording function of leaf(), so ran stays empty although this command does
        // run.
        fail->run = [](Command&, const std::vector<std::string>&) -> Result<void> {
            return platform::make_error("it broke");
        };
        auto secret = leaf("secret", "Hidden.");
        // A hidden command can still be run by its name; it is only left out of suggestions.
        secret->hidden = true;

        // The children are added out of name order, and the sorting test needs that: it expects
        // the group to be unsorted until commands() is called.
        group->add_command(typ);
        group->add_command(upd);
        group->add_command(cap);
        group->add_command(fail);
        group->add_command(secret);
        root->add_command(group);
        root->add_command(leaf("zed", "Last one."));

        // Set on the root only. The commands below have none of their own and so end up here,
        // which records the call in place of printing a page.
        root->set_help_func([this](Command& c, const std::vector<std::string>& args) {
            ++help_calls;
            helped = c.command_path();
            help_args = args;
        });
    }

    // Takes the words after the program name. Each call replaces the words of the one before, but
    // err, out and the records are not reset.
    Result<void> run(std::vector<std::string> args) {
        root->set_args(std::move(args));
        return root->execute();
    }
};

struct LineCase {
    std::vector<std::string> args;
    std::string error;  // empty: success
    std::string ran;    // command path that ran ("" for none)
};

// Each line either runs the expected command or fails with exactly the given message. In a group
// of shorthands the letters are taken from the left, and the message shows what was left at that
// point: "-xq" fails at once and is named whole, while in "-qx" the q is already used and "-x"
// remains. In "-qj" the q takes no value, so it is j that lacks one. Options of the group are
// unknown at the root, hence the error for "--output x".
TEST(CliCommand, CommandLinesFindTheirCommandOrFail) {
    const LineCase cases[] = {
        {{"grp", "cap"}, "", "app grp cap"},
        {{"g", "cap"}, "", "app grp cap"},
        {{"zed"}, "", "app zed"},
        {{"grp", "--output", "json", "cap"}, "", "app grp cap"},
        {{"grp", "-j", "x", "cap"}, "", "app grp cap"},
        {{"grp", "cap", "--quiet=false"}, "", "app grp cap"},
        {{"grp", "secret"}, "", "app grp secret"},
        {{"grp", "upd"}, "required flag(s) \"blocks\" not set", ""},
        {{"grp", "upd", "--blocks"}, "flag needs an argument: --blocks", ""},
        {{"grp", "cap", "-j"}, "flag needs an argument: 'j' in -j", ""},
        {{"grp", "cap", "-qj"}, "flag needs an argument: 'j' in -j", ""},
        {{"grp", "cap", "-x"}, "unknown shorthand flag: 'x' in -x", ""},
        {{"grp", "cap", "-xq"}, "unknown shorthand flag: 'x' in -xq", ""},
        {{"grp", "cap", "-qx"}, "unknown shorthand flag: 'x' in -x", ""},
        {{"grp", "cap", "--foo"}, "unknown flag: --foo", ""},
        {{"grp", "cap", "--foo=1"}, "unknown flag: --foo", ""},
        {{"grp", "cap", "--blocks", "5"}, "unknown flag: --blocks", ""},
        {{"grp", "cap", "--version"}, "unknown flag: --version", ""},
        {{"grp", "cap", "---x"}, "bad flag syntax: ---x", ""},
        {{"grp", "cap", "--=x"}, "bad flag syntax: --=x", ""},
        {{"grp", "cap", "--quiet=yes"}, "invalid argument \"yes\" for \"-q, --quiet\" flag: invalid syntax", ""},
        {{"grp", "upd", "--blocks", "ten"}, "invalid argument \"ten\" for \"--blocks\" flag: invalid syntax", ""},
        {{"grp", "upd", "--blocks", "0x10"}, "invalid argument \"0x10\" for \"--blocks\" flag: invalid syntax", ""},
        {{"grp", "upd", "--blocks", "1.5"}, "invalid argument \"1.5\" for \"--blocks\" flag: invalid syntax", ""},
        {{"grp", "upd", "--blocks", "9223372036854775808"},
         "invalid argument \"9223372036854775808\" for \"--blocks\" flag: value out of range", ""},
        {{"grp", "typ", "--types", "a\"b"},
         "invalid argument \"a\\\"b\" for \"--types\" flag: parse error at column 2: bare \" in non-quoted field", ""},
        {{"grp", "typ", "--types", "\"a"},
         "invalid argument \"\\\"a\" for \"--types\" flag: parse error at column 1: extraneous or missing \" in quoted field",
         ""},
        {{"grp", "fail"}, "it broke", ""},
        {{"foo"}, "unknown command \"foo\" for \"app\"", ""},
        {{"gr"}, "unknown command \"gr\" for \"app\"\n\nDid you mean this?\n\tgrp\n", ""},
        {{"gpr"}, "unknown command \"gpr\" for \"app\"\n\nDid you mean this?\n\tgrp\n", ""},
        {{"GRQ"}, "unknown command \"GRQ\" for \"app\"\n\nDid you mean this?\n\tgrp\n", ""},
        {{"--output", "x"}, "unknown flag: --output", ""},
    };
    for (const auto& c : cases) {
        // A new tree for each line, so that ran and help_calls tell only of this one.
        Tree tree;
        auto result = tree.run(c.args);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        if (c.error.empty()) {
            // The streamed part is evaluated only when the check fails, so error() is not touched
            // after a success.
            EXPECT_TRUE(result.ok()) << result.error()->message();
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error()->message(), c.error);
        }
        EXPECT_EQ(tree.ran, c.ran);
        EXPECT_EQ(tree.help_calls, 0);
    }
}

// Checks what the variables and the run function hold after a successful line. Integers are read
// as decimal, so "010" is 10. Repeating a plain option keeps the last value, while a list drops
// its default at the first use and then grows: "a,b" followed by "c" gives three items. Lists are
// split like a CSV record, so "a,,b," has four items, two of them empty. An option that needs a
// value takes the next word even if it starts with a hyphen, as in "--output -x".
TEST(CliCommand, OptionValuesFollowTheirKindsRules) {
    struct ValueCase {
        std::vector<std::string> args;
        std::int64_t blocks;
        std::string output, query;
        std::vector<std::string> types;
        std::vector<std::string> run_args;
    };
    const ValueCase cases[] = {
        {{"grp", "upd", "--blocks", "15"}, 15, "table", "", {"x"}, {}},
        {{"grp", "upd", "--blocks=010"}, 10, "table", "", {"x"}, {}},
        {{"grp", "upd", "--blocks", "-5"}, -5, "table", "", {"x"}, {}},
        {{"grp", "upd", "--blocks", "+7"}, 7, "table", "", {"x"}, {}},
        {{"grp", "upd", "--blocks", "-9223372036854775808"}, INT64_MIN, "table", "", {"x"}, {}},
        {{"grp", "upd", "--blocks", "0", "--blocks", "3"}, 3, "table", "", {"x"}, {}},
        {{"grp", "cap", "--output", "-x"}, -1, "-x", "", {"x"}, {}},
        {{"grp", "cap", "-j", "-x"}, -1, "table", "-x", {"x"}, {}},
        {{"grp", "cap", "-jfoo"}, -1, "table", "foo", {"x"}, {}},
        {{"grp", "cap", "-j=foo"}, -1, "table", "foo", {"x"}, {}},
        {{"grp", "cap", "-qjfoo"}, -1, "table", "foo", {"x"}, {}},
        {{"grp", "cap", "--jmes-query=a=b"}, -1, "table", "a=b", {"x"}, {}},
        {{"grp", "cap", "--output="}, -1, "", "", {"x"}, {}},
        {{"grp", "typ"}, -1, "table", "", {"x"}, {}},
        {{"grp", "typ", "--types", "a,b"}, -1, "table", "", {"a", "b"}, {}},
        {{"grp", "typ", "--types", "a", "--types", "b"}, -1, "table", "", {"a", "b"}, {}},
        {{"grp", "typ", "--types", "a,b", "--types", "c"}, -1, "table", "", {"a", "b", "c"}, {}},
        {{"grp", "typ", "--types="}, -1, "table", "", {}, {}},
        {{"grp", "typ", "--types", "\"a,b\",c"}, -1, "table", "", {"a,b", "c"}, {}},
        {{"grp", "typ", "--types", "\"say \"\"hi\"\"\""}, -1, "table", "", {"say \"hi\""}, {}},
        {{"grp", "typ", "--types", "a,,b,"}, -1, "table", "", {"a", "", "b", ""}, {}},
        {{"grp", "typ", "--types", " a"}, -1, "table", "", {" a"}, {}},
        {{"grp", "cap", "one", "two"}, -1, "table", "", {"x"}, {"one", "two"}},
        {{"grp", "cap", "--", "--foo", "-x"}, -1, "table", "", {"x"}, {"--foo", "-x"}},
        {{"grp", "cap", "-"}, -1, "table", "", {"x"}, {"-"}},
    };
    for (const auto& c : cases) {
        Tree tree;
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        auto result = tree.run(c.args);
        ASSERT_TRUE(result.ok()) << result.error()->message();
        // Here -1 marks the lines without --blocks, whose number is not compared, so a real value
        // of -1 cannot be checked through this list.
        if (c.blocks != -1) {
            EXPECT_EQ(tree.blocks, c.blocks);
        }
        EXPECT_EQ(tree.output, c.output);
        EXPECT_EQ(tree.query, c.query);
        EXPECT_EQ(tree.types, c.types);
        EXPECT_EQ(tree.run_args, c.run_args);
    }
}

// These twelve spellings are accepted after the equals sign; "yes" is among the failing lines of
// an earlier test. The value is observed through the pre-run step, which reads it from the found
// command.
TEST(CliCommand, BooleanTakesAValueOnlyAfterAnEqualsSign) {
    const std::pair<std::string, bool> texts[] = {
        {"1", true}, {"t", true}, {"T", true}, {"TRUE", true}, {"true", true}, {"True", true},
        {"0", false}, {"f", false}, {"F", false}, {"FALSE", false}, {"false", false}, {"False", false},
    };
    for (const auto& [text, value] : texts) {
        Tree tree;
        ASSERT_TRUE(tree.run({"grp", "cap", "--quiet=" + text}).ok()) << text;
        EXPECT_EQ(tree.quiet_at_pre_run, value) << text;
    }
    // A following word is not the value but an argument.
    Tree tree;
    // A bare --quiet means true, and "false" is passed on to the run function as its first word.
    ASSERT_TRUE(tree.run({"grp", "cap", "--quiet", "false"}).ok());
    EXPECT_TRUE(tree.quiet_at_pre_run);
    EXPECT_EQ(tree.run_args, std::vector<std::string>{"false"});
}

// The order is parsing, pre-run step, check for required options, run function. "grp upd -q" lacks
// --blocks and fails, yet the pre-run step has already seen quiet as true.
TEST(CliCommand, PreRunIsInheritedAndComesBeforeTheRequiredCheck) {
    Tree tree;
    auto result = tree.run({"grp", "upd", "-q"});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(tree.pre_ran, "app grp upd");
    EXPECT_TRUE(tree.quiet_at_pre_run);

    Tree parse_error;
    // Here parsing itself fails at --nope, so the pre-run step is not reached even though -q came
    // first.
    ASSERT_FALSE(parse_error.run({"grp", "upd", "-q", "--nope"}).ok());
    EXPECT_EQ(parse_error.pre_ran, "");

    Tree outside;  // a command outside the group has no pre-run step
    ASSERT_TRUE(outside.run({"zed"}).ok());
    EXPECT_EQ(outside.pre_ran, "");
}

// Options of the command and of its group come in one list sorted by name, whatever order they
// were typed in. An option counts as changed once it is given, even with its default: --blocks 0
// is listed.
TEST(CliCommand, ChangedOptionsAreListedInNameOrder) {
    Tree tree;
    std::vector<std::string> names;
    // Takes the place of the recording function, so tree.ran stays empty in this test.
    tree.root->find_child("grp")->find_child("upd")->run = [&](Command& c, const std::vector<std::string>&) -> Result<void> {
        for (const auto* f : c.changed_flags()) names.push_back(f->name());
        return {};
    };
    ASSERT_TRUE(tree.run({"grp", "upd", "-q", "--blocks", "0", "--output", "json"}).ok());
    EXPECT_EQ(names, (std::vector<std::string>{"blocks", "output", "quiet"}));
}

// With --help or -h the function gets all the words as typed, command names included; through the
// help command it gets none. A group has no run function, so naming it alone shows its help and
// succeeds, even with an unknown word after it as in "grp foo".
TEST(CliCommand, HelpFunctionGetsTheWholeCommandLine) {
    struct HelpCase {
        std::vector<std::string> args;
        std::string helped;
        std::vector<std::string> help_args;
    };
    const HelpCase cases[] = {
        {{}, "app", {}},
        {{"grp"}, "app grp", {"grp"}},
        {{"g"}, "app grp", {"g"}},
        {{"grp", "foo"}, "app grp", {"grp", "foo"}},
        {{"grp", "cap", "--help"}, "app grp cap", {"grp", "cap", "--help"}},
        {{"grp", "cap", "-h"}, "app grp cap", {"grp", "cap", "-h"}},
        {{"grp", "cap", "--help", "-q"}, "app grp cap", {"grp", "cap", "--help", "-q"}},
        {{"grp", "upd", "--help"}, "app grp upd", {"grp", "upd", "--help"}},  // before the required check
        {{"help", "grp"}, "app grp", {}},
        {{"help", "grp", "cap"}, "app grp cap", {}},
        {{"help"}, "app", {}},
    };
    for (const auto& c : cases) {
        Tree tree;
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        auto result = tree.run(c.args);
        ASSERT_TRUE(result.ok()) << result.error()->message();
        // Exactly one call, and with the check of ran below also proof that help takes the place
        // of the run function.
        EXPECT_EQ(tree.help_calls, 1);
        EXPECT_EQ(tree.helped, c.helped);
        EXPECT_EQ(tree.help_args, c.help_args);
        EXPECT_EQ(tree.ran, "");
    }
}

// A function set on the group hides the one of the root for the group's commands. "zed" is not
// below the group and still reaches the root's, which is why help_calls goes from 0 to 1.
TEST(CliCommand, HelpFunctionComesFromTheNearestAncestor) {
    Tree tree;
    std::string which;
    auto* group = tree.root->find_child("grp");
    group->set_help_func([&](Command& c, const std::vector<std::string>&) { which = "group:" + c.name(); });
    ASSERT_TRUE(tree.run({"grp", "cap", "-h"}).ok());
    EXPECT_EQ(which, "group:cap");
    EXPECT_EQ(tree.help_calls, 0);
    ASSERT_TRUE(tree.run({"zed", "-h"}).ok());
    EXPECT_EQ(tree.help_calls, 1);
}

// The page goes to out, not err, and no help is shown. The root has only a version text and
// declares no such option itself, yet both --version and -v work; below the root --version is
// unknown.
TEST(CliCommand, VersionOptionWritesTheVersionPage) {
    for (const auto* flag : {"--version", "-v"}) {
        Tree tree;
        ASSERT_TRUE(tree.run({flag}).ok());
        EXPECT_EQ(tree.out.str(), "app version 1.2.3\n");
        EXPECT_EQ(tree.help_calls, 0);
    }
    Tree tree;
    // A template replaces the whole page. The part between if and end appears only when the name
    // is not empty, and here it is "app".
    ASSERT_TRUE(tree.root->set_version_template("zuzodororu {{if .Name}}{{.Name}} {{end}}version {{.Version}}\n").ok());
    ASSERT_TRUE(tree.run({"--version"}).ok());
    EXPECT_EQ(tree.out.str(), "zuzodororu app version 1.2.3\n");
}

// The usage goes to err and is that of the command found, not of the one that holds the template:
// set on the group, it prints the path of "upd". A line end is added after the template's text.
TEST(CliCommand, ErrorsInTheFoundCommandPrintItsUsage) {
    Tree tree;
    tree.root->find_child("grp")->set_usage_template("usage of {{.CommandPath}}").ok();
    ASSERT_FALSE(tree.run({"grp", "upd"}).ok());
    EXPECT_EQ(tree.err.str(), "usage of app grp upd\n");

    Tree unknown;  // a mistyped word at the root gets no usage
    ASSERT_FALSE(unknown.run({"nope"}).ok());
    EXPECT_EQ(unknown.err.str(), "");

    Tree loud;
    loud.root->silence_errors = false;
    loud.root->silence_usage = true;
    ASSERT_FALSE(loud.run({"grp", "cap", "--foo"}).ok());
    EXPECT_EQ(loud.err.str(), "Error: unknown flag: --foo\n");
    // A second run on the same tree. Since err is not cleared, the text expected below starts with
    // the message of the first run.
    ASSERT_FALSE(loud.run({"nope"}).ok());
    // The hint to run --help comes with an unknown command at the root, even with silence_usage
    // set; the unknown option above gets only its message.
    EXPECT_EQ(loud.err.str(), "Error: unknown flag: --foo\nError: unknown command \"nope\" for \"app\"\n"
                              "Run 'app --help' for usage.\n");
}

TEST(CliCommand, SuggestionsUnderACommandUsePrefixOrEquality) {
    Tree tree;
    auto* group = tree.root->find_child("grp");
    // The help command is added at both levels, so that "he" has something to match in the group
    // and its absence from the result means something.
    tree.root->init_default_help_command();
    group->init_default_help_command();
    struct SuggestCase {
        std::string word;
        std::vector<std::string> names;
    };
    const SuggestCase cases[] = {
        {"c", {"cap"}},
        {"CA", {"cap"}},
        {"Cap", {"cap"}},
        {"cpa", {}},       // no edit distance below the root
        {"se", {}},        // hidden
        {"he", {}},        // the help command
        {"", {"cap", "fail", "typ", "upd"}},
    };
    // Case is ignored, so "CA" finds "cap". The empty word is a prefix of every name and therefore
    // lists all children but the hidden one and the help command, in name order.
    for (const auto& c : cases) EXPECT_EQ(group->suggestions_for(c.word), c.names) << c.word;
    // A distance set by hand switches on the comparison by edits below the root too: "cup" becomes
    // "cap" by changing one letter.
    group->suggestions_minimum_distance = 1;
    EXPECT_EQ(group->suggestions_for("cup"), std::vector<std::string>{"cap"});
}

TEST(CliCommand, ChildrenAreSortedByNameAndTheHelpCommandIsAdded) {
    Tree tree;
    auto* group = tree.root->find_child("grp");
    EXPECT_FALSE(group->commands_are_sorted());
    std::vector<std::string> names;
    // Asking for the children sorts them, which is why the flag is false before this loop and true
    // after it. The hidden command is listed here as well.
    for (const auto& c : group->commands()) names.push_back(c->name());
    EXPECT_EQ(names, (std::vector<std::string>{"cap", "fail", "secret", "typ", "upd"}));
    EXPECT_TRUE(group->commands_are_sorted());

    // Called by hand because nothing is executed here. Running a line adds the command by itself,
    // as the "help grp" cases show.
    tree.root->init_default_help_command();
    names.clear();
    for (const auto& c : tree.root->commands()) names.push_back(c->name());
    EXPECT_EQ(names, (std::vector<std::string>{"grp", "help", "zed"}));
    auto* help = tree.root->find_child("help");
    // ASSERT_ stops the test here, since the checks that follow read through the pointer.
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->use, "help [command]");
    EXPECT_TRUE(help->is_help_command());
    // Not counting as available goes together with its absence from the suggestions.
    EXPECT_FALSE(help->is_available_command());
}

// The words that name no command are joined into one topic, and the root's usage follows on err.
// The run still counts as a success, and the help function is not called.
TEST(CliCommand, HelpCommandWithAnUnknownTopicShowsTheRootUsage) {
    Tree tree;
    ASSERT_TRUE(tree.root->set_usage_template("root usage\n").ok());
    ASSERT_TRUE(tree.run({"help", "nope", "x"}).ok());
    EXPECT_EQ(tree.err.str(), "Unknown help topic \"nope x\"\nroot usage\n");
    EXPECT_EQ(tree.help_calls, 0);
}

// A bad name or shorthand is reported as a failed result of the declaration. The first option is
// there to be collided with: its name "quiet" and its shorthand "q" are both taken.
TEST(CliCommand, DeclarationsAreChecked) {
    Command c("c");
    ASSERT_TRUE(c.flags().add_bool("quiet", "q", false, "").ok());
    const std::pair<std::string, std::string> bad[] = {
        {"quiet", ""},    // twice
        {"", ""},         // no name
        {"-x", ""},       // starts with a hyphen
        {"a=b", ""},      // holds "="
        {"other", "q"},   // shorthand taken
        {"other", "ab"},  // shorthand too long
        {"other", "-"},   // not a letter or digit
    };
    for (const auto& [name, shorthand] : bad)
        EXPECT_FALSE(c.flags().add_text(name, shorthand, "", "").ok()) << name << " " << shorthand;
    EXPECT_EQ(c.mark_flag_required("nope").error()->message(), "no such flag -nope");
    EXPECT_EQ(c.get_bool("nope").error()->message(), "flag accessed but not defined: nope");
    // The getter compares the kind of the option with the one asked for and fails instead of
    // converting the value.
    EXPECT_EQ(c.get_text("quiet").error()->message(), "trying to get string value of flag of type bool");
    ASSERT_TRUE(c.get_bool("quiet").ok());
}

TEST(CliCommand, ProcessArgumentsAreThoseOfThisProcess) {
    // The test library's own copy of the command line, program name first. That word is removed
    // because process_arguments() returns only what follows it, options for the test library
    // included.
    auto argv = testing::internal::GetArgvs();
    argv.erase(argv.begin());
    EXPECT_EQ(platform::cli::process_arguments(), argv);
}

}  // namespace
