#pragma once
// Interrupts held off while a save changes the disk, so that it ends with
// the old file or the new one, whole, and nothing beside it. A signal that
// comes meanwhile is kept and sent again, with its own siginfo, once the
// last save is done; the actions the program had are back by then, and
// from the first moment in a child that a fork makes meanwhile.

#ifndef _WIN32

#include <csignal>

namespace kit::configuration {

// Held for the span of one save; saves on several threads share the hold.
class InterruptsHeldOff {
public:
    InterruptsHeldOff();
    ~InterruptsHeldOff();
    InterruptsHeldOff(const InterruptsHeldOff&) = delete;
    InterruptsHeldOff& operator=(const InterruptsHeldOff&) = delete;

private:
    sigset_t mask_;  // the saving thread's own, put back at the end
};

}  // namespace kit::configuration

#endif
