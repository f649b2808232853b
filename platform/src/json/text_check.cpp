#include "json/text_check.hpp"

namespace platform::json::detail {

std::optional<TextFault> find_text_fault(std::string_view text) {
    // Never valid JSON, inside a string or out of one.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        return TextFault{nul, "unexpected NUL byte"};
    return std::nullopt;
}

}  // namespace platform::json::detail
