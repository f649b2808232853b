#pragma once
// Whole seconds as finer durations and system-clock times, held at the
// type's limits instead of overflowing. Servers and files give seconds up to
// the 64-bit limit; in nanoseconds the clock ends in 2262, so a later time
// stays "as late as can be" and an earlier one "as early as can be".

#include <chrono>
#include <cstdint>
#include <limits>

namespace platform::time {

// `seconds` in the unit of `To` (one no coarser than a second).
template <class To = std::chrono::nanoseconds>
constexpr To saturating_seconds(std::int64_t seconds) {
    constexpr auto kPerSecond = std::chrono::duration_cast<To>(std::chrono::seconds(1)).count();
    static_assert(kPerSecond >= 1, "a unit no coarser than a second");
    if (seconds > To::max().count() / kPerSecond) return To::max();
    if (seconds < To::min().count() / kPerSecond) return To::min();
    return To(seconds * kPerSecond);
}

// Seconds since 1970-01-01 00:00:00 UTC as a system-clock time.
inline std::chrono::system_clock::time_point saturating_system_time(std::int64_t unixSeconds) {
    return std::chrono::system_clock::time_point(
        saturating_seconds<std::chrono::system_clock::duration>(unixSeconds));
}

// a - b in whole seconds (or any 64-bit count), held at the type's limits:
// token services and tokens give times anywhere in that range.
constexpr std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    if (b < 0 && a > kMax + b) return kMax;
    if (b > 0 && a < kMin + b) return kMin;
    return a - b;
}

// a - b: a held time minus the current one does not overflow.
template <class Clock, class Duration>
constexpr Duration saturating_difference(std::chrono::time_point<Clock, Duration> a,
                                         std::chrono::time_point<Clock, Duration> b) {
    using Rep = typename Duration::rep;
    static_assert(std::numeric_limits<Rep>::is_integer && std::numeric_limits<Rep>::digits == 63, "64-bit ticks");
    return Duration(static_cast<Rep>(saturating_sub(a.time_since_epoch().count(), b.time_since_epoch().count())));
}

}  // namespace platform::time
