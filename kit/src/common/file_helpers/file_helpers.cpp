/*
 * Answers through symbolic links, so a dangling link, like a path whose status cannot be read,
 * counts as absent.
 */
#include "kit/common/file_helpers/file_helpers.hpp"

#include <filesystem>
#include <system_error>

namespace kit::file_helpers {

bool FileExists(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && status.type() != std::filesystem::file_type::not_found;
}

}  // namespace kit::file_helpers
