#pragma once
// The standard streams' guard with the null device at another path, so that
// a test can give it a missing file or a FIFO.

namespace kit::terminal::detail {

void GuardStandardStreams(const char* nullDevice);

}  // namespace kit::terminal::detail
