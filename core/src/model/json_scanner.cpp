#include "model/json_scanner.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace core::detail {
namespace {

inline int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

// Length of the valid UTF-8 sequence at `p`, or 0 when it is not one.
std::size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
    unsigned char c = p[0];
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// The four hex digits after "\u" (validated by the scanner, or -1).
int ReadHex4(const char* p, const char* end) {
    if (end - p < 4) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        int h = HexValue(p[i]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

}  // namespace

bool IsPlainUtf8(std::string_view body) {
    const auto* p = reinterpret_cast<const unsigned char*>(body.data());
    const auto* end = p + body.size();
    while (p < end) {
        unsigned char c = *p;
        if (c == '\\') return false;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t n = Utf8Length(p, end);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

void UnescapeString(std::string_view token, std::string& out) {
    const char* p = token.data() + 1;
    const char* end = token.data() + token.size() - 1;  // closing quote
    out.clear();
    out.reserve(token.size());
    while (p < end) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c != '\\') {
            if (c < 0x80) {
                out += static_cast<char>(c);
                ++p;
                continue;
            }
            std::size_t n = Utf8Length(reinterpret_cast<const unsigned char*>(p),
                                       reinterpret_cast<const unsigned char*>(end));
            if (n == 0) {
                AppendUtf8(out, kReplacement);
                ++p;
            } else {
                out.append(p, n);
                p += n;
            }
            continue;
        }
        ++p;
        char e = *p++;
        switch (e) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                int unit = ReadHex4(p, end);
                p += 4;
                std::uint32_t cp = static_cast<std::uint32_t>(unit);
                if (cp >= 0xD800 && cp < 0xDC00) {
                    // A high surrogate counts only with a low one right after it.
                    int low = (end - p >= 6 && p[0] == '\\' && p[1] == 'u') ? ReadHex4(p + 2, end) : -1;
                    if (low >= 0xDC00 && low < 0xE000) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
                        p += 6;
                    } else {
                        cp = kReplacement;
                    }
                } else if (cp >= 0xDC00 && cp < 0xE000) {
                    cp = kReplacement;
                }
                AppendUtf8(out, cp);
                break;
            }
            default: out += e; break;  // '"', '\\', '/'
        }
    }
}

std::string_view KindOf(std::string_view raw) {
    if (raw.empty()) return "nothing";
    switch (raw.front()) {
        case '"': return "string";
        case '{': return "object";
        case '[': return "array";
        case 't': case 'f': return "bool";
        case 'n': return "null";
        default: return "number";
    }
}

}  // namespace core::detail
