/*
 * Builds the forms in which a part of the secret could appear, then keeps those found in the text.
 * A piece may be listed twice, since different formats or alphabets can yield the same form.
 */
#include "support/secret_pieces.hpp"

#include <cstdio>

#include "platform/encoding/base64.hpp"

namespace test_support {
namespace {

std::string Escaped(std::string_view bytes, const char* format) {
    std::string out;
    char unit[8];
    for (unsigned char c : bytes) {
        std::snprintf(unit, sizeof unit, format, c);
        out += unit;
    }
    return out;
}

}  // namespace

std::vector<std::string> SecretPieces(std::string_view text, std::string_view secret) {
    using platform::encoding::Base64Alphabet;
    std::vector<std::string> forms;
    constexpr std::size_t kRun = 4;
    for (std::size_t i = 0; i + kRun <= secret.size(); ++i) {
        const std::string_view run = secret.substr(i, kRun);
        forms.emplace_back(run);
        for (const char* format : {"\\u%04x", "\\u%04X", "%%%02X", "%%%02x"}) forms.push_back(Escaped(run, format));
    }
    // Base64 depends on where the secret starts in what was encoded: every
    // start, less the characters that mix in the bytes around it.
    constexpr std::size_t kBase64Run = 8;
    // Zero to two bytes in front cover the three alignments of base64.
    for (std::size_t lead = 0; lead < 3; ++lead) {
        const std::string padded = std::string(lead, '\0') + std::string(secret);
        for (auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::Url}) {
            const std::string encoded = platform::encoding::base64_encode(padded, alphabet);
            if (encoded.size() < 8 + kBase64Run) continue;
            // Leaves out the first and last four characters: 12 bytes encode to 16, leaving one
            // window, at 4.
            for (std::size_t i = 4; i + 4 + kBase64Run <= encoded.size(); ++i) forms.push_back(encoded.substr(i, kBase64Run));
        }
    }
    std::vector<std::string> found;
    for (auto& form : forms)
        if (text.find(form) != std::string_view::npos) found.push_back(std::move(form));
    return found;
}

}  // namespace test_support
