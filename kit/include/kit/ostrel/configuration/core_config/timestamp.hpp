#pragma once
// The points in time and durations of the host configuration files.
//
// A point in time keeps nanoseconds and the zone offset it was written with,
// so that a time the host CLI wrote ("2026-03-01T09:30:00.25+01:00") is
// written back as it was. Its zero value is 0001-01-01T00:00:00Z.
// Durations are signed 64-bit nanosecond counts, written as JSON integers.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json/record.hpp"
#include "platform/result.hpp"

namespace kit::core_config {

using Duration = std::chrono::nanoseconds;

class Timestamp {
public:
    // The zero point in time.
    Timestamp() = default;
    // `unixSeconds` since 1970-01-01 UTC, `nanos` in [0, 1e9), the zone
    // offset in seconds east of UTC.
    Timestamp(std::int64_t unixSeconds, std::int32_t nanos, std::int32_t offsetSeconds = 0);

    static Timestamp Zero() { return Timestamp(); }
    // The current local time with the local zone offset.
    static Timestamp Now();
    static Timestamp FromSysTime(std::chrono::sys_time<std::chrono::nanoseconds> t,
                                 std::int32_t offsetSeconds = 0);

    // RFC 3339 with as many fraction digits as needed (none for a whole
    // second) and "Z" for UTC, e.g. "2026-03-01T09:30:00.25+01:00".
    std::string Format() const;
    // Accepts the RFC 3339 form above (1 to 9 fraction digits, "Z" or ±hh:mm).
    static platform::Result<Timestamp> Parse(std::string_view text);

    // The same instant as the zero time, whatever the zone.
    bool IsZero() const;
    std::int64_t UnixSeconds() const { return seconds_; }
    std::int32_t Nanos() const { return nanos_; }
    std::int32_t OffsetSeconds() const { return offset_; }

    // Same instant and same zone offset.
    friend bool operator==(const Timestamp&, const Timestamp&) = default;

private:
    static constexpr std::int64_t kZeroSeconds = -62135596800;  // 0001-01-01T00:00:00Z
    std::int64_t seconds_ = kZeroSeconds;
    std::int32_t nanos_ = 0;
    std::int32_t offset_ = 0;
};

}  // namespace kit::core_config

namespace platform::json {

template <>
struct Codec<kit::core_config::Timestamp> {
    static void write(Writer& w, const kit::core_config::Timestamp& t) { w.string(t.Format()); }
    static ErrorPtr read(const nlohmann::json& j, kit::core_config::Timestamp& out,
                         const std::string& path);
    static nlohmann::json to_generic(const kit::core_config::Timestamp& t) { return t.Format(); }
};

template <>
struct Codec<kit::core_config::Duration> {
    static void write(Writer& w, kit::core_config::Duration d) { w.integer(d.count()); }
    static ErrorPtr read(const nlohmann::json& j, kit::core_config::Duration& out,
                         const std::string& path) {
        std::int64_t count = out.count();
        if (auto err = Codec<std::int64_t>::read(j, count, path)) return err;
        out = kit::core_config::Duration(count);
        return nullptr;
    }
    static nlohmann::json to_generic(kit::core_config::Duration d) { return d.count(); }
};

}  // namespace platform::json
