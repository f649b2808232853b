#include "ostrel/configuration/core_config/detail/case_fold.hpp"

#include <utf8proc.h>

namespace kit::core_config::detail {

namespace {

// Maps each code point through `map`; an invalid byte is kept as it is.
template <class Map>
std::string map_code_points(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n <= 0) {
            out += static_cast<char>(*p);
            ++p;
            --left;
            continue;
        }
        utf8proc_uint8_t buf[4];
        const utf8proc_ssize_t m = utf8proc_encode_char(map(cp), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(m));
        p += n;
        left -= n;
    }
    return out;
}

// Simple folding: a code point and its upper and lower forms fold together.
utf8proc_int32_t fold(utf8proc_int32_t cp) { return utf8proc_tolower(utf8proc_toupper(cp)); }

}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
    return map_code_points(a, fold) == map_code_points(b, fold);
}

std::string ToLower(std::string_view text) { return map_code_points(text, utf8proc_tolower); }

}  // namespace kit::core_config::detail
