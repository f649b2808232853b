// The page template language: a table of templates against output or error.

#include <gtest/gtest.h>

#include "platform/cli/command.hpp"

namespace {

using platform::Result;
using platform::cli::Command;
using platform::cli::Template;
using platform::cli::TemplateValue;

// The flag does not say whether parsing or rendering must fail; the error text tells the two
// apart.
struct Case {
    const char* text;
    std::string result;  // the page, or the error text when `fails`
    bool fails = false;
};

// Folds page and error text into one string so that the table needs a single expected value. The
// outcome is passed back through `failed`, which is written on both paths.
std::string render(const Template& t, const Command& dot, bool& failed) {
    auto page = t.render(&dot);
    failed = !page.ok();
    return page.ok() ? *page : page.error()->message();
}

TEST(CliTemplate, RendersATable) {
    // Marks each argument in turn, which makes the argument order visible. A piped value comes
    // last: {{.Name | shout "x"}} gives "x!app!".
    platform::cli::add_template_func("shout", [](const std::vector<TemplateValue>& args) -> Result<TemplateValue> {
        std::string text;
        for (const auto& a : args) text += a.to_text() + "!";
        return TemplateValue(text);
    });
    // Its own message must survive inside the renderer's: "template: error calling refuse: no
    // way".
    platform::cli::add_template_func("refuse", [](const std::vector<TemplateValue>&) -> Result<TemplateValue> {
        return platform::make_error("no way");
    });

    // The empty long text, the lack of aliases and the lack of a run function give the table its
    // false values for if, or and range.
    auto root = std::make_shared<Command>("app", "Short.", "");
    auto a = std::make_shared<Command>("alpha", "First.");
    a->aliases = {"a", "al"};
    auto b = std::make_shared<Command>("beta", "Second.");
    // Added before alpha, yet .Commands yields alpha first, so the cases depend on sorting by
    // name.
    root->add_command(b);
    root->add_command(a);

    // and and or return one of their operands, not a bool: {{and .Short .Long}} gives the empty
    // Long. rpad counts characters, so "é", two bytes in UTF-8, gets two spaces to reach 3. A
    // width of 1000000 is still accepted, anything above is an error and a negative one adds
    // nothing. A dash inside the braces removes the white space next to it, line breaks included.
    // In a nested range the dot changes, while $ stays the command the page was started with.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"{{.Name}}", "app"},
        {"{{.Short}}|{{.Long}}|", "Short.||"},
        {"{{.HasSubCommands}} {{.Runnable}}", "true false"},
        {"{{len .Commands}}", "2"},
        {"{{range .Commands}}[{{.Name}}]{{end}}", "[alpha][beta]"},
        {"{{range .Commands}}{{.Name}} in {{$.Name}};{{end}}", "alpha in app;beta in app;"},
        {"{{range .Aliases}}x{{else}}none{{end}}", "none"},
        {"{{range .Commands}}{{range .Aliases}}{{.}},{{end}}{{end}}", "a,al,"},
        {"{{range .Commands}}{{.Parent.Name}}{{end}}", "appapp"},
        {"{{if .Long}}long{{else if .Short}}short{{else}}none{{end}}", "short"},
        {"{{if .Runnable}}r{{else if .Long}}l{{else}}n{{end}}", "n"},
        {"{{if not .Runnable}}yes{{end}}", "yes"},
        {"{{if and .HasSubCommands .Short}}both{{end}}", "both"},
        {"{{or .Long .Short}}", "Short."},
        {"{{and .Short .Long}}-", "-"},
        {"{{if eq .Name \"app\" \"x\"}}eq{{end}}{{if ne .Name \"app\"}}ne{{end}}", "eq"},
        {"{{if gt (len .Commands) 1}}many{{end}}{{if lt 1 2}}<{{end}}", "many<"},
        {"[{{rpad .Name 6}}]", "[app   ]"},
        {"[{{rpad \"é\" 3}}]", "[é  ]"},
        {"{{\"a \\\"b\\\"\\n\" | trimTrailingWhitespaces}}", "a \"b\""},
        {"{{`raw \\n`}}", "raw \\n"},
        {"{{join .Commands \", \"}}", "alpha, beta"},
        {"{{shout .Name \"x\"}}", "app!x!"},
        {"{{.Name | shout \"x\"}}", "x!app!"},
        {"{{.Name | shout | shout}}", "app!!"},
        {"{{shout (shout .Name)}}", "app!!"},
        {"{{(index_of).Name}}", "template: function \"index_of\" not defined", true},
        {"a  {{- .Name -}}  b", "aappb"},
        {"a\n{{- /* note */ -}}\nb", "ab"},
        {"{{/* just a comment */}}x", "x"},
        {"{{42}} {{-7}} {{true}} {{nil}}.", "42 -7 true ."},
        {"{{.Commands}}", "[alpha beta]"},
        {"{{.Root.Name}}", "app"},
        // Errors while rendering.
        {"{{.Nope}}", "template: command has no field Nope", true},
        {"{{.Name.Size}}", "template: can't read field Size of text", true},
        {"{{missing}}", "template: function \"missing\" not defined", true},
        {"{{refuse}}", "template: error calling refuse: no way", true},
        {"{{not}}", "template: wrong number of arguments for not: 0", true},
        {"{{gt .Name 1}}", "template: incompatible types for gt: text and int", true},
        {"{{rpad .Name .Name}}", "template: rpad needs an integer width", true},
        {"{{rpad .Name 9223372036854775807}}", "template: rpad width 9223372036854775807 is above 1000000", true},
        {"{{rpad .Name 3000000000}}", "template: rpad width 3000000000 is above 1000000", true},
        {"{{len (rpad .Name 1000000)}} [{{rpad .Name -5}}]", "1000000 [app]"},
        {"{{range .Name}}x{{end}}", "template: range over text", true},
        // Syntax errors.
        {"{{.Name", "template: unclosed action", true},
        {"{{if .Name}}x", "template: missing end", true},
        {"x{{end}}", "template: unexpected end", true},
        {"{{else}}", "template: unexpected else", true},
        {"{{if .Name}}{{else}}{{else}}{{end}}", "template: unexpected else", true},
        {"{{range .Commands}}{{else if .Name}}{{end}}", "template: unexpected token after else", true},
        {"{{\"open}}", "template: unterminated text", true},
        {"{{\"\\q\"}}", "template: unknown escape \\q", true},
        {"{{.Name .Short}}", "template: a value cannot take arguments", true},
        {"{{.Name | .Short}}", "template: a pipe must lead into a function", true},
        {"{{(.Name}}", "template: unclosed parenthesis", true},
        {"{{}}", ""},
        {"{{|}}", "template: missing value in pipeline", true},
        {"{{ # }}", "template: unexpected character '#' in action", true},
        {"{{/* open", "template: unclosed comment", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = Template::parse(c.text);
        // A syntax error leaves no template to render, so the case is settled here and must have
        // been marked as failing.
        if (!parsed) {
            EXPECT_TRUE(c.fails);
            EXPECT_EQ(parsed.error()->message(), c.result);
            continue;
        }
        bool failed = false;
        // This call also sets `failed`, so it has to come before the check of the flag. Without
        // that check, a page that happened to equal the error text would pass.
        EXPECT_EQ(render(*parsed, *root, failed), c.result);
        EXPECT_EQ(failed, c.fails);
    }
}

// The replacement stays in the process-wide table. This test therefore has to run after
// RendersATable, whose cases expect len to give the real count, 2 for the commands and 1000000 for
// the padded name.
TEST(CliTemplate, AddedFunctionReplacesABuiltInOne) {
    platform::cli::add_template_func("len", [](const std::vector<TemplateValue>&) -> Result<TemplateValue> {
        // The command has no aliases, so a real count would be 0 and 99 can only come from this
        // function.
        return TemplateValue(99);
    });
    Command c("c");
    auto t = Template::parse("{{len .Aliases}}");
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(*t->render(&c), "99");
}

// Rendering .UsageString renders the same template again, without end. A nesting limit turns that
// into an error before the stack runs out, and the message arrives without a prefix for each level
// passed on the way up.
TEST(CliTemplate, PagesThatIncludeThemselvesStop) {
    Command c("c");
    // Setting the template succeeds because it is only parsed here; the recursion starts with
    // usage_string().
    ASSERT_TRUE(c.set_usage_template("{{.UsageString}}").ok());
    auto page = c.usage_string();
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error()->message(), "template: pages nested too deeply");
}

}  // namespace
