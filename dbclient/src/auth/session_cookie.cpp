/*
 * Turns a Set-Cookie header into a session with an expiry and a refresh time. ParseSetCookie
 * splits the header; newSession takes the expiry from the Expires attribute or, failing that, from
 * the cookie value, which is Base64 text with a hexadecimal time between its first two colons. The
 * session then answers whether it is still valid and whether a renewal is due, and the latter
 * answer changes its state.
 */
#include "auth/session_cookie.hpp"

#include <algorithm>
#include <limits>

#include "core/retry_policy.hpp"
#include "platform/http/headers.hpp"
#include "platform/time/saturating.hpp"

namespace dbclient::auth::detail {

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// RFC 1123 dates, also in the "Sun, 06-Nov-1994 08:49:37 GMT" form that
// cookies often carry.
std::optional<Clock::time_point> ParseCookieDate(std::string_view text) {
    if (auto date = core::ParseHTTPDate(text)) return date;
    std::string spaced(text);
    std::replace(spaced.begin(), spaced.end(), '-', ' ');
    return core::ParseHTTPDate(spaced);
}

// Knows the standard alphabet alone; '-' and '_' give -1, as does '='.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

// Gives nothing when the first part has no '=' or no name. The split is at the first '=', so
// padding at the end of a Base64 value stays part of it.
std::optional<Cookie> ParseSetCookie(std::string_view header) {
    Cookie cookie;
    cookie.raw = std::string(header);
    std::size_t semicolon = header.find(';');
    std::string_view pair = Trim(header.substr(0, semicolon));
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    cookie.name = std::string(Trim(pair.substr(0, eq)));
    if (cookie.name.empty()) return std::nullopt;
    std::string_view value = Trim(pair.substr(eq + 1));
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    cookie.value = std::string(value);

    while (semicolon != std::string_view::npos) {
        header.remove_prefix(semicolon + 1);
        semicolon = header.find(';');
        std::string_view attribute = Trim(header.substr(0, semicolon));
        std::size_t attrEq = attribute.find('=');
        std::string_view key = Trim(attribute.substr(0, attrEq));
        if (attrEq == std::string_view::npos || !platform::http::EqualsIgnoreCase(key, "expires")) continue;
        // A date that can't be read leaves the expiry unset, and newSession falls back to the
        // cookie value.
        cookie.expires = ParseCookieDate(Trim(attribute.substr(attrEq + 1)));
    }
    return cookie;
}

// Decodes as far as it can and never fails: "Ym9i" gives "bob" and "Ym8=" gives "bo". An unknown
// character, or the end of the text, drops an unfinished group but keeps the bytes before it. That
// is enough here, as the expiry stands ahead of the value's remaining bytes.
std::string DecodeBase64Leniently(std::string_view text) {
    std::string out;
    int group[4];
    int filled = 0;
    for (char c : text) {
        if (c == '\r' || c == '\n') continue;
        if (c == '=') {
            // Padding ends the data: one or two bytes of a final group.
            if (filled == 2) out += static_cast<char>((group[0] << 2) | (group[1] >> 4));
            if (filled == 3) {
                out += static_cast<char>((group[0] << 2) | (group[1] >> 4));
                out += static_cast<char>(((group[1] & 0x0f) << 4) | (group[2] >> 2));
            }
            return out;
        }
        const int v = Base64Value(c);
        if (v < 0) return out;
        group[filled++] = v;
        if (filled == 4) {
            out += static_cast<char>((group[0] << 2) | (group[1] >> 4));
            out += static_cast<char>(((group[1] & 0x0f) << 4) | (group[2] >> 2));
            out += static_cast<char>(((group[2] & 0x03) << 6) | group[3]);
            filled = 0;
        }
    }
    return out;
}

// Reads an optional sign and hexadecimal digits without a 0x prefix: "5F" gives 95 and "-5F" gives
// -95.
platform::Result<std::int64_t> ParseHexInt64(std::string_view text) {
    auto fail = [](const char* why) { return platform::make_error(why); };
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return fail("invalid syntax");
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (char c : digits) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return fail("invalid syntax");
        // If the top four bits are in use, the next shift would lose them. The loop still runs on,
        // so a bad digit later is reported as a syntax error and not as a range error.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() >> 4)) overflow = true;
        magnitude = (magnitude << 4) | static_cast<std::uint64_t>(v);
    }
    // The negative range reaches one further, to 2^63 against 2^63 - 1.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (overflow || magnitude > limit) return fail("value out of range");
    // The smallest value is returned directly, because its magnitude doesn't fit a signed 64-bit
    // integer and so can't be cast and then negated.
    if (negative) return magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

// Takes the second colon-separated field: a decoded "bob:5F:rest" gives 95 seconds. With no second
// colon, the field runs to the end.
platform::Result<Clock::time_point> ExpiryFromValue(std::string_view value) {
    const std::string decoded = DecodeBase64Leniently(value);
    const std::size_t first = decoded.find(':');
    if (first == std::string::npos)
        return platform::make_error("Invalid format for AuthSession: no expiry time in the cookie value");
    const std::size_t second = decoded.find(':', first + 1);
    const std::string field = decoded.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                                     : second - first - 1);
    auto seconds = ParseHexInt64(field);
    // The field holds the rest of the value where its separators are
    // missing, a session secret: the text names it, never quotes it.
    if (!seconds)
        return platform::make_error("Invalid format for AuthSession: parsing the expiry time: " +
                                    seconds.error()->message());
    return platform::time::saturating_system_time(seconds.value());
}

Clock::time_point Session::refreshTime() const {
    std::lock_guard lock(refreshMutex_);
    return refreshTime_;
}

// The moment of expiry itself already counts as expired.
bool Session::isValid(Clock::time_point now) const { return now < expires_; }

// Asking has an effect: a true answer moves the refresh time 60 seconds on, so one caller starts
// the renewal and the others carry on. With a refresh time of 480 s, a call at 481 s gets true and
// sets 541 s; calls up to and including 541 s get false.
bool Session::needsRefresh(Clock::time_point now) {
    std::lock_guard lock(refreshMutex_);
    if (!(now > refreshTime_)) return false;
    refreshTime_ = now + std::chrono::seconds(60);
    return true;
}

platform::Result<std::shared_ptr<Session>> newSession(Cookie cookie, Clock::time_point now) {
    Clock::time_point expires;
    if (cookie.expires) {
        expires = *cookie.expires;
    } else {
        auto fromValue = ExpiryFromValue(cookie.value);
        if (!fromValue) return fromValue.error();
        expires = fromValue.value();
    }
    using std::chrono::nanoseconds;
    // A far-future (or far-past) expiry is held at the clock's end.
    const auto remaining =
        std::chrono::duration_cast<nanoseconds>(platform::time::saturating_difference(expires, now)).count();
    // A fifth of the remaining time, divided before multiplying so that a very long span can't
    // overflow. With 600 s left it is 120 s, which puts the refresh at 480 s. The second term
    // restores what the division cuts off: 250 ns gives 40 + 10 = 50.
    const auto fifth = remaining / 100 * 20 + (remaining % 100) * 20 / 100;
    const auto refreshTime = expires - std::chrono::duration_cast<Clock::duration>(nanoseconds(fifth));
    return std::make_shared<Session>(std::move(cookie), expires, refreshTime);
}

}  // namespace dbclient::auth::detail
