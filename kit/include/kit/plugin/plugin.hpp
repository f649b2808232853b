#pragma once
// The interface every plug-in implements.

#include <string>
#include <vector>

#include "kit/plugin/plugin_metadata.hpp"

namespace kit::plugin {

class PluginContext;

class Plugin {
public:
    virtual ~Plugin() = default;
    // What the plug-in offers, for the host's "SendMetadata" request.
    virtual PluginMetadata GetMetadata() = 0;
    // Runs the user's command words.
    virtual void Run(PluginContext& context, const std::vector<std::string>& args) = 0;
};

}  // namespace kit::plugin
