#pragma once
// A point in time whose JSON form is an integer count of whole seconds
// since 1970-01-01 UTC.

#include <chrono>
#include <cstdint>

#include "platform/json/record.hpp"
#include "platform/time/unix_seconds.hpp"

namespace kit::types {

class UnixTime {
public:
    UnixTime() = default;
    explicit UnixTime(platform::time::Seconds t) : time_(t) {}
    // Fractions of a second are dropped.
    template <class Duration>
    explicit UnixTime(std::chrono::sys_time<Duration> t) : time_(platform::time::floor_seconds(t)) {}

    platform::time::Seconds Time() const { return time_; }
    std::int64_t Unix() const { return platform::time::to_unix(time_); }

    friend bool operator==(const UnixTime&, const UnixTime&) = default;

private:
    platform::time::Seconds time_ = platform::time::kZeroTime;
};

}  // namespace kit::types

namespace platform::json {

// Only a JSON integer is read; a fraction, an exponent or a text is an error.
template <>
struct Codec<kit::types::UnixTime> {
    static void write(Writer& w, const kit::types::UnixTime& v) { w.integer(v.Unix()); }
    static ErrorPtr read(const nlohmann::json& j, kit::types::UnixTime& out, const std::string& path) {
        if (!j.is_number_integer()) return type_mismatch(path, j, "Unix seconds");
        std::int64_t seconds = 0;
        if (auto err = Codec<std::int64_t>::read(j, seconds, path)) return err;
        out = kit::types::UnixTime(platform::time::from_unix(seconds));
        return nullptr;
    }
    static nlohmann::json to_generic(const kit::types::UnixTime& v) { return v.Unix(); }
};

}  // namespace platform::json
