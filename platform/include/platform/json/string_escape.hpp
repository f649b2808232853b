#pragma once
// A JSON string's escapes, read one at a time. Every reader of an escaped
// JSON string decodes through here, so that all of them read "\u00E9", "\/"
// and a surrogate pair alike; each chooses what a lone surrogate becomes.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::json {

// One escape read at the start of a text.
struct Escape {
    std::size_t length = 0;       // bytes read; 0 when the text starts with no escape that reads
    char32_t code_point = 0;      // what it stands for
    bool lone_surrogate = false;  // a unit of U+D800 to U+DFFF without its partner
};

// Reads the escape at the start of `text`, which starts with '\\': one of
// the short escapes (\" \\ \/ \b \f \n \r \t) or \uXXXX in either case of
// hex, a high surrogate with the low one right after it read as one.
Escape ReadEscape(std::string_view text) noexcept;

// Appends `cp` as UTF-8 (up to U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

// The length of the well-formed UTF-8 sequence at the start of `text` (1
// for an ASCII byte), or 0 where none starts: a stray or overlong byte, a
// sequence cut short, a surrogate or a code point past U+10FFFF.
// Inline: the model scanner's fast path asks it of every non-ASCII byte.
inline std::size_t Utf8SequenceLength(std::string_view text) noexcept {
    if (text.empty()) return 0;
    const auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x80) return 1;
    std::size_t n;
    char32_t cp;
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
    if (text.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

enum class LoneSurrogates { Refuse, Replace };
// What a byte that starts no UTF-8 sequence becomes: copied as it is, or
// U+FFFD (one for each such byte), as a reader that must write valid UTF-8
// wants.
enum class BadUtf8 { Keep, Replace };

// Decodes a JSON string's content, without its quotes, into `out` (cleared
// first). False where an escape does not read, a control character stands
// unescaped, or a lone surrogate comes and `lone` is Refuse; Replace writes
// U+FFFD for it. Other bytes are copied as they are, or by `utf8`.
bool DecodeString(std::string_view content, std::string& out,
                  LoneSurrogates lone = LoneSurrogates::Refuse, BadUtf8 utf8 = BadUtf8::Keep);

}  // namespace platform::json
