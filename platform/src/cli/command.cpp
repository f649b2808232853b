/*
 * Runs a program's command line as a tree of commands. Execution starts at the root: the words
 * that are not options or their values lead down to a command, whose options are then parsed and
 * checked before its hook and its own function run. Commands inherit from their ancestors:
 * persistent options, page templates, help function and output streams are looked up from the
 * command towards the root, and the nearest one wins. Help, usage and version pages are templates
 * that read a command back through named fields. Failures travel up as results and are printed in
 * one place, at the root.
 */
#include "platform/cli/command.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "cli/errors.hpp"
#include "cli/fields.hpp"

namespace platform::cli {

// A command that can run or has children shows its usage page as help. What remains is a pure help
// topic, which shows its long text, or the short one when the long is empty.
const char* const default_help_template =
    "{{if or .Runnable .HasSubCommands}}{{.UsageString}}"
    "{{else}}{{or .Long .Short | trimTrailingWhitespaces}}\n{{end}}";

// Each optional section carries its leading line breaks inside its own "if", so a section left out
// leaves no blank lines behind. The field names must match those answered by command_field at the
// end of the file.
const char* const default_usage_template =
    "Usage:{{if .Runnable}}\n"
    "  {{.UseLine}}{{end}}{{if .HasAvailableSubCommands}}\n"
    "  {{.CommandPath}} [command]{{end}}{{if .HasAliases}}\n"
    "\n"
    "Aliases:\n"
    "  {{.NameAndAliases}}{{end}}{{if .HasExample}}\n"
    "\n"
    "Examples:\n"
    "{{.Example}}{{end}}{{if .HasAvailableSubCommands}}\n"
    "\n"
    "Available Commands:{{range .Commands}}{{if .IsAvailableCommand}}\n"
    "  {{rpad .Name .NamePadding}} {{.Short}}{{end}}{{end}}{{end}}{{if .HasAvailableLocalFlags}}\n"
    "\n"
    "Options:\n"
    "{{.LocalFlagUsages | trimTrailingWhitespaces}}{{end}}{{if .HasAvailableInheritedFlags}}\n"
    "\n"
    "Global Options:\n"
    "{{.InheritedFlagUsages | trimTrailingWhitespaces}}{{end}}{{if .HasHelpSubCommands}}\n"
    "\n"
    "Additional help topics:{{range .Commands}}{{if .IsAdditionalHelpTopicCommand}}\n"
    "  {{rpad .CommandPath .CommandPathPadding}} {{.Short}}{{end}}{{end}}{{end}}"
    "{{if .HasAvailableSubCommands}}\n"
    "\n"
    "Use \"{{.CommandPath}} [command] --help\" for more information about a command.{{end}}\n";

const char* const default_version_template =
    "{{if .Name}}{{.Name}} {{end}}version {{.Version}}\n";

namespace {

// One switch for the whole process, atomic so that threads may read and change it at the same
// time. Turning it off does not bring back the insertion order of a list that was already sorted
// in place.
std::atomic<bool> sorting_enabled{true};
// Narrowest column for names in the command lists, so that short names still line up with some
// room before their descriptions.
constexpr int kMinPadding = 11;
// Also searched for in a use line, so that a command which places the marker itself does not get a
// second one.
constexpr std::string_view kOptionsMarker = "[options]";

// Looks a template up by the address of its text, not by its characters, so the argument must be
// one of the three default pointers; another pointer to equal text makes at() throw. Parsing
// happens once, on first use, and the references handed out stay valid until the process ends.
const Template& builtin(const char* text) {
    // The built-in texts are known to parse.
    static std::map<const char*, Template> parsed = [] {
        std::map<const char*, Template> m;
        for (const char* t : {default_help_template, default_usage_template, default_version_template})
            m.emplace(t, *Template::parse(t));
        return m;
    }();
    return parsed.at(text);
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 0x7f would be where char is signed.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Counts the fewest single-byte insertions, deletions and replacements that turn `a` into `b`,
// keeping one row of the table instead of the whole. Swapped neighbours cost 2: for "hlep" and
// "help" the last row is 4 3 2 2 2, so the result is 2.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value one column to the left, which the write to row[j] would
        // otherwise have destroyed before the next column needs it.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string flag_display_name(const Flag& flag) {
    if (flag.shorthand().empty()) return "--" + flag.name();
    return "-" + flag.shorthand() + ", --" + flag.name();
}

// Wraps the flag's own complaint with the value and the option's display form, such as "-o,
// --output", so that the user sees which option refused what.
Result<void> set_flag(Flag& flag, const std::string& value) {
    auto done = flag.set(value);
    if (!done)
        return make_error(detail::invalid_argument(value, flag_display_name(flag), done.error()->message()));
    return {};
}

}  // namespace

bool command_sorting() { return sorting_enabled.load(); }
void set_command_sorting(bool enabled) { sorting_enabled.store(enabled); }

std::vector<std::string> process_arguments() {
    std::vector<std::string> args;
#ifdef _WIN32
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return args;
    // Starts at 1 because the first entry is the program itself.
    for (int i = 1; i < count; ++i) {
        // With a length of -1 the size returned includes the terminating zero, hence the string of
        // size - 1. An empty argument gives 1 and a failed conversion 0; both end up as an empty
        // string, so the later positions do not shift.
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
        if (size > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), size, nullptr, nullptr);
        args.push_back(std::move(arg));
    }
    // CommandLineToArgvW returns one block for the whole array, which the caller has to release
    // with LocalFree.
    LocalFree(wide);
#else
    // The kernel gives the arguments one after the other, each closed by a zero byte. If the file
    // cannot be opened the text is empty and so is the result.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    bool first = true;
    while (start < all.size()) {
        // Two zero bytes in a row yield an empty argument, so "app", "", "x" comes back as "" and
        // "x". A last argument without its zero byte ends at the end of the text.
        auto end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        if (!first) args.push_back(all.substr(start, end - start));
        first = false;
        start = end + 1;
    }
#endif
    return args;
}

// ---- tree -------------------------------------------------------------------

Command::Command(std::string use_line, std::string short_description, std::string long_description)
    : use(std::move(use_line)),
      short_text(std::move(short_description)),
      long_text(std::move(long_description)) {}

// Children are shared and may outlive this command, so their back pointers are cleared; otherwise
// walking up from such a child would reach a destroyed object.
Command::~Command() {
    for (auto& child : children_)
        if (child->parent_ == this) child->parent_ = nullptr;
}

// The name is the first word of `use`: "add [file]" gives "add". Without a blank, find returns
// npos and the whole text is the name.
std::string Command::name() const {
    const auto end = use.find(' ');
    return use.substr(0, end);
}

// Takes the child away from its former parent first, so that a command sits under one parent at a
// time. Adding a child again to the same parent moves it to the end. The reference returned stays
// valid as long as something owns the child.
Command& Command::add_command(std::shared_ptr<Command> child) {
    Command& added = *child;
    if (child->parent_) child->parent_->remove_command(*child);
    child->parent_ = this;
    children_.push_back(std::move(child));
    // Sorting is put off until the list is next asked for, so adding many children costs one sort.
    commands_sorted_ = false;
    return added;
}

// Compares by address, not by name; a command that is not a child here is left untouched.
void Command::remove_command(const Command& child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const auto& c) { return c.get() == &child; });
    if (it == children_.end()) return;
    (*it)->parent_ = nullptr;
    // May drop the last owner and destroy the child, which is why the parent pointer is cleared
    // before this step and `child` must not be used after it. Erasing keeps the order of the rest,
    // so the sorted mark stays true.
    children_.erase(it);
}

Command& Command::root() {
    Command* c = this;
    while (c->parent_) c = c->parent_;
    return *c;
}

const Command& Command::root() const {
    const Command* c = this;
    while (c->parent_) c = c->parent_;
    return *c;
}

void Command::sort_commands() {
    // A stable sort keeps children of equal name in the order they were added, which find_child
    // relies on to choose between them.
    std::stable_sort(children_.begin(), children_.end(),
                     [](const auto& a, const auto& b) { return a->name() < b->name(); });
    commands_sorted_ = true;
}

// Sorts the children in place, which invalidates iterators into the list; the const overload below
// leaves them as they are and sorts a list of pointers instead.
const std::vector<std::shared_ptr<Command>>& Command::commands() {
    if (command_sorting() && !commands_sorted_) sort_commands();
    return children_;
}

std::vector<const Command*> Command::commands() const {
    std::vector<const Command*> out;
    for (const auto& c : children_) out.push_back(c.get());
    if (command_sorting() && !commands_sorted_)
        std::stable_sort(out.begin(), out.end(),
                         [](const Command* a, const Command* b) { return a->name() < b->name(); });
    return out;
}

// The first child that matches by name or by alias wins, so an earlier child's alias goes before a
// later child's name. Hidden children are found too: hiding affects the pages and suggestions, not
// the call.
Command* Command::find_child(std::string_view word) const {
    for (const auto& c : children_) {
        if (c->name() == word) return c.get();
        for (const auto& alias : c->aliases)
            if (alias == word) return c.get();
    }
    return nullptr;
}

bool Command::has_available_sub_commands() const {
    return std::any_of(children_.begin(), children_.end(),
                       [](const auto& c) { return c->is_available_command(); });
}

// Decided by identity with the parent's built-in help command, so a program's own command called
// "help" is listed like its siblings.
bool Command::is_help_command() const {
    return parent_ && parent_->help_command_.get() == this;
}

// A command that cannot run itself still counts when something below it can. The built-in help
// command does not count, so a parent with no other child shows no list of commands.
bool Command::is_available_command() const {
    if (hidden || is_help_command()) return false;
    return runnable() || has_available_sub_commands();
}

// A topic is a visible command that cannot run and whose children are topics as well. Without
// children the all_of test holds, so a plain text-only command is a topic.
bool Command::is_additional_help_topic_command() const {
    if (runnable() || hidden) return false;
    return std::all_of(children_.begin(), children_.end(),
                       [](const auto& c) { return c->is_additional_help_topic_command(); });
}

bool Command::has_help_sub_commands() const {
    return std::any_of(children_.begin(), children_.end(),
                       [](const auto& c) { return c->is_additional_help_topic_command(); });
}

// Joins the names from the root down, such as "app remote add"; aliases typed by the user do not
// appear.
std::string Command::command_path() const {
    if (!parent_) return name();
    return parent_->command_path() + " " + name();
}

std::string Command::use_line() const {
    std::string line = parent_ ? parent_->command_path() + " " + use : use;
    bool has_options = false;
    // Own local options count for this command alone, persistent ones for it and its ancestors:
    // "add [file]" under "app" becomes "app add [file] [options]" as soon as the root has one
    // available persistent option.
    for (const Command* c = this; c && !has_options; c = c->parent_) {
        has_options = (c == this && local_flags_.has_available()) || c->persistent_flags_.has_available();
    }
    if (!disable_flags_in_use_line && has_options && line.find(kOptionsMarker) == std::string::npos)
        line += " " + std::string(kOptionsMarker);
    return line;
}

std::string Command::name_and_aliases() const {
    std::string out = name();
    for (const auto& alias : aliases) out += ", " + alias;
    return out;
}

// Asked of a listed child, not of the parent, so it measures the siblings, hidden ones included.
// "build" next to "configuration" gives 13; "build" alone gives 11. Lengths are bytes.
int Command::name_padding() const {
    int width = kMinPadding;
    if (parent_)
        for (const auto& c : parent_->children_)
            width = std::max(width, static_cast<int>(c->name().size()));
    return width;
}

int Command::command_path_padding() const {
    int width = kMinPadding;
    if (parent_)
        for (const auto& c : parent_->children_)
            width = std::max(width, static_cast<int>(c->command_path().size()));
    return width;
}

// ---- options ----------------------------------------------------------------

namespace {

// Every option a command sees, nearest first; an inherited option whose name
// is already taken is shadowed.
std::vector<Flag*> visible_flags(const Command& command, const FlagSet& local,
                                 const FlagSet& persistent) {
    std::vector<Flag*> out;
    // The order of these calls is the rule of precedence: own local options, own persistent ones,
    // then each ancestor's from the parent up to the root. Names are compared, not shorthand
    // letters, and a shadowed option loses its letter too.
    auto add = [&](const FlagSet& set) {
        for (Flag* f : set.all())
            if (std::none_of(out.begin(), out.end(), [&](Flag* g) { return g->name() == f->name(); }))
                out.push_back(f);
    };
    add(local);
    add(persistent);
    for (Command* p = command.parent(); p; p = p->parent()) add(p->persistent_flags());
    return out;
}

std::vector<const Flag*> sorted(std::vector<const Flag*> flags) {
    std::sort(flags.begin(), flags.end(),
              [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
    return flags;
}

}  // namespace

Flag* Command::lookup_flag(std::string_view flag_name) const {
    for (Flag* f : visible_flags(*this, local_flags_, persistent_flags_))
        if (f->name() == flag_name) return f;
    return nullptr;
}

Flag* Command::lookup_shorthand(std::string_view shorthand) const {
    // Options without a letter hold an empty shorthand, so an empty query would match the first of
    // them.
    if (shorthand.empty()) return nullptr;
    // Two visible options may share a letter; the nearest one answers to it.
    for (Flag* f : visible_flags(*this, local_flags_, persistent_flags_))
        if (f->shorthand() == shorthand) return f;
    return nullptr;
}

// The options declared on this command, persistent ones included. Where both sets have the same
// name, the local one is shown, as in lookup_flag.
std::vector<const Flag*> Command::local_options() const {
    std::vector<const Flag*> out;
    for (Flag* f : local_flags_.all()) out.push_back(f);
    for (Flag* f : persistent_flags_.all())
        if (!local_flags_.lookup(f->name())) out.push_back(f);
    return sorted(std::move(out));
}

// What is left of the visible options once the command's own names are taken out, so an option
// appears in either the local or the global section of a page, not in both.
std::vector<const Flag*> Command::inherited_options() const {
    std::vector<const Flag*> out;
    for (Flag* f : visible_flags(*this, local_flags_, persistent_flags_))
        if (!local_flags_.lookup(f->name()) && !persistent_flags_.lookup(f->name())) out.push_back(f);
    return sorted(std::move(out));
}

bool Command::has_available_local_flags() const {
    auto flags = local_options();
    return std::any_of(flags.begin(), flags.end(), [](const Flag* f) { return !f->hidden(); });
}

bool Command::has_available_inherited_flags() const {
    auto flags = inherited_options();
    return std::any_of(flags.begin(), flags.end(), [](const Flag* f) { return !f->hidden(); });
}

// Shadowed options are left out even if they were set, since the command cannot reach them by
// name.
std::vector<const Flag*> Command::changed_flags() const {
    std::vector<const Flag*> out;
    for (Flag* f : visible_flags(*this, local_flags_, persistent_flags_))
        if (f->changed()) out.push_back(f);
    return sorted(std::move(out));
}

// The option found may belong to an ancestor. The mark is put on that shared object, so it then
// holds for the other commands that inherit the option too.
Result<void> Command::mark_flag_required(std::string_view flag_name) {
    Flag* f = lookup_flag(flag_name);
    if (!f) return make_error(detail::no_such_flag(flag_name));
    f->set_required(true);
    return {};
}

namespace {

// Shared by the typed getters: `read` is the accessor of the wanted type, and a null from it means
// that the option holds another type. An unknown name and a wrong type give different errors, and
// the value is returned as a copy.
template <class T>
Result<T> typed_read(const Command& command, std::string_view name, const char* wanted,
                     const T* (Flag::*read)() const) {
    Flag* f = command.lookup_flag(name);
    if (!f) return make_error(detail::flag_not_defined(name));
    const T* value = (f->*read)();
    if (!value) return make_error(detail::wrong_flag_type(wanted, f->type_name()));
    return *value;
}

}  // namespace

Result<bool> Command::get_bool(std::string_view flag_name) const {
    return typed_read<bool>(*this, flag_name, "bool", &Flag::bool_value);
}
Result<std::int64_t> Command::get_int64(std::string_view flag_name) const {
    return typed_read<std::int64_t>(*this, flag_name, "int64", &Flag::int64_value);
}
Result<std::string> Command::get_text(std::string_view flag_name) const {
    return typed_read<std::string>(*this, flag_name, "string", &Flag::text_value);
}
Result<std::vector<std::string>> Command::get_text_list(std::string_view flag_name) const {
    return typed_read<std::vector<std::string>>(*this, flag_name, "stringList", &Flag::text_list_value);
}

// ---- pages ------------------------------------------------------------------

namespace {

// Parses before it assigns, so a text with a mistake leaves the template in use as it was.
Result<void> replace_template(std::optional<Template>& slot, std::string_view text) {
    auto parsed = Template::parse(text);
    if (!parsed) return parsed.error();
    slot = std::move(*parsed);
    return {};
}

}  // namespace

Result<void> Command::set_help_template(std::string_view text) {
    return replace_template(help_template_, text);
}
Result<void> Command::set_usage_template(std::string_view text) {
    return replace_template(usage_template_, text);
}
Result<void> Command::set_version_template(std::string_view text) {
    return replace_template(version_template_, text);
}

// Walks from the command to the root and takes the first template set, so one set on the root
// serves the whole tree unless a command below has its own. The usage and version pages follow the
// same rule.
const Template& Command::help_template() const {
    for (const Command* c = this; c; c = c->parent_)
        if (c->help_template_) return *c->help_template_;
    return builtin(default_help_template);
}
const Template& Command::usage_template() const {
    for (const Command* c = this; c; c = c->parent_)
        if (c->usage_template_) return *c->usage_template_;
    return builtin(default_usage_template);
}
const Template& Command::version_template() const {
    for (const Command* c = this; c; c = c->parent_)
        if (c->version_template_) return *c->version_template_;
    return builtin(default_version_template);
}

Result<std::string> Command::help_string() const { return help_template().render(this); }
Result<std::string> Command::usage_string() const { return usage_template().render(this); }
Result<std::string> Command::version_string() const { return version_template().render(this); }

// Returns the nearest function set on the way up, or a default that writes the page to the output
// stream. If the template fails to render, the reason goes to the error stream instead.
Command::HelpFunc Command::help_func() const {
    for (const Command* c = this; c; c = c->parent_)
        if (c->help_func_) return c->help_func_;
    return [](Command& command, const std::vector<std::string>&) {
        auto page = command.help_string();
        if (page) {
            command.out() << *page;
            command.out().flush();
        } else {
            command.err() << page.error()->message() << "\n";
            command.err().flush();
        }
    };
}

void Command::help() { help_func()(*this, {}); }

void Command::init_default_help_flag() {
    // An option of this name declared by the program or inherited is kept, which also makes a
    // second call harmless.
    if (lookup_flag("help")) return;
    // If the letter already belongs to a visible option, the help option goes without one rather
    // than take it over.
    const auto letter = lookup_shorthand("h") ? "" : "h";
    const auto what = name().empty() ? std::string("this command") : name();
    (void)local_flags_.add_bool("help", letter, false, "help for " + what);
}

void Command::init_default_version_flag() {
    // Without a version text there is nothing to print, so the option does not exist and
    // "--version" is an unknown option like any other.
    if (version.empty() || lookup_flag("version")) return;
    const auto letter = lookup_shorthand("v") ? "" : "v";
    const auto what = name().empty() ? std::string("this command") : name();
    (void)local_flags_.add_bool("version", letter, false, "version for " + what);
}

void Command::init_default_help_command() {
    // A program without subcommands gets no help command, so the word "help" stays an ordinary
    // argument there.
    if (!has_sub_commands()) return;
    if (!help_command_) {
        help_command_ = std::make_shared<Command>(
            "help [command]", "Help about any command",
            "Help provides help for any command in the application.\nSimply type " + name() +
                " help [path to command] for full details.");
        help_command_->run = [](Command& self, const std::vector<std::string>& words) -> Result<void> {
            // The words after "help" are resolved from the root as if typed as a command: none
            // give the root itself, and words left over below a found command are ignored.
            auto found = self.root().find(words);
            if (!found) {
                self.err() << detail::unknown_help_topic(words) << "\n";
                auto usage = self.root().usage_string();
                self.err() << (usage ? *usage : usage.error()->message() + "\n");
                self.err().flush();
                // An unknown topic prints the root's usage but counts as success, so no second
                // error message follows from execute.
                return {};
            }
            Command& target = *found->command;
            // The target itself is not executed, so its help and version options have to be added
            // here for its page to list them.
            target.init_default_help_flag();
            target.init_default_version_flag();
            target.help();
            return {};
        };
    }
    // Taking it out and adding it again puts it behind the other children, so a program's own
    // "help" command is found first. It also keeps repeated calls from listing it twice.
    remove_command(*help_command_);
    add_command(help_command_);
}

namespace {

// Offers available children within `distance` edits of the word, or whose name starts with it,
// both without regard to case. "conf" thus suggests "configuration" although nine letters are
// missing. A negative distance counts as zero.
std::vector<std::string> suggestions_within(const Command& command, std::string_view word, int distance) {
    std::vector<std::string> out;
    const auto typed = lower(word);
    const auto limit = static_cast<std::size_t>(std::max(distance, 0));
    for (const Command* c : command.commands()) {
        if (!c->is_available_command()) continue;
        const auto name = lower(c->name());
        if (edit_distance(typed, name) <= limit || name.rfind(typed, 0) == 0) out.push_back(c->name());
    }
    return out;
}

}  // namespace

std::vector<std::string> Command::suggestions_for(std::string_view word) const {
    return suggestions_within(*this, word, suggestions_minimum_distance);
}

// The nearest stream set on the way to the root is used, so setting one on the root redirects the
// whole tree.
std::ostream& Command::out() const {
    for (const Command* c = this; c; c = c->parent_)
        if (c->out_) return *c->out_;
    return std::cout;
}

std::ostream& Command::err() const {
    for (const Command* c = this; c; c = c->parent_)
        if (c->err_) return *c->err_;
    return std::cerr;
}

// ---- running ----------------------------------------------------------------

namespace {

// Positions of the words that are not options or option values; stops at
// "--". Unknown options are taken to have a value, as they most often do.
std::vector<std::size_t> word_positions(const Command& command, const std::vector<std::string>& args) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        if (s == "--") break;
        if (s.rfind("--", 0) == 0) {
            if (s.find('=') != std::string::npos) continue;
            const Flag* f = command.lookup_flag(std::string_view(s).substr(2));
            // "--name value" uses up two words. A known option that takes no value leaves the next
            // word to be read as a command or argument.
            if (!f || f->takes_value()) ++i;
            continue;
        }
        if (s.size() > 1 && s[0] == '-') {
            // Reads a group of letters from left to right. With a plain switch v and an o that
            // takes a value, "-vo x" skips x, while in "-vox" the value is the rest of the same
            // word and nothing more is skipped.
            for (std::size_t j = 1; j < s.size(); ++j) {
                const Flag* f = command.lookup_shorthand(std::string_view(s).substr(j, 1));
                if (f && !f->takes_value()) continue;
                if (j + 1 == s.size()) ++i;  // the value is the next word
                break;
            }
            continue;
        }
        // A lone "-" and an empty word cannot name a command, so they are passed over here;
        // parse_flags still keeps them as arguments.
        if (!s.empty() && s[0] != '-') positions.push_back(i);
    }
    return positions;
}

}  // namespace

std::vector<std::string> Command::strip_flags(const std::vector<std::string>& args) const {
    std::vector<std::string> words;
    for (auto i : word_positions(*this, args)) words.push_back(args[i]);
    return words;
}

// Removes the first place where `word` stands as a word, not as an option's value: in "-o build
// build", with an o that takes a value, the second "build" goes. A plain search would take the
// value away from -o.
std::vector<std::string> Command::args_minus_first(const std::vector<std::string>& args,
                                                   const std::string& word) const {
    for (auto i : word_positions(*this, args)) {
        if (args[i] != word) continue;
        auto out = args;
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
        return out;
    }
    return args;
}

// Goes down one level per word while a child matches. Options stay in the remaining arguments, in
// order, so "-o x remote add origin" ends at "add" with "-o x origin" for its parse_flags.
Result<Command::Found> Command::find(const std::vector<std::string>& args) {
    Command* c = this;
    std::vector<std::string> rest = args;
    while (true) {
        const auto words = c->strip_flags(rest);
        if (words.empty()) break;
        Command* next = c->find_child(words.front());
        if (!next) break;
        // Must run on the same command that produced `words`, before `c` moves on: which words are
        // option values depends on the options visible at that level.
        rest = c->args_minus_first(rest, words.front());
        c = next;
    }
    // Below the root a leftover word is an argument; at the root it can only
    // be a mistyped command.
    if (!c->has_parent() && c->has_sub_commands()) {
        const auto words = c->strip_flags(rest);
        if (!words.empty()) {
            // A distance of zero or below falls back to 2 here, enough to catch two swapped
            // letters.
            const int distance = c->suggestions_minimum_distance > 0 ? c->suggestions_minimum_distance : 2;
            const auto suggestions = suggestions_within(*c, words.front(), distance);
            return make_error(detail::unknown_command(words.front(), c->command_path(), suggestions));
        }
    }
    return Found{c, std::move(rest)};
}

// Sets each option as soon as it is read and returns the remaining words. A mistake stops the
// parsing there, and the options before it keep the values they were given. Options and arguments
// may be mixed freely up to a "--".
Result<std::vector<std::string>> Command::parse_flags(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::size_t i = 0;
    while (i < args.size()) {
        const std::string s = args[i++];
        // A lone "-" and an empty word are ordinary arguments.
        if (s.size() < 2 || s[0] != '-') {
            positional.push_back(s);
            continue;
        }
        if (s[1] == '-') {
            if (s.size() == 2) {  // "--" ends the options
                positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
                break;
            }
            std::string flag_name = s.substr(2);
            // Refuses "---x" and "--=x". flag_name has at least one character here, since a bare
            // "--" was handled above.
            if (flag_name[0] == '-' || flag_name[0] == '=') return make_error(detail::bad_flag_syntax(s));
            // Kept optional so that "--name=" sets an explicitly empty value, unlike "--name",
            // which goes on to look for one.
            std::optional<std::string> value;
            if (const auto eq = flag_name.find('='); eq != std::string::npos) {
                value = flag_name.substr(eq + 1);
                flag_name.erase(eq);
            }
            Flag* f = lookup_flag(flag_name);
            if (!f) return make_error(detail::unknown_flag(flag_name));
            if (!value) {
                // A switch does not look at the next word: "--verbose false" turns it on and
                // leaves "false" as an argument, whereas "--verbose=false" passes the value. An
                // option that needs a value takes the next word even if it starts with "-", as in
                // "--count -1".
                if (!f->takes_value()) value = "true";
                else if (i < args.size()) value = args[i++];
                else return make_error(detail::needs_argument(s));
            }
            auto done = set_flag(*f, *value);
            if (!done) return done.error();
            continue;
        }
        std::string group = s.substr(1);
        // Takes one letter per round. With a switch v, "-vo=out" sets v to "true", leaves "o=out",
        // then gives o the value "out" and ends the group.
        while (!group.empty()) {
            const char letter = group[0];
            Flag* f = lookup_shorthand(std::string_view(&letter, 1));
            if (!f) return make_error(detail::unknown_shorthand(letter, group));
            std::string rest = group.substr(1);
            std::string value;
            // Tested before takes_value so that a switch can be given a value too, as in
            // "-v=false".
            if (group.size() > 2 && group[1] == '=') {
                value = group.substr(2);
                rest.clear();
            } else if (!f->takes_value()) {
                value = "true";
            } else if (group.size() > 1) {
                value = group.substr(1);
                rest.clear();
            } else if (i < args.size()) {
                value = args[i++];
            } else {
                return make_error(detail::needs_argument_short(letter, group));
            }
            auto done = set_flag(*f, value);
            if (!done) return done.error();
            group = std::move(rest);
        }
    }
    return positional;
}

// True when the help page is to be shown instead.
Result<bool> Command::execute_found(const std::vector<std::string>& args) {
    // Both options must exist before parsing, or "-h" and "--version" would be refused as unknown.
    init_default_help_flag();
    init_default_version_flag();
    auto positional = parse_flags(args);
    if (!positional) return positional.error();
    auto help_wanted = get_bool("help");
    // Happens when the program declares its own "help" option of another type, which the call
    // above leaves in place.
    if (!help_wanted) return make_error("\"help\" flag declared as non-bool. Please correct your code");
    // Comes before the hook and the check for required options, so that help can be had from an
    // incomplete command line.
    if (*help_wanted) return true;
    if (!version.empty()) {
        auto version_wanted = get_bool("version");
        if (!version_wanted)
            return make_error("\"version\" flag declared as non-bool. Please correct your code");
        if (*version_wanted) {
            auto page = version_string();
            if (!page) return page.error();
            out() << *page;
            out().flush();
            // False tells execute that the work is done: the version has been printed and no help
            // page is to follow.
            return false;
        }
    }
    if (!runnable()) return true;
    // Runs one hook, the nearest on the way to the root, so a command's own hook replaces its
    // ancestors'. It is given the command being run, not the one that declares the hook, and its
    // error stops everything after it.
    for (Command* p = this; p; p = p->parent_) {
        if (!p->pre_run) continue;
        auto done = p->pre_run(*this, *positional);
        if (!done) return done.error();
        break;
    }
    // Inherited options are checked too. A default value does not satisfy the rule; the option
    // must have been set. Names are collected and sorted so that one message lists them all in a
    // steady order.
    std::vector<std::string> missing;
    for (const Flag* f : visible_flags(*this, local_flags_, persistent_flags_))
        if (f->required() && !f->changed()) missing.push_back(f->name());
    if (!missing.empty()) {
        std::sort(missing.begin(), missing.end());
        return make_error(detail::required_flags(missing));
    }
    auto done = run(*this, *positional);
    if (!done) return done.error();
    return false;
}

Result<void> Command::execute() {
    // Arguments are resolved from the root, so calling this on a child runs the whole program, not
    // that child alone.
    if (parent_) return root().execute();
    // Has to come before find, which could not resolve "help" otherwise.
    init_default_help_command();
    const std::vector<std::string> args = args_ ? *args_ : process_arguments();
    auto found = find(args);
    if (!found) {
        if (!silence_errors) {
            err() << "Error: " << found.error()->message() << "\n"
                  << "Run '" << command_path() << " --help' for usage.\n";
            err().flush();
        }
        return found.error();
    }
    Command& command = *found->command;
    auto outcome = command.execute_found(found->args);
    if (outcome) {
        // The help function gets the full argument list as typed, not the part left over for the
        // command.
        if (*outcome) command.help_func()(command, args);
        return {};
    }
    // Silence set on either the command or the root is enough, while commands between them are not
    // asked. The error is returned in both cases, so the caller can still turn it into an exit
    // code.
    if (!command.silence_errors && !silence_errors) {
        command.err() << "Error: " << outcome.error()->message() << "\n";
    }
    if (!command.silence_usage && !silence_usage) {
        auto usage = command.usage_string();
        command.err() << (usage ? *usage : usage.error()->message()) << "\n";
    }
    command.err().flush();
    return outcome.error();
}

// ---- template fields --------------------------------------------------------

namespace detail {

// Answers the names that templates write after a dot, by running the matching query on the command
// at the time the page is rendered. The names are matched exactly, and an unknown one gives an
// error, so renaming one here breaks templates that use it.
Result<TemplateValue> command_field(const Command& c, std::string_view field) {
    auto list_of = [](const std::vector<std::string>& items) {
        TemplateValue::List out;
        for (const auto& s : items) out.emplace_back(s);
        return TemplateValue(std::move(out));
    };
    if (field == "Name") return TemplateValue(c.name());
    if (field == "Use") return TemplateValue(c.use);
    if (field == "UseLine") return TemplateValue(c.use_line());
    if (field == "CommandPath") return TemplateValue(c.command_path());
    if (field == "Short") return TemplateValue(c.short_text);
    if (field == "Long") return TemplateValue(c.long_text);
    if (field == "Example") return TemplateValue(c.example);
    if (field == "Version") return TemplateValue(c.version);
    if (field == "Aliases") return list_of(c.aliases);
    if (field == "NameAndAliases") return TemplateValue(c.name_and_aliases());
    if (field == "HasAliases") return TemplateValue(!c.aliases.empty());
    if (field == "HasExample") return TemplateValue(c.has_example());
    if (field == "Hidden") return TemplateValue(c.hidden);
    if (field == "Runnable") return TemplateValue(c.runnable());
    if (field == "HasParent") return TemplateValue(c.has_parent());
    // The root has no parent and gives an empty value.
    if (field == "Parent") return c.parent() ? TemplateValue(static_cast<const Command*>(c.parent())) : TemplateValue();
    if (field == "Root") return TemplateValue(&c.root());
    if (field == "Commands") {
        TemplateValue::List out;
        // Uses the const list, so rendering a page does not reorder the children.
        for (const Command* child : c.commands()) out.emplace_back(child);
        return TemplateValue(std::move(out));
    }
    if (field == "HasSubCommands") return TemplateValue(c.has_sub_commands());
    if (field == "HasAvailableSubCommands") return TemplateValue(c.has_available_sub_commands());
    if (field == "IsAvailableCommand") return TemplateValue(c.is_available_command());
    if (field == "IsAdditionalHelpTopicCommand") return TemplateValue(c.is_additional_help_topic_command());
    if (field == "HasHelpSubCommands") return TemplateValue(c.has_help_sub_commands());
    if (field == "HasAvailableLocalFlags") return TemplateValue(c.has_available_local_flags());
    if (field == "HasAvailableInheritedFlags") return TemplateValue(c.has_available_inherited_flags());
    if (field == "LocalFlagUsages") return TemplateValue(flag_usages(c.local_options()));
    if (field == "InheritedFlagUsages") return TemplateValue(flag_usages(c.inherited_options()));
    if (field == "NamePadding") return TemplateValue(c.name_padding());
    if (field == "CommandPathPadding") return TemplateValue(c.command_path_padding());
    // Renders the whole usage page as one value, which the default help template builds on. A
    // usage template must not use this field for its own command, since the page would then ask
    // for itself without end.
    if (field == "UsageString") {
        auto page = c.usage_string();
        if (!page) return page.error();
        return TemplateValue(std::move(*page));
    }
    return make_error("template: command has no field " + std::string(field));
}

}  // namespace detail

}  // namespace platform::cli
