#include "core/json_mime_type.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace core {

namespace {

// The media type matches one of `types` exactly (any case) and is followed
// by nothing or by ";" and anything.
bool MatchesMediaType(std::string_view contentType, std::initializer_list<std::string_view> types) {
    if (contentType.empty()) return false;
    std::string_view head = contentType.substr(0, contentType.find(';'));
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The parameters may be anything but a line break.
    if (contentType.substr(head.size()).find('\n') != std::string_view::npos) return false;
    return std::find(types.begin(), types.end(), lower) != types.end();
}

}  // namespace

bool IsJSONMimeType(std::string_view contentType) {
    return MatchesMediaType(contentType, {"application/json", "application/merge-patch+json"});
}

bool IsJSONPatchMimeType(std::string_view contentType) {
    return MatchesMediaType(contentType, {"application/json-patch+json"});
}

}  // namespace core
