#pragma once
// A first pass over JSON text for what the library reader lets through: a
// NUL byte, which it takes for the end of the text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::json::detail {

struct TextFault {
    std::size_t offset;
    std::string what;
};

// The first such fault of `text`.
std::optional<TextFault> find_text_fault(std::string_view text);

}  // namespace platform::json::detail
