/*
 * Wraps text in colour escape sequences, strips them again, and provides the process's writers for
 * standard output and standard error. One atomic switch decides whether text is coloured; it is
 * filled from the environment, the user's wish and a terminal test, and is worked out again only
 * by InitColorSupport. On Windows the writers turn the sequences into console attributes where the
 * console does not process them itself. The shared objects are function-local statics, built on
 * first use.
 */
#include "kit/ostrel/terminal/color.hpp"

#include <atomic>
#include <cstdlib>

#include "kit/ostrel/env.hpp"
#include "platform/secrets/registry.hpp"
#include "platform/terminal/terminal.hpp"
#include "platform/text/regex.hpp"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#endif

namespace kit::terminal {
namespace {

const platform::text::Regex& decolorizer() {
    // Matches the sequences that Colorize writes with one or two codes, such as ESC[31;1m and
    // ESC[0m.
    static const platform::text::Regex re =
        platform::text::Regex::Compile(R"(\x1B\[([0-9]{1,2}(;[0-9]{1,2})?)?[m|K])").value();
    return re;
}

// Decided on first use, which start-up below makes happen before main.
std::atomic<bool>& colorSwitch() {
    static std::atomic<bool> on{ColorsEnabled()};
    return on;
}

#ifdef _WIN32
// A console without escape-sequence processing: colour sequences become
// attribute changes, the rest is written as it is.
class ConsoleWriter : public FileWriter {
public:
    explicit ConsoleWriter(std::FILE* file) : FileWriter(file) {
        handle_ = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
        DWORD mode = 0;
        // GetConsoleMode fails for a file or a pipe, so redirected output keeps its sequences
        // unchanged. The mode is read once, here.
        translate_ = GetConsoleMode(handle_, &mode) && !(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (translate_ && GetConsoleScreenBufferInfo(handle_, &info)) original_ = info.wAttributes;
    }
    void Write(std::string_view text) override {
        if (!translate_) return FileWriter::Write(text);
        std::size_t i = 0;
        while (i < text.size()) {
            auto esc = text.find("\x1b[", i);
            if (esc == std::string_view::npos) {
                FileWriter::Write(text.substr(i));
                break;
            }
            FileWriter::Write(text.substr(i, esc - i));
            auto end = text.find_first_of("mK", esc + 2);
            if (end == std::string_view::npos) {
                FileWriter::Write(text.substr(esc));
                break;
            }
            // An attribute colours what reaches the console after it is set, so text still
            // buffered must go out first.
            Flush();
            // For ESC[31;1m at 0 the final m is at 6, so the four characters from 2 are passed on:
            // 31;1.
            apply(text.substr(esc + 2, end - esc - 2));
            i = end + 1;
        }
    }

private:
    void apply(std::string_view params) {
        CONSOLE_SCREEN_BUFFER_INFO info;
        // Starts from the console's present attributes, so that a sequence adds to those before
        // it.
        WORD attr = GetConsoleScreenBufferInfo(handle_, &info) ? info.wAttributes : original_;
        std::size_t i = 0;
        // Runs at least once: empty parameters count as a single 0, which restores the original
        // attributes.
        do {
            auto semi = params.find(';', i);
            auto part = params.substr(i, semi == std::string_view::npos ? std::string_view::npos : semi - i);
            int n = part.empty() ? 0 : std::atoi(std::string(part).c_str());
            if (n == 0) {
                attr = original_;
            } else if (n == 1) {
                attr |= FOREGROUND_INTENSITY;
            } else if (n >= 30 && n <= 37) {
                static constexpr WORD map[] = {0, FOREGROUND_RED, FOREGROUND_GREEN,
                                               FOREGROUND_RED | FOREGROUND_GREEN, FOREGROUND_BLUE,
                                               FOREGROUND_RED | FOREGROUND_BLUE,
                                               FOREGROUND_GREEN | FOREGROUND_BLUE,
                                               FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE};
                // The sequence numbers colours with red as the lowest bit, unlike the console's
                // flags, hence the table: 36 takes entry 6, green with blue. Background and
                // intensity bits stay.
                attr = static_cast<WORD>((attr & ~(FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE)) |
                                         map[n - 30]);
            }
            i = semi == std::string_view::npos ? params.size() + 1 : semi + 1;
        } while (i <= params.size());
        SetConsoleTextAttribute(handle_, attr);
    }

    HANDLE handle_;
    bool translate_ = false;
    WORD original_ = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
};
using StdWriter = ConsoleWriter;
#else
using StdWriter = FileWriter;
#endif

// Standard error: no secret the process holds reaches it, whatever text it
// stands in (a failure's message, a warning, the trace).
class SecretMaskingWriter final : public StdWriter {
public:
    using StdWriter::StdWriter;
    void Write(std::string_view text) override {
        // Masking sees the whole text before the base writer can cut it at escape sequences.
        if (auto masked = platform::secrets::MaskIfHeld(text)) return StdWriter::Write(*masked);
        StdWriter::Write(text);
    }
};

// Start-up in the documented order: writers, console test, pattern, input
// errors (constant-initialised in prompt.hpp), then the colour switch.
struct StartUp {
    StartUp() {
        (void)Output();
        (void)ErrOutput();
        (void)TerminalSupportsColors();
        (void)decolorizer();
        (void)colorSwitch();
    }
};
// An initialiser elsewhere that runs before this one may already use these functions: it builds
// the statics itself, and this then finds them ready.
const StartUp startUp;

}  // namespace

// With {31, 1} the text is put between ESC[31;1m and ESC[0m. The closing 0 resets everything, so
// text that follows an inner coloured part loses the outer colour.
std::string Colorize(std::string_view message, const Color& color) {
    if (!ColorsOn()) return std::string(message);
    std::string out = "\x1b[";
    for (std::size_t i = 0; i < color.size(); ++i) {
        if (i > 0) out += ';';
        out += std::to_string(color[i]);
    }
    out += 'm';
    out.append(message);
    out += "\x1b[0m";
    return out;
}

std::string Decolorize(std::string_view message) { return decolorizer().ReplaceAllLiteral(message, ""); }

std::string HeaderColor(std::string_view message) { return Colorize(message, {1}); }
std::string FailureColor(std::string_view message) { return Colorize(message, {31, 1}); }
std::string SuccessColor(std::string_view message) { return Colorize(message, {32, 1}); }
std::string PromptColor(std::string_view message) { return Colorize(message, {36, 1}); }
std::string TableContentHeaderColor(std::string_view message) { return Colorize(message, {36, 1}); }
std::string WarningColor(std::string_view message) { return Colorize(message, {35, 1}); }

// The environment outranks the user's wish: with "false" from the user and "true" from the
// environment, colours are on. Values other than "true" and "false" count as no answer, and the
// terminal test decides when neither side gives one.
bool ColorsEnabled() {
    const std::string c = ostrel::EnvColor.Get();
    const std::string& u = UserAskedForColors();
    if (c == "false") return false;
    if (u == "false" && c != "true") return false;
    if (u == "true" || c == "true") return true;
    return TerminalSupportsColors();
}

// Must be called after UserAskedForColors changes, since the switch otherwise keeps its earlier
// value.
void InitColorSupport() { colorSwitch().store(ColorsEnabled()); }

bool ColorsOn() { return colorSwitch().load(); }

bool isTerminal() { return platform::terminal::IsTerminal(platform::terminal::kStdout); }

bool TerminalSupportsColors() {
    // Tested once, on standard output alone; coloured messages for standard error follow the same
    // answer.
    static const bool supports = isTerminal();
    return supports;
}

std::string& UserAskedForColors() {
    static std::string value;
    return value;
}

Writer& Output() {
    static StdWriter out(stdout);
    return out;
}

Writer& ErrOutput() {
    static SecretMaskingWriter err(stderr);
    return err;
}

std::ostream& OutputStream() {
    // Output() is built before the stream and so destroyed after it, which keeps the writer alive
    // as long as the stream needs it.
    static WriterStream stream(Output());
    return stream;
}

}  // namespace kit::terminal
