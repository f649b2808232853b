#pragma once
// The escape families a secret may come back in, read one unit at a time,
// so that the registry can compare what a text decodes to with the values
// it holds and mask the source bytes a match came from. Each reading is
// lenient: bytes that start no escape, or an escape that does not read,
// stand for themselves.

#include <cstddef>
#include <string_view>

namespace platform::secrets::detail {

enum class Decoding : unsigned char {
    None,          // the bytes as they are
    Json,          // a JSON string's escapes: \uXXXX in either case, surrogate pairs, \/ and the short ones
    Percent,       // %XX in either case of hex
    Form,          // %XX, and '+' for a blank
    Html,          // &amp; &lt; &gt; &quot; &apos;, &#NNN; and &#xHHH;
    JsonPercent,   // percent-encoding inside a JSON string
    JsonForm,      // form encoding inside a JSON string
    PercentTwice,  // percent-encoding applied twice: %2540 for '@'
    JsonTwice,     // a JSON string's escapes applied twice (a string that holds JSON): \\\" for '"'
};
inline constexpr std::size_t kDecodings = 9;

// What the source bytes at one place decode to: up to four bytes (one
// character's UTF-8) read from `length` source bytes.
struct Unit {
    std::size_t length = 1;
    unsigned char bytes[4] = {};
    unsigned char count = 1;
};

// The unit at `text[at]` (at < text.size()) in `decoding`.
Unit Read(Decoding decoding, std::string_view text, std::size_t at) noexcept;

// Whether a byte may start an escape of some family; every other byte
// stands for itself in all of them.
inline bool Introduces(unsigned char c) noexcept { return c == '\\' || c == '%' || c == '+' || c == '&'; }

// The decodings, one bit each (1 << Decoding), in which a byte may start an
// escape.
inline unsigned IntroducedIn(unsigned char c) noexcept {
    constexpr auto bit = [](Decoding d) { return 1u << static_cast<unsigned>(d); };
    switch (c) {
        case '\\':
            return bit(Decoding::Json) | bit(Decoding::JsonPercent) | bit(Decoding::JsonForm) | bit(Decoding::JsonTwice);
        case '%':
            return bit(Decoding::Percent) | bit(Decoding::Form) | bit(Decoding::JsonPercent) | bit(Decoding::JsonForm) |
                   bit(Decoding::PercentTwice);
        case '+': return bit(Decoding::Form) | bit(Decoding::JsonForm);
        case '&': return bit(Decoding::Html);
        default: return 0;
    }
}

}  // namespace platform::secrets::detail
