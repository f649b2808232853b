#pragma once
// How deep JSON may nest: one limit for reading and for writing, the same as
// the model scanner's. Deeper values would overflow the stack in recursive
// code (ours and the library's: writing, copying, comparing), and their
// indented form grows with the square of the depth.

#include <cstddef>
#include <string>

namespace platform::json {

// Containers inside containers; a value of exactly this depth passes.
inline constexpr std::size_t kMaxNestingDepth = 10000;

// The reason that the errors of both directions give.
inline std::string nesting_text() {
    return "nested deeper than " + std::to_string(kMaxNestingDepth) + " levels";
}

}  // namespace platform::json
