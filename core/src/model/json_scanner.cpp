/*
 * Sorts and decodes raw JSON tokens: it tells whether a string body can be used as it stands,
 * decodes a string token that cannot, and names a value's kind by its first byte.
 */
#include "model/json_scanner.hpp"

#include "platform/json/string_escape.hpp"

namespace core::detail {

bool IsPlainUtf8(std::string_view body) {
    for (std::size_t i = 0; i < body.size();) {
        const auto c = static_cast<unsigned char>(body[i]);
        if (c == '\\') return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = platform::json::Utf8SequenceLength(body.substr(i));
        if (n == 0) return false;
        i += n;
    }
    return true;
}

void UnescapeString(std::string_view token, std::string& out) {
    // The token must hold both quotes: from the 4 bytes of "ab" the middle 2 are decoded.
    platform::json::DecodeString(token.substr(1, token.size() - 2), out, platform::json::LoneSurrogates::Replace,
                                 platform::json::BadUtf8::Replace);
}

std::string_view KindOf(std::string_view raw) {
    if (raw.empty()) return "nothing";
    switch (raw.front()) {
        case '"': return "string";
        case '{': return "object";
        case '[': return "array";
        case 't': case 'f': return "bool";
        case 'n': return "null";
        // Nothing is validated here, so leading white space would count as a number too.
        default: return "number";
    }
}

}  // namespace core::detail
