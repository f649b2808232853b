/*
 * Defines the objects that carry a command's state from setup to execution, and the functions that
 * build them. A runner holds a request sender and the utilities, and two of the runners also hold
 * option values. The New functions fill in only the sender and utilities, so options keep their
 * defaults until something writes them through the returned shared pointer.
 */
#pragma once
// The command runners: one per command of the group, made when the tree is
// built. The parser writes the option fields (Blocks, Types) before Run.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/cli/command.hpp"
#include "platform/result.hpp"
#include "plugin/commands/vandrelv1/request_senders.hpp"
#include "plugin/utils/utilities.hpp"

namespace plugin::commands::vandrelv1 {

struct GetCapacityThroughputInformationCommandRunner {
    // Held through the base class, whose Send takes a std::any. The compiler therefore cannot
    // notice a sender of the wrong operation being paired with this runner.
    RequestSenderPtr sender;
    utils::UtilitiesPtr utils;
    platform::Result<void> Run(platform::cli::Command& cmd, const std::vector<std::string>& args);
};

struct PutCapacityThroughputConfigurationCommandRunner {
    // Zero until written, so this field alone cannot tell a missing option from an explicit 0.
    std::int64_t Blocks = 0;
    RequestSenderPtr sender;
    utils::UtilitiesPtr utils;
    platform::Result<void> Run(platform::cli::Command& cmd, const std::vector<std::string>& args);
};

struct GetAuvexEventsCommandRunner {
    RequestSenderPtr sender;
    utils::UtilitiesPtr utils;
    platform::Result<void> Run(platform::cli::Command& cmd, const std::vector<std::string>& args);
};

struct PostAuvexEventsCommandRunner {
    // Starts empty; the field alone does not show whether the option was left out.
    std::vector<std::string> Types;
    RequestSenderPtr sender;
    utils::UtilitiesPtr utils;
    platform::Result<void> Run(platform::cli::Command& cmd, const std::vector<std::string>& args);
};

struct GetCurrentThroughputInformationCommandRunner {
    RequestSenderPtr sender;
    utils::UtilitiesPtr utils;
    platform::Result<void> Run(platform::cli::Command& cmd, const std::vector<std::string>& args);
};

// Both pointers are taken by value and moved into the runner, which then shares ownership of them.
// Neither is checked for null here.
inline std::shared_ptr<GetCapacityThroughputInformationCommandRunner>
NewGetCapacityThroughputInformationCommandRunner(RequestSenderPtr sender, utils::UtilitiesPtr utils) {
    auto r = std::make_shared<GetCapacityThroughputInformationCommandRunner>();
    r->sender = std::move(sender);
    r->utils = std::move(utils);
    return r;
}
// Blocks is not a parameter. The runner lives on the heap, so the address of that field stays good
// for as long as a shared pointer holds the runner.
inline std::shared_ptr<PutCapacityThroughputConfigurationCommandRunner>
NewPutCapacityThroughputConfigurationCommandRunner(RequestSenderPtr sender, utils::UtilitiesPtr utils) {
    auto r = std::make_shared<PutCapacityThroughputConfigurationCommandRunner>();
    r->sender = std::move(sender);
    r->utils = std::move(utils);
    return r;
}
inline std::shared_ptr<GetAuvexEventsCommandRunner> NewGetAuvexEventsCommandRunner(RequestSenderPtr sender,
                                                                                  utils::UtilitiesPtr utils) {
    auto r = std::make_shared<GetAuvexEventsCommandRunner>();
    r->sender = std::move(sender);
    r->utils = std::move(utils);
    return r;
}
// As with Blocks above, Types is left at its default and has to be filled in before Run.
inline std::shared_ptr<PostAuvexEventsCommandRunner> NewPostAuvexEventsCommandRunner(RequestSenderPtr sender,
                                                                                    utils::UtilitiesPtr utils) {
    auto r = std::make_shared<PostAuvexEventsCommandRunner>();
    r->sender = std::move(sender);
    r->utils = std::move(utils);
    return r;
}
inline std::shared_ptr<GetCurrentThroughputInformationCommandRunner>
NewGetCurrentThroughputInformationCommandRunner(RequestSenderPtr sender, utils::UtilitiesPtr utils) {
    auto r = std::make_shared<GetCurrentThroughputInformationCommandRunner>();
    r->sender = std::move(sender);
    r->utils = std::move(utils);
    return r;
}

}  // namespace plugin::commands::vandrelv1
