#pragma once
// The fields a template may read from a command (see template.hpp).

#include <string_view>

#include "platform/cli/template.hpp"

namespace platform::cli::detail {

Result<TemplateValue> command_field(const Command& command, std::string_view field);

}  // namespace platform::cli::detail
