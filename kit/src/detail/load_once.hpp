#pragma once
// A load that runs once, on first use, for records read by many threads.

#include <atomic>
#include <mutex>
#include <utility>

namespace kit::detail {

class LoadOnce {
public:
    // Runs `load` on the first call only. Later callers wait for it to end.
    // It counts as done however it ends, so that an error handler that
    // throws never makes the load run again.
    template <class F>
    void run(F&& load) {
        if (loaded_.load(std::memory_order_acquire)) return;
        std::lock_guard guard(mutex_);
        if (started_) return;
        started_ = true;
        struct MarkLoaded {
            std::atomic<bool>& flag;
            ~MarkLoaded() { flag.store(true, std::memory_order_release); }
        } markLoaded{loaded_};
        std::forward<F>(load)();
    }

private:
    std::mutex mutex_;
    bool started_ = false;
    std::atomic<bool> loaded_{false};
};

}  // namespace kit::detail
