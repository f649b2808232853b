#pragma once
// Unicode case handling for repository names.

#include <string>
#include <string_view>

namespace kit::core_config::detail {

// Equal under Unicode simple case folding.
bool EqualFold(std::string_view a, std::string_view b);
// Unicode lower case; bytes that are not UTF-8 stay as they are.
std::string ToLower(std::string_view text);

}  // namespace kit::core_config::detail
