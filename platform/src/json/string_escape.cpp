#include "platform/json/string_escape.hpp"

#include <array>
#include <cstring>

namespace platform::json {
namespace {

// Each hex digit's value, -1 for every other byte.
constexpr std::array<signed char, 256> MakeHexTable() {
    std::array<signed char, 256> t{};
    for (auto& v : t) v = -1;
    for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<signed char>(c - 'A' + 10);
    return t;
}
constexpr std::array<signed char, 256> kHex = MakeHexTable();

// What each short escape's letter stands for; 0 for a letter that starts none.
constexpr std::array<char, 256> MakeShortTable() {
    std::array<char, 256> t{};
    t['"'] = '"';
    t['\\'] = '\\';
    t['/'] = '/';
    t['b'] = '\b';
    t['f'] = '\f';
    t['n'] = '\n';
    t['r'] = '\r';
    t['t'] = '\t';
    return t;
}
constexpr std::array<char, 256> kShort = MakeShortTable();

// The unit of "\uXXXX" at `p`, or -1.
inline long ReadUnit(const char* p, const char* end) noexcept {
    if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return -1;
    const auto* h = reinterpret_cast<const unsigned char*>(p + 2);
    const int a = kHex[h[0]], b = kHex[h[1]], c = kHex[h[2]], d = kHex[h[3]];
    if ((a | b | c | d) < 0) return -1;
    return (a << 12) | (b << 8) | (c << 4) | d;
}

// The escape at `p`: ReadEscape, inlined where a whole string is decoded.
inline Escape EscapeAt(const char* p, const char* end) noexcept {
    Escape e;
    if (end - p < 2 || p[0] != '\\') return e;
    if (p[1] != 'u') {
        const char shortened = kShort[static_cast<unsigned char>(p[1])];
        if (shortened != 0) {
            e.length = 2;
            e.code_point = static_cast<unsigned char>(shortened);
        }
        return e;
    }
    const long unit = ReadUnit(p, end);
    if (unit < 0) return e;
    e.length = 6;
    e.code_point = static_cast<char32_t>(unit);
    if (unit >= 0xD800 && unit < 0xDC00) {
        const long low = ReadUnit(p + 6, end);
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

// Writes `cp` as UTF-8 at `w`, which has room for four bytes; the end of what it wrote.
inline char* PutUtf8(char* w, char32_t cp) noexcept {
    if (cp < 0x80) {
        *w++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *w++ = static_cast<char>(0xC0 | (cp >> 6));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *w++ = static_cast<char>(0xE0 | (cp >> 12));
        *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *w++ = static_cast<char>(0xF0 | (cp >> 18));
        *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return w;
}

// The end of the run of bytes at `p` that are copied as they are: up to a
// backslash or a control character, or (when checked) a byte that starts no
// well-formed UTF-8 sequence.
inline const char* PlainRun(const char* p, const char* end, bool check) noexcept {
    for (;;) {
        while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '\\' &&
               (static_cast<unsigned char>(*p) < 0x80 || !check))
            ++p;
        if (p == end || static_cast<unsigned char>(*p) < 0x80) return p;
        const std::size_t n = Utf8SequenceLength(std::string_view(p, static_cast<std::size_t>(end - p)));
        if (n == 0) return p;
        p += n;
    }
}

}  // namespace

Escape ReadEscape(std::string_view text) noexcept { return EscapeAt(text.data(), text.data() + text.size()); }

void AppendUtf8(std::string& out, char32_t cp) {
    char bytes[4];
    out.append(bytes, PutUtf8(bytes, cp));
}

bool DecodeString(std::string_view content, std::string& out, LoneSurrogates lone, BadUtf8 utf8) {
    const bool check = utf8 == BadUtf8::Replace;
    const char* p = content.data();
    const char* const end = p + content.size();
    const char* run = PlainRun(p, end, check);
    out.clear();
    out.reserve(content.size());
    out.append(p, run);
    if (run == end) return true;
    // The rest is written straight into `out`, sized to the content: no
    // escape decodes to more bytes than it takes, so only a U+FFFD for a
    // bad byte (three for one) ever needs more room than is left to read.
    out.resize(content.size());
    char* w = out.data() + (run - p);
    char* room_end = out.data() + out.size();
    p = run;
    bool ok = true;
    for (;;) {
        if (static_cast<unsigned char>(*p) >= 0x80) {  // starts no UTF-8 sequence
            if (room_end - w < (end - p) + 2) {
                const std::size_t used = static_cast<std::size_t>(w - out.data());
                out.resize(used + 3 * static_cast<std::size_t>(end - p));
                w = out.data() + used;
                room_end = out.data() + out.size();
            }
            w = PutUtf8(w, 0xFFFD);
            ++p;
        } else if (*p != '\\') {  // a control character
            ok = false;
            break;
        } else {
            Escape e = EscapeAt(p, end);
            if (e.length == 0 || (e.lone_surrogate && lone == LoneSurrogates::Refuse)) {
                ok = false;
                break;
            }
            if (e.lone_surrogate) e.code_point = 0xFFFD;
            w = PutUtf8(w, e.code_point);
            p += e.length;
        }
        run = PlainRun(p, end, check);
        if (run != p) {
            std::memcpy(w, p, static_cast<std::size_t>(run - p));
            w += run - p;
            p = run;
        }
        if (p == end) break;
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
    return ok;
}

}  // namespace platform::json
