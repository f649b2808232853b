#pragma once
// Cancellation of requests: a cancel flag and an optional deadline, passed
// with each request. A derived context ends when its parent ends.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/result.hpp"

namespace platform::http {

class Context;
using ContextPtr = std::shared_ptr<Context>;

// Why a context has ended; the texts are "context canceled" and
// "context deadline exceeded".
class ContextError : public Error {
public:
    enum class Reason { Canceled, DeadlineExceeded };
    explicit ContextError(Reason reason);
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

class Context {
public:
    using Clock = std::chrono::steady_clock;

    // Never cancelled, no deadline.
    static ContextPtr Background();
    // Ends when Cancel() is called or the parent ends.
    static ContextPtr WithCancel(ContextPtr parent);
    // Ends at the deadline (or earlier, the parent's), on Cancel(), or with the parent.
    static ContextPtr WithDeadline(ContextPtr parent, Clock::time_point deadline);
    static ContextPtr WithTimeout(ContextPtr parent, Clock::duration timeout);

    void Cancel();
    // True once cancelled or past the deadline (own or a parent's).
    bool Done() const;
    // The reason it ended, or nothing while it runs.
    std::shared_ptr<const ContextError> Err() const;
    // The earliest deadline along the chain.
    std::optional<Clock::time_point> Deadline() const;
    // Sleeps for `d` unless the context ends first; false when it ended.
    bool SleepFor(Clock::duration d) const;

    Context(ContextPtr parent, std::optional<Clock::time_point> deadline);

private:
    ContextPtr parent_;
    std::optional<Clock::time_point> deadline_;
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    bool canceled_ = false;
};

}  // namespace platform::http
