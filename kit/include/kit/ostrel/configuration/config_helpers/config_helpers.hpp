#pragma once
// Where the host keeps its configuration. Every function looks at the
// environment and the file system again on each call.

#include <string>
#include <string_view>
#include <vector>

namespace kit::config_helpers {

// HOMEDRIVE followed directly by HOMEPATH when not empty, else USERPROFILE,
// else HOME (the variable POSIX systems set instead).
std::string UserHomeDir();
// ZUZODORORU_HOME / OSTREL_HOME when set, else UserHomeDir().
std::string homeDir();
std::string defaultConfigDirNew();
std::string defaultConfigDirOld();
// ZUZODORORU_CONFIG_HOME when set; else ".zuzodororu" in homeDir() when it
// exists; else ".ostrel" there, existing or not.
std::string ConfigDir();
std::string ConfigFilePath();
std::string CFHome();
std::string CFConfigDir();
std::string CFConfigFilePath();
std::string PluginRepoDir();
std::string PluginDir(std::string_view pluginName);

// Joins the parts with the system's separator into a cleaned path: empty
// parts skipped, repeated separators, "." and resolvable ".." removed.
std::string JoinPath(const std::vector<std::string_view>& parts);

}  // namespace kit::config_helpers
