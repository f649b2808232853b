/*
 * Checks how a locale text leads to a message catalogue, how placeholders are filled, and whether
 * the embedded catalogues agree with each other and with their source files. A translator built by
 * Tfunc takes the first locale it can serve and falls back to the message id, which is itself the
 * English text. T works through one translator for the whole process, and added translations go
 * into a shared store, so tests that change either affect what later ones see. The last test
 * compares every catalogue with the English one, entry by entry.
 */
#include "kit/i18n/i18n.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>

#include "kit/i18n/resources.hpp"

namespace {

using kit::i18n::Tfunc;

// As the id equals its English text, a result in English can't tell a found entry from a fallback.
// The rows in other languages are the ones that prove a catalogue was used.
const char* const kProbe = "Please enter value.";

std::string probe(const std::string& locale) { return Tfunc({locale})(kProbe, {}); }

// Case and the choice of hyphen or underscore don't matter, surrounding blanks and an encoding
// suffix are ignored, and a region without its own catalogue gets that of its language.
TEST(Tfunc, ChoosesTheCatalogue) {
    struct Case {
        std::string locale;
        std::string want;
    };
    const std::string english = kProbe;
    const std::string german = "Bitte geben Sie einen Wert ein.";
    const std::string hans = "请输入值。";
    const std::string hant = "請輸入值。";
    // Two rows traced: de_AT has no catalogue of its own and gives German; in "xx, de ; fr" the
    // unknown xx is passed over and de wins before fr is looked at. For Chinese the region selects
    // the script: CN and SG simplified, TW and HK traditional.
    const Case cases[] = {
        {"", english},
        {"xx", english},
        {"C", english},
        {"sv_SE", english},  // plural rules known, no catalogue
        {"en_US", english},
        {"en-us", english},
        {"EN_us", english},
        {"de_DE", german},
        {"de-DE", german},
        {"de", german},
        {"de_AT", german},
        {"pt", "Insira um valor."},
        {"pt_PT", "Insira um valor."},
        {"es_MX", "Escriba un valor."},
        {"fr_FR.UTF-8", "Entrez une valeur."},
        {"fr_CA", "Entrez une valeur."},
        {"it_IT", "Immettere un valore."},
        {"ja_JP", "値を入力してください。"},
        {"ko", "값을 입력하십시오."},
        {"zh_CN", hans},
        {"zh_SG", hans},
        {"zh-Hans-CN", hans},
        {"zh_Hans", hans},
        {"zh_TW", hant},
        {"zh_HK", hant},
        {"zh-Hant", hant},
        {"xx, de ; fr", german},  // the first known language in the text
        {" it_IT ", "Immettere un valore."},
    };
    for (const auto& c : cases) EXPECT_EQ(probe(c.locale), c.want) << c.locale;

    // Without a script or region either Chinese catalogue is acceptable, so callers can't rely on
    // one of them.
    const auto zh = probe("zh");
    EXPECT_TRUE(zh == hans || zh == hant) << zh;
}

// Empty and unknown sources are passed over until one is known, and no later source is consulted
// after that. With no sources at all the ids come back.
TEST(Tfunc, SourcesInOrder) {
    EXPECT_EQ(Tfunc({"", "xx", "fr_FR"})(kProbe, {}), "Entrez une valeur.");
    EXPECT_EQ(Tfunc({"en_US", "fr_FR"})(kProbe, {}), kProbe);  // en_US stops the search
    EXPECT_EQ(Tfunc({})(kProbe, {}), kProbe);
}

// The message is looked up by its id with the placeholders still in it, and filled afterwards.
// Filling the text before the call would produce an id that no catalogue holds.
TEST(T, PlaceholdersAndUnknownIds) {
    EXPECT_EQ(kit::i18n::T("Please enter a number between 1 to {{.Count}}.", {{"Count", "3"}}),
              "Please enter a number between 1 to 3.");
    EXPECT_EQ(kit::i18n::T("Remote server error. Status code: {{.StatusCode}}, error code: {{.ErrorCode}}, message: "
                           "{{.Message}}",
                           {{"StatusCode", "500"}, {"ErrorCode", "E1"}, {"Message", "down"}}),
              "Remote server error. Status code: 500, error code: E1, message: down");
    // An unknown id is returned as it came, and with no arguments its placeholder stays in the
    // text.
    EXPECT_EQ(kit::i18n::T("No such message {{.X}}"), "No such message {{.X}}");
    EXPECT_EQ(kit::i18n::T("OK"), "OK");

    auto german = Tfunc({"de"});
    EXPECT_EQ(german("Please enter a number between 1 to {{.Count}}.", {{"Count", "2"}}),
              "Bitte geben Sie eine Zahl zwischen 1 und 2 ein.");
    EXPECT_EQ(german("not in the catalogue", {}), "not in the catalogue");
}

// An unknown locale is no error: the translator goes back to English instead of keeping French.
// The final call with empty text leaves the shared translator in English for other tests that use
// T.
TEST(SetLocale, SwitchesTheKitTranslator) {
    kit::i18n::SetLocale("fr_FR");
    EXPECT_EQ(kit::i18n::CurrentLocale(), "fr_FR");
    EXPECT_EQ(kit::i18n::T("FAILED"), "ÉCHEC");
    kit::i18n::SetLocale("nonsense");
    EXPECT_EQ(kit::i18n::T("FAILED"), "FAILED");
    kit::i18n::SetLocale("");
    EXPECT_EQ(kit::i18n::T("FAILED"), "FAILED");
}

// Added entries are merged into the existing en-us catalogue. The check for empty text comes after
// filling: "{{.Nothing}}" is not empty as stored, but becomes so with an empty argument, and then
// the id is returned.
TEST(Store, PluginCatalogueBesideTheKit) {
    ASSERT_TRUE(kit::i18n::AddTranslations("en-us", R"([{"id":"plug-in hello {{.Who}}","translation":"Hello {{.Who}}"},
        {"id":"empty result","translation":"{{.Nothing}}"}])")
                    .ok());
    auto english = kit::i18n::TranslatorFor("en-us");
    EXPECT_EQ(english("plug-in hello {{.Who}}", {{"Who", "you"}}), "Hello you");
    EXPECT_EQ(english("empty result", {{"Nothing", ""}}), "empty result");  // an empty text gives the id
    EXPECT_EQ(english("FAILED", {}), "FAILED");                            // the kit's entries remain

    // In order: JSON that is cut off, an object instead of a list, an element that is no object,
    // an entry without an id, and a translation that is a number. Each must come back as an error
    // result, not as an exception.
    for (const char* bad : {"{", "{}", "[1]", R"([{"translation":"x"}])", R"([{"id":"a","translation":5}])"}) {
        EXPECT_FALSE(kit::i18n::AddTranslations("xx", bad).ok()) << bad;
    }
}

TEST(Assets, NamesAndLookup) {
    const auto names = kit::resources::AssetNames();
    // Collected in a set because the order of the names is not part of the promise.
    const std::set<std::string> got(names.begin(), names.end());
    const std::set<std::string> want{
        "i18n/resources/de_DE.all.json", "i18n/resources/en_US.all.json", "i18n/resources/es_ES.all.json",
        "i18n/resources/fr_FR.all.json", "i18n/resources/it_IT.all.json", "i18n/resources/ja_JP.all.json",
        "i18n/resources/ko_KR.all.json", "i18n/resources/pt_BR.all.json", "i18n/resources/zh_Hans.all.json",
        "i18n/resources/zh_Hant.all.json"};
    EXPECT_EQ(got, want);

    // Backslashes are accepted as separators, so a path in Windows style finds the same asset.
    auto de = kit::resources::Asset("i18n\\resources\\de_DE.all.json");
    ASSERT_TRUE(de.ok());
    EXPECT_NE(de->find("FEHLGESCHLAGEN"), std::string::npos);

    auto missing = kit::resources::Asset("i18n/resources/sv_SE.all.json");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error()->message(), "Asset i18n/resources/sv_SE.all.json not found");

    // The keys are normalized names in lower case with hyphens, the values are asset paths.
    // Normalizing changes only the spelling: zh_Hant_TW keeps all three parts and becomes
    // zh-hant-tw.
    const auto locales = kit::i18n::supportedLocales();
    EXPECT_EQ(locales.size(), 10u);
    EXPECT_EQ(locales.at("zh-hans"), "i18n/resources/zh_Hans.all.json");
    EXPECT_EQ(locales.at("pt-br"), "i18n/resources/pt_BR.all.json");
    EXPECT_EQ(kit::i18n::normalizeLocale("zh_Hant_TW"), "zh-hant-tw");
}

TEST(Assets, CorruptDataIsAnError) {
    // The quote in the name must appear escaped in the message. Only the beginning is compared,
    // since the rest is the decoder's own text.
    auto r = kit::resources::bindataRead("not gzip", "x\"y");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error()->message().rfind("Read \"x\\\"y\": ", 0), 0u) << r.error()->message();
}

// The call ends the process, so the check runs it in a child process and matches the text against
// its error output.
TEST(LoadAsset, DamagedOrMissingAssetStopsWithTwo) {
    EXPECT_EXIT(kit::i18n::loadAsset("i18n/resources/xx.all.json"), ::testing::ExitedWithCode(2),
                "Could not load asset 'i18n/resources/xx.all.json': Asset i18n/resources/xx.all.json not found");
}

// Every catalogue holds the English ids in the same order, and each
// translation keeps its id's placeholders, leading and trailing line breaks
// and trailing blanks.
TEST(Catalogues, SameIdsAndPlaceholdersAsEnglish) {
    // A multiset also counts repeats, so a translation that uses a placeholder once where the id
    // has it twice fails. For "{{.X}}" the opening is at 0 and the closing at 4, and 4 - 0 + 2
    // gives all 6 characters.
    auto placeholders = [](const std::string& text) {
        std::multiset<std::string> found;
        for (auto open = text.find("{{"); open != std::string::npos; open = text.find("{{", open + 2)) {
            found.insert(text.substr(open, text.find("}}", open) - open + 2));
        }
        return found;
    };
    // "\nHi: \n" gives "\n" for the front and " \n" for the back. Blanks at the front are not
    // counted, and a text made up only of line breaks is returned whole on both sides.
    auto edges = [](const std::string& text) {
        const auto first = text.find_first_not_of('\n');
        const auto last = text.find_last_not_of(" \n");
        return std::make_pair(first == std::string::npos ? text : text.substr(0, first),
                              last == std::string::npos ? text : text.substr(last + 1));
    };
    // A fatal assertion can't be used in a function that returns a value. A missing asset is
    // therefore noted and read as an empty list, which the size checks then reject.
    auto read = [](const std::string& name) {
        auto bytes = kit::resources::Asset(name);
        EXPECT_TRUE(bytes.ok()) << name;
        return nlohmann::json::parse(bytes.ok() ? *bytes : "[]");
    };
    const auto english = read("i18n/resources/en_US.all.json");
    // The expected number of messages has to be changed together with the catalogues.
    ASSERT_EQ(english.size(), 20u);
    std::vector<std::string> ids;
    for (const auto& e : english) {
        ids.push_back(e.at("id"));
        EXPECT_EQ(e.at("translation"), e.at("id"));
    }
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));

    for (const auto& name : kit::resources::AssetNames()) {
        const auto doc = read(name);
        // Fatal, because the loop below indexes this document by the English count.
        ASSERT_EQ(doc.size(), ids.size()) << name;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const std::string id = doc[i].at("id");
            const std::string text = doc[i].at("translation");
            EXPECT_EQ(id, ids[i]) << name;
            EXPECT_FALSE(text.empty()) << name << ": " << id;
            EXPECT_EQ(placeholders(text), placeholders(id)) << name << ": " << id;
            EXPECT_EQ(edges(text), edges(id)) << name << ": " << id;
        }

        // The embedded copy is the readable source file.
        const std::string base = name.substr(name.rfind('/') + 1);
        std::ifstream source(std::string(VANDREL_SOURCE_DIR) + "/kit/resources/" + base, std::ios::binary);
        ASSERT_TRUE(source) << base;
        std::stringstream content;
        content << source.rdbuf();
        // Parsed documents are compared, so a difference in layout alone is accepted but one in
        // content is not.
        EXPECT_EQ(nlohmann::json::parse(content.str()), doc) << base;
    }
}

}  // namespace
