/*
 * Builds the message strings for command-line failures, from unknown flags to rejected
 * declarations, plus the escaping they share. Text to be quoted goes through append_escaped, which
 * walks it as UTF-8 and asks printable which non-ASCII code points may stand as they are; quote
 * and quote_char add the surrounding marks. Some messages quote their input this way while others
 * insert it raw, so the choice of function also decides whether odd bytes get escaped. Nothing
 * here keeps state.
 */
#include "cli/errors.hpp"

#include <cstdio>

#include <utf8proc.h>

namespace platform::cli::detail {
namespace {

// The buffer holds the longest use here, a two-character prefix, eight digits and the terminator,
// 11 bytes in all; snprintf would cut anything longer. `digits` is a minimum width filled with
// zeros, so byte 1 becomes \x01.
void append_hex(std::string& out, const char* prefix, unsigned value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, value);
    out += buf;
}

bool printable(utf8proc_int32_t cp) {
    if (cp == ' ') return true;
    switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME: case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO: case UTF8PROC_CATEGORY_PC:
        case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS: case UTF8PROC_CATEGORY_PE:
        case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF: case UTF8PROC_CATEGORY_PO:
        case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
        case UTF8PROC_CATEGORY_SO:
            return true;
        default:
            return false;
    }
}

void append_escaped(std::string& out, std::string_view text, char quote_mark) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            // Only the mark in use is escaped: a single quote stays bare inside double quotes, and
            // the reverse.
            if (c == static_cast<unsigned char>(quote_mark) || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c >= 0x20 && c < 0x7f) {
                out += static_cast<char>(c);
            } else {
                switch (c) {
                    case '\a': out += "\\a"; break;
                    case '\b': out += "\\b"; break;
                    case '\f': out += "\\f"; break;
                    case '\n': out += "\\n"; break;
                    case '\r': out += "\\r"; break;
                    case '\t': out += "\\t"; break;
                    case '\v': out += "\\v"; break;
                    default: append_hex(out, "\\x", c, 2);
                }
            }
            continue;
        }
        utf8proc_int32_t cp = 0;
        const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                        static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
        // Malformed UTF-8 costs one byte, and decoding tries again at the next, so a stray 0xff
        // before "a" gives \xffa. A lone byte above 0x7f from quote_char also ends up here.
        if (n <= 0) {
            append_hex(out, "\\x", c, 2);
            ++i;
            continue;
        }
        if (printable(cp)) {
            out.append(text.substr(i, static_cast<std::size_t>(n)));
        } else if (cp <= 0xffff) {
            append_hex(out, "\\u", static_cast<unsigned>(cp), 4);
        } else {
            append_hex(out, "\\U", static_cast<unsigned>(cp), 8);
        }
        i += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string quote(std::string_view text) {
    std::string out = "\"";
    append_escaped(out, text, '"');
    out += '"';
    return out;
}

std::string quote_char(char c) {
    std::string out = "'";
    append_escaped(out, std::string_view(&c, 1), '\'');
    out += '\'';
    return out;
}

std::string unknown_flag(std::string_view name) {
    return "unknown flag: --" + std::string(name);
}

std::string unknown_shorthand(char letter, std::string_view group) {
    return "unknown shorthand flag: " + quote_char(letter) + " in -" + std::string(group);
}

std::string needs_argument(std::string_view word) {
    return "flag needs an argument: " + std::string(word);
}

std::string needs_argument_short(char letter, std::string_view group) {
    return "flag needs an argument: " + quote_char(letter) + " in -" + std::string(group);
}

std::string bad_flag_syntax(std::string_view word) {
    return "bad flag syntax: " + std::string(word);
}

std::string invalid_argument(std::string_view value, std::string_view flag,
                             std::string_view reason) {
    return "invalid argument " + quote(value) + " for " + quote(flag) + " flag: " +
           std::string(reason);
}

// The separator closes one quote and opens the next, and the outer pair comes from the final line,
// so names a and b give "a", "b". The names are inserted without escaping.
std::string required_flags(const std::vector<std::string>& names) {
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) joined += "\", \"";
        joined += names[i];
    }
    return "required flag(s) \"" + joined + "\" not set";
}

std::string unknown_command(std::string_view word, std::string_view path,
                            const std::vector<std::string>& suggestions) {
    std::string text = "unknown command " + quote(word) + " for " + quote(path);
    // Without suggestions the text is one line with no final newline; with them it ends in a
    // newline, after one tab-indented line per suggestion.
    if (!suggestions.empty()) {
        text += "\n\nDid you mean this?\n";
        for (const auto& s : suggestions) text += "\t" + s + "\n";
    }
    return text;
}

// The words are joined by spaces first and then quoted as one text, so the message has a single
// pair of quotes.
std::string unknown_help_topic(const std::vector<std::string>& words) {
    std::string joined;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) joined += ' ';
        joined += words[i];
    }
    return "Unknown help topic " + quote(joined);
}

std::string no_such_flag(std::string_view name) {
    return "no such flag -" + std::string(name);
}

std::string flag_not_defined(std::string_view name) {
    return "flag accessed but not defined: " + std::string(name);
}

std::string wrong_flag_type(std::string_view wanted, std::string_view actual) {
    return "trying to get " + std::string(wanted) + " value of flag of type " +
           std::string(actual);
}

std::string flag_declaration(std::string_view what, std::string_view name) {
    return std::string(what) + ": " + quote(name);
}

}  // namespace platform::cli::detail
