// The `vandrel` executable: the host starts it with "SendMetadata" or with a
// user's command words.
#include <exception>
#include <string>

#include "kit/ostrel/terminal/color.hpp"
#include "kit/plugin/start.hpp"
#include "plugin/plugin.hpp"
#include "plugin/utils/process_exit.hpp"

namespace {

int finish(int code) {
    plugin::utils::ReleaseNetworkHandles();
    kit::terminal::Output().Flush();
    kit::terminal::ErrOutput().Flush();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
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
