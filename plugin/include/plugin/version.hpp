#pragma once
// The plug-in's own version: the metadata's Version, the root command's
// version page and the request header that names the plug-in.

#include "kit/plugin/plugin_metadata.hpp"

namespace plugin {

inline constexpr kit::plugin::VersionType pluginVersion{0, 0, 3};

kit::plugin::VersionType GetPluginVersion();

}  // namespace plugin
