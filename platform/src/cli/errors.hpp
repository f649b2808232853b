#pragma once
// The parser's error texts, all built here so that their wording (which the
// plug-in matches on) lives in one place.

#include <string>
#include <string_view>
#include <vector>

namespace platform::cli::detail {

// A text in double quotes with special characters escaped.
std::string quote(std::string_view text);
// One byte in single quotes ('x'), escaped like `quote`.
std::string quote_char(char c);

std::string unknown_flag(std::string_view name);
std::string unknown_shorthand(char letter, std::string_view group);
std::string needs_argument(std::string_view word);
std::string needs_argument_short(char letter, std::string_view group);
std::string bad_flag_syntax(std::string_view word);
std::string invalid_argument(std::string_view value, std::string_view flag,
                             std::string_view reason);
std::string required_flags(const std::vector<std::string>& names);
std::string unknown_command(std::string_view word, std::string_view path,
                            const std::vector<std::string>& suggestions);
std::string unknown_help_topic(const std::vector<std::string>& words);
std::string no_such_flag(std::string_view name);
std::string flag_not_defined(std::string_view name);
std::string wrong_flag_type(std::string_view wanted, std::string_view actual);
std::string flag_declaration(std::string_view what, std::string_view name);

}  // namespace platform::cli::detail
