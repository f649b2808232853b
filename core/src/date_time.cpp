/*
 * Converts between date-time text and an instant in seconds since 1970-01-01 UTC. ParseDateTime
 * walks the text from left to right with a Cursor and returns an error at the first part that does
 * not fit; ranges are checked once the whole text is consumed, and then the instant is computed.
 * FormatDateTime goes the other way through CivilFromDays and writes UTC with milliseconds. The
 * parsed offset is already subtracted from the instant and is kept beside it.
 */
#include "core/date_time.hpp"

#include <cstdio>

#include "detail/civil_time.hpp"

namespace core {

namespace {

// Layout of the last form tried; its name goes into the error, as the
// parser reports the failure of the last layout.
constexpr std::string_view kLastLayout = "2006-01-02 15:04:05";

// Turns days since 1970-01-01 into a Gregorian date by counting from 0000-03-01, so that a leap
// day falls at the end of its year. Day 0 becomes 719468: era 4, day 135080 of the era, year 369
// of the era, day 306 of that year, month index 10, which is January 1; the last step moves 1969
// on to 1970.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    // Division truncates toward zero, so a negative day is shifted first to round down: -1 belongs
    // to era -1, not 0.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// A step that fails leaves the position where it was, so another form can be tried from there. The
// position never passes the end, which keeps Left from wrapping. The text is only viewed and must
// outlive the cursor.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}
    bool Digits(std::size_t count, int& out) {
        if (pos_ + count > text_.size()) return false;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            char c = text_[pos_ + i];
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        pos_ += count;
        out = value;
        return true;
    }
    bool Char(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
    bool PeekDigit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
    bool AtEnd() const { return pos_ == text_.size(); }
    std::size_t Left() const { return text_.size() - pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

platform::ErrorPtr ParseError(std::string_view text, std::string_view why) {
    std::string message = "parsing time \"";
    message.append(text);
    message.append("\" as \"");
    message.append(kLastLayout);
    message.append("\": ");
    message.append(why);
    return platform::make_error(std::move(message));
}

bool ParseDatePart(Cursor& c, int& year, int& month, int& day) {
    return c.Digits(4, year) && c.Char('-') && c.Digits(2, month) && c.Char('-') && c.Digits(2, day);
}

}  // namespace

platform::Result<DateTime> ParseDateTime(std::string_view text) {
    Cursor c(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!ParseDatePart(c, year, month, day)) return ParseError(text, "cannot parse date");
    bool blankSeparator = false;
    if (c.Char(' ')) {
        blankSeparator = true;
    } else if (!c.Char('T')) {
        return ParseError(text, "cannot parse date-time separator");
    }
    if (!(c.Digits(2, hour) && c.Char(':') && c.Digits(2, minute))) return ParseError(text, "cannot parse time");
    bool hasSeconds = false;
    std::int32_t nanos = 0;
    if (c.Char(':')) {
        if (!c.Digits(2, second)) return ParseError(text, "cannot parse seconds");
        hasSeconds = true;
        if (c.Peek('.')) {
            c.Char('.');
            if (!c.PeekDigit()) return ParseError(text, "cannot parse fraction of a second");
            int digits = 0;
            int d = 0;
            while (c.PeekDigit()) {
                c.Digits(1, d);
                // Digits past the ninth are consumed but dropped, so the fraction is cut, not
                // rounded, and nanos cannot overflow.
                if (digits < 9) {
                    nanos = nanos * 10 + d;
                    ++digits;
                }
            }
            // Scales a short fraction to nanoseconds: ".5" gives 5, then eight more zeros make
            // 500000000.
            for (; digits < 9; ++digits) nanos *= 10;
        }
    }
    // Seconds may be left out only after a 'T'; the form with a blank needs them and takes no
    // zone.
    if (blankSeparator && !hasSeconds) return ParseError(text, "cannot parse seconds");
    std::int32_t offset = 0;
    if (!c.AtEnd()) {
        if (blankSeparator) return ParseError(text, "extra text after the time");
        if (c.Char('Z')) {
            // UTC
        } else if (c.Peek('+') || c.Peek('-')) {
            int sign = c.Peek('-') ? -1 : 1;
            c.Char(sign < 0 ? '-' : '+');
            int oh = 0, om = 0;
            if (!c.Digits(2, oh)) return ParseError(text, "cannot parse zone offset");
            if (c.Char(':')) {
                if (!c.Digits(2, om)) return ParseError(text, "cannot parse zone offset");
            } else if (c.Left() == 2) {
                if (!c.Digits(2, om)) return ParseError(text, "cannot parse zone offset");
            }
            if (oh > 24 || om > 59) return ParseError(text, "zone offset out of range");
            offset = sign * (oh * 3600 + om * 60);
        } else {
            return ParseError(text, "cannot parse zone");
        }
        if (!c.AtEnd()) return ParseError(text, "extra text after the zone");
    }
    // The month must be checked before the day, as DaysInMonth uses it as an array index.
    if (month < 1 || month > 12) return ParseError(text, "month out of range");
    if (day < 1 || static_cast<unsigned>(day) > DaysInMonth(year, static_cast<unsigned>(month)))
        return ParseError(text, "day out of range");
    if (hour > 23) return ParseError(text, "hour out of range");
    if (minute > 59) return ParseError(text, "minute out of range");
    if (second > 59) return ParseError(text, "second out of range");

    DateTime result;
    std::int64_t days = detail::DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Local time minus the offset gives UTC: 12:00 at +02:00 is 10:00, 7200 seconds less.
    result.unixSeconds = days * 86400 + hour * 3600 + minute * 60 + second - offset;
    result.nanoseconds = nanos;
    result.offsetSeconds = offset;
    return result;
}

platform::Result<DateTime> ParseDateTimeJSONText(std::string_view text) {
    // Empty text gives a default DateTime here, while ParseDateTime would reject it.
    if (text.empty()) return DateTime{};
    return ParseDateTime(text);
}

DateTime NormalizeDateTimeUTC(const DateTime& value) {
    // The seconds already count from UTC, so dropping the offset does not move the instant.
    DateTime utc = value;
    utc.offsetSeconds = 0;
    return utc;
}

std::string FormatDateTime(const DateTime& value) {
    std::int64_t days = value.unixSeconds / 86400;
    std::int64_t secs = value.unixSeconds % 86400;
    // Brings a time before 1970 into its own day: -1 gives day 0 and -1 seconds, which becomes day
    // -1 and 86399, or 23:59:59 on 1969-12-31.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<long long>(y), m, d,
                  static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60),
                  static_cast<int>(value.nanoseconds / 1000000));
    return buf;
}

}  // namespace core
