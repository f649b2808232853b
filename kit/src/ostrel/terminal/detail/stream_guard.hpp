#pragma once
// The standard streams' guard with the null device at another path, so that
// a test can give it a missing file or a FIFO; and the start-up's take of
// standard output.

namespace kit::terminal::detail {

void GuardStandardStreams(const char* nullDevice);

// Makes stdout the kit's stream now, where glibc's would lose bytes (see
// FlushStdout in standard_streams.hpp): the start-up's moment, before the
// program starts threads; else the kit's first use of a standard stream
// looks again.
void TakeStandardOutput();

}  // namespace kit::terminal::detail
