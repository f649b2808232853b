#pragma once
// A validating scanner over raw JSON bytes. It finds where values end
// without building anything, so that one object level can be split into
// views; nesting is tracked on a heap stack, never by recursion.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/json/nesting.hpp"

namespace core::detail {

// Deeper documents are refused rather than walked: the JSON layer's limit.
inline constexpr std::size_t kMaxDepth = platform::json::kMaxNestingDepth;

struct ScanFault {
    std::string message;
    explicit operator bool() const { return !message.empty(); }
};

const char* SkipSpace(const char* p, const char* end);

// Skips one complete value starting at `p` (no white space before it),
// which opens inside `depth` containers: the limit counts from the top of
// the text, so that what reads within it writes back. Returns the first
// byte after it, or nullptr with `fault` set.
const char* SkipValue(const char* begin, const char* p, const char* end, ScanFault& fault,
                      std::size_t depth = 0);

// Skips a string starting at its opening quote; `escaped` tells whether it
// holds a backslash.
const char* SkipString(const char* begin, const char* p, const char* end, ScanFault& fault,
                       bool& escaped);

// Unescapes the string token [p, end) (quotes included) into `out`;
// invalid UTF-8 and lone surrogates become U+FFFD.
void UnescapeString(std::string_view token, std::string& out);

// Whether a whole string token holds only bytes that need no rewriting.
bool IsPlainUtf8(std::string_view body);

// "string", "number", "object", "array", "bool", "null" by the first byte.
std::string_view KindOf(std::string_view raw);

std::string InvalidCharacter(const char* begin, const char* p, std::string_view context);
inline constexpr std::string_view kUnexpectedEnd = "unexpected end of JSON input";

}  // namespace core::detail
