#pragma once
// Console state: whether a stream is a console, hidden input.

#include <string>

#include "platform/result.hpp"

namespace platform::terminal {

// File descriptors of the standard streams.
inline constexpr int kStdin = 0;
inline constexpr int kStdout = 1;
inline constexpr int kStderr = 2;

// True when `fd` is a console whose mode can be read.
bool IsTerminal(int fd);

// Reads one line from the console `fd` without echo: the answer ends at a
// carriage return or line feed (not kept), a backspace removes the previous
// character, end of input (on a POSIX terminal also its end-of-file
// character, never kept) after at least one byte ends the line. The bytes
// come back unchanged (not trimmed). The console's state is restored on every
// path; an interrupt or termination request during the read restores it and
// ends the process with exit code 2, writing nothing. On a POSIX terminal any
// other signal that ends the process restores it before, and a stop restores
// it until the process goes on, when the read hides the input again and
// continues the answer.
Result<std::string> ReadPassword(int fd);

// True when the console's output code page is an East Asian one (932, 936,
// 949, 950, 51932), where ambiguous-width characters take two columns.
// Always false outside Windows.
bool EastAsianCodePage();

}  // namespace platform::terminal
