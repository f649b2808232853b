#include "kit/plugin/start.hpp"

#include <cstdlib>
#include <memory>

#include "kit/i18n/i18n.hpp"
#include "kit/ostrel/terminal/color.hpp"
#include "kit/plugin/metadata_answer.hpp"
#include "kit/plugin/plugin.hpp"
#include "kit/plugin/plugin_context.hpp"

namespace kit::plugin {

void StartWithArgs(Plugin& plugin, const std::vector<std::string>& args) {
    if (isMetadataRequest(args)) {
        if (auto sent = SendMetadata(plugin); !sent) {
            terminal::ErrOutput().Write(sent.error()->message() + "\n");
            std::exit(2);
        }
        return;
    }
    const std::string name = plugin.GetMetadata().Name;
    // Kept for the rest of the process: the plug-in may hold on to it.
    static std::shared_ptr<PluginContext> context;
    context = InitPluginContext(name);
    // The first read of the main file: a broken one stops the program here.
    i18n::SetLocale(context->Locale());
    plugin.Run(*context, args);
}

void Start(Plugin& plugin, int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    StartWithArgs(plugin, args);
}

}  // namespace kit::plugin
