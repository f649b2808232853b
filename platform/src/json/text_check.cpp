/*
 * Scans JSON text byte by byte, tracking only whether it stands inside a string and how many
 * containers are open, so measuring the nesting needs no recursion. One function goes over the
 * whole text and also reports NUL bytes; the other stops where the first value closes. Neither
 * checks the grammar: "[}" passes both.
 */
#include "json/text_check.hpp"

#include "platform/json/nesting.hpp"

namespace platform::json::detail {

std::optional<TextFault> find_text_fault(std::string_view text, std::size_t depth) {
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Never valid JSON, inside a string or out of one.
        if (c == '\0') return TextFault{i, "unexpected NUL byte"};
        // Brackets in a string do not count. A backslash takes the next byte with it, so \" does
        // not end the string, but a NUL after it is left for the next round to report.
        if (in_string) {
            if (c == '"') in_string = false;
            else if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\0') ++i;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > kMaxNestingDepth) return TextFault{i, nesting_text(), true};
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return std::nullopt;
}

std::optional<TextFault> find_first_value_too_deep(std::string_view text) {
    std::size_t i = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    // A scalar holds no nesting; a container ends where its depth is back to 0.
    if (i == text.size() || (text[i] != '[' && text[i] != '{')) return std::nullopt;
    std::size_t depth = 0;
    bool in_string = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '"') in_string = false;
            else if (c == '\\') ++i;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > kMaxNestingDepth) return TextFault{i, nesting_text(), true};
                break;
            case ']':
            case '}':
                // The scan starts on an opening bracket, so depth is at least 1 here and cannot
                // wrap below zero.
                if (--depth == 0) return std::nullopt;
                break;
            default: break;
        }
    }
    return std::nullopt;
}

}  // namespace platform::json::detail
