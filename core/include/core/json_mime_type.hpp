#pragma once
// Whether a content type says JSON.

#include <string_view>

namespace core {

// application/json or application/merge-patch+json, any letter case,
// optionally followed by ";" and anything.
bool IsJSONMimeType(std::string_view contentType);
// application/json-patch+json, any letter case, optionally ";" and anything.
bool IsJSONPatchMimeType(std::string_view contentType);

}  // namespace core
