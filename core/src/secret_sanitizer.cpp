#include "core/secret_sanitizer.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include "core/logger.hpp"
#include "model/json_scanner.hpp"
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

// Header lines: "Name: value" where the line starts at the text's start or
// after a line feed.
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
            if (name.find_first_of(" \t") == std::string_view::npos && IsSecretHeader(name)) {
                out.append(name);
                out.append(": ");
                out.append(kSecretMask);
                if (!line.empty() && line.back() == '\r') out.push_back('\r');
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

// JSON: a secret key (IsSecretJsonKey) followed by ':' and a value.
std::string MaskJsonProperties(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            out.push_back(text[i++]);
            continue;
        }
        // A JSON string: copy it whole, then see whether it is a secret key.
        std::size_t j = i + 1;
        while (j < text.size() && text[j] != '"') j += (text[j] == '\\') ? 2 : 1;
        if (j >= text.size()) {
            out.append(text.substr(i));
            break;
        }
        std::string_view key = text.substr(i + 1, j - i - 1);
        out.append(text.substr(i, j - i + 1));
        i = j + 1;
        if (!IsSecretJsonKey(key)) continue;
        std::size_t k = i;
        while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
        if (k >= text.size() || text[k] != ':') continue;
        ++k;
        while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
        out.append(text.substr(i, k - i));
        if (k < text.size() && text[k] == '"') {
            std::size_t v = k + 1;
            while (v < text.size() && text[v] != '"') v += (text[v] == '\\') ? 2 : 1;
            out.push_back('"');
            out.append(kSecretMask);
            out.push_back('"');
            i = std::min(v + 1, text.size());
        } else if (k < text.size() && text[k] != '{' && text[k] != '[') {
            std::size_t v = k;
            while (v < text.size() && text[v] != ',' && text[v] != '}' && text[v] != ']' &&
                   !std::isspace(static_cast<unsigned char>(text[v])))
                ++v;
            out.push_back('"');
            out.append(kSecretMask);
            out.push_back('"');
            i = v;
        } else {
            i = k;
        }
    }
    return out;
}

// The value of every secret member (IsSecretJsonKey, by its decoded name)
// of a JSON text becomes the mask; nothing when the text is not one JSON
// value within the reader's depth limit.
std::optional<std::string> MaskJsonMembers(std::string_view json) {
    const char* const begin = json.data();
    const char* const end = begin + json.size();
    detail::ScanFault fault;
    const char* first = detail::SkipSpace(begin, end);
    if (first == end) return std::nullopt;
    const char* after = detail::SkipValue(begin, first, end, fault);
    if (after == nullptr || detail::SkipSpace(after, end) != end) return std::nullopt;
    // The text reads: every string and value below ends where the scanner says.
    std::string out;
    out.reserve(json.size());
    const char* copied = begin;
    for (const char* p = first; p < end;) {
        if (*p != '"') {
            ++p;
            continue;
        }
        bool escaped = false;
        const char* string_end = detail::SkipString(begin, p, end, fault, escaped);
        if (string_end == nullptr) return std::nullopt;
        // In JSON only a member's name is followed by ':'.
        const char* colon = detail::SkipSpace(string_end, end);
        std::string name;
        if (colon != end && *colon == ':') detail::UnescapeString({p, static_cast<std::size_t>(string_end - p)}, name);
        if (name.empty() || !IsSecretJsonKey(name)) {
            p = string_end;
            continue;
        }
        const char* value = detail::SkipSpace(colon + 1, end);
        out.append(copied, value).append(1, '"').append(kSecretMask).append(1, '"');
        p = detail::SkipValue(begin, value, end, fault);
        if (p == nullptr) return std::nullopt;
        copied = p;
    }
    out.append(copied, end);
    return out;
}

// name=value pairs at the start of a line or after '&' / '?'.
std::string MaskFormFields(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool atBoundary = i == 0 || text[i - 1] == '&' || text[i - 1] == '?' || text[i - 1] == '\n';
        if (atBoundary) {
            std::size_t eq = i;
            while (eq < text.size() && (std::isalnum(static_cast<unsigned char>(text[eq])) || text[eq] == '_')) ++eq;
            if (eq < text.size() && text[eq] == '=' && IsSecretFormField(text.substr(i, eq - i))) {
                out.append(text.substr(i, eq - i + 1));
                out.append(kSecretMask);
                std::size_t v = eq + 1;
                while (v < text.size() && text[v] != '&' && text[v] != '\r' && text[v] != '\n' && text[v] != ' ' &&
                       text[v] != '#')
                    ++v;
                i = v;
                continue;
            }
        }
        out.push_back(text[i++]);
    }
    return out;
}

// Multipart parts whose Content-Disposition names a secret field: their
// content, up to the next boundary line, becomes one mask.
std::string MaskMultipartFields(std::string_view text) {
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
        if (colon == std::string_view::npos || !IEquals(line.substr(0, colon), "Content-Disposition")) return false;
        std::string lower(line);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return lower.find("name=\"password\"") != std::string::npos ||
               lower.find("name=\"apikey\"") != std::string::npos ||
               lower.find("name=\"api_key\"") != std::string::npos;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out.append(lines[i]);
        if (!namesSecret(bare(lines[i]))) continue;
        // The rest of the part's headers, then its content.
        while (++i < lines.size() && !bare(lines[i]).empty()) out.append(lines[i]);
        if (i >= lines.size()) break;
        out.append(lines[i]);
        std::size_t contentStart = i + 1;
        std::size_t boundary = contentStart;
        while (boundary < lines.size() && bare(lines[boundary]).substr(0, 2) != "--") ++boundary;
        if (boundary > contentStart) {
            std::string_view last = lines[boundary - 1];
            out.append(kSecretMask);
            out.append(last.substr(bare(last).size()));
        }
        i = boundary - 1;
    }
    return out;
}

}  // namespace

std::string SanitizeSecrets(std::string_view text) {
    return MaskMultipartFields(
        MaskFormFields(platform::url::MaskPasswords(MaskJsonProperties(MaskHeaderLines(text)))));
}

std::string SanitizeDump(std::string_view head, std::string_view body) {
    auto json = MaskJsonMembers(body);
    return SanitizeSecrets(head) + SanitizeSecrets(json ? *json : body);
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
