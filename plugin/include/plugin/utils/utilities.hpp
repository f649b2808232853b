#pragma once
// The one output-and-utilities object of the process and the interface the
// command tree, the runners and the service set-up reach it through.
//
// A result value is whatever a request sender hands back (a decoded model as
// std::shared_ptr<Model>, a generic nlohmann::json, a text, a body stream);
// the output layer turns it into a generic JSON value, applies the query and
// prints JSON, YAML or a table. Every reported failure ends the process with
// exit code 1 by throwing ProcessExit (utils/process_exit.hpp).

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/authenticator.hpp"
#include "core/base_service.hpp"
#include "core/detailed_response.hpp"
#include "kit/ostrel/terminal/prompt.hpp"
#include "kit/ostrel/terminal/streams.hpp"
#include "kit/ostrel/terminal/ui.hpp"
#include "platform/result.hpp"

namespace kit::plugin {
class PluginContext;
}

namespace plugin::utils {

using ResultValue = std::any;

// Prints the value itself and returns true, or returns false to let the
// standard output run.
using CustomPrinterFunc = std::function<bool(const ResultValue&)>;

class Utilities {
public:
    virtual ~Utilities() = default;

    // (success, result value); a failure is reported and ends the process, an
    // error body is printed as a table on standard error (success false).
    virtual std::pair<bool, ResultValue> CheckResponseForError(const core::DetailedResponsePtr& response,
                                                               const platform::ErrorPtr& err) = 0;
    virtual bool ConfirmDelete(bool force) = 0;
    virtual void ConfirmRunningCommand() = 0;
    virtual std::string* ExposeJMESQueryVar() = 0;
    virtual std::string* ExposeOutputFormatVar() = 0;
    virtual platform::Result<core::AuthenticatorPtr> GetAuthenticator(const std::string& serviceName) = 0;
    virtual std::string GetJMESQuery() = 0;
    virtual std::string GetJsonStringAsBytes(const std::string& text) = 0;
    virtual std::string GetRegionFromContext() = 0;
    virtual void HandleError(const platform::ErrorPtr& err, const std::string& message) = 0;
    virtual void InitializeLogger(bool quiet) = 0;
    [[noreturn]] virtual void NonZeroExit() = 0;
    virtual void Ok() = 0;
    virtual bool OutputIsNotMachineReadable() = 0;
    virtual platform::ErrorPtr PostProcessServiceConfiguration(core::BaseService& service,
                                                               const std::string& serviceName) = 0;
    virtual void PrintOutput(const ResultValue& result, kit::terminal::Writer& tableWriter) = 0;
    virtual void ProcessBinaryResponse(const core::DetailedResponsePtr& response, const platform::ErrorPtr& err,
                                       const std::string& outputFilename) = 0;
    virtual void ProcessEmptyResponse(const core::DetailedResponsePtr& response, const platform::ErrorPtr& err) = 0;
    virtual void ProcessResponse(const core::DetailedResponsePtr& response, const platform::ErrorPtr& err) = 0;
    virtual std::shared_ptr<kit::terminal::Prompt> Prompt(const std::string& message,
                                                          const kit::terminal::PromptOptions& options) = 0;
    virtual void Say(const std::string& message) = 0;
    virtual void SetJMESQuery(const std::string& query) = 0;
    virtual platform::ErrorPtr WriteFile(const ResultValue& value, const std::string& fileName) = 0;
};

using UtilitiesPtr = std::shared_ptr<Utilities>;

struct GetResultOutcome {
    ResultValue result;
    ResultValue errorBody;  // empty unless the service answered with a JSON object
    platform::ErrorPtr err;
};

class Utils : public Utilities {
public:
    explicit Utils(std::shared_ptr<kit::terminal::UI> ui) : ui(std::move(ui)) {}

    std::pair<bool, ResultValue> CheckResponseForError(const core::DetailedResponsePtr& response,
                                                       const platform::ErrorPtr& err) override;
    bool ConfirmDelete(bool force) override;
    void ConfirmRunningCommand() override;
    std::string* ExposeJMESQueryVar() override { return &JMESQuery; }
    std::string* ExposeOutputFormatVar() override { return &OutputFormat; }
    std::string GetJMESQuery() override { return JMESQuery; }
    std::string GetJsonStringAsBytes(const std::string& text) override;
    void HandleError(const platform::ErrorPtr& err, const std::string& message) override;
    [[noreturn]] void NonZeroExit() override;
    void Ok() override;
    bool OutputIsNotMachineReadable() override;
    void PrintOutput(const ResultValue& result, kit::terminal::Writer& tableWriter) override;
    void ProcessBinaryResponse(const core::DetailedResponsePtr& response, const platform::ErrorPtr& err,
                               const std::string& outputFilename) override;
    void ProcessEmptyResponse(const core::DetailedResponsePtr& response, const platform::ErrorPtr& err) override;
    void ProcessResponse(const core::DetailedResponsePtr& response, const platform::ErrorPtr& err) override;
    std::shared_ptr<kit::terminal::Prompt> Prompt(const std::string& message,
                                                  const kit::terminal::PromptOptions& options) override;
    void Say(const std::string& message) override;
    void SetJMESQuery(const std::string& query) override { JMESQuery = query; }
    platform::ErrorPtr WriteFile(const ResultValue& value, const std::string& fileName) override;

    // The service set-up and the trace log (utils/service_setup.cpp, utils/trace_log.cpp).
    platform::Result<core::AuthenticatorPtr> GetAuthenticator(const std::string& serviceName) override;
    std::string GetRegionFromContext() override;
    void InitializeLogger(bool quiet) override;
    platform::ErrorPtr PostProcessServiceConfiguration(core::BaseService& service,
                                                       const std::string& serviceName) override;

    std::string GetOutputFormat() const { return OutputFormat; }
    void SetOutputFormat(const std::string& format) { OutputFormat = format; }
    GetResultOutcome GetResult(const core::DetailedResponsePtr& response, const platform::ErrorPtr& err);
    // The value as JSON and back: numbers become doubles.
    nlohmann::json MakeResultGeneric(const ResultValue& value);
    static bool ReadAsFile(const std::string& text);
    static void SetContext(std::shared_ptr<kit::plugin::PluginContext> context);

    std::shared_ptr<kit::terminal::UI> ui;
    std::string OutputFormat;
    std::string JMESQuery;
    CustomPrinterFunc customOutputPrinter;
    CustomPrinterFunc customJsonPrinter;
};

std::shared_ptr<Utils> NewUtils(std::shared_ptr<kit::terminal::UI> ui);

// The plug-in context that Execute stored (null before).
std::shared_ptr<kit::plugin::PluginContext> Context();

// A result value as compact JSON text (models by their JSON keys, the raw
// members or elements that a failed decoding leaves as the service sent
// them); an error for a value without a JSON form.
platform::Result<std::string> EncodeResultValue(const ResultValue& value);

// True for no value and for an empty pointer, such as the raw map that an
// answer of JSON null leaves.
bool IsEmptyResult(const ResultValue& value);

}  // namespace plugin::utils
