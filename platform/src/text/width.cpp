/*
 * Measures UTF-8 text in terminal columns and in code points. DisplayWidth groups code points into
 * grapheme clusters and gives each cluster one width, taken from codePointWidth and, for East
 * Asian text, the ambiguous ranges. RuneCount ignores clusters, so "e" followed by U+0301 is one
 * column but two runes. Both step over an invalid byte singly and count it as one.
 */
#include "platform/text/width.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <utility>

namespace platform::text {
namespace {

// East Asian ambiguous-width ranges (the common blocks of UAX #11 class A).
constexpr std::array<std::pair<char32_t, char32_t>, 40> kAmbiguous{{
    {0x00A1, 0x00A1}, {0x00A4, 0x00A4}, {0x00A7, 0x00A8}, {0x00AA, 0x00AA}, {0x00AD, 0x00AE},
    {0x00B0, 0x00B4}, {0x00B6, 0x00BA}, {0x00BC, 0x00BF}, {0x00C6, 0x00C6}, {0x00D0, 0x00D0},
    {0x00D7, 0x00D8}, {0x00DE, 0x00E1}, {0x00E6, 0x00E6}, {0x00E8, 0x00EA}, {0x00EC, 0x00ED},
    {0x00F0, 0x00F0}, {0x00F2, 0x00F3}, {0x00F7, 0x00FA}, {0x00FC, 0x00FC}, {0x00FE, 0x00FE},
    {0x0391, 0x03A9}, {0x03B1, 0x03C9}, {0x0401, 0x0401}, {0x0410, 0x044F}, {0x0451, 0x0451},
    {0x2010, 0x2027}, {0x2030, 0x203E}, {0x2100, 0x214F}, {0x2153, 0x218F}, {0x2190, 0x21FF},
    {0x2200, 0x22FF}, {0x2312, 0x2312}, {0x2460, 0x24FF}, {0x2500, 0x257F}, {0x2580, 0x25FF},
    {0x2600, 0x26FF}, {0x2700, 0x27BF}, {0x3248, 0x324F}, {0xFE00, 0xFE0F}, {0xFFFD, 0xFFFD},
}};

bool ambiguous(char32_t c) {
    return std::any_of(kAmbiguous.begin(), kAmbiguous.end(),
                       [c](const auto& r) { return c >= r.first && c <= r.second; });
}

bool regionalIndicator(utf8proc_int32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

int codePointWidth(utf8proc_int32_t c, bool eastAsian) {
    const auto category = utf8proc_category(c);
    // The category tests come first, so they override the library's width for unassigned and
    // private-use code points.
    if (category == UTF8PROC_CATEGORY_CN) return 0;
    if (category == UTF8PROC_CATEGORY_CO) return eastAsian ? 2 : 1;
    const int w = utf8proc_charwidth(c);
    // Zero has to win over the ambiguous table, which also lists zero-width code points such as
    // the variation selector U+FE0F.
    if (w == 0) return 0;
    if (w == 1 && eastAsian && ambiguous(static_cast<char32_t>(c))) return 2;
    return w >= 2 ? 2 : 1;
}

}  // namespace

std::size_t DisplayWidth(std::string_view text, bool east_asian) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    std::size_t total = 0;
    utf8proc_int32_t previous = -1;
    // utf8proc keeps its break state here between calls; it must start again at 0 whenever
    // previous is reset.
    utf8proc_int32_t state = 0;
    int clusterWidth = 0;  // width of the cluster's first non-zero code point
    utf8proc_ssize_t i = 0;
    while (i < size) {
        utf8proc_int32_t c = -1;
        const auto n = utf8proc_iterate(bytes + i, size - i, &c);
        if (n <= 0) {
            // An invalid byte stands alone, one column wide.
            total += static_cast<std::size_t>(clusterWidth) + 1;
            clusterWidth = 0;
            previous = -1;
            state = 0;
            ++i;
            continue;
        }
        i += n;
        if (previous < 0 || utf8proc_grapheme_break_stateful(previous, c, &state)) {
            // A cluster's width is added only once the next cluster starts, because a later code
            // point can still change it.
            total += static_cast<std::size_t>(clusterWidth);
            clusterWidth = 0;
        }
        // A cluster that opens with zero-width code points takes its width from the first one that
        // has any.
        if (clusterWidth == 0) {
            clusterWidth = codePointWidth(c, east_asian);
        } else if (regionalIndicator(c) && regionalIndicator(previous)) {
            // Two regional indicators in one cluster are a flag, drawn wide
            // although each alone is narrow.
            clusterWidth = 2;
        }
        previous = c;
    }
    // No later break closes the last cluster, so its width is added here; empty text gives 0.
    return total + static_cast<std::size_t>(clusterWidth);
}

std::size_t RuneCount(std::string_view text) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    std::size_t count = 0;
    utf8proc_ssize_t i = 0;
    while (i < size) {
        utf8proc_int32_t c = -1;
        const auto n = utf8proc_iterate(bytes + i, size - i, &c);
        // Advancing by at least one byte keeps the loop moving over invalid input.
        i += n > 0 ? n : 1;
        ++count;
    }
    return count;
}

}  // namespace platform::text
