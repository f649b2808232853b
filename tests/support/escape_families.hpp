#pragma once
// The escapes servers write a secret in, each worked out by its own rules
// (not by the registry's): JSON as .NET, PHP and others write it, the
// percent-encodings of JavaScript and Python, HTML's references. Header
// only, so that the fuzz targets use it too.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/string_escape.hpp"

namespace test_support::escapes {


inline constexpr char kHex[] = "0123456789ABCDEF";
inline constexpr char kLowerHex[] = "0123456789abcdef";

inline bool Alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Whether `text` is well-formed UTF-8 (the JSON and HTML escapes need
// characters).
inline bool ValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range
        if (c >= 0xC2 && c < 0xE0) {
            extra = 1;
        } else if (c >= 0xE0 && c < 0xF0) {
            extra = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c < 0xF5) {
            extra = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else if (c >= 0x80) {
            return false;
        }
        if (extra > text.size() - i - 1) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return false;
        }
        i += extra + 1;
    }
    return true;
}

// The code points of well-formed UTF-8 text.
inline std::vector<char32_t> CodePoints(const std::string& text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

inline std::string Unit(char32_t unit, const char* hex) {
    std::string out = "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(unit >> shift) & 15]);
    return out;
}

// "\uXXXX" for each character that `escaped` picks, surrogate pairs past
// U+FFFF; the rest as it is, with '"' and '\' given their short escapes.
inline std::string Json(const std::string& text, const char* hex, const std::function<bool(char32_t)>& escaped) {
    std::string out;
    for (char32_t cp : CodePoints(text)) {
        if (escaped(cp)) {
            if (cp >= 0x10000) {
                out += Unit(0xD800 + ((cp - 0x10000) >> 10), hex);
                out += Unit(0xDC00 + ((cp - 0x10000) & 0x3FF), hex);
            } else {
                out += Unit(cp, hex);
            }
        } else if (cp == '"' || cp == '\\' || cp == '/') {
            out += '\\';
            out += static_cast<char>(cp);
        } else {
            std::string utf8;
            platform::json::AppendUtf8(utf8, cp);
            out += utf8;
        }
    }
    return out;
}

// .NET: every character but letters and digits as "\u00XX" in upper case.
inline std::string DotNet(const std::string& text) {
    return Json(text, kHex, [](char32_t cp) { return cp >= 0x80 || !Alnum(static_cast<unsigned char>(cp)); });
}
// Every character as "\uxxxx", the letters too.
inline std::string AllUnits(const std::string& text) {
    return Json(text, kLowerHex, [](char32_t) { return true; });
}
// "\uxxxx" past ASCII and for control characters, the short escapes for
// '"', '\' and '/', as most writers (Python's json.dumps) do.
inline std::string AsciiJson(const std::string& text) {
    return Json(text, kLowerHex, [](char32_t cp) { return cp >= 0x80 || cp < 0x20; });
}
// PHP: "\/" and the short escapes, "\uxxxx" past ASCII, every other
// character in turn as "\u" in upper case.
inline std::string Php(const std::string& text) {
    bool odd = false;
    return Json(text, kHex, [&](char32_t cp) { return cp >= 0x80 || ((odd = !odd) && cp != '/' && cp != '"'); });
}

// %XX for each byte `escaped` picks, in the given case of hex.
inline std::string Percent(const std::string& text, const char* hex, const std::function<bool(unsigned char)>& escaped,
                    bool plus = false) {
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (plus && c == ' ') {
            out += '+';
        } else if (escaped(c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}
inline bool In(std::string_view set, unsigned char c) { return set.find(static_cast<char>(c)) != std::string_view::npos; }
// JavaScript's encodeURIComponent and encodeURI, Python's quote() and
// quote_plus(), and every byte escaped in lower case.
inline std::string Component(const std::string& t) {
    return Percent(t, kHex, [](unsigned char c) { return !Alnum(c) && !In("-_.!~*'()", c); });
}
inline std::string Uri(const std::string& t) {
    return Percent(t, kHex, [](unsigned char c) { return !Alnum(c) && !In("-_.!~*'();/?:@&=+$,#", c); });
}
inline std::string Quote(const std::string& t) {
    return Percent(t, kHex, [](unsigned char c) { return !Alnum(c) && !In("_.-~/", c); });
}
inline std::string QuotePlus(const std::string& t) {
    return Percent(t, kLowerHex, [](unsigned char c) { return !Alnum(c) && !In("_.-~", c); }, true);
}
inline std::string EveryByte(const std::string& t) {
    return Percent(t, kLowerHex, [](unsigned char) { return true; });
}

// HTML: the named references for & < > " ' and decimal ones past ASCII;
// or every character as a hex reference.
inline std::string HtmlNamed(const std::string& text) {
    std::string out;
    for (char32_t cp : CodePoints(text)) {
        switch (cp) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                if (cp >= 0x80) {
                    out += "&#" + std::to_string(cp) + ";";
                } else {
                    out += static_cast<char>(cp);
                }
        }
    }
    return out;
}
inline std::string HtmlHex(const std::string& text) {
    std::string out;
    for (char32_t cp : CodePoints(text)) {
        std::string hex;
        for (char32_t v = cp; v != 0; v >>= 4) hex.insert(hex.begin(), kHex[v & 15]);
        out += "&#x" + hex + ";";
    }
    return out;
}

// A JSON string's percent-encoded content: the '%' as "\u0025", '/' as "\/".
inline std::string JsonOfQuote(const std::string& text) {
    std::string out;
    for (char c : Quote(text)) {
        if (c == '%') {
            out += "\\u0025";
        } else if (c == '/') {
            out += "\\/";
        } else {
            out += c;
        }
    }
    return out;
}

// An escape applied to what it wrote: a URL holding the text encoded again
// into another URL's query, a JSON string holding JSON that holds it.
template <std::string (*Escape)(const std::string&)>
std::string Twice(const std::string& text) {
    return Escape(Escape(text));
}

}  // namespace test_support::escapes
