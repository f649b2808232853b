#pragma once

#include <string>

namespace core {

// HOMEDRIVE followed by HOMEPATH; when that is empty USERPROFILE, then HOME.
// Empty when none is known.
std::string UserHomeDir();

}  // namespace core
