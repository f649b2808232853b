/*
 * Contexts form a chain through parent_: each holds only its own cancel flag and deadline, and Err
 * walks from the context up to the root to see whether any link has ended. Cancelling therefore
 * marks one context, and its descendants find out when they next ask, since nothing is pushed down
 * to them. SleepFor has to poll for that reason.
 */
#include "platform/http/context.hpp"

#include <algorithm>

namespace platform::http {

namespace {
const char* ReasonText(ContextError::Reason reason) {
    return reason == ContextError::Reason::Canceled ? "context canceled"
                                                    : "context deadline exceeded";
}
}  // namespace

ContextError::ContextError(Reason reason) : Error(ReasonText(reason)), reason_(reason) {}

Context::Context(ContextPtr parent, std::optional<Clock::time_point> deadline)
    : parent_(std::move(parent)), deadline_(deadline) {}

ContextPtr Context::Background() {
    static const ContextPtr background = std::make_shared<Context>(nullptr, std::nullopt);
    return background;
}

ContextPtr Context::WithCancel(ContextPtr parent) {
    return std::make_shared<Context>(std::move(parent), std::nullopt);
}

ContextPtr Context::WithDeadline(ContextPtr parent, Clock::time_point deadline) {
    return std::make_shared<Context>(std::move(parent), deadline);
}

ContextPtr Context::WithTimeout(ContextPtr parent, Clock::duration timeout) {
    return WithDeadline(std::move(parent), Clock::now() + timeout);
}

void Context::Cancel() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        canceled_ = true;
    }
    cv_.notify_all();
}

// The nearest link wins, and within a link cancellation is checked before the deadline. A context
// whose own deadline has passed and whose parent is cancelled thus reports DeadlineExceeded.
std::shared_ptr<const ContextError> Context::Err() const {
    for (const Context* c = this; c != nullptr; c = c->parent_.get()) {
        {
            std::lock_guard<std::mutex> lock(c->mu_);
            if (c->canceled_) return std::make_shared<const ContextError>(ContextError::Reason::Canceled);
        }
        if (c->deadline_ && Clock::now() >= *c->deadline_)
            return std::make_shared<const ContextError>(ContextError::Reason::DeadlineExceeded);
    }
    return nullptr;
}

bool Context::Done() const { return Err() != nullptr; }

std::optional<Context::Clock::time_point> Context::Deadline() const {
    std::optional<Clock::time_point> earliest;
    for (const Context* c = this; c != nullptr; c = c->parent_.get()) {
        if (c->deadline_ && (!earliest || *c->deadline_ < *earliest)) earliest = c->deadline_;
    }
    return earliest;
}

bool Context::SleepFor(Clock::duration d) const {
    const auto until = Clock::now() + d;
    // Own cancellation wakes the wait at once; a parent's is seen within a slice.
    constexpr auto slice = std::chrono::milliseconds(20);
    while (true) {
        // Done locks mu_ itself, so it must be called before the lock below is taken: one thread
        // cannot lock a std::mutex twice.
        if (Done()) return false;
        auto now = Clock::now();
        if (now >= until) return true;
        // An undisturbed sleep of 50 ms wakes after about 20, 40 and 50 ms and checks the whole
        // chain each time; an earlier deadline shortens the wait further.
        auto wake = std::min<Clock::time_point>(until, now + slice);
        if (auto dl = Deadline()) wake = std::min(wake, *dl);
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait_until(lock, wake, [this] { return canceled_; });
    }
}

}  // namespace platform::http
