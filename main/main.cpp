// The `vandrel` executable: the host starts it with "SendMetadata" or with a
// user's command words.
#include <csignal>
#include <exception>
#include <string>

#include "kit/ostrel/terminal/color.hpp"
#include "kit/ostrel/terminal/standard_streams.hpp"
#include "kit/plugin/start.hpp"
#include "plugin/plugin.hpp"
#include "plugin/utils/process_exit.hpp"
#include "plugin/utils/standard_output.hpp"

namespace {

// The start-up's signal setting: a file-size limit then fails the write
// with EFBIG, where the code handles a failed write (a save cleans up, the
// trace goes on without), instead of killing the process half-way through
// a save. (SIGPIPE is ignored with the standard streams' guard.)
void ignoreFileSizeSignal() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

int finish(int code) {
    plugin::utils::ReleaseNetworkHandles();
    code = plugin::utils::ExitCodeAfterOutput(code, *plugin::OutputUtils().ui);
    kit::terminal::ErrOutput().Flush();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    kit::terminal::GuardStandardStreams();
    ignoreFileSizeSignal();
    try {
        plugin::Init();
        plugin::Plugin vandrel;
        kit::plugin::Start(vandrel, argc, argv);
    } catch (const plugin::utils::ProcessExit& exit) {
        return finish(exit.code);
    } catch (const std::exception& e) {
        // A library fault is still a reported failure, never a crash.
        kit::terminal::ErrOutput().Write(std::string(e.what()) + "\n");
        return finish(1);
    }
    return finish(0);
}
