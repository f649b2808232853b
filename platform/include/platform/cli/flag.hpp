#pragma once
// Options of a command: one `Flag` per option, kept in a `FlagSet`.
//
// Value rules, as the command line reads them:
//  - bool: present alone means true; a value only as `--name=value` or
//    `-n=value`, one of 1 t T TRUE true True 0 f F FALSE false False;
//  - int64: decimal only, optional sign ("010" is ten, "0x10" is refused);
//  - text: taken as is, also when it starts with "-";
//  - list of texts: the first occurrence replaces the default, later ones
//    append; each value is one CSV record split at commas (double quotes
//    respected), and an empty value gives an empty list.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.hpp"

namespace platform::cli {

enum class FlagKind { Bool, Int64, Text, TextList };

class Flag {
public:
    const std::string& name() const { return name_; }
    // One ASCII letter or digit, or empty.
    const std::string& shorthand() const { return shorthand_; }
    const std::string& usage() const { return usage_; }
    FlagKind kind() const { return kind_; }
    // "bool", "int64", "string" or "stringList".
    std::string type_name() const;
    // The word that stands for the value in the option listing ("" for bool).
    std::string value_word() const;
    // Whether the option reads the next word as its value ("--name value").
    bool takes_value() const { return kind_ != FlagKind::Bool; }

    // The default as text: "false", "0", the text, or "[a,b]".
    const std::string& default_text() const { return default_text_; }
    bool default_is_zero() const;
    // The current value as text, in the same form as the default.
    std::string value_text() const;

    // Given on the command line (or through `set`).
    bool changed() const { return changed_; }
    bool hidden() const { return hidden_; }
    void set_hidden(bool hidden) { hidden_ = hidden; }
    bool required() const { return required_; }
    void set_required(bool required) { required_ = required; }

    // Converts a command-line value and stores it in the bound variable.
    // The error text is the conversion's own ("invalid syntax", ...); the
    // command line wraps it into its "invalid argument" text.
    Result<void> set(std::string_view text);

    // Typed reads; nullptr when the option is of another kind.
    const bool* bool_value() const;
    const std::int64_t* int64_value() const;
    const std::string* text_value() const;
    const std::vector<std::string>* text_list_value() const;

private:
    friend class FlagSet;
    using Target = std::variant<bool*, std::int64_t*, std::string*, std::vector<std::string>*>;

    Flag() = default;

    std::string name_;
    std::string shorthand_;
    std::string usage_;
    FlagKind kind_ = FlagKind::Bool;
    std::string default_text_;
    Target target_;
    std::shared_ptr<void> owned_;  // storage when no variable was bound
    bool changed_ = false;
    bool hidden_ = false;
    bool required_ = false;
};

// A set of options with unique names and shorthands. Each `add_*` writes the
// default into the bound variable (or into storage of the flag's own when
// `target` is null) and fails on an empty or repeated name or a shorthand
// that is not one ASCII letter or digit, or is taken.
class FlagSet {
public:
    Result<Flag*> add_bool(std::string name, std::string shorthand, bool value,
                           std::string usage, bool* target = nullptr);
    Result<Flag*> add_int64(std::string name, std::string shorthand, std::int64_t value,
                            std::string usage, std::int64_t* target = nullptr);
    Result<Flag*> add_text(std::string name, std::string shorthand, std::string value,
                           std::string usage, std::string* target = nullptr);
    Result<Flag*> add_text_list(std::string name, std::string shorthand,
                                std::vector<std::string> value, std::string usage,
                                std::vector<std::string>* target = nullptr);

    Flag* lookup(std::string_view name) const;
    Flag* lookup_shorthand(std::string_view shorthand) const;

    // Sorted by name.
    std::vector<Flag*> all() const;
    bool empty() const { return flags_.empty(); }
    // Holds at least one option that is not hidden.
    bool has_available() const;

private:
    Result<Flag*> add(std::shared_ptr<Flag> flag);
    template <class T>
    Result<Flag*> add_typed(FlagKind kind, std::string name, std::string shorthand, T value,
                            std::string default_text, std::string usage, T* target);

    std::map<std::string, std::shared_ptr<Flag>, std::less<>> flags_;
};

// The option listing of help pages: one line per option that is not hidden,
// sorted by name, each "  -s, --name word" (or "      --name word"), padded
// to the longest such column plus three blanks, then the description and,
// unless the default is the zero value, ` (default "...")`; every line ends
// with a line break. Empty when nothing is listed.
std::string flag_usages(std::vector<const Flag*> flags);

}  // namespace platform::cli
