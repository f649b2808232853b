#pragma once
// The kit's start function: answers the host's metadata request or runs the
// plug-in over a plug-in context built from the host configuration.

#include <string>
#include <vector>

namespace kit::plugin {

class Plugin;

void StartWithArgs(Plugin& plugin, const std::vector<std::string>& args);

// StartWithArgs with the process arguments after the program name.
void Start(Plugin& plugin, int argc, char** argv);

}  // namespace kit::plugin
