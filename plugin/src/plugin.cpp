/*
 * Builds the plug-in's command tree and connects it to the host program: it describes the commands
 * as metadata, runs them and rewords parser errors with catalogue messages. The shared state sits
 * in one process-wide Tree. rootCommand() makes just the root with its texts, while Init() does
 * its work once and adds the subcommands, templates, help handling and output. A run goes from
 * Plugin::Run() to Execute(), which initialises, sets the context, executes the root and passes
 * the outcome to HandleError(). The metadata calls read the same tree without executing a command.
 */
#include "plugin/plugin.hpp"

#include <algorithm>
#include <map>

#include "kit/ostrel/terminal/color.hpp"
#include "kit/ostrel/terminal/ui.hpp"
#include "plugin/commands/vandrelv1/vandrelv1.hpp"
#include "plugin/i18n/i18n.hpp"
#include "plugin/utils/process_exit.hpp"
#include "plugin/version.hpp"

namespace plugin {

using platform::Result;
using platform::cli::Command;
using platform::cli::TemplateValue;

namespace {

constexpr const char* kRootUse = "vandrel [command] [options]";

// Every page of the tree: NAME, USAGE, then the sections that apply, each
// after two line breaks, and one final line break.
constexpr const char* kUsageTemplate =
    R"({{printHeader "name-header-help-menu"}}:
  {{.Name}} - {{.Long}}

{{printHeader "usage-header-help-menu"}}:
  zuzodororu {{.UseLine}}{{if .HasAliases}}

{{printHeader "aliases-header-help-menu"}}:
  {{.NameAndAliases}}{{end}}{{if .HasExample}}

{{printHeader "examples-header-help-menu"}}:
{{.Example}}{{end}}{{if .HasAvailableSubCommands}}

{{printHeader "commands-header-help-menu"}}:{{range .Commands}}{{if .IsAvailableCommand}}
  {{rpad .NameAndAliases (getNameAndAliasPadding $.Commands)}} {{.Short}}{{end}}{{end}}{{end}}{{if .HasAvailableLocalFlags}}

{{printHeader "options-header-help-menu"}}:
{{.LocalFlagUsages | trimTrailingWhitespaces}}{{end}}{{if .HasAvailableInheritedFlags}}

{{printHeader "global-options-header-help-menu"}}:
{{.InheritedFlagUsages | trimTrailingWhitespaces}}{{end}}{{if .HasHelpSubCommands}}

{{printHeader "additional-help-topics-header-help-menu"}}:{{range .Commands}}{{if .IsAdditionalHelpTopicCommand}}
  {{rpad .CommandPath .CommandPathPadding}} {{.Short}}{{end}}{{end}}{{end}}{{if .HasAvailableSubCommands}}

{{printFinalUsageLine .CommandPath}}{{end}}
)";

constexpr const char* kVersionTemplate =
    "zuzodororu {{if .Name}}{{.Name}} {{end}}version {{.Version}}\n";

// root and pluginShortDescription are filled together by rootCommand(), which may run before
// Init(). ui and u stay null until Init() sets them.
struct Tree {
    std::shared_ptr<Command> root;
    std::shared_ptr<kit::terminal::UI> ui;
    std::shared_ptr<utils::Utils> u;
    std::string pluginShortDescription;
    bool initialised = false;
};

Tree& tree() {
    static Tree t;
    return t;
}

// The root's texts come from the catalogue, which is chosen on first use.
Command& rootCommand() {
    auto& t = tree();
    if (!t.root) {
        t.pluginShortDescription = i18n::T("plugin-short-description");
        t.root = std::make_shared<Command>(kRootUse, t.pluginShortDescription, i18n::T("plugin-long-description"));
        t.root->version = GetPluginVersion().String();
    }
    return *t.root;
}

// Gives the column width for the command list of the usage page: the longest name-and-aliases text
// plus two. Texts of 4 and 9 bytes give 11, and an empty list gives 2. Items that are not commands
// are passed over, but commands the page leaves out still count towards the width.
Result<TemplateValue> nameAndAliasPadding(const std::vector<TemplateValue>& args) {
    if (args.size() != 1 || args[0].kind() != TemplateValue::Kind::List) {
        return platform::make_error("getNameAndAliasPadding: wants one list of commands");
    }
    std::int64_t widest = 0;
    for (const auto& item : args[0].as_list()) {
        if (item.kind() != TemplateValue::Kind::Command) continue;
        widest = std::max<std::int64_t>(widest, static_cast<std::int64_t>(item.as_command()->name_and_aliases().size()));
    }
    return TemplateValue(widest + 2);
}

// Returns the translated text for the template to place in the page; nothing is written here.
Result<TemplateValue> printHeader(const std::vector<TemplateValue>& args) {
    if (args.size() != 1 || args[0].kind() != TemplateValue::Kind::Text) {
        return platform::make_error("printHeader: wants one message id");
    }
    return TemplateValue(i18n::T(args[0].as_text()));
}

Result<TemplateValue> printFinalUsageLine(const std::vector<TemplateValue>& args) {
    if (args.size() != 1 || args[0].kind() != TemplateValue::Kind::Text) {
        return platform::make_error("printFinalUsageLine: wants one command path");
    }
    return TemplateValue(i18n::T("final-usage-line-help-menu", {{"COMMAND_PATH", args[0].as_text()}}));
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

// The search resumes behind the inserted text, so a replacement that contains from is not replaced
// again. An empty from would match at every position without end, hence the early return.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Empty parts are kept: "a{}" split at "{}" gives "a" and "". The separator must not be empty,
// because start would then never move forward.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        parts.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    parts.emplace_back(text.substr(start));
    return parts;
}

// The help command has to exist already, since it is looked up by name among the root's children.
// Init() and GetCommands() both call this; a repeat sets the same values again.
void sortAndHideHelp(Command& root) {
    if (platform::cli::command_sorting() && !root.commands_are_sorted()) root.sort_commands();
    for (const auto& child : root.commands()) {
        if (child->name() == "help") {
            child->hidden = true;
            child->short_text = i18n::T("show-help");
            child->disable_flags_in_use_line = true;
        }
    }
}

// Help for a command, or the unregistered-word failure when the last word
// names nothing under it. The failure ends the run with exit code 1.
void helpFunction(const Command::HelpFunc& fallback, const std::shared_ptr<kit::terminal::UI>& ui, Command& command,
                  const std::vector<std::string>& words) {
    if (words.empty()) {
        fallback(command, words);
        return;
    }
    const std::string& word = words.back();
    // The command's own name or alias, or a help word, in last place is an ordinary request for
    // help and not a mistyped subcommand.
    if (isNamespaceCommand(word, command) || isHelpCommandOrFlag(word)) {
        fallback(command, words);
        return;
    }
    ui->Failed(i18n::T("unregistered-command", {{"COMMAND", word}, {"NAMESPACE", getFullNamespace(command)}}));
    const auto suggestions = command.suggestions_for(word);
    if (!suggestions.empty()) {
        // u is set by now, because Init() creates it before it installs the help handler that
        // leads here.
        tree().u->ui->Verbose(i18n::T("suggestions", {{"SUGGESTIONS", join(suggestions, ", ")}}));
    }
    // EndProcess() throws, so control leaves through the callers and does not come back to this
    // point.
    utils::EndProcess(1);
}

}  // namespace

kit::plugin::VersionType GetPluginVersion() { return pluginVersion; }

Command& RootCommand() { return rootCommand(); }

// Runs Init() on demand, so a caller may ask for the output utilities before Execute() has run.
utils::Utils& OutputUtils() {
    auto& t = tree();
    if (!t.u) Init();
    return *t.u;
}

void Init() {
    auto& t = tree();
    if (t.initialised) return;
    // Set before the work starts, so that a nested call during set-up returns at once instead of
    // beginning again.
    t.initialised = true;
    // The root may already exist, for example after GetNamespaces(); Init() then completes that
    // same object.
    Command& root = rootCommand();
    root.aliases = {"vzl"};
    root.silence_errors = true;
    root.disable_flags_in_use_line = true;
    // Help, usage and version pages take the same writer as every other
    // output, whose failed writes the end of the run reads.
    root.set_out(kit::terminal::OutputStream());
    // Its error pages (an unknown help topic, a usage) take standard error's
    // one writer, which masks secrets.
    static kit::terminal::WriterStream errors(kit::terminal::ErrOutput());
    root.set_err(errors);

    t.ui = kit::terminal::NewStdUI();
    // The subcommands added below are built around this object, so it has to exist first.
    t.u = utils::NewUtils(t.ui);

    root.add_command(commands::vandrelv1::GetVandrelV1Command(t.u));

    // kUsageTemplate calls these three functions by the names given here, so a rename has to be
    // made in both places.
    platform::cli::add_template_func("getNameAndAliasPadding", nameAndAliasPadding);
    platform::cli::add_template_func("printHeader", printHeader);
    platform::cli::add_template_func("printFinalUsageLine", printFinalUsageLine);

    (void)root.persistent_flags().add_bool("help", "h", false, i18n::T("show-help"));
    // Has to come before sortAndHideHelp(), which can only hide and reword a help command that is
    // already there.
    root.init_default_help_command();
    sortAndHideHelp(root);

    (void)root.set_help_template(platform::cli::default_help_template);
    (void)root.set_version_template(kVersionTemplate);
    (void)root.set_usage_template(kUsageTemplate);

    // Fetched before the handler is replaced: the new handler falls back to this one, and fetching
    // it afterwards would yield the new handler itself, which would then call itself.
    auto fallback = root.help_func();
    auto ui = t.ui;
    root.set_help_func([fallback, ui](Command& command, const std::vector<std::string>& words) {
        helpFunction(fallback, ui, command, words);
    });
}

// The context is set before the command runs, so that command code can reach it. On success err is
// null, and HandleError() is still called with it.
void Execute(std::shared_ptr<kit::plugin::PluginContext> context) {
    Init();
    utils::Utils::SetContext(std::move(context));
    auto executed = rootCommand().execute();
    const platform::ErrorPtr err = translateParserError(executed.ok() ? nullptr : executed.error());
    OutputUtils().HandleError(err, i18n::T("root-command-error"));
}

kit::plugin::PluginMetadata Plugin::GetMetadata() {
    rootCommand();
    kit::plugin::PluginMetadata metadata;
    metadata.Name = "vandrel";
    metadata.Version = GetPluginVersion();
    metadata.MinCliVersion = {0, 0, 0};
    metadata.Namespaces = GetNamespaces();
    metadata.Commands = GetCommands();
    metadata.SDKVersion = {0, 0, 0};
    metadata.DelegateBashCompletion = false;
    return metadata;
}

// The argument words are ignored here; the root command's execute() is called without them.
void Plugin::Run(kit::plugin::PluginContext& context, const std::vector<std::string>&) {
    // The kit keeps the context for the whole process; we only borrow it.
    Execute(std::shared_ptr<kit::plugin::PluginContext>(&context, [](kit::plugin::PluginContext*) {}));
}

std::vector<kit::plugin::Namespace> GetNamespaces() {
    // Makes sure pluginShortDescription is filled, since it would still be empty if this were the
    // first call into the tree.
    rootCommand();
    kit::plugin::Namespace ns;
    ns.Name = "vandrel";
    // Init() gives the root command the same alias, so the two places have to change together.
    ns.Aliases = std::vector<std::string>{"vzl"};
    ns.Description = tree().pluginShortDescription;
    return {ns};
}

// Aliases are only set when the command has some. Hidden follows from the name "help" alone; the
// command's own hidden flag is not consulted.
kit::plugin::Command getPluginCommand(Command& command) {
    kit::plugin::Command record;
    record.Namespace = rootCommand().name();
    record.Name = command.name();
    if (!command.aliases.empty()) record.Aliases = command.aliases;
    record.Description = command.short_text;
    record.Usage = command.use;
    record.Hidden = command.name() == "help";
    return record;
}

// Covers the root's direct children, not the commands below them. The version option is not taken
// from the tree, so its record is made by hand and appended last.
std::vector<kit::plugin::Command> GetCommands() {
    Init();
    Command& root = rootCommand();
    sortAndHideHelp(root);
    std::vector<kit::plugin::Command> records;
    for (const auto& child : root.commands()) records.push_back(getPluginCommand(*child));
    kit::plugin::Command version;
    version.Namespace = root.name();
    version.Name = "--version";
    version.Aliases = std::vector<std::string>{"-v"};
    version.Hidden = true;
    records.push_back(version);
    return records;
}

// Works on its own copy and keeps the order of what remains, which extract() needs because its
// results are paired with placeholders by position.
std::vector<std::string> removeEmptyElements(std::vector<std::string> items) {
    items.erase(std::remove(items.begin(), items.end(), std::string()), items.end());
    return items;
}

// Recovers the variable parts of a message by blanking out the template's fixed pieces. The
// template "unknown shorthand flag: {} in {}" leaves the pieces "unknown shorthand flag: " and "
// in ". The message "unknown shorthand flag: 'x' in -xyz" then becomes "***'x'***-xyz", and
// splitting that at "***" gives "'x'" and "-xyz". Empty pieces are dropped on both sides, so a
// part that is empty in the message yields no entry at all.
std::vector<std::string> extract(std::string_view templateText, std::string_view message) {
    std::string marked(message);
    for (const auto& piece : removeEmptyElements(split(templateText, "{}"))) replaceAll(marked, piece, "***");
    return removeEmptyElements(split(marked, "***"));
}

// Null stays null. Otherwise the result is a new error built from text alone, so nothing but the
// message of the original is carried over.
platform::ErrorPtr translateParserError(const platform::ErrorPtr& err) {
    if (!err) return nullptr;
    struct Rewording {
        std::string_view prefix;
        std::string_view templateText;
        std::string_view id;
        std::vector<std::string> placeholders;
    };
    // The prefix picks the row, templateText locates the variable parts, and placeholders names
    // them in the order they appear. Prefixes are compared exactly, including case, so they have
    // to follow the parser's own wording.
    static const std::vector<Rewording> table = {
        {"required flag(s)", "required flag(s) {} not set", "missing-required-flags-error", {"FLAGS"}},
        {"flag needs an argument:", "flag needs an argument: {}", "missing-flags-argument-error", {"FLAG"}},
        {"unknown shorthand flag:", "unknown shorthand flag: {} in {}", "unknown-shorthand-flag-error",
         {"UNKNOWN_SHORTHAND", "GIVEN_SHORTHANDS"}},
        {"unknown flag:", "unknown flag: {}", "unknown-flag-error", {"FLAG"}},
    };
    const std::string& text = err->message();
    for (const auto& row : table) {
        if (!text.starts_with(row.prefix)) continue;
        const auto captures = extract(row.templateText, text);
        // With too few captures, as for "unknown flag: " with nothing behind it, the original text
        // is kept, because some placeholder would have no value.
        if (captures.size() < row.placeholders.size()) break;
        i18n::Args args;
        for (std::size_t i = 0; i < row.placeholders.size(); ++i) args[row.placeholders[i]] = captures[i];
        return platform::make_error(i18n::T(row.id, args));
    }
    return platform::make_error(text);
}

// The comparison is exact and case-sensitive, for the name and for the aliases.
bool isNamespaceCommand(std::string_view word, const Command& command) {
    if (word == command.name()) return true;
    return std::find(command.aliases.begin(), command.aliases.end(), word) != command.aliases.end();
}

std::string getFullNamespace(const Command& command) { return command.command_path(); }

bool isHelpCommandOrFlag(std::string_view word) { return word == "help" || word == "-h" || word == "--help"; }

}  // namespace plugin
