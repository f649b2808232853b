#pragma once
// Reading JSON text into the generic value type. Library exceptions stop
// here: failures come back as a `ParseError` with the byte offset, whose
// text says where and what went wrong but quotes none of the text read.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json/errors.hpp"
#include "platform/json/nesting.hpp"
#include "platform/result.hpp"

namespace platform::json {

// The whole text must be one JSON value (surrounding white space allowed),
// nested no deeper than kMaxNestingDepth.
// Integers stay exact (signed or unsigned 64-bit); others become doubles.
Result<nlohmann::json> parse(std::string_view text);

// The first JSON value of the text; what follows it is not read (an answer
// may hold more). The same depth limit and fault texts as `parse`.
Result<nlohmann::json> parse_first(std::string_view text);

// A short description of a value for error texts: "string", "number 1.5",
// "object", "array", "bool", "null".
std::string describe(const nlohmann::json& value);

// The member named `key` of an object: exact match first, else the first
// member whose key equals it by `equal_fold`; nullptr if none.
const nlohmann::json* find_member(const nlohmann::json& object, std::string_view key);

// Equality of two keys without regard to letter case, character by
// character in UTF-8, not only ASCII: two characters match when they are
// the same, or their lower-case forms are, or their upper-case forms are
// ('café' equals 'CAFÉ', 'ſ' equals 'S'). Bytes that are not UTF-8 match
// only themselves.
bool equal_fold(std::string_view a, std::string_view b);

}  // namespace platform::json
