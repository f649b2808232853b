/*
 * Puts the user dialogue on three streams: prompts read from In and write to Out, plain output
 * goes to Out, and messages go to ErrOut. The printing methods end up in Print or Error, which add
 * the line end. Questions build a prompt, resolve it and return its value together with its error.
 * The quiet_ flag drops Info, Ok, Verbose, Warn and the lines around a failure, while Error, Print
 * and Say ignore it.
 */
#include "kit/ostrel/terminal/ui.hpp"

#include "kit/i18n/i18n.hpp"
#include "kit/ostrel/terminal/color.hpp"

namespace kit::terminal {
namespace {

using platform::text::Sprintf;

// Formatted when arguments are given, else the text as it is.
std::string messageOf(std::string_view format, const FormatArgs& args) {
    // Without arguments a percent sign is plain text, so "100%" prints unchanged.
    return args.empty() ? std::string(format) : Sprintf(format, args);
}

}  // namespace

// The error travels beside the value, so callers check it before they use the text.
Answer<std::string> terminalUI::Ask(std::string_view format, const FormatArgs& args) {
    PromptOptions options;
    options.HideDefault = true;
    options.NoLoop = true;
    Answer<std::string> answer;
    auto result = Prompt(Sprintf(format, args), options)->Resolve(&answer.value);
    answer.error = result.error();
    return answer;
}

Answer<std::string> terminalUI::AskForPassword(std::string_view format, const FormatArgs& args) {
    PromptOptions options;
    options.HideDefault = true;
    options.NoLoop = true;
    options.HideInput = true;
    Answer<std::string> answer;
    auto result = Prompt(Sprintf(format, args), options)->Resolve(&answer.value);
    answer.error = result.error();
    return answer;
}

std::shared_ptr<terminal::Prompt> terminalUI::ChoicesPrompt(std::string message, std::vector<std::string> choices,
                                                            const std::optional<PromptOptions>& options) {
    auto p = NewChoicesPrompt(std::move(message), std::move(choices), options);
    // The prompt gets this object's own streams before it is returned, so the caller can resolve
    // it directly.
    p->SetReader(*In);
    p->SetWriter(*Out);
    return p;
}

Answer<bool> terminalUI::Confirm(std::string_view format, const FormatArgs& args) {
    return ConfirmWithDefault(false, format, args);
}

Answer<bool> terminalUI::ConfirmWithDefault(bool defaultBool, std::string_view format, const FormatArgs& args) {
    PromptOptions options;
    options.HideDefault = true;
    options.NoLoop = true;
    // Starts out as the default, which is therefore the answer unless Resolve writes another one.
    Answer<bool> answer{defaultBool, nullptr};
    auto result = Prompt(Sprintf(format, args), options)->Resolve(&answer.value);
    answer.error = result.error();
    return answer;
}

void terminalUI::Error(std::string_view format, const FormatArgs& args) {
    // What standard output holds goes first, so that both keep their order
    // where they end up in one file or pipe.
    Out->Flush();
    ErrOut->Write(messageOf(format, args) + "\n");
    ErrOut->Flush();
}

void terminalUI::Failed(std::string_view format, const FormatArgs& args) {
    // Normally three parts: the coloured heading, the message and an empty line. In quiet mode the
    // message alone remains.
    if (!quiet_) Error(FailureColor(i18n::T("FAILED")));
    Error(format, args);
    if (!quiet_) Error("");
}

void terminalUI::Info(std::string_view format, const FormatArgs& args) {
    if (!quiet_) Error(format, args);
}

void terminalUI::Ok() {
    if (!quiet_) Print(SuccessColor(i18n::T("OK")));
}

void terminalUI::Print(std::string_view format, const FormatArgs& args) {
    Out->Write(messageOf(format, args) + "\n");
}

std::shared_ptr<terminal::Prompt> terminalUI::Prompt(std::string message,
                                                     const std::optional<PromptOptions>& options) {
    auto p = NewPrompt(std::move(message), options);
    p->SetReader(*In);
    p->SetWriter(*Out);
    return p;
}

void terminalUI::Say(std::string_view format, const FormatArgs& args) { Print(format, args); }

Answer<int> terminalUI::SelectOne(const std::vector<std::string>& choices, std::string_view format,
                                  const FormatArgs& args) {
    PromptOptions options;
    options.HideDefault = true;
    std::string chosen;
    // The prompt gets a copy of the choices, as the originals are needed below to turn the chosen
    // text into its index. Unlike Ask and Confirm, this leaves NoLoop as PromptOptions sets it.
    auto result = ChoicesPrompt(Sprintf(format, args), choices, options)->Resolve(&chosen);
    if (!result.ok()) return {-1, result.error()};
    // With equal texts in the list the first index is returned.
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i] == chosen) return {static_cast<int>(i), nullptr};
    }
    // An answer that matches no choice gives -1 with no error, so callers test the index as well
    // as the error.
    return {-1, nullptr};
}

std::shared_ptr<terminal::Table> terminalUI::Table(std::vector<std::string> headers) {
    // The table keeps the address of Out, so that writer must outlive it.
    return NewTable(*Out, std::move(headers));
}

void terminalUI::Verbose(std::string_view format, const FormatArgs& args) {
    if (!quiet_) Print(format, args);
}

void terminalUI::Warn(std::string_view format, const FormatArgs& args) {
    // Formatting comes before colouring, and the result is passed on without arguments, so a
    // percent sign that came from an argument is not read as a format again.
    if (!quiet_) Error(WarningColor(Sprintf(format, args)));
}

std::shared_ptr<UI> NewStdUI() { return NewUI(Stdin(), Output(), ErrOutput()); }

std::shared_ptr<UI> NewUI(terminal::Reader& in, terminal::Writer& out, terminal::Writer& errOut) {
    return std::make_shared<terminalUI>(in, out, errOut);
}

}  // namespace kit::terminal
