// The plug-in's catalogue, the locale choice at start-up and T.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "kit/ostrel/configuration/config_helpers/config_helpers.hpp"
#include "kit/ostrel/configuration/core_config/repository.hpp"
#include "plugin/i18n/i18n.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace i18n = plugin::i18n;

struct FixedDetector : i18n::Detector {
    std::string locale;
    std::string DetectLanguage() override {
        std::string name = locale.substr(0, locale.find('.'));
        return name.substr(0, name.find_first_of("-_"));
    }
    std::string DetectLocale() override { return locale; }
};

// A host configuration whose main file holds this locale.
std::shared_ptr<kit::core_config::ReadWriter> hostConfig(const test_support::TempDir& dir, const std::string& locale) {
    const auto main = dir.write("config.json", locale.empty() ? "{}" : "{\"Locale\":\"" + locale + "\"}");
    return kit::core_config::NewCoreConfigFromPath((dir / "cf.json").string(), main.string(),
                                                   [](const platform::ErrorPtr&) {});
}

TEST(I18nTest, LocaleChoice) {
    struct Case {
        const char* configured;
        const char* detected;
        const char* chosen;
    };
    const Case cases[] = {
        {"en-us", "", "en-us"},       {"en_US", "en-US", "en_US"}, {"EN-US", "", "EN-US"},
        {"zh-TW", "", "zh-TW"},       {"fr-FR", "", "fr-FR"},      {"", "en-US", "en-us"},
        {"", "zh-TW", "zh_Hant"},     {"", "zh-CN", "zh_Hans"},    {"", "zh_HK", "zh_Hant"},
        {"", "fr-FR", "en-us"},       {"", "", "en-us"},           {"", "fil-PH", "en-us"},
        {"", "EN", "en-us"},
    };
    for (const auto& c : cases) {
        test_support::TempDir dir;
        auto config = hostConfig(dir, c.configured);
        FixedDetector detector;
        detector.locale = c.detected;
        EXPECT_EQ(i18n::chooseLocale(*config, detector), c.chosen) << c.configured << " / " << c.detected;
        // Whatever is chosen, the texts are English.
        EXPECT_EQ(i18n::Init(*config, detector)("root-command-error", {}), "Error executing command")
            << c.configured << " / " << c.detected;
    }
}

TEST(I18nTest, Helpers) {
    EXPECT_EQ(i18n::normailizeLocale("en-US"), "en_us");
    EXPECT_EQ(i18n::normailizeLocale("zh-Hant-TW"), "zh_hant-tw");
    EXPECT_EQ(i18n::supportedLocale("en-US"), "");
    EXPECT_EQ(i18n::supportedLocale("zh_sg"), "zh_Hans");
    EXPECT_EQ(i18n::defaultLocaleForLang("en"), "en-us");
    EXPECT_EQ(i18n::defaultLocaleForLang("EN"), "en-us");
    EXPECT_EQ(i18n::defaultLocaleForLang("eng"), "");
    EXPECT_EQ(i18n::defaultLocaleForLang(""), "");
}

TEST(I18nTest, SystemLocaleFromTheEnvironment) {
    struct Case {
        std::optional<std::string> lcAll, lcMessages, lang;
        const char* locale;
        const char* language;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "fr_FR", "en_US", "de-DE", "de"},
        {std::nullopt, "fr_FR.UTF-8@euro", "en_US", "fr-FR", "fr"},
        {"", "", "pt_BR", "pt-BR", "pt"},
        {std::nullopt, std::nullopt, "C", "", ""},
        {std::nullopt, std::nullopt, "POSIX", "", ""},
        {std::nullopt, std::nullopt, std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        test_support::ScopedEnv env;
        env.set("LC_ALL", c.lcAll).set("LC_MESSAGES", c.lcMessages).set("LANG", c.lang);
        i18n::SystemLocaleDetector detector;
        EXPECT_EQ(detector.DetectLocale(), c.locale);
        EXPECT_EQ(detector.DetectLanguage(), c.language);
    }
}

TEST(I18nTest, TranslationsAndPlaceholders) {
    EXPECT_EQ(i18n::T("no-such-id"), "no-such-id");
    EXPECT_EQ(i18n::T("unknown-flag-error", {{"FLAG", "--x"}}), "unknown flag: --x");
    EXPECT_EQ(i18n::T("suggestions", {{"SUGGESTIONS", "a, b"}}), "Similar commands:\n\ta, b\n");
    EXPECT_EQ(i18n::T("unregistered-command", {{"COMMAND", "{{.NAMESPACE}}"}, {"NAMESPACE", "vandrel classic"}}),
              "'{{.NAMESPACE}}' is not a registered command. See 'zuzodororu vandrel classic help'.");
    // The kit's messages are not ours.
    EXPECT_EQ(i18n::T("FAILED"), "FAILED");
}

// The start-up reads and writes the host configuration, locale included, in
// a home of the test program's own, not in that of whoever runs the tests.
TEST(I18nTest, StartUpKeepsToTheTestsOwnHome) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(std::filesystem::is_directory(home)) << home;
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
        EXPECT_NE(std::filesystem::weakly_canonical(home), std::filesystem::weakly_canonical(user->pw_dir));
    }
    for (const char* name : {"USERPROFILE", "HOMEDRIVE", "HOMEPATH", "ZUZODORORU_HOME", "OSTREL_HOME",
                             "ZUZODORORU_CONFIG_HOME", "LC_ALL", "LC_MESSAGES", "LANG"})
        EXPECT_STREQ(std::getenv(name), nullptr) << name;

    EXPECT_EQ(i18n::T("root-command-error"), "Error executing command");
    const std::filesystem::path config = kit::config_helpers::ConfigFilePath();
    EXPECT_EQ(config, std::filesystem::path(home) / ".ostrel" / "config.json");
    EXPECT_TRUE(std::filesystem::exists(config)) << config;
}

TEST(I18nTest, Assets) {
    auto bytes = i18n::Asset("i18n/resources/en-us.all.json");
    ASSERT_TRUE(bytes) << bytes.error()->message();
    auto backslashed = i18n::Asset("i18n\\resources\\en-us.all.json");
    ASSERT_TRUE(backslashed);
    EXPECT_EQ(*bytes, *backslashed);
    const auto catalogue = nlohmann::json::parse(*bytes);
    ASSERT_TRUE(catalogue.is_array());
    EXPECT_EQ(catalogue.size(), 62u);
    EXPECT_EQ(catalogue.front()["id"], "plugin-short-description");
    EXPECT_EQ(catalogue.back()["id"], "confirmation-error");

    auto missing = i18n::Asset("i18n/resources/de.all.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error()->message(), "Asset i18n/resources/de.all.json not found");
    EXPECT_FALSE(i18n::loadFromAsset("de_DE"));
    EXPECT_TRUE(i18n::loadFromAsset("en-us"));
}

}  // namespace
