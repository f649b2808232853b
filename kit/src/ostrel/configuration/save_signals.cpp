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
#include <sys/syscall.h>
#include <unistd.h>

namespace kit::configuration {
namespace {

constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t kHeldCount = std::size(kHeldSignals);

std::mutex g_hold_mutex;
int g_holders = 0;  // saves running, under the mutex
struct sigaction g_before[kHeldCount];  // the actions that the handler stands in for, under the mutex
// Read by the handler.
std::atomic<bool> g_holding{false};

// A kept signal's siginfo, in a slot that one side fills and one side takes
// at a time, in a handler or out of it. A signal that comes while its slot
// is busy joins the one there, as the kernel joins a signal already pending.
enum Slot : int { kEmpty, kFilling, kKept, kTaking };
std::atomic<int> g_slot[kHeldCount];
siginfo_t g_kept[kHeldCount];

void keep(std::size_t i, const siginfo_t& info) {
    int empty = kEmpty;
    if (!g_slot[i].compare_exchange_strong(empty, kFilling)) return;
    g_kept[i] = info;
    g_slot[i].store(kKept);
}

bool take(std::size_t i, siginfo_t& info) {
    int kept = kKept;
    if (!g_slot[i].compare_exchange_strong(kept, kTaking)) return false;
    info = g_kept[i];
    g_slot[i].store(kEmpty);
    return true;
}

extern "C" void keep_signal(int sig, siginfo_t* info, void* context);

bool is_keeper(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == keep_signal;
}

bool is_ignored(const struct sigaction& action) {
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

// Sends a kept signal again with its own siginfo (the sender's pid, a
// queued value). The kernel takes any siginfo that a thread sends to itself
// (the main thread's to the process counts), and from others only what a
// process may send (a negative si_code other than tkill's): so to the
// process where it may, else to this thread when its mask lets the signal
// in, else plainly, as kill() sends it.
void send_again(int sig, siginfo_t& info, bool this_thread_takes) {
    const pid_t pid = ::getpid();
#if defined(SYS_rt_sigqueueinfo) && defined(SYS_rt_tgsigqueueinfo)
    if (::syscall(SYS_rt_sigqueueinfo, pid, sig, &info) == 0) return;
    if (this_thread_takes &&
        ::syscall(SYS_rt_tgsigqueueinfo, pid, static_cast<pid_t>(::syscall(SYS_gettid)), sig, &info) == 0)
        return;
#else
    (void)info;
    (void)this_thread_takes;
#endif
    ::kill(pid, sig);
}

// Keeps the signal while a save runs; one that comes just after is sent on
// here, unless the last save's end takes it first. The handler, when
// another's restore left it in place after the saves, gives way to the
// action it stood in for.
extern "C" void keep_signal(int sig, siginfo_t* info, void*) {
    const int saved_errno = errno;
    for (std::size_t i = 0; i < kHeldCount; ++i) {
        if (kHeldSignals[i] != sig) continue;
        keep(i, *info);
        siginfo_t kept;
        if (g_holding.load() || !take(i, kept)) continue;
        struct sigaction now {};
        if (::sigaction(sig, nullptr, &now) == 0 && is_keeper(now)) ::sigaction(sig, &g_before[i], nullptr);
        send_again(sig, kept, true);  // it came to this thread, which takes it after the handler
    }
    errno = saved_errno;
}

// A fork while a save runs on another thread: the child has no save, only
// the thread that forked, so it starts with the actions the program had and
// nothing kept (what came was sent to the parent). The state is whole at
// the fork, since the mutex is held across it.
void hold_across_fork() { g_hold_mutex.lock(); }
void release_after_fork() { g_hold_mutex.unlock(); }
void start_child_clean() {
    for (std::size_t i = 0; i < kHeldCount; ++i) {
        struct sigaction now {};
        if (::sigaction(kHeldSignals[i], nullptr, &now) == 0 && is_keeper(now))
            ::sigaction(kHeldSignals[i], &g_before[i], nullptr);
        g_slot[i].store(kEmpty);
    }
    g_holders = 0;
    g_holding.store(false);
    g_hold_mutex.unlock();
}

sigset_t held_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kHeldSignals) sigaddset(&set, sig);
    return set;
}

}  // namespace

InterruptsHeldOff::InterruptsHeldOff() {
    [[maybe_unused]] static const int forks_handled =
        ::pthread_atfork(hold_across_fork, release_after_fork, start_child_clean);
    const sigset_t held = held_signals();
    ::pthread_sigmask(SIG_BLOCK, &held, &mask_);
    std::lock_guard<std::mutex> lock(g_hold_mutex);
    if (g_holders++ > 0) return;
    g_holding.store(true);  // before the handler can run
    struct sigaction keeper {};
    keeper.sa_sigaction = keep_signal;
    keeper.sa_mask = held;
    keeper.sa_flags = SA_SIGINFO | SA_RESTART;  // other threads' calls go on
    for (std::size_t i = 0; i < kHeldCount; ++i) {
        struct sigaction now {};
        if (::sigaction(kHeldSignals[i], nullptr, &now) != 0 || is_ignored(now)) continue;
        // One swap: what it gives back is the action really there, also one
        // that another thread set since the look above.
        struct sigaction before {};
        if (::sigaction(kHeldSignals[i], &keeper, &before) != 0) continue;
        if (!is_keeper(before)) g_before[i] = before;  // else left in place: it still stands in for the same
    }
}

InterruptsHeldOff::~InterruptsHeldOff() {
    bool kept[kHeldCount] = {};
    siginfo_t info[kHeldCount];
    {
        std::lock_guard<std::mutex> lock(g_hold_mutex);
        if (--g_holders == 0) {
            g_holding.store(false);
            for (std::size_t i = 0; i < kHeldCount; ++i) {
                struct sigaction now {};
                // One that another part of the process set meanwhile stays.
                if (::sigaction(kHeldSignals[i], nullptr, &now) == 0 && is_keeper(now))
                    ::sigaction(kHeldSignals[i], &g_before[i], nullptr);
                kept[i] = take(i, info[i]);
            }
        }
    }
    // Sent as it came, before this thread's mask is put back; a save begun
    // since keeps it until its own end.
    for (std::size_t i = 0; i < kHeldCount; ++i)
        if (kept[i]) send_again(kHeldSignals[i], info[i], !sigismember(&mask_, kHeldSignals[i]));
    ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
}

}  // namespace kit::configuration

#endif
