/*
 * Works out where the configuration, the cf files and the plugins live. ConfigDir is the root of
 * these paths: an environment setting wins, then the new directory if it exists, then the old one.
 * The file and plugin paths are appended to it through JoinPath, which cleans the result by its
 * text alone, without looking at the disk.
 */
#include "kit/ostrel/configuration/config_helpers/config_helpers.hpp"

#include "kit/common/file_helpers/file_helpers.hpp"
#include "kit/ostrel/env.hpp"

namespace kit::config_helpers {
namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
bool is_separator(char c) { return c == '\\' || c == '/'; }
#else
constexpr char kSeparator = '/';
bool is_separator(char c) { return c == '/'; }
#endif

// Lexical clean-up of a path: one separator between parts, no "." parts,
// ".." folded into the part before it where there is one.
std::string clean(std::string_view path) {
    if (path.empty()) return ".";
    const bool rooted = is_separator(path.front());
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    // With '/' as the separator, "/a//b/../c/." collects a and b, drops b at "..", adds c and
    // skips ".", which gives "/a/c".
    while (i < path.size()) {
        while (i < path.size() && is_separator(path[i])) ++i;
        std::size_t j = i;
        while (j < path.size() && !is_separator(path[j])) ++j;
        const std::string_view part = path.substr(i, j - i);
        i = j;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A relative path keeps its leading ".." parts, so "../../x" is unchanged; a rooted
            // one has nothing above it, so "/.." becomes "/".
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!rooted) parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    if (rooted) out += kSeparator;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out += kSeparator;
        out += parts[k];
    }
    return out.empty() ? "." : out;
}

}  // namespace

std::string JoinPath(const std::vector<std::string_view>& parts) {
    std::string joined;
    bool any = false;
    for (const auto part : parts) {
        if (part.empty()) continue;
        if (any) joined += kSeparator;
        joined += part;
        any = true;
    }
    // With no non-empty parts the result is empty, not the "." that clean gives for an empty path.
    return any ? clean(joined) : std::string();
}

// There is no platform switch here: the Windows variables are tried first and HOME last, and the
// result is empty if none is set.
std::string UserHomeDir() {
    std::string home = ostrel::Getenv("HOMEDRIVE") + ostrel::Getenv("HOMEPATH");
    if (!home.empty()) return home;
    home = ostrel::Getenv("USERPROFILE");
    if (!home.empty()) return home;
    return ostrel::Getenv("HOME");
}

std::string homeDir() {
    std::string home = ostrel::EnvConfigHome.Get();
    return home.empty() ? UserHomeDir() : home;
}

std::string defaultConfigDirNew() { return JoinPath({homeDir(), ".zuzodororu"}); }

std::string defaultConfigDirOld() { return JoinPath({homeDir(), ".ostrel"}); }

std::string ConfigDir() {
    std::string dir = ostrel::EnvConfigDir.Get();
    if (!dir.empty()) return dir;
    dir = defaultConfigDirNew();
    if (file_helpers::FileExists(dir)) return dir;
    // The old directory is returned without a check, so it may not exist.
    return defaultConfigDirOld();
}

std::string ConfigFilePath() { return JoinPath({ConfigDir(), "config.json"}); }

std::string CFHome() { return ConfigDir(); }

std::string CFConfigDir() { return JoinPath({CFHome(), ".cf"}); }

std::string CFConfigFilePath() { return JoinPath({CFConfigDir(), "config.json"}); }

std::string PluginRepoDir() { return JoinPath({ConfigDir(), "plugins"}); }

std::string PluginDir(std::string_view pluginName) { return JoinPath({PluginRepoDir(), pluginName}); }

}  // namespace kit::config_helpers
