/*
 * Picks the user's language, loads the matching message catalogue from the data built into the
 * program and turns message ids into text. The first T() call runs StartUp(), which goes through
 * chooseLocale() and initWithLocale() and stores the resulting translator in one process-wide
 * Current; later calls reuse it. The catalogue goes into the kit's store under a key made from the
 * locale, and the translator is bound to that same key. A function given to SetTranslateFunc()
 * replaces the translator and also counts as start-up, so a later T() loads no catalogue.
 */
#include "plugin/i18n/i18n.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#ifdef _WIN32
#include <windows.h>
#endif

#include "i18n/embedded.hpp"
#include "kit/i18n/i18n.hpp"
#include "kit/i18n/resources.hpp"
#include "platform/text/format.hpp"

namespace plugin::i18n {

namespace {

constexpr std::string_view kCatalogueSuffix = ".all.json";
constexpr std::string_view kDefaultLocale = "en-us";

// The kit's store holds our catalogue under a key of its own, so the kit's
// messages and ours stay apart.
std::string storeKey(std::string_view locale) { return "vandrel:" + std::string(locale); }

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The mutex guards both fields below it. Whether set-up is done is read from started, not from
// translate being empty.
struct Current {
    std::shared_mutex mutex;
    TranslateFunc translate;
    bool started = false;
};

Current& current() {
    static Current c;
    return c;
}

// An empty variable counts as unset, so an empty LC_ALL lets LC_MESSAGES or LANG decide.
std::string firstEnv(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

// "en_US.UTF-8@euro" -> "en-US"; "C" and "POSIX" name no language.
std::string localeName() {
#ifdef _WIN32
    wchar_t buffer[LOCALE_NAME_MAX_LENGTH];
    int n = GetUserDefaultLocaleName(buffer, LOCALE_NAME_MAX_LENGTH);
    if (n <= 0) n = GetSystemDefaultLocaleName(buffer, LOCALE_NAME_MAX_LENGTH);
    if (n > 0) {
        std::string name;
        // n counts the closing null, so the loop stops one short: "en-US" gives n = 6 and five
        // characters are copied.
        for (int i = 0; i + 1 < n; ++i) name.push_back(static_cast<char>(buffer[i]));
        return name;
    }
#endif
    std::string name = firstEnv({"LC_ALL", "LC_MESSAGES", "LANG"});
    // Without a dot or an at sign the search gives npos, and substr then keeps the whole name.
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX") return {};
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

}  // namespace

const std::vector<std::string> SUPPORTED_LOCALES = {"en-us"};

std::string resourcePath() {
#ifdef _WIN32
    return "i18n\\resources";
#else
    return "i18n/resources";
#endif
}

std::string SystemLocaleDetector::DetectLocale() { return localeName(); }

std::string SystemLocaleDetector::DetectLanguage() {
    std::string name = localeName();
    name = name.substr(0, name.find('.'));
    return name.substr(0, name.find_first_of("-_"));
}

// Only the first dash becomes an underscore, and the whole text is lowercased: "zh-CN" gives
// "zh_cn".
std::string normailizeLocale(std::string_view locale) {
    std::string out(locale);
    if (const auto dash = out.find('-'); dash != std::string::npos) out[dash] = '_';
    return lower(out);
}

std::string supportedLocale(std::string_view locale) {
    const std::string normalized = normailizeLocale(locale);
    for (const auto& supported : SUPPORTED_LOCALES) {
        if (lower(supported) == normalized) return supported;
    }
    if (normalized == "zh_cn" || normalized == "zh_sg") return "zh_Hans";
    if (normalized == "zh_hk" || normalized == "zh_tw") return "zh_Hant";
    return {};
}

// A language that is not two characters long finds nothing. "EN" is lowered to "en", equals the
// first two characters of "en-us" and so returns that locale; the first match in list order wins.
std::string defaultLocaleForLang(std::string_view language) {
    if (language.size() != 2) return {};
    const std::string lang = lower(language);
    for (const auto& supported : SUPPORTED_LOCALES) {
        if (supported.compare(0, 2, lang) == 0) return supported;
    }
    return {};
}

platform::Result<std::string> Asset(std::string_view name) {
    std::string key(name);
    // resourcePath() uses backslashes on Windows; after this step both spellings of a path look
    // for the same embedded name.
    std::replace(key.begin(), key.end(), '\\', '/');
    for (std::size_t i = 0; i < detail::kEmbeddedFileCount; ++i) {
        const auto& file = detail::kEmbeddedFiles[i];
        if (file.name != key) continue;
        auto bytes = kit::resources::bindataRead(file.data, file.name);
        if (!bytes) {
            return platform::make_error(platform::text::Format("Asset %s can't read by error: %v", name,
                                                               bytes.error()->message()));
        }
        return std::move(bytes).value();
    }
    return platform::make_error(platform::text::Format("Asset %s not found", name));
}

platform::Result<void> loadFromAsset(const std::string& locale) {
    const std::string fileName = locale + std::string(kCatalogueSuffix);
    auto bytes = Asset(resourcePath() + "/" + fileName);
    if (!bytes) return bytes.error();
    return kit::i18n::AddTranslations(storeKey(locale), *bytes);
}

// A locale whose catalogue can't be loaded falls back to en-us. chosen changes along with it,
// because the translator has to be bound to the key the catalogue was stored under.
TranslateFunc initWithLocale(const std::string& locale) {
    std::string chosen = locale;
    if (!loadFromAsset(chosen)) {
        chosen = std::string(kDefaultLocale);
        (void)loadFromAsset(chosen);  // carried by the program; always loads
    }
    return kit::i18n::TranslatorFor(storeKey(chosen));
}

// The first non-empty answer wins. A configured locale is returned unchecked, so one without a
// catalogue is only caught by the fallback in initWithLocale().
std::string chooseLocale(kit::core_config::Repository& config, Detector& detector) {
    if (std::string configured = config.Locale(); !configured.empty()) return configured;
    if (std::string supported = supportedLocale(detector.DetectLocale()); !supported.empty()) return supported;
    if (std::string byLanguage = defaultLocaleForLang(detector.DetectLanguage()); !byLanguage.empty()) {
        return byLanguage;
    }
    return std::string(kDefaultLocale);
}

TranslateFunc Init(kit::core_config::Repository& config, Detector& detector) {
    return initWithLocale(chooseLocale(config, detector));
}

void StartUp() {
    auto& c = current();
    {
        std::shared_lock lock(c.mutex);
        if (c.started) return;
    }
    // A broken host configuration must not stop the program here.
    auto config = kit::core_config::NewCoreConfig([](const platform::ErrorPtr&) {});
    SystemLocaleDetector detector;
    TranslateFunc translate = Init(*config, detector);
    std::unique_lock lock(c.mutex);
    // Two threads may both get this far, since the loading above runs without the lock. The first
    // to store its translator wins, and one set by SetTranslateFunc() in the meantime is not
    // overwritten.
    if (c.started) return;
    c.translate = std::move(translate);
    c.started = true;
}

void SetTranslateFunc(TranslateFunc function) {
    auto& c = current();
    std::unique_lock lock(c.mutex);
    c.translate = std::move(function);
    c.started = true;
}

std::string T(std::string_view id, const Args& args) {
    StartUp();
    TranslateFunc translate;
    {
        auto& c = current();
        std::shared_lock lock(c.mutex);
        // The function is copied here and called with the lock released, so a slow translation
        // does not hold up SetTranslateFunc(), and one that calls T() itself does not lock the
        // mutex twice.
        translate = c.translate;
    }
    return translate(id, args);
}

}  // namespace plugin::i18n
