#pragma once
// Escaping modes shared by the URL parser and the value encoders.

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform::url::detail {

enum class Mode { Path, PathSegment, Host, Zone, UserPassword, QueryComponent, Fragment };

bool ShouldEscape(unsigned char c, Mode mode);
std::string Escape(std::string_view s, Mode mode);
// Error texts: "invalid URL escape \"%zz\"", "invalid character \" \" in host name".
Result<std::string> Unescape(std::string_view s, Mode mode);

}  // namespace platform::url::detail
