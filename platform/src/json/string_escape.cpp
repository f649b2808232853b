#include "platform/json/string_escape.hpp"

namespace platform::json {
namespace {

int HexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The unit of "\uXXXX" at the start of `text`, or -1.
long ReadUnit(std::string_view text) noexcept {
    if (text.size() < 6 || text[0] != '\\' || text[1] != 'u') return -1;
    long unit = 0;
    for (std::size_t i = 2; i < 6; ++i) {
        int h = HexValue(text[i]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

// ReadEscape, inlined where a whole string is decoded.
inline Escape EscapeAt(std::string_view text) noexcept {
    Escape e;
    if (text.size() < 2 || text[0] != '\\') return e;
    char32_t shortened = 0;
    switch (text[1]) {
        case '"': shortened = U'"'; break;
        case '\\': shortened = U'\\'; break;
        case '/': shortened = U'/'; break;
        case 'b': shortened = U'\b'; break;
        case 'f': shortened = U'\f'; break;
        case 'n': shortened = U'\n'; break;
        case 'r': shortened = U'\r'; break;
        case 't': shortened = U'\t'; break;
        case 'u': break;
        default: return e;
    }
    if (text[1] != 'u') {
        e.length = 2;
        e.code_point = shortened;
        return e;
    }
    long unit = ReadUnit(text);
    if (unit < 0) return e;
    e.length = 6;
    e.code_point = static_cast<char32_t>(unit);
    if (unit >= 0xD800 && unit < 0xDC00) {
        long low = ReadUnit(text.substr(6));
        if (low >= 0xDC00 && low < 0xE000) {
            e.length = 12;
            e.code_point = static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
            e.lone_surrogate = true;
        }
    } else if (unit >= 0xDC00 && unit < 0xE000) {
        e.lone_surrogate = true;
    }
    return e;
}

}  // namespace

Escape ReadEscape(std::string_view text) noexcept { return EscapeAt(text); }

void AppendUtf8(std::string& out, char32_t cp) {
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

bool DecodeString(std::string_view content, std::string& out, LoneSurrogates lone, BadUtf8 utf8) {
    out.clear();
    out.reserve(content.size());
    const bool check = utf8 == BadUtf8::Replace;
    const auto* data = reinterpret_cast<const unsigned char*>(content.data());
    const std::size_t size = content.size();
    std::size_t i = 0;
    while (i < size) {
        // A run of bytes copied as they are: well-formed UTF-8 when checked.
        std::size_t plain = i;
        for (;;) {
            while (plain < size && data[plain] >= 0x20 && data[plain] != '\\' && (data[plain] < 0x80 || !check))
                ++plain;
            if (plain == size || data[plain] < 0x80) break;
            const std::size_t n = Utf8SequenceLength(std::string_view(content.data() + plain, size - plain));
            if (n == 0) break;
            plain += n;
        }
        out.append(content, i, plain - i);
        i = plain;
        if (i == size) break;
        if (data[i] >= 0x80) {  // starts no UTF-8 sequence
            AppendUtf8(out, 0xFFFD);
            ++i;
            continue;
        }
        if (data[i] != '\\') return false;  // a control character
        Escape e = EscapeAt(content.substr(i));
        if (e.length == 0) return false;
        if (e.lone_surrogate) {
            if (lone == LoneSurrogates::Refuse) return false;
            e.code_point = 0xFFFD;
        }
        AppendUtf8(out, e.code_point);
        i += e.length;
    }
    return true;
}

}  // namespace platform::json
