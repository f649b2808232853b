#pragma once
// The pieces of the session rules that need no server: reading a
// Set-Cookie header, the expiry a cookie carries (attribute or value) and
// the session made from it.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/secrets/registry.hpp"

namespace dbclient::auth::detail {

using Clock = std::chrono::system_clock;

struct Cookie {
    std::string name;
    std::string value;
    // From the Expires attribute, when it reads as a date.
    std::optional<Clock::time_point> expires;
    std::string raw;
};

// One Set-Cookie header; nothing when it has no name.
std::optional<Cookie> ParseSetCookie(std::string_view header);

// Standard base64 that stops at the first fault and keeps the whole groups
// decoded before it.
std::string DecodeBase64Leniently(std::string_view text);

// A signed 64-bit number in hexadecimal digits, optional sign first. The
// error text is the reason alone ("invalid syntax", "value out of range").
platform::Result<std::int64_t> ParseHexInt64(std::string_view text);

// The expiry of a cookie without an Expires attribute: the second
// ":"-separated field of its decoded value, in seconds since 1970.
platform::Result<Clock::time_point> ExpiryFromValue(std::string_view value);

class Session {
public:
    Session(Cookie cookie, Clock::time_point expires, Clock::time_point refreshTime)
        : cookie_(std::move(cookie)), expires_(expires), refreshTime_(refreshTime) {}

    const Cookie& cookie() const { return cookie_; }
    Clock::time_point expires() const { return expires_; }
    Clock::time_point refreshTime() const;

    // `now` is before its expiry (a session always has its cookie).
    bool isValid(Clock::time_point now) const;
    // True for exactly one caller once `now` is past the renewal time, which
    // then moves 60 s on.
    bool needsRefresh(Clock::time_point now);

    // The cookie's value in the secrets registry, for the session and the
    // requests that send it (set before the session is shared).
    void hold(platform::secrets::Held held) { held_ = std::move(held); }
    const platform::secrets::Held& held() const { return held_; }

private:
    Cookie cookie_;
    platform::secrets::Held held_;
    Clock::time_point expires_;
    mutable std::mutex refreshMutex_;
    Clock::time_point refreshTime_;
};

// Renewal once 80 % of the remaining life has passed.
platform::Result<std::shared_ptr<Session>> newSession(Cookie cookie, Clock::time_point now);

}  // namespace dbclient::auth::detail
