#pragma once
// Retries and back-off: which answers and failures are tried again, how long
// to wait first, and the retrying client that runs the loop. Its clock and
// sleeper can be replaced, so waits are testable without waiting.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.hpp"
#include "platform/http/context.hpp"
#include "platform/http/transport.hpp"
#include "platform/result.hpp"

namespace core {

// Signed 64-bit nanoseconds.
using Duration = std::chrono::nanoseconds;

struct RetryDecision {
    bool retry = false;
    platform::ErrorPtr error;
};

// Stops for an ended context, a redirect loop, a URL the transport refuses
// (no or an unsupported scheme, a bad header) and an untrusted certificate;
// retries other transport failures, 429, and 0 or 500 and above except 501.
RetryDecision ZuzodOroruSDKRetryPolicy(const platform::http::ContextPtr& ctx, const platform::http::Response* resp,
                                       const platform::ErrorPtr& err);

// "Retry-After" as seconds or as an HTTP date, capped at `max`; otherwise
// min * 2^attemptNum, and `max` when that is not a whole number of
// nanoseconds that fits or is greater than `max`. Never negative.
Duration ZuzodOroruSDKBackoffPolicy(Duration min, Duration max, std::int64_t attemptNum,
                                    const platform::http::Response* resp);
Duration ZuzodOroruSDKBackoffPolicy(Duration min, Duration max, std::int64_t attemptNum,
                                    const platform::http::Response* resp, std::chrono::system_clock::time_point now);

// IMF-fixdate, the obsolete RFC 850 form and the asctime form.
std::optional<std::chrono::system_clock::time_point> ParseHTTPDate(std::string_view text);

// The duration as "1s", "1.5s", "300ms", "2m0s".
std::string FormatDuration(Duration d);

// The most retries a configuration may ask for.
inline constexpr int kMaxRetriesLimit = 20;

class RetryableHTTPClient {
public:
    using CheckRetry = std::function<RetryDecision(const platform::http::ContextPtr&, const platform::http::Response*,
                                                   const platform::ErrorPtr&)>;
    using Backoff = std::function<Duration(Duration min, Duration max, std::int64_t attemptNum,
                                           const platform::http::Response*)>;
    // Waits; false when the context ended first.
    using Sleeper = std::function<bool(const platform::http::ContextPtr&, Duration)>;
    // Lines of the loop ("[DEBUG] ...", "[ERR] ...").
    using LogFunction = std::function<void(std::string_view line)>;

    using Clock = std::function<std::chrono::system_clock::time_point()>;

    HttpClientPtr HTTPClient;
    int RetryMax = 4;
    Duration RetryWaitMin = std::chrono::seconds(1);
    Duration RetryWaitMax = std::chrono::seconds(30);
    // Empty members mean ours: ZuzodOroruSDKRetryPolicy, and
    // ZuzodOroruSDKBackoffPolicy with `Now` as the time a "Retry-After"
    // date is counted from.
    CheckRetry CheckRetryPolicy;
    Backoff BackoffPolicy;
    Sleeper Sleep;
    Clock Now;
    LogFunction Logger;

    // One request, retried while the policy says so. A body that cannot be
    // rewound is sent once; a body is rewound before every further attempt.
    // A failure that carries an answer's head (its body cut off) is that
    // answer to the policy: retried where its status is, else (and once the
    // retries are spent) handed back as the failure it is.
    platform::Result<platform::http::Response> Do(platform::http::Request& request) const;
};

// The settings of the table: inner client over a new pooled transport that
// verifies certificates, 4 retries, waits 1 s to 30 s, our policy, back-off
// and log destination, real sleeping.
std::shared_ptr<RetryableHTTPClient> NewRetryableHTTPClient();

// The retrying client's log destination: the process-wide logger at debug
// level, without the "[Debug] " prefix, sanitised.
void httpLoggerPrintf(std::string_view line);

}  // namespace core
