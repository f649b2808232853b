#pragma once
// Colours of the kit's console output, the colour decision taken once at
// start-up, and the colour-capable standard writers.

#include <string>
#include <string_view>
#include <vector>

#include "kit/ostrel/terminal/streams.hpp"

namespace kit::terminal {

// Display attributes (select-graphic-rendition numbers) of one colour.
using Color = std::vector<int>;

// ESC [ attributes m, the message, ESC [0m; the message unchanged when colour
// is off.
std::string Colorize(std::string_view message, const Color& color);
// The message without colour sequences (ESC [ with up to two one- or
// two-digit numbers and m, | or K).
std::string Decolorize(std::string_view message);

std::string HeaderColor(std::string_view message);               // bold
std::string FailureColor(std::string_view message);              // red, bold
std::string SuccessColor(std::string_view message);              // green, bold
std::string PromptColor(std::string_view message);               // cyan, bold
std::string TableContentHeaderColor(std::string_view message);   // cyan, bold
std::string WarningColor(std::string_view message);              // magenta, bold

// The decision from the colour variable, UserAskedForColors and whether
// standard output is a console.
bool ColorsEnabled();
// Sets the process-wide colour switch to ColorsEnabled(). Start-up does this
// once; later calls take the environment anew.
void InitColorSupport();
// The process-wide colour switch.
bool ColorsOn();

// Whether standard output is a console.
bool isTerminal();
// isTerminal() as taken at start-up.
bool TerminalSupportsColors();
// An override ("true" or "false") a plug-in may set before InitColorSupport.
std::string& UserAskedForColors();

// Standard output and standard error as colour-capable writers: on a console
// that does not interpret escape sequences itself, colour sequences become
// console attribute changes; elsewhere text passes through unchanged.
Writer& Output();
Writer& ErrOutput();
// Output() as a stream, for code that writes streams (the command-line
// parser's pages), so that all of standard output goes through one writer.
std::ostream& OutputStream();

}  // namespace kit::terminal
