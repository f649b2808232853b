// Golden help, usage and version pages of a small tree, with the built-in
// templates and with a replaced usage template that calls functions of the
// process-wide table.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "platform/cli/command.hpp"

namespace {

using platform::Result;
using platform::cli::Command;
using platform::cli::TemplateValue;

// Both tests of the built-in pages and the replaced templates start from a fresh Pages, so a flag
// set by one run, such as -h, cannot still be set in the next. The tree is app, then grp, and
// under it cap, upd, secret and topics, each there for a different rule about what a page lists.
// The streams must stay where they are while the tree is used, because the root writes into these
// two members.
struct Pages {
    std::shared_ptr<Command> root = std::make_shared<Command>("app [command] [options]", "An app.",
                                                              "The app for tests.");
    std::ostringstream out;
    std::ostringstream err;

    Pages() {
        root->aliases = {"ap"};
        // No version flag is added to the tree, yet the root page lists -v, --version and {"-v"}
        // prints this string. The flag is local to the root: grp's Global Options show only
        // --help.
        root->version = "1.2.3";
        // This does not hush a page that fails to render. TemplateErrorsReachTheErrorStream keeps
        // the setting and still finds the template error in err.
        root->silence_errors = true;
        root->set_out(out);
        root->set_err(err);
        (void)root->persistent_flags().add_bool("help", "h", false, "Show help");

        // The flags added to grp below are persistent, so they appear under Options on grp's own
        // page and under Global Options on the pages of upd and cap. An empty default, as for
        // jmes-query, is left out of the listing, while output shows (default "table").
        auto group = std::make_shared<Command>("grp [command] [options]", "The group.", "Group of commands.");
        group->aliases = {"g"};
        // The use text already ends in [options], and the replaced template expects UseLine to
        // hold it once: "app grp [command] [options]". For upd, which leaves this unset, [options]
        // is appended after "--blocks BLOCKS".
        group->disable_flags_in_use_line = true;
        (void)group->persistent_flags().add_text("output", "", "table", "Output format.");
        (void)group->persistent_flags().add_text("jmes-query", "j", "", "A query.");
        (void)group->persistent_flags().add_bool("quiet", "q", false, "Be quiet.");

        // A command counts as runnable once it has a run function, so this one only has to
        // succeed. The root, grp and topics get none, which is why calling them prints a page
        // instead.
        auto runs = [](Command&, const std::vector<std::string>&) -> Result<void> { return {}; };
        auto cap = std::make_shared<Command>("cap", "Show the capacity.", "Shows the capacity.  \n");
        cap->run = runs;
        // The defaults of upd's flags cover the listing rules: a zero is not shown, 3 is shown as
        // "3" and the list as "[a,b]".
        auto upd = std::make_shared<Command>("upd --blocks BLOCKS", "Set the capacity.", "Sets the capacity.");
        upd->run = runs;
        upd->example = "  app grp upd --blocks 15\n  app grp upd --blocks 0";
        (void)upd->flags().add_int64("blocks", "", 0, "Number of blocks.");
        (void)upd->flags().add_int64("retries", "r", 3, "Retries.");
        (void)upd->flags().add_text_list("types", "", {"a", "b"}, "Types.");
        // The flag has to be added first, since hiding is done through the pointer that the result
        // holds. The expected page of upd has no --debug line.
        auto* hidden = *upd->flags().add_bool("debug", "", false, "Not listed.");
        hidden->set_hidden(true);
        // It is runnable, so only the hidden mark keeps it out of the Available Commands of grp.
        // It still counts when the replaced template works out its column width.
        auto secret = std::make_shared<Command>("secret", "Hidden.");
        secret->run = runs;
        secret->hidden = true;
        // With neither a run function nor children it is listed under "Additional help topics",
        // not among the commands. Its trailing blank lines show the trimming: the page ends in a
        // single newline.
        auto topic = std::make_shared<Command>("topics", "About topics.", "Topics are words.\n\n");

        // upd goes in before cap on purpose of the check: the pages list cap first, so the order
        // comes from the names and not from the calls here.
        group->add_command(upd);
        group->add_command(cap);
        group->add_command(secret);
        group->add_command(topic);
        root->add_command(group);
    }

    // Runs the tree once and returns what reached out. The checks are EXPECT, not ASSERT, because
    // a fatal assertion needs a function that returns void. Anything in err fails the caller's
    // test even if the page itself is right.
    std::string page(std::vector<std::string> args) {
        // Emptying both streams first keeps text of an earlier call on the same Pages out of this
        // page.
        out.str("");
        err.str("");
        root->set_args(std::move(args));
        auto result = root->execute();
        EXPECT_TRUE(result.ok()) << result.error()->message();
        EXPECT_EQ(err.str(), "");
        return out.str();
    }
};

TEST(CliHelp, BuiltInPages) {
    struct PageCase {
        std::vector<std::string> args;
        std::string page;
    };
    // Pages are compared byte for byte, so padding matters. The flag text is padded to the widest
    // entry plus three spaces: "-v, --version" has 13 characters, so "-h, --help" with 10 gets six
    // spaces. A flag without a short form is indented by four more, the width of "-h, ". On child
    // pages the flags inherited from the root and from grp are merged, sorted by name and aligned
    // as one block.
    const PageCase cases[] = {
        {{},
         "Usage:\n"
         "  app [command]\n"
         "\n"
         "Aliases:\n"
         "  app, ap\n"
         "\n"
         "Available Commands:\n"
         "  grp         The group.\n"
         "\n"
         "Options:\n"
         "  -h, --help      Show help\n"
         "  -v, --version   version for app\n"
         "\n"
         "Use \"app [command] --help\" for more information about a command.\n"},
        {{"grp"},
         "Usage:\n"
         "  app grp [command]\n"
         "\n"
         "Aliases:\n"
         "  grp, g\n"
         "\n"
         "Available Commands:\n"
         "  cap         Show the capacity.\n"
         "  upd         Set the capacity.\n"
         "\n"
         "Options:\n"
         "  -j, --jmes-query string   A query.\n"
         "      --output string       Output format. (default \"table\")\n"
         "  -q, --quiet               Be quiet.\n"
         "\n"
         "Global Options:\n"
         "  -h, --help   Show help\n"
         "\n"
         "Additional help topics:\n"
         "  app grp topics About topics.\n"
         "\n"
         "Use \"app grp [command] --help\" for more information about a command.\n"},
        {{"help", "grp", "upd"},
         "Usage:\n"
         "  app grp upd --blocks BLOCKS [options]\n"
         "\n"
         "Examples:\n"
         "  app grp upd --blocks 15\n"
         "  app grp upd --blocks 0\n"
         "\n"
         "Options:\n"
         "      --blocks int      Number of blocks.\n"
         "  -r, --retries int     Retries. (default \"3\")\n"
         "      --types strings   Types. (default \"[a,b]\")\n"
         "\n"
         "Global Options:\n"
         "  -h, --help                Show help\n"
         "  -j, --jmes-query string   A query.\n"
         "      --output string       Output format. (default \"table\")\n"
         "  -q, --quiet               Be quiet.\n"},
        // Not runnable and no children: the long text, trimmed.
        {{"grp", "topics"}, "Topics are words.\n"},
        {{"grp", "cap", "-h"},
         "Usage:\n"
         "  app grp cap [options]\n"
         "\n"
         "Global Options:\n"
         "  -h, --help                Show help\n"
         "  -j, --jmes-query string   A query.\n"
         "      --output string       Output format. (default \"table\")\n"
         "  -q, --quiet               Be quiet.\n"},
        {{"-v"}, "app version 1.2.3\n"},
    };
    for (const auto& c : cases) {
        Pages pages;
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(pages.page(c.args), c.page);
    }
}

// The page layout a plug-in builds from its own headings and functions.
constexpr const char* kUsageTemplate =
    "{{printHeader \"name\"}}:\n"
    "  {{.Name}} - {{.Long}}\n"
    "\n"
    "{{printHeader \"usage\"}}:\n"
    "  host {{.UseLine}}"
    "{{if .HasAliases}}\n\n{{printHeader \"aliases\"}}:\n  {{.NameAndAliases}}{{end}}"
    "{{if .HasExample}}\n\n{{printHeader \"examples\"}}:\n{{.Example}}{{end}}"
    "{{if .HasAvailableSubCommands}}\n\n{{printHeader \"commands\"}}:"
    "{{range .Commands}}{{if .IsAvailableCommand}}\n"
    "  {{rpad .NameAndAliases (getNameAndAliasPadding $.Commands)}} {{.Short}}"
    "{{end}}{{end}}{{end}}"
    "{{if .HasAvailableLocalFlags}}\n\n{{printHeader \"options\"}}:\n"
    "{{.LocalFlagUsages | trimTrailingWhitespaces}}{{end}}"
    "{{if .HasAvailableInheritedFlags}}\n\n{{printHeader \"global\"}}:\n"
    "{{.InheritedFlagUsages | trimTrailingWhitespaces}}{{end}}"
    "{{if .HasAvailableSubCommands}}\n\n{{printFinalUsageLine .CommandPath}}{{end}}\n";

// The functions go into the process-wide table and stay there for later tests. They must be in
// place before a page is rendered; parsing does not look them up, as the nosuchfunction test
// shows.
void register_page_functions() {
    platform::cli::add_template_func("printHeader", [](const std::vector<TemplateValue>& args) -> Result<TemplateValue> {
        static const std::map<std::string, std::string> headings = {
            {"name", "NAME"}, {"usage", "USAGE"}, {"aliases", "ALIASES"}, {"examples", "EXAMPLES"},
            {"commands", "COMMANDS"}, {"options", "OPTIONS"}, {"global", "GLOBAL OPTIONS"}};
        // Both at() calls throw on a missing argument or an unknown heading instead of returning
        // an error, so the template may pass only keys of the map.
        return TemplateValue(headings.at(args.at(0).as_text()));
    });
    platform::cli::add_template_func(
        "getNameAndAliasPadding", [](const std::vector<TemplateValue>& args) -> Result<TemplateValue> {
            // The list holds hidden commands and help topics too. For grp the widest names are
            // "secret" and "topics" with 6, so the padding is 8; "cap" gets five spaces from rpad
            // and one from the template, which makes the six in the expected page.
            std::int64_t widest = 0;
            for (const auto& c : args.at(0).as_list())
                widest = std::max<std::int64_t>(widest, static_cast<std::int64_t>(c.as_command()->name_and_aliases().size()));
            return TemplateValue(widest + 2);
        });
    platform::cli::add_template_func(
        "printFinalUsageLine", [](const std::vector<TemplateValue>& args) -> Result<TemplateValue> {
            return TemplateValue("Use \"host " + args.at(0).as_text() + " service-command --help\" for more.");
        });
}

// The template is set on the root but the page is grp's, so a command without its own template
// takes its parent's. The alias "g" finds the command, and the page still names it grp.
TEST(CliHelp, ReplacedUsageTemplateWithTableFunctions) {
    register_page_functions();
    Pages pages;
    ASSERT_TRUE(pages.root->set_usage_template(kUsageTemplate).ok());
    EXPECT_EQ(pages.page({"g"}),
              "NAME:\n"
              "  grp - Group of commands.\n"
              "\n"
              "USAGE:\n"
              "  host app grp [command] [options]\n"
              "\n"
              "ALIASES:\n"
              "  grp, g\n"
              "\n"
              "COMMANDS:\n"
              "  cap      Show the capacity.\n"
              "  upd      Set the capacity.\n"
              "\n"
              "OPTIONS:\n"
              "  -j, --jmes-query string   A query.\n"
              "      --output string       Output format. (default \"table\")\n"
              "  -q, --quiet               Be quiet.\n"
              "\n"
              "GLOBAL OPTIONS:\n"
              "  -h, --help   Show help\n"
              "\n"
              "Use \"host app grp service-command --help\" for more.\n");
}

// An unknown function passes the parser and fails only when the page is rendered. Even then
// execute() succeeds: the error goes to err, and out receives no part of a page.
TEST(CliHelp, TemplateErrorsReachTheErrorStream) {
    Pages pages;
    ASSERT_TRUE(pages.root->set_usage_template("{{nosuchfunction .Name}}").ok());
    pages.root->set_args({"grp"});
    ASSERT_TRUE(pages.root->execute().ok());
    EXPECT_EQ(pages.out.str(), "");
    EXPECT_EQ(pages.err.str(), "template: function \"nosuchfunction\" not defined\n");
    // An unclosed if is a syntax error, so the setter itself refuses it.
    EXPECT_FALSE(pages.root->set_help_template("{{if .Name}}").ok());
}

}  // namespace
