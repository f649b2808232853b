#pragma once
// Display width of UTF-8 text in terminal columns. Colour sequences are not
// recognised here; strip them first (the kit's Decolorize).

#include <cstddef>
#include <string_view>

namespace platform::text {

// Sum over the grapheme clusters of the width of the first code point with a
// non-zero width: 0 for non-printing, combining and unassigned code points;
// 2 for wide and full-width ones; 2 for ambiguous-width and private-use ones
// when `east_asian` is set; 1 otherwise. A flag (a pair of regional
// indicators) counts 2. A byte that is not valid UTF-8 counts as one column.
std::size_t DisplayWidth(std::string_view text, bool east_asian = false);

// Number of code points (invalid bytes count one each).
std::size_t RuneCount(std::string_view text);

}  // namespace platform::text
