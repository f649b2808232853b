/*
 * Checks how environment variables and existing folders decide where configuration and plug-ins
 * are kept, and how the paths below that place are put together. A home folder is found first, a
 * configuration folder is chosen inside it, and the file, CF and plug-in paths are derived from
 * that choice. An explicit configuration folder skips the first two steps. The environment is
 * shared by the process, so tests that depend on it begin by unsetting the listed variables.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/common/file_helpers/file_helpers.hpp"
#include "kit/ostrel/configuration/config_helpers/config_helpers.hpp"
#include "kit/ostrel/env.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace kit;
using test_support::ScopedEnv;
using test_support::TempDir;

namespace {

// A variable missing from this list would keep its value from the surrounding environment and
// could change a result.
const char* const kAllNames[] = {
    "ZUZODORORU_TRACE", "OSTREL_TRACE",   "ZUZODORORU_HOME", "OSTREL_HOME", "ZUZODORORU_CONFIG_HOME",
    "ZUZODORORU_QUIET", "ZIZIROZIRI_RIVER", "OSTREL_COLOR",  "HOMEDRIVE",   "HOMEPATH",
    "USERPROFILE",      "HOME",
};

// Starts every case from none of the variables above.
void clear_all(ScopedEnv& env) {
    // Works on the caller's object, so the removal and the values a test sets afterwards belong to
    // the same scope.
    for (const char* name : kAllNames) env.unset(name);
}

TEST(Env, CurrentNameFirstAndEmptyMeansUnset) {
    // An absent value means the variable is not set, while "" means set but empty. Both must
    // behave alike: with the current name empty and the former one "old", the answer is "old".
    const struct {
        const char* name;
        std::optional<std::string> current;
        std::optional<std::string> former;
        std::string expected;
    } rows[] = {
        {"neither", std::nullopt, std::nullopt, ""},
        {"former only", std::nullopt, "old", "old"},
        {"current empty, former set", "", "old", "old"},
        {"both set", "new", "old", "new"},
        {"current only", "new", std::nullopt, "new"},
        {"both empty", "", "", ""},
    };
    for (const auto& r : rows) {
        ScopedEnv env;
        clear_all(env);
        env.set("ZUZODORORU_TRACE", r.current).set("OSTREL_TRACE", r.former);
        EXPECT_EQ(ostrel::EnvTrace.Get(), r.expected) << r.name;
    }
    // The names are listed in the order in which they are asked. The configuration folder has a
    // single name and thus no former one to fall back on.
    EXPECT_EQ(ostrel::EnvColor.Names(), (std::vector<std::string>{"ZIZIROZIRI_RIVER", "OSTREL_COLOR"}));
    EXPECT_EQ(ostrel::EnvConfigDir.Names(), (std::vector<std::string>{"ZUZODORORU_CONFIG_HOME"}));
    EXPECT_EQ(ostrel::EnvQuiet.Names().size(), 1u);
}

// Drive and path come first, then the profile, then HOME, and an empty value counts as missing at
// each step. Drive and path are joined without a separator: "C:" and "\Users\me" give
// "C:\Users\me", and a path without a drive is used alone.
TEST(ConfigHelpers, HomeDirectoryFallbacks) {
    const struct {
        const char* name;
        std::optional<std::string> drive, path, profile, home;
        std::string expected;
    } rows[] = {
        {"drive and path concatenated", "C:", "\\Users\\me", "P", "H", "C:\\Users\\me"},
        {"only path", std::nullopt, "/p", "P", "H", "/p"},
        {"profile", std::nullopt, std::nullopt, "P", "H", "P"},
        {"empty profile falls to HOME", "", "", "", "H", "H"},
        {"HOME last", std::nullopt, std::nullopt, std::nullopt, "H", "H"},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const auto& r : rows) {
        ScopedEnv env;
        clear_all(env);
        env.set("HOMEDRIVE", r.drive).set("HOMEPATH", r.path).set("USERPROFILE", r.profile).set("HOME", r.home);
        EXPECT_EQ(config_helpers::UserHomeDir(), r.expected) << r.name;
    }
}

// The new folder name is chosen as soon as anything of that name exists, even a regular file.
// Otherwise the old name is used, also when neither exists.
TEST(ConfigHelpers, ConfigDirectoryChoice) {
    enum Layout { None, OldOnly, NewOnly, Both, NewIsFile };
    const struct {
        const char* name;
        Layout layout;
        bool config_home_override;  // ZUZODORORU_HOME points at the temp folder instead of HOME
        const char* expected;       // relative to the temp folder
    } rows[] = {
        {"neither folder", None, false, ".ostrel"},
        {"old only", OldOnly, false, ".ostrel"},
        {"new only", NewOnly, false, ".zuzodororu"},
        {"both", Both, false, ".zuzodororu"},
        {"a file named like the new folder", NewIsFile, false, ".zuzodororu"},
        {"ZUZODORORU_HOME used instead of HOME", Both, true, ".zuzodororu"},
    };
    for (const auto& r : rows) {
        TempDir tmp;
        ScopedEnv env;
        clear_all(env);
        if (r.layout == OldOnly || r.layout == Both) std::filesystem::create_directory(tmp / ".ostrel");
        if (r.layout == NewOnly || r.layout == Both) std::filesystem::create_directory(tmp / ".zuzodororu");
        if (r.layout == NewIsFile) tmp.write(".zuzodororu", "x");
        if (r.config_home_override) {
            // The other two home variables point elsewhere, so a result inside the temporary
            // folder can only come from ZUZODORORU_HOME.
            env.set("ZUZODORORU_HOME", tmp.str()).set("HOME", "/nonexistent").set("USERPROFILE", "/nowhere");
        } else {
            env.set("HOME", tmp.str());
        }
        const std::string base = (tmp / r.expected).string();
        EXPECT_EQ(config_helpers::ConfigDir(), base) << r.name;
        EXPECT_EQ(config_helpers::ConfigFilePath(), base + "/config.json") << r.name;
        // The CF home is the configuration folder itself; the .cf part is added only for the CF
        // configuration folder and its file.
        EXPECT_EQ(config_helpers::CFHome(), base) << r.name;
        EXPECT_EQ(config_helpers::CFConfigDir(), base + "/.cf") << r.name;
        EXPECT_EQ(config_helpers::CFConfigFilePath(), base + "/.cf/config.json") << r.name;
        EXPECT_EQ(config_helpers::PluginRepoDir(), base + "/plugins") << r.name;
        EXPECT_EQ(config_helpers::PluginDir("vandrel"), base + "/plugins/vandrel") << r.name;
    }
}

// The given folder is neither checked for existence nor extended by a folder name. The folder
// created under HOME would win without the variable, so it shows that the variable goes first.
TEST(ConfigHelpers, ConfigHomeIsTakenAsItIs) {
    TempDir tmp;
    ScopedEnv env;
    clear_all(env);
    std::filesystem::create_directory(tmp / ".zuzodororu");
    env.set("HOME", tmp.str()).set("ZUZODORORU_CONFIG_HOME", "/does/not/exist");
    EXPECT_EQ(config_helpers::ConfigDir(), "/does/not/exist");
    EXPECT_EQ(config_helpers::ConfigFilePath(), "/does/not/exist/config.json");
}

TEST(ConfigHelpers, EmptyHomeGivesRelativeFolders) {
    ScopedEnv env;
    clear_all(env);
    TempDir tmp;
    const auto cwd = std::filesystem::current_path();
    // With no home, the folder names are looked up relative to the working directory. An empty one
    // makes sure that no existing .zuzodororu changes the choice.
    std::filesystem::current_path(tmp.path());
    EXPECT_EQ(config_helpers::ConfigDir(), ".ostrel");
    EXPECT_EQ(config_helpers::ConfigFilePath(), ".ostrel/config.json");
    // The working directory belongs to the whole process and has to be left before the temporary
    // folder goes away.
    std::filesystem::current_path(cwd);
}

// Joining works on the text alone. Empty parts are skipped, and only empty parts give an empty
// result instead of ".". Doubled separators and "." vanish, and ".." removes the part before it:
// "/a/b" with "../c" gives "/a/c". At the root there is nothing to remove, while a relative path
// keeps a leading "..".
TEST(ConfigHelpers, JoinPathCleans) {
    const struct {
        std::vector<std::string_view> parts;
        const char* expected;
    } rows[] = {
        {{"/a/", "b"}, "/a/b"},
        {{"/a//b/", "./c"}, "/a/b/c"},
        {{"", ".zuzodororu"}, ".zuzodororu"},
        {{"a", ""}, "a"},
        {{"", ""}, ""},
        {{"/a/b", "../c"}, "/a/c"},
        {{"/", ".."}, "/"},
        {{"..", "x"}, "../x"},
        {{".", "."}, "."},
    };
    for (const auto& r : rows) EXPECT_EQ(config_helpers::JoinPath(r.parts), r.expected);
}

// Folders count as existing too. A path that continues below a regular file gives false like any
// other missing one, and so does empty text.
TEST(FileHelpers, FileExists) {
    TempDir tmp;
    tmp.write("f", "");
    EXPECT_TRUE(file_helpers::FileExists((tmp / "f").string()));
    EXPECT_TRUE(file_helpers::FileExists(tmp.str()));
    EXPECT_FALSE(file_helpers::FileExists((tmp / "missing").string()));
    EXPECT_FALSE(file_helpers::FileExists((tmp / "f/below").string()));
    EXPECT_FALSE(file_helpers::FileExists(""));
}

}  // namespace
