#pragma once
// The plug-in's messages: one embedded catalogue ("en-us"), the locale chosen
// at start-up (host configuration, else the system locale, else "en-us"), and
// `T`, which fills {{.NAME}} placeholders from a map.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ostrel/configuration/core_config/repository.hpp"
#include "platform/result.hpp"

namespace plugin::i18n {

using Args = std::map<std::string, std::string>;
using TranslateFunc = std::function<std::string(std::string_view id, const Args& args)>;

// The message with that id in the chosen locale; an unknown id gives the id.
// The first call chooses the locale (StartUp) when nothing did before.
std::string T(std::string_view id, const Args& args = {});

// The locales with a catalogue of their own.
extern const std::vector<std::string> SUPPORTED_LOCALES;
// "i18n" and "resources" joined by the platform's separator.
std::string resourcePath();

// Where the operating system's locale comes from.
class Detector {
public:
    virtual ~Detector() = default;
    virtual std::string DetectLanguage() = 0;
    virtual std::string DetectLocale() = 0;
};

// The user's locale: LC_ALL, LC_MESSAGES, LANG (the user's default locale
// name on Windows), as "en-US"; empty when none is set or it is "C"/"POSIX".
class SystemLocaleDetector : public Detector {
public:
    std::string DetectLanguage() override;
    std::string DetectLocale() override;
};

// The chosen locale's translation function (see the header comment).
TranslateFunc Init(kit::core_config::Repository& config, Detector& detector);
// The same choice without loading: the locale Init would pick.
std::string chooseLocale(kit::core_config::Repository& config, Detector& detector);
TranslateFunc initWithLocale(const std::string& locale);
platform::Result<void> loadFromAsset(const std::string& locale);
std::string supportedLocale(std::string_view locale);
std::string normailizeLocale(std::string_view locale);
std::string defaultLocaleForLang(std::string_view language);

// The catalogue file of the asset store; backslashes count as slashes.
// "Asset %s not found" for a name the store lacks.
platform::Result<std::string> Asset(std::string_view name);

// Opens the host configuration (errors ignored), chooses the locale and sets
// T. Runs once; later calls do nothing.
void StartUp();
// Replaces T (tests).
void SetTranslateFunc(TranslateFunc function);

}  // namespace plugin::i18n
