// A body read as JSON values one after another (a document, NDJSON lines,
// a value and what follows it), after a byte order mark: in each value that
// reads whole, the value of every secret member (names.cpp, by its decoded
// name) becomes the mask, and a string that may hide a URL from the text
// rules is decoded, has its URLs' passwords masked and is written back. From
// the first byte that does not read on (text, a value cut short or nested
// past the reader's limit), the text rules decide (dump.cpp).
#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/json/scan.hpp"
#include "platform/json/string_escape.hpp"
#include "platform/secrets/masks.hpp"
#include "platform/url/url.hpp"
#include "secrets/rules.hpp"

namespace platform::secrets::detail {

namespace {

// A string token of a scanned value (quotes included) as its reader sees
// it: a byte that starts no UTF-8 sequence, or a lone surrogate, as U+FFFD.
void DecodeToken(std::string_view token, std::string& out) {
    json::DecodeString(token.substr(1, token.size() - 2), out, json::LoneSurrogates::Replace, json::BadUtf8::Replace);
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
    DecodeToken(token, text);
    if (text.find('@') == std::string::npos) return std::nullopt;
    std::string masked = MaskUrls(text);
    // A string without white space but with a quote may be one URL.
    if (text.find_first_of("\"'") != std::string::npos &&
        std::none_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }))
        masked = url::MaskPassword(masked);
    if (masked == text) return std::nullopt;
    std::string out;
    AppendJsonString(out, masked);
    return out;
}

// One JSON value [first, end) that the scanner read whole: the value of
// every secret member (IsSecretJsonKey, by its decoded name) becomes the
// mask, and every other string has the passwords of its URLs masked.
void AppendMaskedJsonValue(std::string& out, const char* begin, const char* first, const char* end) {
    json::ScanFault fault;
    const char* copied = first;
    for (const char* p = first; p < end;) {
        if (*p != '"') {
            ++p;
            continue;
        }
        bool escaped = false;
        const char* string_end = json::SkipString(begin, p, end, fault, escaped);
        // In JSON only a member's name is followed by ':'.
        const char* colon = json::SkipSpace(string_end, end);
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
        DecodeToken(token, name);
        if (name.empty() || !IsSecretJsonKey(name)) {
            p = string_end;
            continue;
        }
        const char* value = json::SkipSpace(colon + 1, end);
        out.append(copied, value).append(1, '"').append(kMask).append(1, '"');
        p = json::SkipValue(begin, value, end, fault);
        copied = p;
    }
    out.append(copied, end);
}

}  // namespace

std::string MaskJsonValues(std::string_view body) {
    const char* const begin = body.data();
    const char* const end = begin + body.size();
    std::string out;
    out.reserve(body.size());
    const char* p = begin;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") p += 3;
    out.append(begin, p);
    for (;;) {
        const char* first = json::SkipSpace(p, end);
        json::ScanFault fault;
        const char* after = first == end ? nullptr : json::SkipValue(begin, first, end, fault);
        // A string followed by ':' is a member's name out of its object.
        if (after != nullptr && *first == '"') {
            const char* next = json::SkipSpace(after, end);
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

}  // namespace platform::secrets::detail
