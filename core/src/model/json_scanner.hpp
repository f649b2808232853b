#pragma once
// The model's reading of raw JSON bytes: the JSON layer's validating
// scanner, which finds where values end without building anything, so that
// one object level can be split into views, and the string decoding the
// model's values need.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/json/nesting.hpp"
#include "platform/json/scan.hpp"

namespace core::detail {

// Deeper documents are refused rather than walked: the JSON layer's limit.
inline constexpr std::size_t kMaxDepth = platform::json::kMaxNestingDepth;

// The scanner itself is the JSON layer's (platform/json/scan.hpp).
using platform::json::InvalidCharacter;
using platform::json::kUnexpectedEnd;
using platform::json::ScanFault;
using platform::json::SkipSpace;
using platform::json::SkipString;
using platform::json::SkipValue;

// Unescapes the string token [p, end) (quotes included) into `out`, by the
// JSON layer's decoder: invalid UTF-8 and lone surrogates become U+FFFD.
void UnescapeString(std::string_view token, std::string& out);

// Whether a whole string token holds only bytes that need no rewriting.
bool IsPlainUtf8(std::string_view body);

// "string", "number", "object", "array", "bool", "null" by the first byte.
std::string_view KindOf(std::string_view raw);

}  // namespace core::detail
