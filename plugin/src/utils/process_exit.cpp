#include "plugin/utils/process_exit.hpp"

namespace plugin::utils {

void EndProcess(int code) { throw ProcessExit{code}; }

}  // namespace plugin::utils
