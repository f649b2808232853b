/*
 * Decodes the one unit that starts at a given offset and reports how many source bytes it took, so
 * a caller steps forward by that length. Read picks the reader for a decoding. Layered decodings
 * run one reader over the units of another, adding up the inner lengths so the result still spans
 * the original source. A reader begins with a fallback unit and changes it only once a whole
 * escape has read.
 */
#include "decodings.hpp"

#include <string>

#include "platform/json/string_escape.hpp"

namespace platform::secrets::detail {
namespace {

// Gives -1 for a byte that is no hex digit; callers test for a negative value to abandon an
// escape.
int HexValue(unsigned char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Unit Plain(std::string_view text, std::size_t at) noexcept {
    Unit unit;
    unit.bytes[0] = static_cast<unsigned char>(text[at]);
    return unit;
}

// A character read from `length` bytes, as UTF-8; nothing for what is no
// character (a surrogate, past U+10FFFF).
bool Character(Unit& unit, char32_t cp, std::size_t length) noexcept {
    // Tested before the unit is touched, so a refused code point leaves the caller's fallback
    // intact and callers can ignore the result.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    std::string utf8;  // within the short-string buffer
    json::AppendUtf8(utf8, cp);
    // Source bytes and decoded bytes differ: "&#228;" has length 6 but count 2.
    unit.length = length;
    unit.count = static_cast<unsigned char>(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) unit.bytes[i] = static_cast<unsigned char>(utf8[i]);
    return true;
}

Unit ReadJson(std::string_view text, std::size_t at) noexcept {
    Unit unit = Plain(text, at);
    if (text[at] != '\\') return unit;
    const json::Escape escape = json::ReadEscape(text.substr(at));
    if (escape.length == 0 || escape.lone_surrogate) return unit;
    Character(unit, escape.code_point, escape.length);
    return unit;
}

// A JSON string's escapes over a JSON string's units: the string holds JSON
// whose strings are escaped again ("\\\"" for '"', "\\u00e4" for 'ä').
Unit ReadJsonTwice(std::string_view text, std::size_t at) noexcept {
    Unit unit = ReadJson(text, at);
    // Only a first reading that yields a single backslash can open a second-level escape.
    if (unit.count != 1 || unit.bytes[0] != '\\') return unit;
    // The escape's characters, each read once, with where each ends; the
    // longest escape is a surrogate pair's twelve.
    char characters[12];
    // Maps a length counted in decoded characters back to source offsets.
    std::size_t ends[12];
    std::size_t count = 0;
    // Stops at two characters unless the second is 'u', since the short escapes need no more.
    for (std::size_t next = at; next < text.size() && count < (count >= 2 && characters[1] != 'u' ? 2 : 12);) {
        const Unit character = ReadJson(text, next);
        if (character.count != 1) break;
        characters[count] = static_cast<char>(character.bytes[0]);
        next += character.length;
        ends[count++] = next;
    }
    const json::Escape escape = json::ReadEscape(std::string_view(characters, count));
    if (escape.length == 0 || escape.lone_surrogate) return unit;
    Character(unit, escape.code_point, ends[escape.length - 1] - at);
    return unit;
}

// %XX over units read by `read` (plain bytes, or a JSON string's units),
// and '+' for a blank where `plus` says so.
template <typename ReadUnit>
Unit ReadPercent(std::string_view text, std::size_t at, bool plus, ReadUnit read) noexcept {
    Unit unit = read(text, at);
    if (unit.count != 1) return unit;
    if (plus && unit.bytes[0] == '+') {
        unit.bytes[0] = ' ';
        return unit;
    }
    if (unit.bytes[0] != '%') return unit;
    std::size_t next = at + unit.length;
    int digits[2];
    for (int& digit : digits) {
        if (next >= text.size()) return unit;
        const Unit hex = read(text, next);
        digit = hex.count == 1 ? HexValue(hex.bytes[0]) : -1;
        // The unit still holds '%' alone here, so the bytes after it are read again as units of
        // their own.
        if (digit < 0) return unit;
        next += hex.length;
    }
    unit.bytes[0] = static_cast<unsigned char>(digits[0] * 16 + digits[1]);
    // Over ReadPercentSign, "%2540" gives '%' from 3 bytes, then digits 4 and 0: 64, '@', with
    // length 5.
    unit.length = next - at;
    return unit;
}

// Each "%25" read as '%', for the percent reading over it.
Unit ReadPercentSign(std::string_view text, std::size_t at) noexcept {
    Unit unit = Plain(text, at);
    // Only the length changes, as the byte is already '%'.
    if (text.substr(at, 3) == "%25") unit.length = 3;
    return unit;
}

Unit ReadHtml(std::string_view text, std::size_t at) noexcept {
    Unit unit = Plain(text, at);
    if (text[at] != '&') return unit;
    const std::string_view rest = text.substr(at + 1);
    if (rest.starts_with('#')) {
        const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
        const std::size_t first = hex ? 2 : 1;
        char32_t cp = 0;
        std::size_t i = first;
        // Eight hex digits just fit 32 bits, so cp cannot overflow; a longer number, leading zeros
        // included, fails the ';' test below.
        for (; i < rest.size() && i - first < 8; ++i) {
            const int digit = HexValue(static_cast<unsigned char>(rest[i]));
            if (digit < 0 || (!hex && digit > 9)) break;
            cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(digit);
        }
        if (i == first || i >= rest.size() || rest[i] != ';' || cp == 0) return unit;
        // Adds the '&' and the ';' to the i characters between: "&#64;" stops at i = 3, giving
        // length 5.
        Character(unit, cp, i + 2);
        return unit;
    }
    // Each name includes its ';', so "&amp" without one stays as written, and no name is a prefix
    // of another.
    static constexpr struct {
        std::string_view name;
        unsigned char byte;
    } kNamed[] = {{"amp;", '&'},  {"lt;", '<'},  {"gt;", '>'},  {"quot;", '"'}, {"apos;", '\''},
                  {"AMP;", '&'},  {"LT;", '<'},  {"GT;", '>'},  {"QUOT;", '"'}};
    for (const auto& named : kNamed) {
        if (!rest.starts_with(named.name)) continue;
        unit.bytes[0] = named.byte;
        unit.length = named.name.size() + 1;
        break;
    }
    return unit;
}

}  // namespace

Unit Read(Decoding decoding, std::string_view text, std::size_t at) noexcept {
    switch (decoding) {
        case Decoding::None: return Plain(text, at);
        case Decoding::Json: return ReadJson(text, at);
        case Decoding::Percent: return ReadPercent(text, at, false, Plain);
        case Decoding::Form: return ReadPercent(text, at, true, Plain);
        case Decoding::Html: return ReadHtml(text, at);
        case Decoding::JsonPercent: return ReadPercent(text, at, false, ReadJson);
        case Decoding::JsonForm: return ReadPercent(text, at, true, ReadJson);
        case Decoding::PercentTwice: return ReadPercent(text, at, false, ReadPercentSign);
        case Decoding::JsonTwice: return ReadJsonTwice(text, at);
    }
    return Plain(text, at);
}

}  // namespace platform::secrets::detail
