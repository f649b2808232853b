#pragma once
// The one object through which a plug-in writes messages and asks questions.
// Formats are printf-style (platform/text/format.hpp); operations marked
// "as is" write the text unchanged, "%" included, when no arguments are given.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ostrel/terminal/prompt.hpp"
#include "kit/ostrel/terminal/streams.hpp"
#include "kit/ostrel/terminal/table.hpp"
#include "platform/result.hpp"
#include "platform/text/format.hpp"

namespace kit::terminal {

using FormatArgs = platform::text::Args;

// An answer together with the error of the question (a value and an error may
// come back together: the default with the first bad answer's error).
template <class T>
struct Answer {
    T value{};
    platform::ErrorPtr error;
    bool ok() const { return !error; }
};

class UI {
public:
    virtual ~UI() = default;

    virtual Answer<std::string> Ask(std::string_view format, const FormatArgs& args = {}) = 0;
    virtual Answer<std::string> AskForPassword(std::string_view format, const FormatArgs& args = {}) = 0;
    virtual std::shared_ptr<terminal::Prompt> ChoicesPrompt(
        std::string message, std::vector<std::string> choices,
        const std::optional<PromptOptions>& options = std::nullopt) = 0;
    virtual Answer<bool> Confirm(std::string_view format, const FormatArgs& args = {}) = 0;
    virtual Answer<bool> ConfirmWithDefault(bool defaultBool, std::string_view format,
                                            const FormatArgs& args = {}) = 0;
    // On the error writer: banner (not quiet), message (always), empty line (not quiet).
    virtual void Failed(std::string_view format, const FormatArgs& args = {}) = 0;
    virtual void Info(std::string_view format, const FormatArgs& args = {}) = 0;
    virtual void Ok() = 0;
    // Written also in quiet mode.
    virtual void Print(std::string_view format, const FormatArgs& args = {}) = 0;
    virtual std::shared_ptr<terminal::Prompt> Prompt(
        std::string message, const std::optional<PromptOptions>& options = std::nullopt) = 0;
    virtual bool Quiet() const = 0;
    virtual void Say(std::string_view format, const FormatArgs& args = {}) = 0;
    // Index of the chosen choice; -1 for an empty answer or with an error.
    virtual Answer<int> SelectOne(const std::vector<std::string>& choices, std::string_view format,
                                  const FormatArgs& args = {}) = 0;
    virtual void SetQuiet(bool quiet) = 0;
    virtual std::shared_ptr<terminal::Table> Table(std::vector<std::string> headers) = 0;
    virtual void Verbose(std::string_view format, const FormatArgs& args = {}) = 0;
    // Always formatted, also without arguments.
    virtual void Warn(std::string_view format, const FormatArgs& args = {}) = 0;
    virtual terminal::Writer& Writer() = 0;
};

class terminalUI : public UI {
public:
    terminalUI(terminal::Reader& in, terminal::Writer& out, terminal::Writer& errOut)
        : In(&in), Out(&out), ErrOut(&errOut) {}

    Answer<std::string> Ask(std::string_view format, const FormatArgs& args = {}) override;
    Answer<std::string> AskForPassword(std::string_view format, const FormatArgs& args = {}) override;
    std::shared_ptr<terminal::Prompt> ChoicesPrompt(
        std::string message, std::vector<std::string> choices,
        const std::optional<PromptOptions>& options = std::nullopt) override;
    Answer<bool> Confirm(std::string_view format, const FormatArgs& args = {}) override;
    Answer<bool> ConfirmWithDefault(bool defaultBool, std::string_view format,
                                    const FormatArgs& args = {}) override;
    void Failed(std::string_view format, const FormatArgs& args = {}) override;
    void Info(std::string_view format, const FormatArgs& args = {}) override;
    void Ok() override;
    void Print(std::string_view format, const FormatArgs& args = {}) override;
    std::shared_ptr<terminal::Prompt> Prompt(
        std::string message, const std::optional<PromptOptions>& options = std::nullopt) override;
    bool Quiet() const override { return quiet_; }
    void Say(std::string_view format, const FormatArgs& args = {}) override;
    Answer<int> SelectOne(const std::vector<std::string>& choices, std::string_view format,
                          const FormatArgs& args = {}) override;
    void SetQuiet(bool quiet) override { quiet_ = quiet; }
    std::shared_ptr<terminal::Table> Table(std::vector<std::string> headers) override;
    void Verbose(std::string_view format, const FormatArgs& args = {}) override;
    void Warn(std::string_view format, const FormatArgs& args = {}) override;
    terminal::Writer& Writer() override { return *Out; }

    // On the error writer, quiet or not.
    void Error(std::string_view format, const FormatArgs& args = {});

    terminal::Reader* In;
    terminal::Writer* Out;
    terminal::Writer* ErrOut;

private:
    bool quiet_ = false;
};

// Over standard input, Output() and ErrOutput(), quiet off.
std::shared_ptr<UI> NewStdUI();
std::shared_ptr<UI> NewUI(terminal::Reader& in, terminal::Writer& out, terminal::Writer& errOut);

}  // namespace kit::terminal
