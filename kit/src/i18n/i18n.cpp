/*
 * Turns message ids into text of the chosen language. loadAsset reads an embedded JSON catalogue
 * and AddTranslations merges it into a process-wide table under a normalised tag such as "en-us".
 * Tfunc matches locale texts to a catalogue, loads it and returns a function that looks ids up in
 * that table; SetLocale makes this function current and T calls it. English is loaded at start-up
 * and serves when no catalogue matches. One mutex guards the tables, another the current function
 * and locale.
 */
#include "kit/i18n/i18n.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "kit/i18n/resources.hpp"
#include "kit/ostrel/terminal/color.hpp"

namespace kit::i18n {
namespace {

constexpr std::string_view kEnglishAsset = "i18n/resources/en_US.all.json";
constexpr std::string_view kSuffix = ".all.json";

// The languages with plural rules known to the catalogue facility; a locale
// text names a usable language only when it is one of these.
const std::set<std::string, std::less<>>& pluralLanguages() {
    static const std::set<std::string, std::less<>> languages{
        "af", "ak", "am", "an", "ar", "ars", "as", "asa", "ast", "az", "bal", "be", "bem", "bez", "bg",
        "bho", "bm", "bn", "bo", "br", "brx", "bs", "ca", "ce", "ceb", "cgg", "chr", "ckb", "cs", "cy",
        "da", "de", "doi", "dsb", "dv", "dz", "ee", "el", "en", "eo", "es", "et", "eu", "fa", "ff", "fi",
        "fil", "fo", "fr", "fur", "fy", "ga", "gd", "gl", "gsw", "gu", "guw", "gv", "ha", "haw", "he",
        "hi", "hnj", "hr", "hsb", "hu", "hy", "ia", "id", "ig", "ii", "in", "io", "is", "it", "iu", "iw",
        "ja", "jbo", "jgo", "ji", "jmc", "jv", "jw", "ka", "kab", "kaj", "kcg", "kde", "kea", "kk", "kkj",
        "kl", "km", "kn", "ko", "ks", "ksb", "ksh", "ku", "kw", "ky", "lag", "lb", "lg", "lij", "lkt",
        "ln", "lo", "lt", "lv", "mas", "mg", "mgo", "mk", "ml", "mn", "mo", "mr", "ms", "mt", "my", "nah",
        "naq", "nb", "nd", "ne", "nl", "nn", "nnh", "no", "nqo", "nr", "nso", "ny", "nyn", "om", "or",
        "os", "osa", "pa", "pap", "pcm", "pl", "prg", "ps", "pt", "rm", "ro", "rof", "ru", "rwk", "sah",
        "saq", "sat", "sc", "scn", "sd", "sdh", "se", "seh", "ses", "sg", "sh", "shi", "si", "sk", "sl",
        "sma", "smi", "smj", "smn", "sms", "sn", "so", "sq", "sr", "ss", "ssy", "st", "su", "sv", "sw",
        "syr", "ta", "te", "teo", "th", "ti", "tig", "tk", "tl", "tn", "to", "tpi", "tr", "ts", "tzm",
        "ug", "uk", "ur", "uz", "ve", "vec", "vi", "vo", "vun", "wa", "wae", "wo", "xh", "xog", "yi",
        "yo", "yue", "zh", "zu"};
    return languages;
}

// Tables by tag, then by message id. Lookups share the mutex and AddTranslations takes it alone;
// the transparent std::less<> lets a string_view be searched without building a string.
struct Store {
    std::shared_mutex mutex;
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> tables;
};

Store& store() {
    // Built on first use, because the English catalogue is loaded during static initialisation,
    // when a plain global might not exist yet.
    static Store s;
    return s;
}

// Replaces {{.Name}} by the argument of that name. In "Hi {{.Name}}!" open is 3 and close 10, so
// the name is the 4 characters from 6, and the scan resumes at 12. Inserted values are not scanned
// again, and an unclosed placeholder is copied as it stands.
std::string fill(const std::string& text, const Args& args) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto open = text.find("{{.", pos);
        if (open == std::string::npos) break;
        const auto close = text.find("}}", open);
        if (close == std::string::npos) break;
        out.append(text, pos, open - pos);
        const std::string name = text.substr(open + 3, close - open - 3);
        const auto it = args.find(name);
        if (it != args.end()) {
            out += it->second;
        } else {
            // An unknown name stays visible in the text, braces included.
            out.append(text, open, close + 2 - open);
        }
        pos = close + 2;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

// An id missing from the tag's table comes back as its own text; English is not tried in its
// place. The same happens when filling the placeholders leaves nothing.
std::string lookup(const std::string& tag, std::string_view id, const Args& args) {
    std::string text;
    {
        auto& s = store();
        std::shared_lock lock(s.mutex);
        const auto table = s.tables.find(tag);
        if (table == s.tables.end()) return std::string(id);
        const auto entry = table->second.find(id);
        if (entry == table->second.end()) return std::string(id);
        // Copied under the lock, so the placeholders can be filled after it is released.
        text = entry->second;
    }
    if (text.find("{{") == std::string::npos) return text;
    std::string out = fill(text, args);
    return out.empty() ? std::string(id) : out;
}

std::string baseName(std::string_view asset) {
    const auto slash = asset.find_last_of('/');
    return std::string(slash == std::string_view::npos ? asset : asset.substr(slash + 1));
}

// The store's tag of an asset: the first "."-separated part of its base name.
std::string tagOf(std::string_view asset) {
    const std::string base = baseName(asset);
    // "i18n/resources/en_US.all.json" gives "en-us". This must equal the key supportedLocales
    // makes for the asset, or the translator from Tfunc would look in a table that was never
    // filled.
    return normalizeLocale(base.substr(0, base.find('.')));
}

std::string trim(std::string_view s) {
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Language tags in a locale text: cut at ",", ";" and "."; pieces whose
// language has plural rules remain, without repeats.
std::vector<std::string> parseTags(std::string_view text) {
    // "de_DE.UTF-8" yields only "de-de": the piece "utf-8" is dropped, as neither it nor "utf" is
    // a known language.
    std::vector<std::string> tags;
    std::size_t start = 0;
    // With <= a text that is empty or ends in a separator gives one last empty piece, which is
    // skipped, and start then passes the size.
    while (start <= text.size()) {
        auto end = text.find_first_of(",;.", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string piece = normalizeLocale(trim(text.substr(start, end - start)));
        if (!piece.empty()) {
            bool known = false;
            std::string prefix = piece;
            for (;;) {
                if (pluralLanguages().count(prefix)) {
                    known = true;
                    break;
                }
                const auto dash = prefix.rfind('-');
                if (dash == std::string::npos) break;
                // Only the test shortens the tag; the full piece is kept, so "zh-hans-cn" is
                // accepted through "zh" but returned whole.
                prefix.resize(dash);
            }
            if (known && std::find(tags.begin(), tags.end(), piece) == tags.end()) tags.push_back(piece);
        }
        start = end + 1;
    }
    return tags;
}

struct Current {
    std::mutex mutex;
    TranslateFunc translate;
    std::string locale;
};

Current& current() {
    // The second static fills the first without taking the mutex, as other threads wait until
    // initialisation ends. Nothing called there may come back to current() or T, because
    // re-entering a static's initialisation is undefined.
    static Current c;
    // Start-up: English, loaded once.
    static const bool started = [] {
        loadAsset(std::string(kEnglishAsset));
        c.translate = Tfunc({"en_US"});
        return true;
    }();
    (void)started;
    return c;
}

// Load English before the program's entry point, as the kit always speaks it.
const bool kStarted = (current(), true);

}  // namespace

std::string normalizeLocale(std::string_view locale) {
    std::string out(locale);
    for (auto& c : out) {
        if (c == '_') c = '-';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Maps each normalised locale to its asset name, as "en-us" to the en_US file. Tfunc relies on the
// map's sorted order when several keys match.
std::map<std::string, std::string> supportedLocales() {
    std::map<std::string, std::string> locales;
    for (const auto& name : resources::AssetNames()) {
        std::string base = baseName(name);
        if (base.size() > kSuffix.size() && base.ends_with(kSuffix)) base.resize(base.size() - kSuffix.size());
        locales[normalizeLocale(base)] = name;
    }
    return locales;
}

platform::Result<void> AddTranslations(const std::string& tag, std::string_view document) {
    // Entries are gathered here first, so a faulty document leaves the table untouched. A repeated
    // id keeps its last text, and a missing translation becomes an empty one.
    std::map<std::string, std::string, std::less<>> entries;
    try {
        const auto doc = nlohmann::json::parse(document);
        if (!doc.is_array()) return platform::make_error("the catalogue is not a JSON array");
        for (const auto& item : doc) {
            if (!item.is_object() || !item.contains("id") || !item["id"].is_string()) {
                return platform::make_error("a catalogue entry has no text \"id\"");
            }
            std::string translation;
            if (item.contains("translation")) {
                if (!item["translation"].is_string()) {
                    return platform::make_error("the \"translation\" of \"" + item["id"].get<std::string>() +
                                                "\" is not a text");
                }
                translation = item["translation"].get<std::string>();
            }
            entries[item["id"].get<std::string>()] = std::move(translation);
        }
    } catch (const nlohmann::json::exception& e) {
        return platform::make_error(e.what());
    }
    auto& s = store();
    std::unique_lock lock(s.mutex);
    auto& table = s.tables[tag];
    // Replaces equal ids and keeps the others, so loading a catalogue twice changes nothing.
    for (auto& [id, text] : entries) table[id] = std::move(text);
    return {};
}

TranslateFunc TranslatorFor(const std::string& tag) {
    // Only the tag is captured; the table is searched at each call, so translations added later
    // are found too.
    return [tag](std::string_view id, const Args& args) { return lookup(tag, id, args); };
}

void loadAsset(const std::string& assetName) {
    auto bytes = resources::Asset(assetName);
    if (!bytes.ok()) {
        terminal::ErrOutput().Write("Could not load asset '" + assetName + "': " + bytes.error()->message() + "\n");
        // A catalogue that cannot be loaded ends the process with exit code 2, also when SetLocale
        // asked for it.
        std::exit(2);
    }
    auto added = AddTranslations(tagOf(assetName), *bytes);
    if (!added.ok()) {
        terminal::ErrOutput().Write("Could not load translations '" + assetName + "': " + added.error()->message() +
                                    "\n");
        std::exit(2);
    }
}

TranslateFunc Tfunc(const std::vector<std::string>& sources) {
    const TranslateFunc english = TranslatorFor("en-us");
    const auto locales = supportedLocales();
    // Sources are tried in order and the first one that matches a catalogue wins; empty ones are
    // passed over.
    for (const auto& source : sources) {
        if (source.empty()) continue;
        if (source == "en_US") return english;
        for (std::string tag : parseTags(source)) {
            // Regions are turned into scripts, since shortening "zh-tw" to "zh" would take the
            // first Chinese key, "zh-hans" before "zh-hant".
            if (tag == "zh-cn" || tag == "zh-sg") tag = "zh-hans";
            else if (tag == "zh-hk" || tag == "zh-tw") tag = "zh-hant";
            // Prefixes at "-" boundaries, longest first.
            std::string candidate = tag;
            // "fr-ca" first looks for keys starting with "fr-ca", then with "fr", and so can end
            // at "fr-fr".
            for (;;) {
                for (const auto& [key, asset] : locales) {
                    if (key.starts_with(candidate)) {
                        loadAsset(asset);
                        return TranslatorFor(key);
                    }
                }
                const auto dash = candidate.rfind('-');
                if (dash == std::string::npos) break;
                candidate.resize(dash);
            }
        }
    }
    return english;
}

std::string T(std::string_view id, const Args& args) {
    TranslateFunc translate;
    {
        auto& c = current();
        std::lock_guard lock(c.mutex);
        // Copied so that the lookup runs without this mutex and a concurrent SetLocale cannot
        // replace the function during the call.
        translate = c.translate;
    }
    return translate(id, args);
}

void SetLocale(std::string_view locale) {
    // The catalogue is loaded before the lock is taken, so T is not held up meanwhile.
    auto translate = Tfunc({std::string(locale)});
    auto& c = current();
    std::lock_guard lock(c.mutex);
    c.translate = std::move(translate);
    // Kept as given, even when no catalogue matched and English is in use.
    c.locale = std::string(locale);
}

// Returns the text last passed to SetLocale, or an empty one before the first call, although
// English is then active.
std::string CurrentLocale() {
    auto& c = current();
    std::lock_guard lock(c.mutex);
    return c.locale;
}

}  // namespace kit::i18n
