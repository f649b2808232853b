#pragma once
// A first pass over JSON text for what the library reader lets through: a
// NUL byte, which it takes for the end of the text, and nesting beyond our
// limit, which recursive code further on could not survive.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::json::detail {

struct TextFault {
    std::size_t offset;
    std::string what;
    bool too_deep = false;
};

// The first such fault of `text` when its outermost value opens inside
// `depth` containers (0 for a document of its own).
std::optional<TextFault> find_text_fault(std::string_view text, std::size_t depth = 0);

// Nesting beyond our limit in the first value of `text` only (after a BOM
// and white space, as the library reader skips them); what follows that
// value is not looked at.
std::optional<TextFault> find_first_value_too_deep(std::string_view text);

}  // namespace platform::json::detail
