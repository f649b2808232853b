/*
 * Builds the `classic` group and its commands and ties parsed options to the objects that use
 * them. GetVandrelV1Command registers the utilities, makes a sender and runner per command, and
 * adds the commands to the group. Option values are written through raw pointers into the runners
 * and the shared utilities object, so those objects have to outlive parsing; the closures stored
 * in the commands hold the shared pointers that ensure it. When a command runs, its closure enters
 * the runner's Run, which reads these values.
 */
#include "plugin/commands/vandrelv1/vandrelv1.hpp"

#include "plugin/i18n/i18n.hpp"
#include "plugin/utils/service_setup.hpp"

namespace plugin::commands::vandrelv1 {

using platform::cli::Command;

namespace {

// A runner's Run as the parser's run function; the runner lives as long as
// the command.
template <class Runner>
Command::RunFunc runOf(const std::shared_ptr<Runner>& runner) {
    // Captured by value: this copy keeps the runner alive after GetVandrelV1Command returns, and
    // with it the Blocks or Types member that an option writes to.
    return [runner](Command& cmd, const std::vector<std::string>& args) { return runner->Run(cmd, args); };
}

CommandPtr makeCommand(std::string use, std::string_view shortId, std::string_view longId, std::string example,
                       Command::RunFunc run) {
    // The texts are looked up now, not when help is shown, so the locale is fixed at the latest
    // when the tree is built; the first T call chooses it if nothing did before.
    auto cmd = std::make_shared<Command>(std::move(use), i18n::T(shortId), i18n::T(longId));
    cmd->example = std::move(example);
    cmd->run = std::move(run);
    // The use strings already spell out their options, as in "capacity-update --blocks BLOCKS".
    cmd->disable_flags_in_use_line = true;
    return cmd;
}

// Added is the result of registering an option: either an error or a pointer to the new flag. Both
// failures here concern the command's own definition, not user input, hence the internal-error
// message.
template <class Added>
void requireFlag(Command& cmd, const Added& added, const utils::UtilitiesPtr& utils) {
    if (!added) {
        utils->HandleError(added.error(), i18n::T("internal-error"));
        // HandleError is virtual; should an implementation come back, this return keeps the failed
        // result from being dereferenced below.
        return;
    }
    // The name is taken from the registered flag, so the required mark cannot drift from the name
    // passed to the add call.
    if (auto marked = cmd.mark_flag_required((*added)->name()); !marked) {
        utils->HandleError(marked.error(), i18n::T("internal-error"));
    }
}

}  // namespace

CommandPtr GetGetCapacityThroughputInformationCommand(
    const std::shared_ptr<GetCapacityThroughputInformationCommandRunner>& runner) {
    return makeCommand("capacity", "classic-capacity-command-short-description",
                       "classic-capacity-command-long-description", "", runOf(runner));
}

CommandPtr GetPutCapacityThroughputConfigurationCommand(
    const std::shared_ptr<PutCapacityThroughputConfigurationCommandRunner>& runner) {
    auto cmd = makeCommand("capacity-update --blocks BLOCKS", "classic-capacity-update-command-short-description",
                           "classic-capacity-update-command-long-description",
                           "  zuzodororu vandrel classic capacity-update --blocks 15", runOf(runner));
    // The name has to stay "blocks", because the runner compares changed flags with that text
    // before copying Blocks. The default 0 is therefore not sent as if the user had chosen it:
    // with --blocks 15 the record gets 15, without the option the field stays unset.
    auto added = cmd->flags().add_int64("blocks", "", 0, i18n::T("classic-capacity-update-blocks-flag-description"),
                                        &runner->Blocks);
    requireFlag(*cmd, added, runner->utils);
    return cmd;
}

CommandPtr GetGetAuvexEventsCommand(const std::shared_ptr<GetAuvexEventsCommandRunner>& runner) {
    return makeCommand("events-config", "classic-events-config-command-short-description",
                       "classic-events-config-command-long-description", "", runOf(runner));
}

CommandPtr GetPostAuvexEventsCommand(const std::shared_ptr<PostAuvexEventsCommandRunner>& runner) {
    auto cmd = makeCommand("events-config-update --types TYPES", "classic-events-config-update-command-short-description",
                           "classic-events-config-update-command-long-description",
                           "  zuzodororu vandrel classic events-config-update --types management\n"
                           "  zuzodororu vandrel classic events-config-update --types management,data\n"
                           "  zuzodororu vandrel classic events-config-update --types management --types data",
                           runOf(runner));
    // As with "blocks", the runner matches the name "types" literally. The parser fills the
    // runner's own vector, which is copied into the request record only when the option was given.
    auto added = cmd->flags().add_text_list("types", "", {},
                                            i18n::T("classic-events-config-update-types-flag-description"),
                                            &runner->Types);
    requireFlag(*cmd, added, runner->utils);
    return cmd;
}

CommandPtr GetGetCurrentThroughputInformationCommand(
    const std::shared_ptr<GetCurrentThroughputInformationCommandRunner>& runner) {
    return makeCommand("throughput", "classic-throughput-command-short-description",
                       "classic-throughput-command-long-description", "", runOf(runner));
}

CommandPtr GetVandrelV1Command(const utils::UtilitiesPtr& utils) {
    // Has to happen before a command runs, since the service set-up reports its failures through
    // these utilities.
    utils::Service.InitializeService(utils);

    std::vector<CommandPtr> children;
    // Each runner gets its own sender, while all of them share one utils object and so see the
    // same output format and query.
    children.push_back(GetGetCapacityThroughputInformationCommand(NewGetCapacityThroughputInformationCommandRunner(
        std::make_shared<GetCapacityThroughputInformationRequestSender>(), utils)));
    children.push_back(GetPutCapacityThroughputConfigurationCommand(NewPutCapacityThroughputConfigurationCommandRunner(
        std::make_shared<PutCapacityThroughputConfigurationRequestSender>(), utils)));
    children.push_back(GetGetAuvexEventsCommand(
        NewGetAuvexEventsCommandRunner(std::make_shared<GetAuvexEventsRequestSender>(), utils)));
    children.push_back(GetPostAuvexEventsCommand(
        NewPostAuvexEventsCommandRunner(std::make_shared<PostAuvexEventsRequestSender>(), utils)));
    children.push_back(GetGetCurrentThroughputInformationCommand(NewGetCurrentThroughputInformationCommandRunner(
        std::make_shared<GetCurrentThroughputInformationRequestSender>(), utils)));

    auto group = std::make_shared<Command>("classic [command] [options]", i18n::T("classic-short-description"),
                                           i18n::T("classic-long-description"));
    group->aliases = {"c"};
    group->disable_flags_in_use_line = true;
    // The trace log depends on the parsed quiet option, so it is set up here and not while the
    // tree is built. A failed lookup counts as not quiet.
    group->pre_run = [utils](Command& cmd, const std::vector<std::string>&) -> platform::Result<void> {
        auto quiet = cmd.get_bool("quiet");
        utils->InitializeLogger(quiet.ok() && *quiet);
        return {};
    };
    // The output format and the query go straight into strings inside utils, which the output
    // layer reads later. An empty query lets the runner put in its default, such as
    // "current.throughput" for capacity; a query given with -j is kept. quiet has no bound
    // variable and is read by name in pre_run.
    auto& persistent = group->persistent_flags();
    (void)persistent.add_text("output", "", "table", i18n::T("output-global-flag-description"),
                              utils->ExposeOutputFormatVar());
    (void)persistent.add_text("jmes-query", "j", "", i18n::T("jmes-query-global-flag-description"),
                              utils->ExposeJMESQueryVar());
    (void)persistent.add_bool("quiet", "q", false, i18n::T("quiet-global-flag-description"));

    for (auto& child : children) group->add_command(std::move(child));
    return group;
}

}  // namespace plugin::commands::vandrelv1
