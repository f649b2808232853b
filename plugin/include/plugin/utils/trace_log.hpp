#pragma once
// Where the trace log goes, chosen from the host's trace setting: nothing for
// an empty value or "false", standard error for "true" (any letter case),
// otherwise the file the value names, appended to.

#include <memory>
#include <string>

#include "kit/ostrel/terminal/streams.hpp"
#include "platform/result.hpp"

namespace plugin::utils {

enum class TraceDestination { None, StandardError, File };

TraceDestination ChooseTraceDestination(const std::string& trace);

// Opened for reading and writing in append mode, created owner-only (0600)
// when missing. The error text names the path and the system's reason.
platform::Result<std::shared_ptr<kit::terminal::Writer>> OpenTraceFile(const std::string& path);

}  // namespace plugin::utils
