#include "core/secret_sanitizer.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include "core/logger.hpp"
#include "model/json_scanner.hpp"
#include "platform/secrets/masks.hpp"
#include "platform/url/url.hpp"

namespace core {

namespace {

bool IEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsSecretHeader(std::string_view name) {
    static constexpr std::array<std::string_view, 4> kNames = {"Authorization", "Proxy-Authorization", "Cookie",
                                                               "Set-Cookie"};
    return std::any_of(kNames.begin(), kNames.end(), [&](std::string_view n) { return IEquals(n, name); });
}

// JSON members: the two secret properties, and a secret header given as a
// member of a header map (the headers of a replication database).
bool IsSecretJsonKey(std::string_view key) {
    return key == "password" || key == "api_key" || IsSecretHeader(key);
}

bool IsSecretFormField(std::string_view name) {
    return IEquals(name, "password") || IEquals(name, "apikey") || IEquals(name, "api_key");
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A JSON string's text (without its quotes) as a name to compare: escapes
// decoded where they read; one that does not read stays as it is, so that
// it matches no name. Only names are decoded, and only short ones matter.
std::string DecodedJsonName(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 >= raw.size()) {
            out += raw[i];
            continue;
        }
        const char e = raw[++i];
        switch (e) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                int unit = 0;
                for (std::size_t k = 1; k <= 4 && unit >= 0; ++k)
                    unit = i + k < raw.size() && HexDigit(raw[i + k]) >= 0 ? unit * 16 + HexDigit(raw[i + k]) : -1;
                // The secret names are ASCII: any other unit reads as no name.
                if (unit < 0 || unit >= 0x80) {
                    out += "\\u";
                    break;
                }
                out += static_cast<char>(unit);
                i += 4;
                break;
            }
            default: out += e; break;
        }
    }
    return out;
}

// A form field's name with its percent escapes decoded ("pass%77ord").
std::string DecodedFormName(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() && HexDigit(raw[i + 1]) >= 0 && HexDigit(raw[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(raw[i + 1]) * 16 + HexDigit(raw[i + 2]));
            i += 2;
        } else {
            out += raw[i] == '+' ? ' ' : raw[i];
        }
    }
    return out;
}

// Header lines: "Name: value" where the line starts at the text's start or
// after a line feed; the name is compared without the blanks around it. A
// Location's value is one URL, masked as one whatever bytes it holds.
std::string MaskHeaderLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        std::size_t colon = line.find(':');
        bool masked = false;
        if (colon != std::string_view::npos && colon > 0) {
            std::string_view name = line.substr(0, colon);
            const std::string_view bare = TrimBlanks(name);
            const bool cr = !line.empty() && line.back() == '\r';
            if (!bare.empty() && bare.find_first_of(" \t") == std::string_view::npos && IsSecretHeader(bare)) {
                out.append(name);
                out.append(": ");
                out.append(kSecretMask);
                if (cr) out.push_back('\r');
                masked = true;
            } else if (IEquals(bare, "Location")) {
                const std::string_view value = line.substr(colon + 1, line.size() - colon - 1 - (cr ? 1 : 0));
                const std::string_view url = TrimBlanks(value);
                const std::size_t lead = static_cast<std::size_t>(url.data() - value.data());
                out.append(line.substr(0, colon + 1 + lead));
                out.append(platform::url::MaskPassword(url));
                out.append(value.substr(lead + url.size()));
                if (cr) out.push_back('\r');
                masked = true;
            }
        }
        if (!masked) out.append(line);
        if (end == std::string_view::npos) break;
        out.push_back('\n');
        pos = end + 1;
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

// JSON as text (a log line, a body that does not scan): a secret key
// (IsSecretJsonKey, by its decoded name) followed by ':' and a value; the
// value is masked whole whatever its kind, to the text's end when it does
// not close.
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
        out.append(kSecretMask);
        out.push_back('"');
        i = v;
    }
    return out;
}

// A decoded text written back as the body of a JSON string.
void AppendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20) {
            out.append("\\u00").append(1, kHex[u >> 4]).append(1, kHex[u & 15]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

// A string of a scanned body as its reader sees it, with the password of
// each URL in it masked; nothing when it shows none. Only a string that
// may hide one from the text rules, which read the body as it is written,
// is looked at: one with an escape (a "\/" or "\u0040"), or with an '@'
// where a quote or blank would end the URL early for them.
std::optional<std::string> MaskedUrlString(std::string_view token, bool escaped) {
    if (!escaped) {
        if (token.find('@') == std::string_view::npos) return std::nullopt;
        // Raw control bytes cannot stand in a JSON string that was scanned.
        if (std::none_of(token.begin(), token.end(), [](char c) { return c == ' ' || c == '\''; }))
            return std::nullopt;
    }
    std::string text;
    detail::UnescapeString(token, text);
    if (text.find('@') == std::string::npos) return std::nullopt;
    std::string masked = platform::secrets::MaskUrls(text);
    // A string without white space but with a quote may be one URL.
    if (text.find_first_of("\"'") != std::string::npos &&
        std::none_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }))
        masked = platform::url::MaskPassword(masked);
    if (masked == text) return std::nullopt;
    std::string out;
    AppendJsonString(out, masked);
    return out;
}

// One JSON value [first, end) that the scanner read whole: the value of
// every secret member (IsSecretJsonKey, by its decoded name) becomes the
// mask, and every other string has the passwords of its URLs masked.
void AppendMaskedJsonValue(std::string& out, const char* begin, const char* first, const char* end) {
    detail::ScanFault fault;
    const char* copied = first;
    for (const char* p = first; p < end;) {
        if (*p != '"') {
            ++p;
            continue;
        }
        bool escaped = false;
        const char* string_end = detail::SkipString(begin, p, end, fault, escaped);
        // In JSON only a member's name is followed by ':'.
        const char* colon = detail::SkipSpace(string_end, end);
        const std::string_view token(p, static_cast<std::size_t>(string_end - p));
        if (colon == end || *colon != ':') {
            if (auto masked = MaskedUrlString(token, escaped)) {
                out.append(copied, p).append(*masked);
                copied = string_end;
            }
            p = string_end;
            continue;
        }
        std::string name;
        detail::UnescapeString(token, name);
        if (name.empty() || !IsSecretJsonKey(name)) {
            p = string_end;
            continue;
        }
        const char* value = detail::SkipSpace(colon + 1, end);
        out.append(copied, value).append(1, '"').append(kSecretMask).append(1, '"');
        p = detail::SkipValue(begin, value, end, fault);
        copied = p;
    }
    out.append(copied, end);
}

// A body as JSON values one after another (a document, NDJSON lines, a
// value and what follows it), after a byte order mark if it starts with
// one: each value that reads whole is masked by its members; from the first
// byte that does not read on (text, a value cut short or nested past the
// reader's limit), the rest is left to the text rules.
std::string MaskJsonValues(std::string_view body) {
    const char* const begin = body.data();
    const char* const end = begin + body.size();
    std::string out;
    out.reserve(body.size());
    const char* p = begin;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") p += 3;
    out.append(begin, p);
    for (;;) {
        const char* first = detail::SkipSpace(p, end);
        detail::ScanFault fault;
        const char* after = first == end ? nullptr : detail::SkipValue(begin, first, end, fault);
        // A string followed by ':' is a member's name out of its object.
        if (after != nullptr && *first == '"') {
            const char* next = detail::SkipSpace(after, end);
            if (next != end && *next == ':') after = nullptr;
        }
        if (after == nullptr) {
            out.append(p, end);
            return out;
        }
        out.append(p, first);
        AppendMaskedJsonValue(out, begin, first, after);
        p = after;
    }
}

// name=value pairs at the start of a line or after '&' / '?'; the name is
// compared with its percent escapes decoded.
std::string MaskFormFields(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto name_byte = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '%' || c == '+' || c == '-' ||
               c == '.' || c == '~';
    };
    std::size_t i = 0;
    while (i < text.size()) {
        bool atBoundary = i == 0 || text[i - 1] == '&' || text[i - 1] == '?' || text[i - 1] == '\n';
        if (atBoundary) {
            std::size_t eq = i;
            while (eq < text.size() && name_byte(text[eq])) ++eq;
            const std::string_view name = text.substr(i, eq - i);
            if (eq < text.size() && text[eq] == '=' &&
                IsSecretFormField(name.find_first_of("%+") == std::string_view::npos ? std::string(name)
                                                                                      : DecodedFormName(name))) {
                out.append(text.substr(i, eq - i + 1));
                out.append(kSecretMask);
                std::size_t v = eq + 1;
                while (v < text.size() && text[v] != '&' && text[v] != '\r' && text[v] != '\n' && text[v] != ' ' &&
                       text[v] != '#')
                    ++v;
                i = v;
                continue;
            }
            out.append(name);
            i = eq;
            if (i < text.size()) out.push_back(text[i++]);
            continue;
        }
        // Up to the next place a field may start.
        std::size_t next = i;
        while (next < text.size() && text[next] != '&' && text[next] != '?' && text[next] != '\n') ++next;
        const std::size_t upto = next == text.size() ? next : next + 1;
        out.append(text.substr(i, upto - i));
        i = upto;
    }
    return out;
}

// The value of a parameter of a Content-Disposition line ("name" in
// `form-data; name="password"` or `name=password`); empty when it has none.
std::string_view DispositionParameter(std::string_view line, std::string_view wanted) {
    for (std::size_t semi = line.find(';'); semi != std::string_view::npos; semi = line.find(';', semi + 1)) {
        std::string_view rest = line.substr(semi + 1);
        while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
        const std::size_t eq = rest.find('=');
        if (eq == std::string_view::npos || !IEquals(TrimBlanks(rest.substr(0, eq)), wanted)) continue;
        std::string_view value = rest.substr(eq + 1);
        while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
        if (!value.empty() && value.front() == '"') {
            value.remove_prefix(1);
            return value.substr(0, value.find('"'));
        }
        return TrimBlanks(value.substr(0, value.find(';')));
    }
    return {};
}

// The boundary a head's Content-Type declares for a multipart body; empty
// when it declares none.
std::string DeclaredBoundary(std::string_view head) {
    for (std::size_t pos = 0; pos < head.size();) {
        std::size_t end = std::min(head.find('\n', pos), head.size());
        std::string_view line = head.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !IEquals(TrimBlanks(line.substr(0, colon)), "Content-Type")) continue;
        return std::string(DispositionParameter(line.substr(colon + 1), "boundary"));
    }
    return {};
}

// Multipart parts whose Content-Disposition names a secret field: their
// content, up to the boundary that closes the part, becomes one mask. The
// boundary is the one declared (`declared`), else the one of the line that
// opened the part; without either, the next line that starts with "--".
std::string MaskMultipartFields(std::string_view text, std::string_view declared = {}) {
    if (text.find("form-data") == std::string_view::npos) return std::string(text);
    // Lines with their line ends.
    std::vector<std::string_view> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    auto bare = [](std::string_view line) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        return line;
    };
    auto namesSecret = [](std::string_view line) {
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !IEquals(TrimBlanks(line.substr(0, colon)), "Content-Disposition"))
            return false;
        return IsSecretFormField(DispositionParameter(line.substr(colon + 1), "name"));
    };
    std::string out;
    out.reserve(text.size());
    std::string_view opened;  // the last line that starts with "--"
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out.append(lines[i]);
        if (bare(lines[i]).substr(0, 2) == "--") opened = bare(lines[i]);
        if (!namesSecret(bare(lines[i]))) continue;
        std::string delimiter = declared.empty() ? std::string(TrimBlanks(opened)) : "--" + std::string(declared);
        auto closes = [&](std::string_view line) {
            line = bare(line);
            if (delimiter.empty()) return line.substr(0, 2) == "--";
            if (line.substr(0, delimiter.size()) != delimiter) return false;
            line.remove_prefix(delimiter.size());
            if (line.substr(0, 2) == "--") line.remove_prefix(2);
            return TrimBlanks(line).empty();
        };
        // The rest of the part's headers, then its content.
        while (++i < lines.size() && !bare(lines[i]).empty()) out.append(lines[i]);
        if (i >= lines.size()) break;
        out.append(lines[i]);
        std::size_t contentStart = i + 1;
        std::size_t boundary = contentStart;
        while (boundary < lines.size() && !closes(lines[boundary])) ++boundary;
        if (boundary > contentStart) {
            std::string_view last = lines[boundary - 1];
            out.append(kSecretMask);
            out.append(last.substr(bare(last).size()));
        }
        i = boundary - 1;
    }
    return out;
}

// The text rules, with the boundary a multipart body's head declares.
std::string MaskText(std::string_view text, std::string_view boundary) {
    return MaskMultipartFields(
        MaskFormFields(platform::secrets::MaskUrls(MaskJsonProperties(MaskHeaderLines(text)))), boundary);
}

}  // namespace

std::string SanitizeSecrets(std::string_view text) { return MaskText(text, {}); }

std::string SanitizeDump(std::string_view head, std::string_view body) {
    return SanitizeSecrets(head) + MaskText(MaskJsonValues(body), DeclaredBoundary(head));
}

void LogSanitized(int level, std::string_view message) {
    auto logger = GetLogger();
    if (!logger || !logger->IsLogLevelEnabled(static_cast<LogLevel>(level))) return;
    logger->Log(static_cast<LogLevel>(level), SanitizeSecrets(message));
}

void LogDebugSanitized(std::string_view message) {
    auto logger = GetLogger();
    if (!logger || !logger->IsLogLevelEnabled(LevelDebug)) return;
    logger->Debug(SanitizeSecrets(message));
}

void LogWarnSanitized(std::string_view message) {
    auto logger = GetLogger();
    if (!logger || !logger->IsLogLevelEnabled(LevelWarn)) return;
    logger->Warn(SanitizeSecrets(message));
}

}  // namespace core
