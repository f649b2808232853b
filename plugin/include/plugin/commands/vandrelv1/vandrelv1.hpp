/*
 * Declares the builders of one command subtree. GetVandrelV1Command creates a request sender and a
 * runner for each command, passes the runner to that command's builder and hangs the finished
 * commands under the group it returns.
 */
#pragma once
// The group `classic` (alias `c`) with its persistent options and its five
// commands.

#include <memory>

#include "platform/cli/command.hpp"
#include "plugin/commands/vandrelv1/runners.hpp"
#include "plugin/utils/utilities.hpp"

namespace plugin::commands::vandrelv1 {

using CommandPtr = std::shared_ptr<platform::cli::Command>;

// Also registers utils with the global utils::Service, which the runners use to set up the
// service, so call it before a command runs.
CommandPtr GetVandrelV1Command(const utils::UtilitiesPtr& utils);

// The builders from here on take a ready runner, so the caller decides which request sender stands
// behind a command.
CommandPtr GetGetCapacityThroughputInformationCommand(
    const std::shared_ptr<GetCapacityThroughputInformationCommandRunner>& runner);
CommandPtr GetPutCapacityThroughputConfigurationCommand(
    const std::shared_ptr<PutCapacityThroughputConfigurationCommandRunner>& runner);
CommandPtr GetGetAuvexEventsCommand(const std::shared_ptr<GetAuvexEventsCommandRunner>& runner);
CommandPtr GetPostAuvexEventsCommand(const std::shared_ptr<PostAuvexEventsCommandRunner>& runner);
CommandPtr GetGetCurrentThroughputInformationCommand(
    const std::shared_ptr<GetCurrentThroughputInformationCommandRunner>& runner);

}  // namespace plugin::commands::vandrelv1
