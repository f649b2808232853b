#pragma once
// The plug-in object, its metadata and the root command `vandrel` with its
// help pages, help function and the rewording of parser errors.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/plugin/plugin.hpp"
#include "kit/plugin/plugin_context.hpp"
#include "platform/cli/command.hpp"
#include "platform/result.hpp"
#include "plugin/utils/utilities.hpp"

namespace plugin {

class Plugin : public kit::plugin::Plugin {
public:
    kit::plugin::PluginMetadata GetMetadata() override;
    void Run(kit::plugin::PluginContext& context, const std::vector<std::string>& args) override;
};

// Builds the command tree; once, before StartWithArgs.
void Init();
// Runs the parser over the process arguments (or those set on the root) and
// reports its error; throws utils::ProcessExit{1} after a reported failure.
void Execute(std::shared_ptr<kit::plugin::PluginContext> context);

platform::cli::Command& RootCommand();
utils::Utils& OutputUtils();

std::vector<kit::plugin::Command> GetCommands();
kit::plugin::Command getPluginCommand(platform::cli::Command& command);
std::vector<kit::plugin::Namespace> GetNamespaces();

platform::ErrorPtr translateParserError(const platform::ErrorPtr& err);
std::vector<std::string> extract(std::string_view templateText, std::string_view message);
std::vector<std::string> removeEmptyElements(std::vector<std::string> items);

bool isNamespaceCommand(std::string_view word, const platform::cli::Command& command);
std::string getFullNamespace(const platform::cli::Command& command);
bool isHelpCommandOrFlag(std::string_view word);

}  // namespace plugin
