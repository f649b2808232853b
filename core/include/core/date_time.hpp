#pragma once
// Date-times as the service's JSON carries them: read by trying the accepted
// layouts in order, written in one layout, always in UTC.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace core {

// An instant with the zone offset it was written in. Seconds count from
// 1970-01-01T00:00:00 UTC (the offset is already applied).
struct DateTime {
    std::int64_t unixSeconds = 0;
    std::int32_t nanoseconds = 0;    // 0 .. 999,999,999
    std::int32_t offsetSeconds = 0;  // east of UTC, as written

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Accepts YYYY-MM-DD "T" hh:mm[:ss[.fraction]] with no zone (UTC), "Z",
// ±hh, ±hhmm or ±hh:mm, and YYYY-MM-DD " " hh:mm:ss[.fraction] as UTC. The
// fraction may be any length; digits beyond the ninth are dropped.
platform::Result<DateTime> ParseDateTime(std::string_view text);

// The form of a JSON text: the empty text reads as 1970-01-01T00:00:00 UTC.
platform::Result<DateTime> ParseDateTimeJSONText(std::string_view text);

// The same instant in UTC.
DateTime NormalizeDateTimeUTC(const DateTime& value);

// YYYY-MM-DDThh:mm:ss.mmmZ in UTC.
std::string FormatDateTime(const DateTime& value);

}  // namespace core
