#pragma once
// The kit's answer to the host's metadata request.

#include <string>
#include <vector>

#include "kit/plugin/plugin.hpp"
#include "platform/result.hpp"

namespace kit::plugin {

// True for exactly one argument that is exactly "SendMetadata".
bool isMetadataRequest(const std::vector<std::string>& args);

// Stamps the kit's own version into the record, whatever the plug-in set.
void fillMetadata(PluginMetadata& metadata);

// The compact JSON of the record as the host reads it.
platform::Result<std::string> EncodeMetadata(const PluginMetadata& metadata);

// Asks the plug-in for its metadata, stamps the kit version and writes the
// compact JSON to standard output in one write, nothing before or after.
// An encoding error is returned and nothing is written (the caller stops the
// program with it). A failed write is kept as standard output's failure
// (terminal::StdoutFailure), which the end of the process reads.
platform::Result<void> SendMetadata(Plugin& plugin);
// The same onto a file descriptor; a failed write gives its error number,
// 0 when all was written.
platform::Result<int> SendMetadataTo(Plugin& plugin, int fd);

}  // namespace kit::plugin
