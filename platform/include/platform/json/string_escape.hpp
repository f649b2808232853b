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
std::size_t Utf8SequenceLength(std::string_view text) noexcept;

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
