/*
 * Declares typed command-line flags, parses text into them and prints their usage table. The add_*
 * methods render the default as text and go through add_typed, which binds the flag to the
 * caller's variable or to storage of its own, and add, which checks names before the set takes the
 * flag. From then on the flag reaches its value through the pointer in target_, so set, value_text
 * and the typed getters all work on the same live variable. The kind and the pointer type in
 * target_ must agree, as set picks the pointer by kind.
 */
#include "platform/cli/flag.hpp"

#include <algorithm>
#include <limits>

#include "cli/errors.hpp"

namespace platform::cli {
namespace {

constexpr std::string_view kTrueTexts[] = {"1", "t", "T", "TRUE", "true", "True"};
constexpr std::string_view kFalseTexts[] = {"0", "f", "F", "FALSE", "false", "False"};

// Accepts exactly the twelve spellings in the two tables. Mixed forms such as "tRUE", surrounding
// blanks and empty text are errors.
Result<bool> parse_bool(std::string_view text) {
    for (auto t : kTrueTexts)
        if (text == t) return true;
    for (auto f : kFalseTexts)
        if (text == f) return false;
    return make_error("invalid syntax");
}

// Decimal only, so that "010" is ten and "0x10" is refused.
Result<std::int64_t> parse_int64(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Catches both empty text and a sign with no digits after it.
    if (i == text.size()) return make_error("invalid syntax");
    // Accumulate negatively so that the minimum value fits.
    std::int64_t value = 0;
    bool overflow = false;
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return make_error("invalid syntax");
        const int digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined. With value at
        // -922337203685477580 a digit 8 still fits and gives exactly the minimum, while for 9 the
        // limit becomes -922337203685477579 and the test reports overflow.
        if (value < (kMin + digit) / 10) {
            // The scan goes on after an overflow so that a later bad character is still reported
            // as invalid syntax, not as out of range.
            overflow = true;
            continue;
        }
        value = value * 10 - digit;
    }
    // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign is
    // refused here, before the negation below could overflow.
    if (overflow || (!negative && value == kMin)) return make_error("value out of range");
    return negative ? value : -value;
}

// One CSV record: fields split at commas, a field that starts with a double
// quote runs to the closing quote ("" inside is one quote).
Result<std::vector<std::string>> parse_csv_record(std::string_view text) {
    // Empty text yields no fields at all, whereas "," yields two empty ones. Column numbers in the
    // errors count bytes from 1. Commas and line breaks are ordinary characters inside a quoted
    // field.
    std::vector<std::string> fields;
    if (text.empty()) return fields;
    std::size_t i = 0;
    while (true) {
        std::string field;
        const std::size_t start = i;
        if (i < text.size() && text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                field += text[i++];
            }
            // After the closing quote only a comma or the end may follow, so "a"b is refused. The
            // column given is that of the opening quote.
            if (!closed || (i < text.size() && text[i] != ','))
                return make_error("parse error at column " + std::to_string(start + 1) +
                                  ": extraneous or missing \" in quoted field");
        } else {
            while (i < text.size() && text[i] != ',') {
                if (text[i] == '"')
                    return make_error("parse error at column " + std::to_string(i + 1) +
                                      ": bare \" in non-quoted field");
                if (text[i] == '\n' || text[i] == '\r')
                    return make_error("parse error at column " + std::to_string(i + 1) +
                                      ": line break outside quotes");
                field += text[i++];
            }
        }
        fields.push_back(std::move(field));
        if (i >= text.size()) break;
        ++i;  // the comma
        // A comma at the very end stands for one more, empty field: "a," gives "a" and "".
        if (i == text.size()) {
            fields.emplace_back();
            break;
        }
    }
    return fields;
}

// Writes the quoting that parse_csv_record reads: an item a"b becomes "a""b", and one holding a
// comma or line break is wrapped in quotes. Items that start with a blank are wrapped too,
// although the parser would keep the blank anyway.
std::string csv_join(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        const auto& item = items[i];
        const bool needs_quotes =
            item.find_first_of(",\"\r\n") != std::string::npos ||
            (!item.empty() && (item.front() == ' ' || item.front() == '\t'));
        if (!needs_quotes) {
            out += item;
            continue;
        }
        out += '"';
        for (char c : item) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::string list_text(const std::vector<std::string>& items) {
    std::string text = "[";
    text += csv_join(items);
    text += ']';
    return text;
}

// Explicit ranges keep this to ASCII letters and digits whatever the locale. Empty text fails as
// well, so add calls this only when a shorthand was given.
bool valid_shorthand(std::string_view s) {
    if (s.size() != 1) return false;
    const char c = s[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string Flag::type_name() const {
    switch (kind_) {
        case FlagKind::Bool: return "bool";
        case FlagKind::Int64: return "int64";
        case FlagKind::Text: return "string";
        case FlagKind::TextList: return "stringList";
    }
    return {};
}

// The placeholder shown after the flag's name in the usage table; empty for a bool, where
// flag_usages then adds nothing.
std::string Flag::value_word() const {
    switch (kind_) {
        case FlagKind::Bool: return "";
        case FlagKind::Int64: return "int";
        case FlagKind::Text: return "string";
        case FlagKind::TextList: return "strings";
    }
    return {};
}

// Compares the rendered default, not the value, so these literals must match what the add_*
// methods produce: "false", "0", empty text and "[]". flag_usages leaves out the default when this
// is true.
bool Flag::default_is_zero() const {
    switch (kind_) {
        case FlagKind::Bool: return default_text_ == "false";
        case FlagKind::Int64: return default_text_ == "0";
        case FlagKind::Text: return default_text_.empty();
        case FlagKind::TextList: return default_text_ == "[]";
    }
    return true;
}

// Reads through the pointer at the time of the call, so it shows the current value, including
// changes made directly to a caller's variable. The visitor's last branch is the list case.
std::string Flag::value_text() const {
    return std::visit(
        [](auto* p) -> std::string {
            using T = std::remove_pointer_t<decltype(p)>;
            if constexpr (std::is_same_v<T, bool>) return *p ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(*p);
            else if constexpr (std::is_same_v<T, std::string>) return *p;
            else return list_text(*p);
        },
        target_);
}

// Parses before it writes, so a failed call leaves the value and changed_ as they were.
Result<void> Flag::set(std::string_view text) {
    switch (kind_) {
        case FlagKind::Bool: {
            auto v = parse_bool(text);
            if (!v) return v.error();
            *std::get<bool*>(target_) = *v;
            break;
        }
        case FlagKind::Int64: {
            auto v = parse_int64(text);
            if (!v) return v.error();
            *std::get<std::int64_t*>(target_) = *v;
            break;
        }
        case FlagKind::Text:
            *std::get<std::string*>(target_) = std::string(text);
            break;
        case FlagKind::TextList: {
            auto v = parse_csv_record(text);
            if (!v) return v.error();
            auto& list = *std::get<std::vector<std::string>*>(target_);
            // The first occurrence replaces the default, later ones append.
            if (!changed_) list.clear();
            // With a default of a, setting "b,c" and then "d" leaves b, c, d. Empty text as the
            // first setting leaves an empty list. This depends on changed_ being raised only at
            // the end.
            list.insert(list.end(), v->begin(), v->end());
            break;
        }
    }
    changed_ = true;
    return {};
}

// Null means the flag is of another kind. Otherwise the pointer leads to the live variable, so
// later calls to set show through it; the three getters below work alike.
const bool* Flag::bool_value() const {
    auto p = std::get_if<bool*>(&target_);
    return p ? *p : nullptr;
}
const std::int64_t* Flag::int64_value() const {
    auto p = std::get_if<std::int64_t*>(&target_);
    return p ? *p : nullptr;
}
const std::string* Flag::text_value() const {
    auto p = std::get_if<std::string*>(&target_);
    return p ? *p : nullptr;
}
const std::vector<std::string>* Flag::text_list_value() const {
    auto p = std::get_if<std::vector<std::string>*>(&target_);
    return p ? *p : nullptr;
}

// Checks everything before inserting, so a refused flag leaves the set unchanged. Names may not be
// empty, start with a dash or contain an equals sign, space or tab.
Result<Flag*> FlagSet::add(std::shared_ptr<Flag> flag) {
    if (flag->name_.empty() || flag->name_.front() == '-' ||
        flag->name_.find_first_of("= \t") != std::string::npos)
        return make_error(detail::flag_declaration("bad option name", flag->name_));
    if (flags_.count(flag->name_))
        return make_error(detail::flag_declaration("option declared twice", flag->name_));
    if (!flag->shorthand_.empty()) {
        if (!valid_shorthand(flag->shorthand_))
            return make_error(detail::flag_declaration("bad shorthand", flag->shorthand_));
        if (lookup_shorthand(flag->shorthand_))
            return make_error(detail::flag_declaration("shorthand declared twice", flag->shorthand_));
    }
    // Taken before the move empties `flag`; the pointer stays owned by the set and must not be
    // deleted by the caller.
    Flag* raw = flag.get();
    flags_.emplace(flag->name_, std::move(flag));
    return raw;
}

template <class T>
Result<Flag*> FlagSet::add_typed(FlagKind kind, std::string name, std::string shorthand, T value,
                                 std::string default_text, std::string usage, T* target) {
    auto flag = std::shared_ptr<Flag>(new Flag());
    flag->name_ = std::move(name);
    flag->shorthand_ = std::move(shorthand);
    flag->usage_ = std::move(usage);
    flag->kind_ = kind;
    flag->default_text_ = std::move(default_text);
    // Without a caller's variable the flag owns its storage through owned_, which keeps target_
    // valid. A variable passed in is not owned and must outlive the flag's use.
    if (!target) {
        auto storage = std::make_shared<T>();
        target = storage.get();
        flag->owned_ = std::move(storage);
    }
    flag->target_ = target;
    auto added = add(flag);
    // The default is written only once the flag is accepted, so a refused declaration does not
    // touch the caller's variable.
    if (added) *target = std::move(value);
    return added;
}

Result<Flag*> FlagSet::add_bool(std::string name, std::string shorthand, bool value,
                                std::string usage, bool* target) {
    return add_typed<bool>(FlagKind::Bool, std::move(name), std::move(shorthand), value,
                           value ? "true" : "false", std::move(usage), target);
}

Result<Flag*> FlagSet::add_int64(std::string name, std::string shorthand, std::int64_t value,
                                 std::string usage, std::int64_t* target) {
    return add_typed<std::int64_t>(FlagKind::Int64, std::move(name), std::move(shorthand), value,
                                   std::to_string(value), std::move(usage), target);
}

Result<Flag*> FlagSet::add_text(std::string name, std::string shorthand, std::string value,
                                std::string usage, std::string* target) {
    // Copied first because `value` is moved away in the call below.
    std::string default_text = value;
    return add_typed<std::string>(FlagKind::Text, std::move(name), std::move(shorthand),
                                  std::move(value), std::move(default_text), std::move(usage),
                                  target);
}

Result<Flag*> FlagSet::add_text_list(std::string name, std::string shorthand,
                                     std::vector<std::string> value, std::string usage,
                                     std::vector<std::string>* target) {
    std::string default_text = list_text(value);
    return add_typed<std::vector<std::string>>(FlagKind::TextList, std::move(name),
                                               std::move(shorthand), std::move(value),
                                               std::move(default_text), std::move(usage), target);
}

Flag* FlagSet::lookup(std::string_view name) const {
    auto it = flags_.find(name);
    return it == flags_.end() ? nullptr : it->second.get();
}

Flag* FlagSet::lookup_shorthand(std::string_view shorthand) const {
    // Flags without a shorthand store empty text, so without this check an empty query would match
    // one of them.
    if (shorthand.empty()) return nullptr;
    for (const auto& [name, flag] : flags_)
        if (flag->shorthand_ == shorthand) return flag.get();
    return nullptr;
}

std::vector<Flag*> FlagSet::all() const {
    std::vector<Flag*> out;
    out.reserve(flags_.size());
    for (const auto& [name, flag] : flags_) out.push_back(flag.get());
    return out;
}

// False for an empty set as well as for one whose flags are all hidden.
bool FlagSet::has_available() const {
    return std::any_of(flags_.begin(), flags_.end(),
                       [](const auto& entry) { return !entry.second->hidden(); });
}

// Works in two passes: the first builds the left column and finds its width, the second pads and
// adds the usage. The list is taken by value, so sorting does not disturb the caller's order.
std::string flag_usages(std::vector<const Flag*> flags) {
    std::sort(flags.begin(), flags.end(),
              [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
    std::vector<std::pair<std::string, const Flag*>> lines;
    std::size_t width = 0;
    for (const Flag* flag : flags) {
        // Skipped before measuring, so a long hidden name does not widen the column.
        if (flag->hidden()) continue;
        // Both forms put the name after eight characters, so names line up with or without a
        // shorthand.
        std::string left = flag->shorthand().empty() ? "      --" + flag->name()
                                                     : "  -" + flag->shorthand() + ", --" + flag->name();
        const auto word = flag->value_word();
        if (!word.empty()) left += " " + word;
        width = std::max(width, left.size());
        lines.emplace_back(std::move(left), flag);
    }
    std::string out;
    for (auto& [left, flag] : lines) {
        out += left;
        // Leaves three spaces after the longest entry: "  -o, --out string" is 18 wide and gets 3,
        // while "      --verbose" is 15 and gets 6. Widths are counted in bytes.
        out.append(width - left.size() + 3, ' ');
        out += flag->usage();
        if (!flag->default_is_zero()) out += " (default " + detail::quote(flag->default_text()) + ")";
        out += '\n';
    }
    return out;
}

}  // namespace platform::cli
