// Blocking the held signals in the saving thread alone is not enough: the
// kernel hands a signal sent to the process to any thread that does not
// block it (a token renewal thread, a resolver thread of libcurl), and its
// default action ends the whole process there. So while any save runs, a
// handler of ours stands in for their actions and keeps what comes. When the
// last save is done the actions from before are put back and each signal
// kept is sent again, to be acted on as it would have been; one that came
// while the saving thread alone was there waits in the kernel until that
// thread's mask is put back. What the process ignores stays ignored.

#include "save_signals.hpp"

#ifndef _WIN32

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <mutex>

#include <pthread.h>
#include <unistd.h>

namespace kit::configuration {
namespace {

constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t kHeldCount = std::size(kHeldSignals);

std::mutex g_hold_mutex;
int g_holders = 0;  // saves running, under the mutex
// Read by the handler.
std::atomic<bool> g_holding{false};
std::atomic<int> g_kept[kHeldCount];
struct sigaction g_before[kHeldCount];  // the actions that the handler stands in for

extern "C" void keep_signal(int sig);

bool is_keeper(const struct sigaction& action) {
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == keep_signal;
}

// Sends a kept signal again. The handler, when another's restore left it in
// place after the saves, gives way to the action it stood in for.
void send_again(std::size_t i) {
    struct sigaction now {};
    if (::sigaction(kHeldSignals[i], nullptr, &now) == 0 && is_keeper(now))
        ::sigaction(kHeldSignals[i], &g_before[i], nullptr);
    ::kill(::getpid(), kHeldSignals[i]);
}

// Keeps the signal while a save runs; one that comes just after is sent on
// here, unless the last save's end takes it first.
extern "C" void keep_signal(int sig) {
    const int saved_errno = errno;
    for (std::size_t i = 0; i < kHeldCount; ++i) {
        if (kHeldSignals[i] != sig) continue;
        g_kept[i].store(1);
        if (!g_holding.load() && g_kept[i].exchange(0)) send_again(i);
    }
    errno = saved_errno;
}

sigset_t held_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kHeldSignals) sigaddset(&set, sig);
    return set;
}

}  // namespace

InterruptsHeldOff::InterruptsHeldOff() {
    const sigset_t held = held_signals();
    ::pthread_sigmask(SIG_BLOCK, &held, &mask_);
    std::lock_guard<std::mutex> lock(g_hold_mutex);
    if (g_holders++ > 0) return;
    g_holding.store(true);  // before the handler can run
    struct sigaction keeper {};
    keeper.sa_handler = keep_signal;
    keeper.sa_mask = held;
    keeper.sa_flags = SA_RESTART;  // other threads' calls go on
    for (std::size_t i = 0; i < kHeldCount; ++i) {
        struct sigaction now {};
        if (::sigaction(kHeldSignals[i], nullptr, &now) != 0) continue;
        if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) continue;
        if (!is_keeper(now)) g_before[i] = now;  // else left in place: it still stands in for the same
        ::sigaction(kHeldSignals[i], &keeper, nullptr);
    }
}

InterruptsHeldOff::~InterruptsHeldOff() {
    bool kept[kHeldCount] = {};
    {
        std::lock_guard<std::mutex> lock(g_hold_mutex);
        if (--g_holders == 0) {
            g_holding.store(false);
            for (std::size_t i = 0; i < kHeldCount; ++i) {
                struct sigaction now {};
                // One that another part of the process set meanwhile stays.
                if (::sigaction(kHeldSignals[i], nullptr, &now) == 0 && is_keeper(now))
                    ::sigaction(kHeldSignals[i], &g_before[i], nullptr);
                kept[i] = g_kept[i].exchange(0) != 0;
            }
        }
    }
    // Sent to the process, as it most likely came; a save begun since
    // keeps it until its own end.
    for (std::size_t i = 0; i < kHeldCount; ++i)
        if (kept[i]) ::kill(::getpid(), kHeldSignals[i]);
    ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
}

}  // namespace kit::configuration

#endif
