// The `vandrel` executable as the host starts it: metadata, help, usage and
// version pages, parser errors and unregistered words, with a clean
// environment and a configuration folder of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::ChildResult;

// Googletest builds a new fixture for each TEST_F, so every test starts with a fresh home folder.
// Within one test all runs share that folder, so the rows of a case table are not isolated from
// one another: a file left by one row would be there for the next.
class CliTest : public ::testing::Test {
protected:
    test_support::TempDir home;

    // HOME, the configuration folder and the working directory all lie in the temporary home. LANG
    // is pinned because the results are compared with fixed English text.
    ChildResult run(const std::vector<std::string>& args) {
        test_support::ChildOptions options;
        options.clean_env = true;
        options.env = {{"HOME", home.str()},
                       {"ZUZODORORU_CONFIG_HOME", (home / "config").string()},
                       {"ZIZIROZIRI_RIVER", "false"},
                       {"LANG", "en_US.UTF-8"}};
        options.cwd = home.str();
        return test_support::run_child(VANDREL_EXE, args, options);
    }
};

// Adjacent raw literals join with nothing between them, so this is one line of JSON without a
// final newline. It is compared as a string, not parsed: key order, spacing and null versus an
// empty list all count. Build 3 has to change together with the "0.0.3" in the version cases
// below.
const std::string kMetadata =
    R"({"Name":"vandrel","Aliases":null,"Version":{"Major":0,"Minor":0,"Build":3},)"
    R"("MinCliVersion":{"Major":0,"Minor":0,"Build":0},)"
    R"("Namespaces":[{"ParentName":"","Name":"vandrel","Aliases":["vzl"],"Description":"Manage Vandrel.","Stage":""}],)"
    R"("Commands":[)"
    R"({"Namespace":"vandrel","Name":"classic","Alias":"","Aliases":["c"],"Description":"Manage Vandrel.",)"
    R"("Usage":"classic [command] [options]","Flags":null,"Hidden":false,"Stage":""},)"
    R"({"Namespace":"vandrel","Name":"help","Alias":"","Aliases":null,"Description":"Show help",)"
    R"("Usage":"help [command]","Flags":null,"Hidden":true,"Stage":""},)"
    R"({"Namespace":"vandrel","Name":"--version","Alias":"","Aliases":["-v"],"Description":"",)"
    R"("Usage":"","Flags":null,"Hidden":true,"Stage":""}],)"
    R"("SDKVersion":{"Major":0,"Minor":5,"Build":0},"DelegateBashCompletion":false})";

// The raw string begins right after the opening parenthesis, so the page has no leading blank
// line, and it ends with exactly one newline. Column padding is part of the comparison.
const std::string kRootPage = R"(NAME:
  vandrel - Commands to manage Vandrel.

USAGE:
  zuzodororu vandrel [command] [options]

ALIASES:
  vandrel, vzl

COMMANDS:
  classic, c   Manage Vandrel.

OPTIONS:
  -h, --help      Show help
  -v, --version   version for vandrel

Use "zuzodororu vandrel service-command --help" for more information about a command.
)";

// Here the query, output and quiet options stand under OPTIONS and only help is global. The pages
// of single commands list all four under GLOBAL OPTIONS instead.
const std::string kGroupPage = R"(NAME:
  classic - NoSQL database based on Apache CouchDB.

USAGE:
  zuzodororu vandrel classic [command] [options]

ALIASES:
  classic, c

COMMANDS:
  capacity               Retrieve provisioned throughput capacity information.
  capacity-update        Update the target provisioned throughput capacity.
  events-config          Retrieve Auvex events information.
  events-config-update   Modify Auvex events configuration.
  throughput             Retrieve the current provisioned throughput capacity consumption.

OPTIONS:
  -j, --jmes-query string   Provide a JMESPath query to customize output.
      --output string       Choose an output format - can be 'json', 'yaml', or 'table'. (default "table")
  -q, --quiet               Suppresses verbose messages.

GLOBAL OPTIONS:
  -h, --help   Show help

Use "zuzodororu vandrel classic service-command --help" for more information about a command.
)";

// Must stay above the two pages that append it. Strings at namespace scope in one source file are
// initialized in the order of their definitions, so a page defined earlier would read a string
// that is not constructed yet.
const std::string kGlobalOptions = R"(GLOBAL OPTIONS:
  -h, --help                Show help
  -j, --jmes-query string   Provide a JMESPath query to customize output.
      --output string       Choose an output format - can be 'json', 'yaml', or 'table'. (default "table")
  -q, --quiet               Suppresses verbose messages.
)";

// This command has no options of its own, so the page goes from USAGE straight to the shared tail.
// The parser error cases expect the same text on standard error.
const std::string kCapacityPage = R"(NAME:
  capacity - View the amount of provisioned throughput capacity that is allocated to an Molvo Vandrel instance and what is the target provisioned throughput capacity.

USAGE:
  zuzodororu vandrel classic capacity

)" + kGlobalOptions;

const std::string kCapacityUpdatePage = R"(NAME:
  capacity-update - Sets the target provisioned throughput capacity for an Molvo Vandrel instance. When target capacity is changed, the current capacity asynchronously changes to meet the target capacity.

USAGE:
  zuzodororu vandrel classic capacity-update --blocks BLOCKS

EXAMPLES:
  zuzodororu vandrel classic capacity-update --blocks 15

OPTIONS:
      --blocks int   A number of blocks of throughput units. A block consists of 100 reads/sec, 50 writes/sec, and 5 global queries/sec of provisioned throughput capacity.

)" + kGlobalOptions;

// The word is joined in by concatenation, so percent signs in it stay as typed. ns is the path
// that was resolved before the word: "vandrel classic" for "classic foo", but "vandrel classic
// capacity" for the stray -q after a command's --help.
std::string unregistered(const std::string& word, const std::string& ns) {
    return "FAILED\n'" + word + "' is not a registered command. See 'zuzodororu " + ns + " help'.\n\n";
}

// Quiet drops both the FAILED line and the closing blank line. For "unknown flag: --foo" the
// normal form is "FAILED\nError executing command:\nunknown flag: --foo\n\n", and the quiet form
// is "Error executing command:\nunknown flag: --foo\n".
std::string failure(const std::string& text, bool quiet = false) {
    const std::string body = "Error executing command:\n" + text + "\n";
    return quiet ? body : "FAILED\n" + body + "\n";
}

TEST_F(CliTest, MetadataIsExactBytes) {
    const ChildResult got = run({"SendMetadata"});
    EXPECT_EQ(got.exit_code, 0);
    EXPECT_EQ(got.out, kMetadata);
    EXPECT_EQ(got.err, "");
}

TEST_F(CliTest, PagesAndMessages) {
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string out;
        std::string err;
    };
    // Suggestions go to standard output while the failure itself goes to standard error. "cap" and
    // "CAP" both yield this list, so matching ignores case; "thruput" begins no command name and
    // yields nothing.
    const std::string suggestions = "Similar commands:\n\tcapacity, capacity-update\n\n";
    // An unknown first word fails even when --help follows it. It also takes another route than an
    // unknown word after "classic": its suggestion is part of the error text on standard error.
    // That text ends in its own newline, so with the two that failure() adds the "clasic" output
    // ends in three.
    const Case cases[] = {
        {{}, 0, kRootPage, ""},
        {{"--help"}, 0, kRootPage, ""},
        {{"classic"}, 0, kGroupPage, ""},
        {{"c"}, 0, kGroupPage, ""},
        {{"vandrel-is-no-word", "--help"}, 1, "", failure("unknown command \"vandrel-is-no-word\" for \"vandrel\"")},
        {{"help", "classic"}, 0, kGroupPage, ""},
        {{"classic", "--help"}, 0, kGroupPage, ""},
        {{"classic", "capacity", "--help"}, 0, kCapacityPage, ""},
        {{"c", "capacity", "-h"}, 0, kCapacityPage, ""},
        {{"classic", "capacity-update", "--help"}, 0, kCapacityUpdatePage, ""},
        {{"--version"}, 0, "zuzodororu vandrel version 0.0.3\n", ""},
        {{"-v"}, 0, "zuzodororu vandrel version 0.0.3\n", ""},
        // A printed failure is never a success: exit code 1.
        {{"classic", "foo"}, 1, "", unregistered("foo", "vandrel classic")},
        {{"classic", "thruput"}, 1, "", unregistered("thruput", "vandrel classic")},
        {{"classic", "cap"}, 1, suggestions, unregistered("cap", "vandrel classic")},
        {{"classic", "CAP"}, 1, suggestions, unregistered("CAP", "vandrel classic")},
        {{"classic", "capacity", "--help", "-q"}, 1, "", unregistered("-q", "vandrel classic capacity")},
        // Outside text is never a format.
        {{"classic", "%s%d%n"}, 1, "", unregistered("%s%d%n", "vandrel classic")},
        {{"clasic"}, 1, "",
         failure("unknown command \"clasic\" for \"vandrel\"\n\nDid you mean this?\n\tclassic\n")},
    };
    for (const auto& c : cases) {
        std::string line;
        // The joined arguments label each expectation, since a failure would otherwise not tell
        // which row it came from.
        for (const auto& a : c.args) line += a + " ";
        const ChildResult got = run(c.args);
        EXPECT_EQ(got.exit_code, c.exit) << line;
        EXPECT_EQ(got.out, c.out) << line;
        EXPECT_EQ(got.err, c.err) << line;
    }
}

// Every row must exit with 1 and leave standard output empty; the usage page and the failure both
// go to standard error.
TEST_F(CliTest, ParserErrorsAreReworded) {
    struct Case {
        std::vector<std::string> args;
        std::string usage;  // the found command's page, written before the failure
        std::string text;
        bool quiet;
    };
    // Quiet shortens the failure but does not suppress the usage page before it. In a cluster such
    // as -qx the message names only the offending letter, as -x.
    const Case cases[] = {
        {{"classic", "capacity-update"}, kCapacityUpdatePage, "required flag(s) \"blocks\" not set", false},
        // Quiet is applied before required options are checked.
        {{"classic", "capacity-update", "-q"}, kCapacityUpdatePage, "required flag(s) \"blocks\" not set", true},
        {{"classic", "events-config-update", "--quiet"}, "", "required flag(s) \"types\" not set", true},
        {{"classic", "capacity", "--foo"}, kCapacityPage, "unknown flag: --foo", false},
        // Option errors come before quiet mode.
        {{"classic", "capacity", "-q", "--foo"}, kCapacityPage, "unknown flag: --foo", false},
        {{"classic", "capacity", "--blocks", "5"}, kCapacityPage, "unknown flag: --blocks", false},
        {{"classic", "capacity", "-x"}, kCapacityPage, "unknown shorthand flag: 'x' in -x", false},
        {{"classic", "capacity", "-qx"}, kCapacityPage, "unknown shorthand flag: 'x' in -x", false},
        {{"classic", "capacity-update", "--blocks"}, kCapacityUpdatePage, "flag needs an argument: --blocks", false},
        {{"classic", "capacity", "-j"}, kCapacityPage, "flag needs an argument: 'j' in -j", false},
        {{"classic", "capacity-update", "--blocks", "ten"}, kCapacityUpdatePage,
         "invalid argument \"ten\" for \"--blocks\" flag: invalid syntax", false},
        {{"classic", "capacity", "---x"}, kCapacityPage, "bad flag syntax: ---x", false},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        const ChildResult got = run(c.args);
        EXPECT_EQ(got.exit_code, 1) << line;
        EXPECT_EQ(got.out, "") << line;
        // An empty usage means the page's text is not pinned. The leading "\n\n" still demands
        // that something ending in a newline, then a blank line, comes before the failure.
        if (c.usage.empty()) {
            EXPECT_TRUE(got.err.ends_with("\n\n" + failure(c.text, c.quiet))) << line << "\n" << got.err;
        } else {
            // The page already ends in a newline, so the added one makes the blank line that
            // separates it from the failure.
            EXPECT_EQ(got.err, c.usage + "\n" + failure(c.text, c.quiet)) << line;
        }
    }
}

}  // namespace
