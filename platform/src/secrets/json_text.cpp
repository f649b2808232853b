// JSON as text (a log line, a body that does not scan): after a string
// that names a secret member (names.cpp, by its decoded name) and a ':',
// the value is masked whole whatever its kind, to the text's end when it
// does not close. The rest of the text is copied as it is.
#include <algorithm>
#include <cctype>

#include "platform/json/string_escape.hpp"
#include "platform/secrets/masks.hpp"
#include "secrets/rules.hpp"

namespace platform::secrets::detail {

namespace {

// A JSON string's text (without its quotes) as a name to compare: escapes
// decoded where they read; one that does not read stays as it is, so that
// it matches no name, and an unknown one reads as its letter. The secret
// names are ASCII: an escape of any other character reads as no name.
// Only names are decoded, and only short ones matter.
std::string DecodedJsonName(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 >= raw.size()) {
            out += raw[i];
            continue;
        }
        const json::Escape e = json::ReadEscape(raw.substr(i));
        if (e.length > 0 && e.code_point < 0x80) {
            out += static_cast<char>(e.code_point);
            i += e.length - 1;
        } else if (raw[i + 1] == 'u') {
            out += "\\u";  // kept, so that the name matches none
            ++i;
        } else {
            out += raw[++i];
        }
    }
    return out;
}

// Where a JSON string that opens at `at` ends (after its closing quote);
// npos when it does not close. A quote closes it unless an odd number of
// backslashes stands before it.
std::size_t EndOfJsonString(std::string_view text, std::size_t at) {
    for (std::size_t quote = text.find('"', at + 1); quote != std::string_view::npos;
         quote = text.find('"', quote + 1)) {
        std::size_t backslashes = 0;
        while (quote - backslashes > at + 1 && text[quote - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return quote + 1;
    }
    return std::string_view::npos;
}

// Where a JSON object or array that opens at `at` ends, counted by its
// brackets (no depth limit: nothing is built); the text's end when it does
// not close.
std::size_t EndOfJsonContainer(std::string_view text, std::size_t at) {
    std::size_t depth = 0;
    for (std::size_t v = at; v < text.size(); ++v) {
        const char c = text[v];
        if (c == '"') {
            const std::size_t after = EndOfJsonString(text, v);
            if (after == std::string_view::npos) return text.size();
            v = after - 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return v + 1;
        }
    }
    return text.size();
}

}  // namespace

std::string MaskJsonProperties(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t quote = text.find('"', i);
        if (quote == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, quote - i));
        i = quote;
        // A JSON string: copy it whole, then see whether it is a secret key.
        const std::size_t after = EndOfJsonString(text, i);
        if (after == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        std::string_view key = text.substr(i + 1, after - i - 2);
        out.append(text.substr(i, after - i));
        i = after;
        const bool secret = key.find('\\') == std::string_view::npos ? IsSecretJsonKey(key)
                                                                      : IsSecretJsonKey(DecodedJsonName(key));
        if (!secret) continue;
        std::size_t k = i;
        while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
        if (k >= text.size() || text[k] != ':') continue;
        ++k;
        while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
        out.append(text.substr(i, k - i));
        if (k >= text.size()) {
            i = k;
            continue;
        }
        std::size_t v = k;
        if (text[k] == '"') {
            v = std::min(EndOfJsonString(text, k), text.size());
        } else if (text[k] == '{' || text[k] == '[') {
            v = EndOfJsonContainer(text, k);
        } else {
            while (v < text.size() && text[v] != ',' && text[v] != '}' && text[v] != ']' &&
                   !std::isspace(static_cast<unsigned char>(text[v])))
                ++v;
        }
        out.push_back('"');
        out.append(kMask);
        out.push_back('"');
        i = v;
    }
    return out;
}

}  // namespace platform::secrets::detail
