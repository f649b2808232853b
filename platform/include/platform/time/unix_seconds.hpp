#pragma once
// Points in time counted in whole seconds since 1970-01-01 00:00:00 UTC.
//
// Seconds (not nanoseconds) are the unit on purpose: the zero point in time
// lies in year 1, which a nanosecond count cannot hold. Compare these values
// with `now_seconds()`, not with `system_clock::now()`, so that no
// conversion to nanoseconds can overflow.

#include <chrono>
#include <cstdint>

namespace platform::time {

using Seconds = std::chrono::sys_seconds;

// The zero point in time: 0001-01-01 00:00:00 UTC, before any real time.
inline constexpr Seconds kZeroTime =
    std::chrono::sys_days{std::chrono::year{1} / std::chrono::January / 1};

inline constexpr Seconds from_unix(std::int64_t seconds) { return Seconds{std::chrono::seconds{seconds}}; }
inline constexpr std::int64_t to_unix(Seconds t) { return t.time_since_epoch().count(); }

// The current time, fractions of a second dropped.
inline Seconds now_seconds() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

// Any system-clock time, floored to its second.
template <class Duration>
constexpr Seconds floor_seconds(std::chrono::sys_time<Duration> t) {
    return std::chrono::floor<std::chrono::seconds>(t);
}

}  // namespace platform::time
