#pragma once
// The last step of every run: standard output flushed and checked before the
// exit code is chosen.

#include "kit/ostrel/terminal/ui.hpp"

namespace plugin::utils {

// The exit code of a run that ended with `code`, once standard output is
// flushed. A run that would end with 0 ends with 1 when a write to standard
// output failed, whatever wrote it (results, tables, JSON, YAML, the metadata
// answer, help, usage, version, suggestions); the failure is told through
// `ui` like any other. A run that already failed keeps its code and tells
// nothing more.
int ExitCodeAfterOutput(int code, kit::terminal::UI& ui);

}  // namespace plugin::utils
