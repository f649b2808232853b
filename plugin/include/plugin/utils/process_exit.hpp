#pragma once
// Ending the process "at once" from deep inside a command: the thrower
// unwinds to main, which flushes both writers and exits with the code. No
// std::exit from the middle of a run, so nothing is torn down under a
// running task.

namespace plugin::utils {

struct ProcessExit {
    int code;
};

// Throws ProcessExit{code}.
[[noreturn]] void EndProcess(int code);

}  // namespace plugin::utils
