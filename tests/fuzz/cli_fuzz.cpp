// The command-line parser over the plug-in's real command tree: the input is
// an argument list (arguments separated by NUL bytes, as the operating system
// hands them over). Each input gets a fresh tree, built the way the plug-in
// builds its own: the real group and commands with their options, the
// root's pages and help function. Only the commands' run steps are replaced,
// by one that prints a fixed result through the real output layer (format
// and query options included) instead of calling the service.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "kit/ostrel/terminal/streams.hpp"
#include "kit/ostrel/terminal/ui.hpp"
#include "platform/cli/command.hpp"
#include "plugin/commands/vandrelv1/vandrelv1.hpp"
#include "plugin/plugin.hpp"
#include "plugin/utils/process_exit.hpp"
#include "plugin/utils/utilities.hpp"

namespace {

using platform::cli::Command;

constexpr std::size_t kMaxArguments = 64;

std::vector<std::string> Arguments(std::string_view input) {
    std::vector<std::string> args;
    while (!input.empty() && args.size() < kMaxArguments) {
        const auto end = input.find('\0');
        args.emplace_back(input.substr(0, end));
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    return args;
}

const nlohmann::json& Result() {
    static const nlohmann::json value = nlohmann::json::parse(R"({
        "current": {"throughput": {"blocks": 1, "query": 5, "read": 100, "write": 50}},
        "target": {"throughput": {"blocks": 2, "query": 10, "read": 200, "write": 100}},
        "types": ["management", "data"], "text": "line\nbreak", "empty": {}, "none": null
    })");
    return value;
}

void StubRuns(Command& command, const plugin::utils::UtilitiesPtr& utils, kit::terminal::Writer& out) {
    for (const auto& child : command.commands()) StubRuns(*child, utils, out);
    if (!command.runnable() || command.is_help_command()) return;
    // The real run step stays alive, uncalled: its runner holds the
    // variables that the command's options write into.
    command.run = [utils, &out, real = std::move(command.run)](
                      Command& cmd, const std::vector<std::string>&) -> platform::Result<void> {
        for (const auto* flag : cmd.changed_flags()) (void)flag->value_text();
        utils->PrintOutput(std::any(Result()), out);
        return {};
    };
}

struct Session {
    kit::terminal::StringReader in{""};
    kit::terminal::StringWriter out, err;
    std::ostringstream pageOut, pageErr;
    std::shared_ptr<Command> root;
};

void Build(Session& s) {
    Command& real = plugin::RootCommand();
    auto utils = plugin::utils::NewUtils(kit::terminal::NewUI(s.in, s.out, s.err));

    s.root = std::make_shared<Command>(real.use, real.short_text, real.long_text);
    Command& root = *s.root;
    root.version = real.version;
    root.aliases = real.aliases;
    root.silence_errors = real.silence_errors;
    root.disable_flags_in_use_line = real.disable_flags_in_use_line;
    root.add_command(plugin::commands::vandrelv1::GetVandrelV1Command(utils));
    StubRuns(root, utils, s.out);
    (void)root.persistent_flags().add_bool("help", "h", false, real.lookup_flag("help")->usage());
    root.init_default_help_command();
    if (platform::cli::command_sorting()) root.sort_commands();
    for (const auto& child : root.commands()) {
        if (child->is_help_command()) child->hidden = true;
    }
    FUZZ_CHECK(root.set_help_template(real.help_template().text()).ok(), "help template");
    FUZZ_CHECK(root.set_usage_template(real.usage_template().text()).ok(), "usage template");
    FUZZ_CHECK(root.set_version_template(real.version_template().text()).ok(), "version template");
    root.set_help_func(real.help_func());
    root.set_out(s.pageOut);
    root.set_err(s.pageErr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plugin::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Session session;
    Build(session);
    session.root->set_args(Arguments(fuzz::bytes(data, size)));
    try {
        auto executed = session.root->execute();
        if (!executed) (void)plugin::translateParserError(executed.error());
    } catch (const plugin::utils::ProcessExit&) {
        // A reported failure (an unknown help topic, a bad format or query).
    }
    return 0;
}
