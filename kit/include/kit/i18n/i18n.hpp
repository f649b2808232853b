#pragma once
// The kit's translator: message ids are the English texts; placeholders are
// written {{.Name}} and filled from the argument map.

#include <map>
#include <string>
#include <string_view>

namespace kit::i18n {

using Args = std::map<std::string, std::string>;

// The kit's current translation of `id`, placeholders filled from `args`.
std::string T(std::string_view id, const Args& args = {});

// Switches `T` to the catalogue of the host-configured locale (empty: English).
// Called once by the start function before the plug-in runs.
void SetLocale(std::string_view locale);

// The locale last given to SetLocale (empty before).
std::string CurrentLocale();

}  // namespace kit::i18n
