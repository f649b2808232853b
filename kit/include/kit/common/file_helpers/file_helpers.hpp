#pragma once

#include <string>

namespace kit::file_helpers {

// True when the path's status can be read (file, folder or anything else).
bool FileExists(const std::string& path);

}  // namespace kit::file_helpers
