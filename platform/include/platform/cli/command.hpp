#pragma once
// A tree of commands with options, help pages and a runner.
//
// Build: make commands with std::make_shared, fill the public settings,
// declare options on `flags()` (this command only) or `persistent_flags()`
// (this command and every command below it), and hang children with
// `add_command`. Run: `root.execute()` reads the process arguments (or those
// given with `set_args`), finds the command, parses its options and runs it.
//
// For example:
//   auto root = std::make_shared<Command>("app [command] [options]", "Short.", "Long.");
//   root->version = "1.0.0";
//   root->silence_errors = true;  // the caller reports the returned error
//   (void)root->persistent_flags().add_bool("help", "h", false, "Show help");
//   auto group = std::make_shared<Command>("grp [command] [options]", "Group.");
//   (void)group->persistent_flags().add_text("output", "", "table", "Format.", &format);
//   group->pre_run = [](Command& c, const std::vector<std::string>&) -> platform::Result<void> {
//       auto quiet = c.get_bool("quiet");  // read by name, inherited
//       return {};
//   };
//   auto upd = std::make_shared<Command>("upd --blocks BLOCKS", "Update.");
//   (void)upd->flags().add_int64("blocks", "", 0, "Blocks.", &blocks);
//   (void)upd->mark_flag_required("blocks");
//   upd->run = [](Command& c, const std::vector<std::string>& words) -> platform::Result<void> {
//       for (const Flag* given : c.changed_flags()) { ... }
//       return {};
//   };
//   group->add_command(upd);
//   root->add_command(group);
//   root->init_default_help_command();        // the hidden-able child "help"
//   auto fallback = root->help_func();        // the default, to wrap
//   root->set_help_func([fallback](Command& c, const std::vector<std::string>& words) {
//       fallback(c, words);
//   });
//   (void)root->set_usage_template("...");   // see template.hpp
//   auto result = root->execute();
//
// `execute`, in this order:
//  1. Find the command: words that are child names or aliases (exact match)
//     lead down the tree; options met on the way are skipped with their
//     values. A word left over at the root, when the root has children, fails
//     with `unknown command "w" for "root"` plus suggestions (below); the
//     error line is printed unless silenced, no usage.
//  2. Add the help option (bool `help`/`h`, unless the tree already has a
//     `help`) and, when the command has a version, the version option
//     (`version`/`v`, without `v` when that letter is taken).
//  3. Parse the options of the command (its own, its persistent ones and
//     those its ancestors declared persistent). Failures: "unknown flag:
//     --x", "unknown shorthand flag: 'x' in -xq", "flag needs an argument:
//     --x" or "flag needs an argument: 'x' in -x", "bad flag syntax: ---x",
//     `invalid argument "v" for "-s, --name" flag: <reason>`.
//  4. The help option given, or the command not runnable: the help function
//     with the whole argument list, and `execute` succeeds.
//  5. The version option given: the version page on `out()`; success.
//  6. The pre-run step of the nearest command up the chain that has one.
//  7. Required options that were not given: `required flag(s) "a", "b" not
//     set`.
//  8. The run function; its error is `execute`'s.
// Errors of steps 3, 6, 7 and 8 print "Error: " and the text on `err()`
// unless errors are silenced, and then the command's usage page and a line
// break on `err()` unless usage is silenced (silencing on the found command
// or on the root counts).
//
// Suggestions: available children (not hidden, not the help command, and
// runnable or with available children) whose name begins with the word
// (ignoring case) or lies within `suggestions_minimum_distance` edits of it
// (ignoring case). At the root the unknown-command error uses a distance of 2
// when none is set. The error's tail is "\n\nDid you mean this?\n" and
// "\t<name>\n" per suggestion, or empty.
//
// The help command ("help [command]"), added to a command with children by
// `init_default_help_command` (and by `execute` on the root), shows the help
// of the command its words name, through that command's help function with
// an empty word list; for words that name no command it writes `Unknown help
// topic "words"` and the root's usage page on `err()`.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/flag.hpp"
#include "platform/cli/template.hpp"
#include "platform/result.hpp"

namespace platform::cli {

// Whether `Command::commands()` sorts children by name (process-wide, on by
// default).
bool command_sorting();
void set_command_sorting(bool enabled);

// The process's arguments after the program name (from the operating system).
std::vector<std::string> process_arguments();

// The built-in pages, used when no command up the chain sets its own.
// Help: the usage page for a runnable command or one with children, else its
// long text (short text when empty) without trailing white space and a line
// break. Version: "<name> version <version>" and a line break.
extern const char* const default_help_template;
extern const char* const default_usage_template;
extern const char* const default_version_template;

class Command {
public:
    using RunFunc = std::function<Result<void>(Command&, const std::vector<std::string>&)>;
    using HelpFunc = std::function<void(Command&, const std::vector<std::string>&)>;

    explicit Command(std::string use = {}, std::string short_text = {},
                     std::string long_text = {});
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
    ~Command();

    // Settings.
    std::string use;  // its first word is the name: "capacity-update --blocks BLOCKS"
    std::vector<std::string> aliases;
    std::string short_text;
    std::string long_text;
    std::string example;
    std::string version;  // non-empty adds the version option to this command
    bool hidden = false;
    bool disable_flags_in_use_line = false;  // no " [options]" marker on the use line
    bool silence_errors = false;
    bool silence_usage = false;
    int suggestions_minimum_distance = 0;
    RunFunc run;      // none: the command only shows its help
    RunFunc pre_run;  // also runs for every command below that has none of its own

    // Tree.
    std::string name() const;
    Command& add_command(std::shared_ptr<Command> child);
    void remove_command(const Command& child);
    Command* parent() const { return parent_; }
    Command& root();
    const Command& root() const;
    bool has_parent() const { return parent_ != nullptr; }
    // Children; sorted by name first when sorting is on.
    const std::vector<std::shared_ptr<Command>>& commands();
    std::vector<const Command*> commands() const;
    bool commands_are_sorted() const { return commands_sorted_; }
    void sort_commands();
    // The child with this name or alias, or null.
    Command* find_child(std::string_view word) const;

    // Facts the pages use.
    bool runnable() const { return static_cast<bool>(run); }
    bool has_sub_commands() const { return !children_.empty(); }
    bool has_available_sub_commands() const;
    bool is_available_command() const;
    bool is_additional_help_topic_command() const;
    bool has_help_sub_commands() const;
    bool has_example() const { return !example.empty(); }
    // Names from the root down to this command, joined by blanks.
    std::string command_path() const;
    // The parent's path and the use line, plus " [options]" when the command
    // has options and neither the marker is disabled nor already there.
    std::string use_line() const;
    // The name and the aliases joined by ", ".
    std::string name_and_aliases() const;
    // Widths of the columns on the parent's page (at least 11).
    int name_padding() const;
    int command_path_padding() const;
    bool is_help_command() const;

    // Options.
    FlagSet& flags() { return local_flags_; }
    FlagSet& persistent_flags() { return persistent_flags_; }
    // Own option, own persistent option, then ancestors' persistent ones.
    Flag* lookup_flag(std::string_view name) const;
    Flag* lookup_shorthand(std::string_view shorthand) const;
    // Its own options (local and persistent), sorted, for OPTIONS.
    std::vector<const Flag*> local_options() const;
    // Options inherited from ancestors and not shadowed, sorted.
    std::vector<const Flag*> inherited_options() const;
    bool has_available_local_flags() const;
    bool has_available_inherited_flags() const;
    // The options that were given, sorted by name.
    std::vector<const Flag*> changed_flags() const;
    // Fails with "no such flag -<name>".
    Result<void> mark_flag_required(std::string_view name);
    // Typed reads of an option this command sees; fail with "flag accessed
    // but not defined: <name>" or "trying to get <kind> value of flag of type
    // <type>".
    Result<bool> get_bool(std::string_view name) const;
    Result<std::int64_t> get_int64(std::string_view name) const;
    Result<std::string> get_text(std::string_view name) const;
    Result<std::vector<std::string>> get_text_list(std::string_view name) const;

    // Pages. A template set on a command applies to it and every command
    // below that sets none; bad syntax is refused here.
    Result<void> set_help_template(std::string_view text);
    Result<void> set_usage_template(std::string_view text);
    Result<void> set_version_template(std::string_view text);
    const Template& help_template() const;
    const Template& usage_template() const;
    const Template& version_template() const;
    Result<std::string> help_string() const;
    Result<std::string> usage_string() const;
    Result<std::string> version_string() const;

    // The help function of the nearest command up the chain that has one;
    // the default writes the help page on `out()` (a template error on
    // `err()`).
    void set_help_func(HelpFunc function) { help_func_ = std::move(function); }
    HelpFunc help_func() const;
    // help_func()(*this, {}).
    void help();
    void init_default_help_command();
    void init_default_help_flag();
    void init_default_version_flag();

    std::vector<std::string> suggestions_for(std::string_view word) const;

    // Streams; inherited from the parent, std::cout and std::cerr at the root.
    void set_out(std::ostream& out) { out_ = &out; }
    void set_err(std::ostream& err) { err_ = &err; }
    std::ostream& out() const;
    std::ostream& err() const;

    // Running.
    void set_args(std::vector<std::string> args) { args_ = std::move(args); }
    struct Found {
        Command* command;
        std::vector<std::string> args;  // the words without the command names
    };
    // Step 1 of `execute`; on error the command found so far is lost.
    Result<Found> find(const std::vector<std::string>& args);
    Result<void> execute();

private:
    Result<bool> execute_found(const std::vector<std::string>& args);
    Result<std::vector<std::string>> parse_flags(const std::vector<std::string>& args);
    std::vector<std::string> strip_flags(const std::vector<std::string>& args) const;
    std::vector<std::string> args_minus_first(const std::vector<std::string>& args,
                                              const std::string& word) const;

    Command* parent_ = nullptr;
    std::vector<std::shared_ptr<Command>> children_;
    bool commands_sorted_ = false;
    std::shared_ptr<Command> help_command_;
    FlagSet local_flags_;
    FlagSet persistent_flags_;
    std::optional<Template> help_template_;
    std::optional<Template> usage_template_;
    std::optional<Template> version_template_;
    HelpFunc help_func_;
    std::ostream* out_ = nullptr;
    std::ostream* err_ = nullptr;
    std::optional<std::vector<std::string>> args_;
};

}  // namespace platform::cli
