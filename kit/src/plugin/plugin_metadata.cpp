/*
 * Lists the names a plug-in, namespace or command answers to, its own name first, and writes
 * versions as dotted numbers.
 */
#include "kit/plugin/plugin_metadata.hpp"

namespace kit::plugin {
namespace {

std::vector<std::string> with_name(const std::string& name, const TextList& aliases) {
    std::vector<std::string> names{name};
    if (aliases) names.insert(names.end(), aliases->begin(), aliases->end());
    return names;
}

}  // namespace

std::string VersionType::String() const {
    return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Build);
}

std::vector<std::string> PluginMetadata::NameAndAliases() const { return with_name(Name, Aliases); }

std::vector<std::string> Namespace::NameAndAliases() const { return with_name(Name, Aliases); }

std::vector<std::string> Command::NameAndAliases() const {
    // The single Alias counts only when Aliases is unset or empty: Alias "a" with Aliases {"b"}
    // gives {Name, "b"}, dropping "a".
    if ((!Aliases || Aliases->empty()) && !Alias.empty()) return {Name, Alias};
    return with_name(Name, Aliases);
}

}  // namespace kit::plugin
