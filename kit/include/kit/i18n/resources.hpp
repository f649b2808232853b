#pragma once
// The kit's embedded catalogues: gzip-compressed JSON documents, decompressed
// anew on every request.

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace kit::resources {

// The decompressed document of an asset ("i18n/resources/de_DE.all.json";
// backslashes count as slashes).
platform::Result<std::string> Asset(std::string_view name);

// The names of the ten assets.
std::vector<std::string> AssetNames();

// Gunzips `data`; a failure reads "Read %q: %v".
platform::Result<std::string> bindataRead(std::string_view data, std::string_view name);

}  // namespace kit::resources
