#pragma once
// A validating scanner over raw JSON bytes. It finds where values end
// without building anything, so that a reader can split a text into views
// or mask parts of it; nesting is tracked on a heap stack, never by
// recursion, within kMaxNestingDepth.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/json/nesting.hpp"

namespace platform::json {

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

std::string InvalidCharacter(const char* begin, const char* p, std::string_view context);
inline constexpr std::string_view kUnexpectedEnd = "unexpected end of JSON input";

}  // namespace platform::json
