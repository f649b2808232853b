/*
 * Keeps header fields in a vector in the order they were added, with repeated names allowed, and
 * looks them up by linear scans that ignore ASCII case. Names are stored as given; the case is
 * folded only when two are compared. Replacing a field removes its old entries and adds the new
 * one at the end, so it loses its place.
 */
#include "platform/http/headers.hpp"

#include <algorithm>

namespace platform::http {

namespace {
// ASCII only and independent of the locale: bytes above 0x7F pass through unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool IsTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 folds 'A' (0x41) onto 'a' (0x61), so one range test covers both cases.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
        case '-': case '.': case '^': case '_': case '`': case '|': case '~':
            return true;
        default:
            return false;
    }
}
}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string CanonicalHeaderKey(std::string_view name) {
    // One character outside the token set, such as a space, leaves the whole name as it came.
    for (unsigned char c : name)
        if (!IsTokenChar(c)) return std::string(name);
    std::string out(name);
    bool upper = true;
    for (char& c : out) {
        c = upper ? Upper(c) : Lower(c);
        // A letter after a hyphen is raised, so "content-TYPE" becomes "Content-Type".
        upper = c == '-';
    }
    return out;
}

void Headers::Add(std::string name, std::string value) {
    fields_.push_back({std::move(name), std::move(value)});
}

void Headers::Set(std::string name, std::string value) {
    // Must come before the moves below, which would leave `name` without its text.
    Remove(name);
    Add(std::move(name), std::move(value));
}

void Headers::Remove(std::string_view name) {
    fields_.erase(std::remove_if(fields_.begin(), fields_.end(),
                                 [&](const HeaderField& f) { return EqualsIgnoreCase(f.name, name); }),
                  fields_.end());
}

// Joins the text on with no separator, and drops it when there is no field yet.
void Headers::AppendToLastValue(std::string_view more) {
    if (!fields_.empty()) fields_.back().value.append(more);
}

std::vector<std::string> Headers::ListValues(std::string_view name) const {
    std::vector<std::string> elements;
    for (const auto& f : fields_) {
        if (!EqualsIgnoreCase(f.name, name)) continue;
        std::string_view rest = f.value;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            std::string_view element = rest.substr(0, comma);
            // The last element needs its own case: npos + 1 wraps to 0, so `rest` would never
            // shrink and the loop never end.
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            while (!element.empty() && (element.front() == ' ' || element.front() == '\t')) element.remove_prefix(1);
            while (!element.empty() && (element.back() == ' ' || element.back() == '\t')) element.remove_suffix(1);
            // Blank elements are skipped: "a, ,b" gives "a" and "b".
            if (!element.empty()) elements.emplace_back(element);
        }
    }
    return elements;
}

bool Headers::Has(std::string_view name) const {
    return std::any_of(fields_.begin(), fields_.end(),
                       [&](const HeaderField& f) { return EqualsIgnoreCase(f.name, name); });
}

// The first match wins. A field with an empty value gives an empty string, not nullopt.
std::optional<std::string> Headers::Get(std::string_view name) const {
    for (const auto& f : fields_)
        if (EqualsIgnoreCase(f.name, name)) return f.value;
    return std::nullopt;
}

std::vector<std::string> Headers::Values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& f : fields_)
        if (EqualsIgnoreCase(f.name, name)) out.push_back(f.value);
    return out;
}

}  // namespace platform::http
