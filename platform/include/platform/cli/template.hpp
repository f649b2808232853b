#pragma once
// The small template language of help, usage and version pages.
//
// Text outside actions is copied. Actions are written {{ ... }}; "{{- " drops
// the white space before the action, " -}}" the white space after it.
//   {{.}}  {{.Field}}  {{.Field.Field}}  {{$}}  {{$.Field}}   values
//   {{"text"}}  {{42}}  {{true}}                                literals
//   {{func arg arg}}  {{arg | func arg}}  {{func (func arg)}}    calls; a pipe
//                                                               appends the left value
//   {{if P}}..{{else if P}}..{{else}}..{{end}}                 conditions
//   {{range P}}..{{else}}..{{end}}                              loops; `.` is the item
//   {{/* comment */}}
// `.` is the command the page is for; `$` stays that command inside loops.
// A value is true unless it is null, false, 0, an empty text or an empty list.
// Printing: texts unchanged, integers in decimal, true/false, null as nothing,
// a command as its name, a list as "[a b]".
//
// Fields of a command: Name, Use, UseLine, CommandPath, Short, Long, Example,
// Version, Aliases, NameAndAliases, HasAliases, HasExample, Hidden, Runnable,
// HasParent, Parent, Root, Commands (sorted children), HasSubCommands,
// HasAvailableSubCommands, IsAvailableCommand, IsAdditionalHelpTopicCommand,
// HasHelpSubCommands, HasAvailableLocalFlags, HasAvailableInheritedFlags,
// LocalFlagUsages, InheritedFlagUsages (option listings), NamePadding,
// CommandPathPadding, UsageString (the usage page).
//
// Built-in functions: and, or, not, eq, ne, gt, lt, len, rpad (text width),
// trimTrailingWhitespaces, join (list separator). More are added to the
// process-wide table with `add_template_func`; an added name replaces a
// built-in one.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.hpp"

namespace platform::cli {

class Command;

class TemplateValue {
public:
    using List = std::vector<TemplateValue>;
    enum class Kind { Null, Bool, Int, Text, List, Command };

    TemplateValue() = default;
    TemplateValue(bool value) : state_(value) {}
    TemplateValue(int value) : state_(static_cast<std::int64_t>(value)) {}
    TemplateValue(std::int64_t value) : state_(value) {}
    TemplateValue(std::string value) : state_(std::move(value)) {}
    TemplateValue(const char* value) : state_(std::string(value)) {}
    TemplateValue(List value) : state_(std::make_shared<const List>(std::move(value))) {}
    TemplateValue(const Command* value) : state_(value) {}

    Kind kind() const { return static_cast<Kind>(state_.index()); }
    bool is_null() const { return kind() == Kind::Null; }

    // Each reader expects its kind (check `kind()` first).
    bool as_bool() const { return std::get<bool>(state_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(state_); }
    const std::string& as_text() const { return std::get<std::string>(state_); }
    const List& as_list() const { return *std::get<std::shared_ptr<const List>>(state_); }
    const Command* as_command() const { return std::get<const Command*>(state_); }

    bool truthy() const;
    std::string to_text() const;
    bool operator==(const TemplateValue& other) const;

private:
    std::variant<std::monostate, bool, std::int64_t, std::string,
                 std::shared_ptr<const List>, const Command*>
        state_;
};

using TemplateFunction =
    std::function<Result<TemplateValue>(const std::vector<TemplateValue>& args)>;

// The process-wide function table that every template may call. Safe to use
// from several threads; meant to be filled before any page is written.
void add_template_func(std::string name, TemplateFunction function);

namespace detail {
struct TemplateNode;
}

// A parsed template; copies share the parsed form.
class Template {
public:
    // Fails with "template: <reason>" on bad syntax.
    static Result<Template> parse(std::string_view text);

    // Writes the page for `dot`. Unknown fields or functions, calls with the
    // wrong arguments and function errors fail with "template: <reason>".
    Result<std::string> render(const TemplateValue& dot) const;

    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::shared_ptr<const detail::TemplateNode> root_;
};

}  // namespace platform::cli
