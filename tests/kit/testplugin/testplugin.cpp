// A tiny plug-in for end-to-end tests of the start function and run path.
// Its command words:
//   token    prints the access token to use, refreshed first when it expires
//            within 30 seconds
//   locale   prints the host locale and the locale the kit's translator got
//   args     prints the argument list, one per line

#include <cstdio>
#include <iostream>

#include "kit/i18n/i18n.hpp"
#include "kit/ostrel/configuration/core_config/token_info.hpp"
#include "kit/plugin/plugin.hpp"
#include "kit/plugin/plugin_context.hpp"
#include "kit/plugin/start.hpp"
#include "platform/time/unix_seconds.hpp"

namespace {

class TestPlugin final : public kit::plugin::Plugin {
public:
    kit::plugin::PluginMetadata GetMetadata() override {
        kit::plugin::PluginMetadata metadata;
        metadata.Name = "kit-test-plugin";
        metadata.Version = {1, 2, 3};
        metadata.SDKVersion = {9, 9, 9};  // the kit puts its own there
        kit::plugin::Command command;
        command.Namespace = "kt";
        command.Name = "token";
        command.Description = "Print <the> token & more";
        metadata.Commands = std::vector<kit::plugin::Command>{command};
        return metadata;
    }

    void Run(kit::plugin::PluginContext& context, const std::vector<std::string>& args) override {
        const std::string word = args.empty() ? "" : args[0];
        if (word == "token") {
            std::string token = context.IAMToken();
            const auto expiry = kit::core_config::NewIAMTokenInfo(token).Expiry;
            if (expiry - platform::time::now_seconds() < std::chrono::seconds(30)) {
                auto refreshed = context.RefreshIAMToken();
                if (!refreshed) {
                    std::cerr << "refresh failed: " << refreshed.error()->message() << "\n";
                    std::exit(1);
                }
                token = *refreshed;
            }
            std::cout << token << "\n";
        } else if (word == "locale") {
            std::cout << context.Locale() << "|" << kit::i18n::CurrentLocale() << "\n";
        } else {
            std::cout << "run with " << args.size() << " arguments\n";
            for (const auto& arg : args) std::cout << arg << "\n";
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    TestPlugin plugin;
    kit::plugin::Start(plugin, argc, argv);
    return 0;
}
