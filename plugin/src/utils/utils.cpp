/*
 * Turns a service response into what the user sees or into a file, and ends the command when
 * something fails. The Process methods first pass response and error through
 * CheckResponseForError, which uses GetResult to tell a result from an error body or a plain
 * error; a good result goes on to PrintOutput or WriteFile. PrintOutput reduces it to generic
 * JSON, applies JMESQuery and writes it by OutputFormat, two fields that an error body overwrites.
 * Other failures go to HandleError, and the code after it counts on it not returning when it was
 * given an error. The plugin context is one slot shared by the whole process.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "core/detail/generic_numbers.hpp"
#include "kit/ostrel/terminal/color.hpp"
#include "kit/plugin/plugin_context.hpp"
#include "platform/http/body.hpp"
#include "platform/jmespath/jmespath.hpp"
#include "platform/json/parse.hpp"
#include "platform/json/writer.hpp"
#include "platform/yaml/writer.hpp"
#include "plugin/i18n/i18n.hpp"
#include "plugin/utils/process_exit.hpp"
#include "plugin/utils/table_data.hpp"
#include "plugin/utils/utilities.hpp"

namespace plugin::utils {

namespace {

// A static inside the function is built on first use, so code that runs during static
// initialisation finds it ready. It holds null until SetContext has run.
std::shared_ptr<kit::plugin::PluginContext>& contextSlot() {
    static std::shared_ptr<kit::plugin::PluginContext> context;
    return context;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, so each byte passes through unsigned char first.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The UI's own writers; the standard ones for a UI of another kind.
kit::terminal::Writer& outWriter(kit::terminal::UI& ui) {
    auto* terminal = dynamic_cast<kit::terminal::terminalUI*>(&ui);
    return terminal != nullptr ? *terminal->Out : kit::terminal::Output();
}

kit::terminal::Writer& errWriter(kit::terminal::UI& ui) {
    auto* terminal = dynamic_cast<kit::terminal::terminalUI*>(&ui);
    return terminal != nullptr ? *terminal->ErrOut : kit::terminal::ErrOutput();
}

// Whether a writer is the UI's error side: what would go to standard output
// goes there instead, so standard output stays clean after a failure.
bool isErrorWriter(kit::terminal::UI& ui, kit::terminal::Writer& writer) {
    // Writers are compared by address: another object that happens to write to standard error is
    // not recognised here.
    if (&writer == &kit::terminal::ErrOutput()) return true;
    auto* terminal = dynamic_cast<kit::terminal::terminalUI*>(&ui);
    return terminal != nullptr && terminal->ErrOut == &writer;
}

}  // namespace

std::shared_ptr<Utils> NewUtils(std::shared_ptr<kit::terminal::UI> ui) { return std::make_shared<Utils>(std::move(ui)); }

std::shared_ptr<kit::plugin::PluginContext> Context() { return contextSlot(); }

// InitializeLogger reads the trace setting through this slot and takes a null context for "no
// trace", so the context has to be set before it.
void Utils::SetContext(std::shared_ptr<kit::plugin::PluginContext> context) { contextSlot() = std::move(context); }

// A null error returns at once, so callers can pass an outcome without testing it. After a real
// error they go on to dereference the failed value, so NonZeroExit must not come back.
void Utils::HandleError(const platform::ErrorPtr& err, const std::string& message) {
    if (!err) return;
    ui->Failed(message + ":\n" + err->message());
    NonZeroExit();
}

void Utils::NonZeroExit() { EndProcess(1); }

// Sorts the pair into result, errorBody or err, and fills at most one of them. A missing response
// is an error even when err is null; with a response and no err, Result is passed on unchecked,
// empty or not.
GetResultOutcome Utils::GetResult(const core::DetailedResponsePtr& response, const platform::ErrorPtr& err) {
    GetResultOutcome outcome;
    if (!response) {
        outcome.err = err ? err : platform::make_error(i18n::T("no-service-response-error"));
        return outcome;
    }
    if (!err) {
        outcome.result = response->Result;
        return outcome;
    }
    if (!IsEmptyResult(response->Result)) {
        // The body serves as the message and CheckResponseForError prints it afterwards.
        // outcome.err stays null here, otherwise HandleError would end the command before the body
        // is shown.
        ui->Failed("");
        outcome.errorBody = response->Result;
    } else if (response->RawResult) {
        // With no decoded body to show, the raw text becomes the message in place of err's own.
        outcome.err = platform::make_error(*response->RawResult);
    } else {
        outcome.err = err;
    }
    return outcome;
}

std::pair<bool, ResultValue> Utils::CheckResponseForError(const core::DetailedResponsePtr& response,
                                                          const platform::ErrorPtr& err) {
    GetResultOutcome outcome = GetResult(response, err);
    HandleError(outcome.err, i18n::T("response-processing-error"));
    if (outcome.errorBody.has_value()) {
        // The error body is shown as a table and unfiltered, since a query written for a good
        // result could select nothing from it. Both fields stay changed, so callers must treat
        // false as the end of the command.
        OutputFormat = "table";
        JMESQuery.clear();
        PrintOutput(outcome.errorBody, errWriter(*ui));
        return {false, {}};
    }
    return {true, std::move(outcome.result)};
}

void Utils::ProcessResponse(const core::DetailedResponsePtr& response, const platform::ErrorPtr& err) {
    auto [ok, result] = CheckResponseForError(response, err);
    if (!ok) NonZeroExit();
    PrintOutput(result, outWriter(*ui));
}

// Goes through JSON text and back, so that any encodable result ends up as the same plain tree for
// the query and the writers. The number type shows in table cells: GetStringValue gives 1000000 as
// "1000000" for an integer but "1e+06" for a double.
nlohmann::json Utils::MakeResultGeneric(const ResultValue& value) {
    auto encoded = EncodeResultValue(value);
    if (!encoded) HandleError(encoded.error(), i18n::T("json-conversion-error"));
    auto decoded = platform::json::parse(*encoded);
    if (!decoded) HandleError(decoded.error(), i18n::T("json-conversion-error"));
    nlohmann::json generic = std::move(decoded).value();
    core::detail::NumbersToDoubles(generic);
    return generic;
}

void Utils::PrintOutput(const ResultValue& result, kit::terminal::Writer& tableWriter) {
    // Comes before any conversion: a printer that returns true also bypasses the query and
    // OutputFormat. Error bodies pass through it too.
    if (customOutputPrinter && customOutputPrinter(result)) return;
    nlohmann::json value = MakeResultGeneric(result);
    if (!JMESQuery.empty()) {
        auto expression = platform::jmespath::Expression::compile(JMESQuery);
        if (!expression) HandleError(expression.error(), i18n::T("jmespath-compile-error"));
        auto found = expression->search(value);
        if (!found) HandleError(found.error(), i18n::T("jmespath-application-error"));
        value = std::move(found).value();
        // Literals and functions of a query give integers of their own.
        core::detail::NumbersToDoubles(value);
    }
    // "JSON" and "Json" select the same branch; a name other than json or yaml falls through to
    // the table.
    const std::string format = lower(OutputFormat);
    if (format == "json") {
        // This printer gets the original result, not the queried value. The query has still been
        // run by now, so a bad one has already been reported.
        if (customJsonPrinter && customJsonPrinter(result)) return;
        auto text = platform::json::write_indented(value, "  ");
        // Only numbers JSON cannot carry (NaN from a query function) fail here.
        if (!text) HandleError(text.error(), i18n::T("json-conversion-error"));
        ui->Print(*text);
        return;
    }
    if (format == "yaml") {
        // YAML is made from the compact JSON text, so a value that JSON cannot carry is refused
        // here as well.
        auto compact = platform::json::write_compact(value);
        if (!compact) HandleError(compact.error(), i18n::T("yaml-conversion-error"));
        auto yaml = platform::yaml::write_json_text(*compact);
        if (!yaml) HandleError(yaml.error(), i18n::T("yaml-conversion-error"));
        ui->Print(*yaml);
        return;
    }
    // null, [] and {} give no table. For a list of plain values the query names the column:
    // "items[].name" gives the header "name", an empty query "values".
    if (auto table = CreateTable(FormatTableData(value, JMESQuery), tableWriter)) {
        table->Print();
        return;
    }
    if (isErrorWriter(*ui, tableWriter)) {
        tableWriter.Write(i18n::T("no-data-for-table") + "\n");
    } else {
        ui->Print(i18n::T("no-data-for-table"));
    }
}

bool Utils::OutputIsNotMachineReadable() {
    const std::string format = lower(OutputFormat);
    return format != "json" && format != "yaml";
}

void Utils::ConfirmRunningCommand() {
    if (OutputIsNotMachineReadable()) ui->Verbose("...");
}

void Utils::Ok() {
    if (OutputIsNotMachineReadable()) ui->Ok();
}

void Utils::Say(const std::string& message) { ui->Verbose(message); }

std::shared_ptr<kit::terminal::Prompt> Utils::Prompt(const std::string& message,
                                                     const kit::terminal::PromptOptions& options) {
    return ui->Prompt(message, options);
}

bool Utils::ConfirmDelete(bool force) {
    if (force) return true;
    kit::terminal::PromptOptions options;
    options.Required = true;
    // Starts as false, so without force a deletion needs a yes that Resolve has written here.
    bool answer = false;
    auto prompt = ui->Prompt(i18n::T("confirm-delete"), options);
    auto resolved = prompt->Resolve(&answer);
    if (!resolved) HandleError(resolved.error(), i18n::T("confirmation-error"));
    return answer;
}

void Utils::ProcessBinaryResponse(const core::DetailedResponsePtr& response, const platform::ErrorPtr& err,
                                  const std::string& outputFilename) {
    auto [ok, result] = CheckResponseForError(response, err);
    if (!ok) NonZeroExit();
    HandleError(WriteFile(result, outputFilename), i18n::T("file-response-error", {{"FILENAME", outputFilename}}));
    Ok();
    if (OutputIsNotMachineReadable()) {
        ui->Verbose(i18n::T("output-file-confirmation", {{"FILENAME", outputFilename}}));
    } else {
        // Json and yaml modes get an empty string through PrintOutput instead of the confirmation
        // sentence, which would not parse as either format's data.
        PrintOutput(std::string(), outWriter(*ui));
    }
}

void Utils::ProcessEmptyResponse(const core::DetailedResponsePtr& response, const platform::ErrorPtr& err) {
    auto [ok, result] = CheckResponseForError(response, err);
    if (!ok) NonZeroExit();
    Ok();
    if (!OutputIsNotMachineReadable()) PrintOutput(std::string(), outWriter(*ui));
}

// The stream goes to a temporary file beside the target, which replaces the
// target only once it is complete: a failed copy leaves the old file intact.
platform::ErrorPtr Utils::WriteFile(const ResultValue& value, const std::string& fileName) {
    // The pointer form of any_cast gives null for another type instead of throwing, so a result
    // that is no stream becomes an ordinary error.
    const auto* stream = std::any_cast<platform::http::BodyStreamPtr>(&value);
    if (stream == nullptr || !*stream) return platform::make_error(i18n::T("file-conversion-error"));
    // For "out.bin" in process 4711 this is "out.bin.tmp-4711". Being in the target's folder keeps
    // the final rename within one file system.
    const std::string temp = fileName + ".tmp-" + std::to_string(
#ifdef _WIN32
                                                      _getpid()
#else
                                                      getpid()
#endif
                                                  );
    // The "x" makes creation fail if the name exists. That return skips the removal at the end, so
    // a file this call did not create is left alone.
    std::FILE* file = std::fopen(temp.c_str(), "wbx");
    if (file == nullptr) return platform::make_error("open " + temp + ": cannot create the file");
    platform::ErrorPtr failure;
    char buffer[64 * 1024];
    for (;;) {
        auto got = (*stream)->Read(buffer, sizeof buffer);
        if (!got) {
            failure = got.error();
            break;
        }
        if (*got == 0) break;
        if (std::fwrite(buffer, 1, *got, file) != *got) {
            failure = platform::make_error("write " + fileName + ": cannot write the file");
            break;
        }
    }
    // First the C library's buffer, then the system's: the data should be on disk before the
    // rename makes it the target.
    if (!failure && std::fflush(file) != 0) failure = platform::make_error("write " + fileName + ": cannot write the file");
#ifdef _WIN32
    if (!failure && _commit(_fileno(file)) != 0) failure = platform::make_error("sync " + fileName + ": failed");
#else
    if (!failure && fsync(fileno(file)) != 0) failure = platform::make_error("sync " + fileName + ": failed");
#endif
    // Closed on success and failure alike, and before the move, because Windows does not normally
    // rename or delete an open file.
    std::fclose(file);
    if (!failure) {
#ifdef _WIN32
        // The flag is needed because a plain move on Windows refuses an existing target, while
        // POSIX rename replaces it.
        const bool moved = MoveFileExA(temp.c_str(), fileName.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
        const bool moved = std::rename(temp.c_str(), fileName.c_str()) == 0;
#endif
        if (!moved) failure = platform::make_error("rename " + temp + " " + fileName + ": failed");
    }
    if (failure) std::remove(temp.c_str());
    return failure;
}

bool Utils::ReadAsFile(const std::string& text) { return !text.empty() && text.front() == '@'; }

// "@body.json" gives the content of body.json, other text is returned unchanged. A lone "@" names
// no file and ends in the reading error.
std::string Utils::GetJsonStringAsBytes(const std::string& text) {
    if (!ReadAsFile(text)) return text;
    const std::string fileName = text.substr(1);
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream content;
    // An empty file sets the fail bit on content, not on in. The check below looks only at in, so
    // an empty file gives an empty string and no error.
    if (in) content << in.rdbuf();
    if (!in || in.bad()) {
        HandleError(platform::make_error("open " + fileName + ": cannot read the file"),
                    i18n::T("file-reading-error", {{"FILENAME", fileName}}));
    }
    return content.str();
}

}  // namespace plugin::utils
