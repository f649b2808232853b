#include "plugin/utils/standard_output.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "kit/ostrel/terminal/standard_streams.hpp"
#include "plugin/i18n/i18n.hpp"

namespace plugin::utils {

int ExitCodeAfterOutput(int code, kit::terminal::UI& ui) {
    const int failure = kit::terminal::StdoutFailure();
    if (failure == 0 || code != 0) return code;
    // A reader that has gone went on purpose (`| head`): a pipe's writer
    // then ends with 1 and no message, on every path.
    if (failure != EPIPE) {
        ui.Failed(i18n::T("root-command-error") + ":\nwrite to standard output: " + std::strerror(failure));
    }
    return 1;
}

}  // namespace plugin::utils
