/*
 * Converts between bytes and base64 text, with a choice of two alphabets and of padded or unpadded
 * form. Encoding packs three bytes into four characters; decoding collects six bits per character
 * and emits a byte whenever eight are ready. Decoding errors name the offset of the offending
 * input byte.
 */
#include "platform/encoding/base64.hpp"

#include <array>

namespace platform::encoding {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Inverts an alphabet at compile time: the entry for a character is its value from 0 to 63, or -1
// if it is not in the alphabet. The "=" sign is not, so stray padding is rejected like any other
// bad character.
constexpr std::array<signed char, 256> reverse(const char* alphabet) {
    std::array<signed char, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return t;
}

constexpr auto kStandardReverse = reverse(kStandard);
constexpr auto kUrlReverse = reverse(kUrl);

ErrorPtr illegal(std::size_t at) {
    return make_error("illegal base64 data at input byte " + std::to_string(at));
}

}  // namespace

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet, Base64Padding padding) {
    const char* table = alphabet == Base64Alphabet::Url ? kUrl : kStandard;
    std::string out;
    // Rounds up to whole groups: 4 bytes reserve 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing bytes count as zero bits. One left-over byte gives two characters and two
        // give three, so "M" becomes "TQ" plus "==" if padded.
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        if (rest == 2) out += table[(v >> 6) & 63];
        if (padding == Base64Padding::Padded) out.append(rest == 2 ? "=" : "==");
    }
    return out;
}

Result<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet, Base64Padding padding) {
    const auto& table = alphabet == Base64Alphabet::Url ? kUrlReverse : kStandardReverse;
    std::size_t data_len = text.size();
    if (padding == Base64Padding::Padded) {
        if (text.size() % 4 != 0) {
            // report the first place where the text stops making sense
            for (std::size_t i = 0; i < text.size(); ++i)
                if (table[static_cast<unsigned char>(text[i])] < 0) return illegal(i);
            return illegal(text.size() / 4 * 4);
        }
        if (data_len > 0 && text[data_len - 1] == '=') --data_len;
        // Strips a second sign at most: "TQ==" goes from 4 to 2, while in "T===" one stays and
        // fails in the loop.
        if (data_len > 0 && text[data_len - 1] == '=' && data_len % 4 == 3) --data_len;
    }
    std::string out;
    out.reserve(data_len / 4 * 3 + 3);
    unsigned acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_len; ++i) {
        const signed char v = table[static_cast<unsigned char>(text[i])];
        if (v < 0) return illegal(i);
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        // Over a group of four characters the count goes 6, 12, 10, 8, giving three bytes.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // A lone character in the last group carries fewer than 8 bits.
    if (data_len % 4 == 1) return illegal(data_len - 1);
    if (padding == Base64Padding::Padded && data_len != text.size() && (data_len % 4) == 0)
        return illegal(data_len);
    return out;
}

}  // namespace platform::encoding
