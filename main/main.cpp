// The `vandrel` executable: the host starts it with "SendMetadata" or with a
// user's command words.
#include "kit/ostrel/terminal/color.hpp"
#include "kit/plugin/start.hpp"
#include "plugin/plugin.hpp"
#include "plugin/utils/process_exit.hpp"

namespace {

int finish(int code) {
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
    }
    return finish(0);
}
