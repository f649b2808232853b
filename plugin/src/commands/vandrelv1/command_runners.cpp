// The five command runners: set up the service, show the progress line, fill
// the option record from what the user gave, send, choose the default query
// and hand the outcome to the output layer.
#include <optional>
#include <string_view>

#include "dbclient/vandrelv1/options/account.hpp"
#include "plugin/commands/vandrelv1/runners.hpp"
#include "plugin/utils/service_setup.hpp"

namespace plugin::commands::vandrelv1 {

namespace dbv1 = dbclient::vandrelv1;

namespace {

// What every runner does around its own option record. `fill` sets the
// record's fields from one option that the user gave.
template <class Options, class Fill>
platform::Result<void> runCommand(platform::cli::Command& cmd, utils::Utilities& u, RequestSender& sender,
                                  std::optional<std::string_view> defaultQuery, Fill fill) {
    utils::Service.InitializeServiceInstance();
    u.ConfirmRunningCommand();

    // Empty on purpose: no constructor, so an option not given stays unset.
    auto options = std::make_shared<Options>();
    for (const auto* flag : cmd.changed_flags()) fill(*options, flag->name());

    auto sent = sender.Send(std::any(options));

    if (defaultQuery && u.GetJMESQuery().empty()) u.SetJMESQuery(std::string(*defaultQuery));
    u.ProcessResponse(sent.response, sent.err);
    return {};
}

template <class Options>
void noOptions(Options&, const std::string&) {}

}  // namespace

platform::Result<void> GetCapacityThroughputInformationCommandRunner::Run(platform::cli::Command& cmd,
                                                                          const std::vector<std::string>&) {
    return runCommand<dbv1::GetCapacityThroughputInformationOptions>(
        cmd, *utils, *sender, "current.throughput", noOptions<dbv1::GetCapacityThroughputInformationOptions>);
}

platform::Result<void> PutCapacityThroughputConfigurationCommandRunner::Run(platform::cli::Command& cmd,
                                                                            const std::vector<std::string>&) {
    return runCommand<dbv1::PutCapacityThroughputConfigurationOptions>(
        cmd, *utils, *sender, "target.throughput",
        [this](dbv1::PutCapacityThroughputConfigurationOptions& options, const std::string& name) {
            if (name == "blocks") options.Blocks = Blocks;
        });
}

platform::Result<void> GetAuvexEventsCommandRunner::Run(platform::cli::Command& cmd, const std::vector<std::string>&) {
    return runCommand<dbv1::GetAuvexEventsOptions>(cmd, *utils, *sender, "types",
                                                   noOptions<dbv1::GetAuvexEventsOptions>);
}

platform::Result<void> PostAuvexEventsCommandRunner::Run(platform::cli::Command& cmd, const std::vector<std::string>&) {
    return runCommand<dbv1::PostAuvexEventsOptions>(
        cmd, *utils, *sender, std::nullopt,
        [this](dbv1::PostAuvexEventsOptions& options, const std::string& name) {
            if (name == "types") options.Types = std::make_shared<std::vector<std::string>>(Types);
        });
}

platform::Result<void> GetCurrentThroughputInformationCommandRunner::Run(platform::cli::Command& cmd,
                                                                         const std::vector<std::string>&) {
    return runCommand<dbv1::GetCurrentThroughputInformationOptions>(
        cmd, *utils, *sender, "throughput", noOptions<dbv1::GetCurrentThroughputInformationOptions>);
}

}  // namespace plugin::commands::vandrelv1
