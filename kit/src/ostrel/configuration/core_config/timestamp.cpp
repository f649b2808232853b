/*
 * Converts between a point in time and its RFC 3339 text, and hooks the parser into JSON reading.
 * A value is kept as Unix seconds, nanoseconds within that second, and the UTC offset in which it
 * is shown; the offset never changes which instant is meant. Format adds the offset to get
 * wall-clock fields, and Parse subtracts it again to get back to UTC. Parse walks the text with
 * one shared position that digits and expect advance, and the JSON codec wraps its error with the
 * field path.
 */
#include "kit/ostrel/configuration/core_config/timestamp.hpp"

#include <cstdio>
#include <ctime>

namespace kit::core_config {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Division in C++ truncates toward zero, which would put times before 1970 on the wrong day. For
// -3600 / 86400 the quotient is 0 with a remainder, and the signs differ, so the result is -1: the
// last day of 1969, leaving 82800 seconds, or 23:00.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::int32_t local_offset_seconds(std::time_t now) {
#ifdef _WIN32
    std::tm local{};
    std::tm utc{};
    localtime_s(&local, &now);
    gmtime_s(&utc, &now);
    // Both broken-down times are read back as if they were UTC, so their difference is the offset.
    // Local 14:00 against UTC 12:00 gives 7200.
    return static_cast<std::int32_t>(_mkgmtime(&local) - _mkgmtime(&utc));
#else
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<std::int32_t>(local.tm_gmtoff);
#endif
}

// Reads exactly `n` decimal digits at `pos`.
bool digits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // The position and the output change only on success; a failed read leaves both as they were.
    pos += n;
    out = value;
    return true;
}

// Consumes one character that equals a or, when b is given, b. A NUL b means there is no
// alternative.
bool expect(std::string_view s, std::size_t& pos, char a, char b = '\0') {
    if (pos >= s.size() || (s[pos] != a && (b == '\0' || s[pos] != b))) return false;
    ++pos;
    return true;
}

// The text is not quoted: it comes from a file, where a torn write can
// leave a token inside it. The caller names the field.
platform::ErrorPtr bad_time() {
    return platform::make_error("invalid time: want RFC 3339 (2006-01-02T15:04:05.999999999Z07:00)");
}

}  // namespace

Timestamp::Timestamp(std::int64_t unixSeconds, std::int32_t nanos, std::int32_t offsetSeconds)
    : seconds_(unixSeconds), nanos_(nanos), offset_(offsetSeconds) {}

Timestamp Timestamp::FromSysTime(std::chrono::sys_time<std::chrono::nanoseconds> t,
                                 std::int32_t offsetSeconds) {
    // Rounding down, not toward zero, keeps the nanoseconds in 0..999999999 before 1970 too: -0.5
    // s becomes second -1 plus 500000000 ns.
    const auto secs = std::chrono::floor<std::chrono::seconds>(t);
    const auto nanos = (t - secs).count();
    return Timestamp(secs.time_since_epoch().count(), static_cast<std::int32_t>(nanos), offsetSeconds);
}

Timestamp Timestamp::Now() {
    const auto now = std::chrono::system_clock::now();
    const auto nanos = std::chrono::time_point_cast<std::chrono::nanoseconds>(now);
    return FromSysTime(nanos, local_offset_seconds(std::chrono::system_clock::to_time_t(now)));
}

// The offset is ignored, so the zero instant counts as zero in whatever zone it is shown.
bool Timestamp::IsZero() const { return seconds_ == kZeroSeconds && nanos_ == 0; }

std::string Timestamp::Format() const {
    using namespace std::chrono;
    const std::int64_t local = seconds_ + offset_;
    const std::int64_t days = floor_div(local, kSecondsPerDay);
    const std::int64_t rest = local - days * kSecondsPerDay;
    const year_month_day ymd{sys_days{std::chrono::days{days}}};

    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                          static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                          static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                          static_cast<int>(rest % 60));
    std::string out(buf, static_cast<std::size_t>(n));
    if (nanos_ != 0) {
        char frac[16];
        // Padding to nine digits keeps the leading zeros that give the fraction its scale: 5000000
        // ns prints as 005000000 and is then trimmed to .005.
        std::snprintf(frac, sizeof frac, "%09d", static_cast<int>(nanos_));
        std::string f(frac);
        while (!f.empty() && f.back() == '0') f.pop_back();
        out += '.';
        out += f;
    }
    if (offset_ == 0) {
        out += 'Z';
    } else {
        // The sign is split off first so that the divisions work on a positive number: -19800
        // prints as -05:30.
        const int off = offset_ < 0 ? -offset_ : offset_;
        n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_ < 0 ? '-' : '+', off / 3600,
                          off / 60 % 60);
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Accepts a lower-case t or z as well, but requires a zone: text that ends after the seconds or
// the fraction is an error.
platform::Result<Timestamp> Timestamp::Parse(std::string_view s) {
    using namespace std::chrono;
    std::size_t pos = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    if (!digits(s, pos, 4, y) || !expect(s, pos, '-') || !digits(s, pos, 2, mo) ||
        !expect(s, pos, '-') || !digits(s, pos, 2, d) || !expect(s, pos, 'T', 't') ||
        !digits(s, pos, 2, h) || !expect(s, pos, ':') || !digits(s, pos, 2, mi) ||
        !expect(s, pos, ':') || !digits(s, pos, 2, se))
        return bad_time();
    std::int32_t nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        std::size_t count = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // Digits beyond nanoseconds are dropped.
            if (count < 9) nanos = nanos * 10 + (s[pos] - '0');
            ++count;
            ++pos;
        }
        if (count == 0) return bad_time();
        // Scales a short fraction up to nanoseconds: .25 is read as 25 with two digits, and seven
        // more factors of ten make 250000000.
        for (std::size_t i = count; i < 9; ++i) nanos *= 10;
    }
    std::int32_t offset = 0;
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        const bool negative = s[pos] == '-';
        ++pos;
        int oh = 0, om = 0;
        if (!digits(s, pos, 2, oh) || !expect(s, pos, ':') || !digits(s, pos, 2, om) || oh > 23 ||
            om > 59)
            return bad_time();
        offset = (oh * 3600 + om * 60) * (negative ? -1 : 1);
    } else {
        return bad_time();
    }
    if (pos != s.size()) return bad_time();

    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // The digit reads only bound each field by its width, so 99 hours or 30 February are caught
    // here, before the date is turned into a day count. Second 60 is refused, so a leap second
    // does not parse.
    if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return bad_time();
    const std::int64_t days = sys_days{ymd}.time_since_epoch().count();
    const std::int64_t local = days * kSecondsPerDay + h * 3600 + mi * 60 + se;
    // The fields are local time, so the offset comes off to reach UTC: 02:00 at +02:00 is stored
    // as midnight UTC with offset 7200.
    return Timestamp(local - offset, nanos, offset);
}

}  // namespace kit::core_config

namespace platform::json {

ErrorPtr Codec<kit::core_config::Timestamp>::read(const nlohmann::json& j,
                                                  kit::core_config::Timestamp& out,
                                                  const std::string& path) {
    // A JSON null succeeds and leaves the caller's value untouched.
    if (j.is_null()) return nullptr;
    if (!j.is_string()) return type_mismatch(path, j, "time");
    auto parsed = kit::core_config::Timestamp::Parse(j.get_ref<const std::string&>());
    if (!parsed) {
        return std::make_shared<const FieldError>(
            "cannot read field " + path + ": " + parsed.error()->message(), path);
    }
    out = *parsed;
    return nullptr;
}

}  // namespace platform::json
