#pragma once
// The kit's translator: message ids are the English texts; placeholders are
// written {{.Name}} and filled from the argument map. `T` speaks English from
// start-up until SetLocale switches it to the host-configured locale.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace kit::i18n {

using Args = std::map<std::string, std::string>;
using TranslateFunc = std::function<std::string(std::string_view id, const Args& args)>;

// The kit's current translation of `id`, placeholders filled from `args`.
std::string T(std::string_view id, const Args& args = {});

// Switches `T` to Tfunc({locale}) (empty or unknown: English).
// Called once by the start function before the plug-in runs.
void SetLocale(std::string_view locale);

// The locale last given to SetLocale (empty before).
std::string CurrentLocale();

// The translation function of the first source locale that has a catalogue
// ("en_US" stops the search at once); English when none has.
TranslateFunc Tfunc(const std::vector<std::string>& sources);

// "_" to "-", then lower case.
std::string normalizeLocale(std::string_view locale);

// Locale key -> asset name of the kit's catalogues.
std::map<std::string, std::string> supportedLocales();

// Reads the embedded asset into the catalogue store; a damaged asset stops the
// program with exit code 2.
void loadAsset(const std::string& assetName);

// The process-wide catalogue store, keyed by language tag then id. A plug-in
// loads its own catalogue here (its ids never overlap the kit's).
// `document`: a JSON array of {"id": ..., "translation": ...}.
platform::Result<void> AddTranslations(const std::string& tag, std::string_view document);
// The translation function of one language tag of the store: a missing id
// gives the id itself.
TranslateFunc TranslatorFor(const std::string& tag);

}  // namespace kit::i18n
