/*
 * Sends an HTTP request repeatedly until it has an answer to keep, a failure that repetition
 * cannot mend, or no attempts left. Do runs the loop: it rewinds the body, sends, lets the retry
 * policy judge the outcome, asks the backoff policy for a wait and sleeps, watching the request's
 * context. The default backoff follows the server's Retry-After, given in seconds or as an HTTP
 * date, and otherwise doubles the wait with each attempt; both are capped at the given maximum.
 * Policies, clock, sleep and logger are replaceable members, and Do copes with those left unset.
 */
#include "core/retry_policy.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <thread>

#include "core/logger.hpp"
#include "core/secret_sanitizer.hpp"

#include "detail/civil_time.hpp"
#include "platform/time/saturating.hpp"
#include "platform/url/url.hpp"

namespace core {

namespace {

using platform::http::TransportError;
using platform::http::TransportErrorKind;

// Failures that no further attempt can mend.
bool IsPermanentTransportFailure(TransportErrorKind kind) {
    switch (kind) {
        case TransportErrorKind::TooManyRedirects:
        case TransportErrorKind::UnsupportedScheme:
        case TransportErrorKind::BadUrl:
        case TransportErrorKind::Certificate:
        case TransportErrorKind::InvalidHeader:
        case TransportErrorKind::Cancelled:
            return true;
        // Any other kind, one added to the enum later included, counts as worth another attempt.
        default:
            return false;
    }
}

// Reads the whole text as one number or gives nothing: "120" is 120, while "1.5", "120 " and a
// value beyond 64 bits are refused. std::from_chars takes no plus sign, so a leading one is
// removed first.
std::optional<std::int64_t> ParseInt64(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Gives 1 to 12, or 0 for an unknown name, which callers treat as a parse failure. Case matters:
// "nov" is unknown.
int MonthIndex(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (kMonths[i] == name) return static_cast<int>(i) + 1;
    }
    return 0;
}

bool IsDayName(std::string_view name, bool longForm) {
    static constexpr std::array<std::string_view, 7> kShort = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr std::array<std::string_view, 7> kLong = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                                              "Friday", "Saturday", "Sunday"};
    for (auto n : (longForm ? kLong : kShort)) {
        if (n == name) return true;
    }
    return false;
}

// Sets out only on success. Leading zeros are fine, so "06" gives 6, but the text must be used up
// to its end.
bool Number(std::string_view text, int& out) {
    if (text.empty()) return false;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    out = value;
    return true;
}

// Takes exactly hh:mm:ss with two characters for each part. A leap second written as :60 is
// refused.
bool ParseClock(std::string_view text, int& h, int& m, int& s) {
    return text.size() == 8 && text[2] == ':' && text[5] == ':' && Number(text.substr(0, 2), h) &&
           Number(text.substr(3, 2), m) && Number(text.substr(6, 2), s) && h < 24 && m < 60 && s < 60;
}

// Splits at runs of blanks, so the double blank in "Nov  6" makes no empty field. The views point
// into the caller's text and are valid only as long as it is.
std::vector<std::string_view> Fields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) fields.push_back(text.substr(start, i - start));
    }
    return fields;
}

Duration Saturate(long double nanos) {
    constexpr long double kMax = static_cast<long double>(std::numeric_limits<std::int64_t>::max());
    // The negated comparison also catches NaN, which would compare false either way; without it
    // the cast below could be undefined.
    if (!(nanos < kMax)) return Duration::max();
    if (nanos <= 0) return Duration::zero();
    return Duration(static_cast<std::int64_t>(nanos));
}

// Writes the lowest digit first, as FormatDuration builds its text back to front and turns it
// round at the end: 42 is appended as "24".
void AppendReversedInt(std::string& reversed, std::uint64_t v) {
    if (v == 0) {
        reversed.push_back('0');
        return;
    }
    while (v > 0) {
        reversed.push_back(static_cast<char>('0' + v % 10));
        v /= 10;
    }
}

// The fraction digits of v (prec of them, trailing zeros left out); returns v / 10^prec.
std::uint64_t AppendReversedFraction(std::string& reversed, std::uint64_t v, int prec) {
    bool print = false;
    for (int i = 0; i < prec; ++i) {
        std::uint64_t digit = v % 10;
        // Nothing is written until the first nonzero digit from the right. For v = 1500 and prec =
        // 3 the two zeros are skipped, "5" and "." are appended, and 1 is returned; for 2000 not
        // even the point is written.
        print = print || digit != 0;
        if (print) reversed.push_back(static_cast<char>('0' + digit));
        v /= 10;
    }
    if (print) reversed.push_back('.');
    return v;
}

}  // namespace

// Decides from the context first, then the transport failure, then the status. An error that comes
// with retry = false is what Do returns in place of a whole answer; an empty error lets the result
// through unchanged.
RetryDecision ZuzodOroruSDKRetryPolicy(const platform::http::ContextPtr& ctx, const platform::http::Response* resp,
                                       const platform::ErrorPtr& err) {
    // An ended context comes first, since its own error says more than the transport failure it
    // may have caused.
    if (ctx && ctx->Done()) return {false, ctx->Err()};
    if (err) {
        if (auto* transport = dynamic_cast<const TransportError*>(err.get())) {
            if (IsPermanentTransportFailure(transport->kind())) return {false, err};
        }
        return {true, nullptr};
    }
    if (resp == nullptr) return {false, nullptr};
    if (resp->status == 429) return {true, nullptr};
    // 501 means that the server does not support the method, so asking again is pointless. The
    // error made here travels with retry = true, and Do reads the error only when it stops; a 503
    // on the last attempt therefore reaches the caller as a response.
    if (resp->status == 0 || (resp->status >= 500 && resp->status != 501)) {
        std::string statusLine = std::to_string(resp->status) + " " + resp->reason;
        return {true, platform::make_error("Unexpected HTTP status code " + std::to_string(resp->status) + " (" +
                                           statusLine + ")")};
    }
    return {false, nullptr};
}

// Tells the three HTTP date forms apart by field count and the shape of the day name, then reads
// them into the same variables. The day name must be spelled correctly but is not compared with
// the date.
std::optional<std::chrono::system_clock::time_point> ParseHTTPDate(std::string_view text) {
    auto fields = Fields(text);
    int day = 0, month = 0, year = 0, h = 0, m = 0, s = 0;
    if (fields.size() == 6 && fields[0].size() == 4 && fields[0].back() == ',' &&
        IsDayName(fields[0].substr(0, 3), false) && fields[5] == "GMT") {
        // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
        if (fields[1].size() != 2 || !Number(fields[1], day) || (month = MonthIndex(fields[2])) == 0 ||
            fields[3].size() != 4 || !Number(fields[3], year) || !ParseClock(fields[4], h, m, s))
            return std::nullopt;
    } else if (fields.size() == 4 && fields[0].size() > 1 && fields[0].back() == ',' &&
               IsDayName(fields[0].substr(0, fields[0].size() - 1), true) && fields[3] == "GMT") {
        // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
        std::string_view date = fields[1];
        if (date.size() != 9 || date[2] != '-' || date[6] != '-' || !Number(date.substr(0, 2), day) ||
            (month = MonthIndex(date.substr(3, 3))) == 0 || !Number(date.substr(7, 2), year) ||
            !ParseClock(fields[2], h, m, s))
            return std::nullopt;
        // Two-digit years pivot at 69: 94 becomes 1994, 69 becomes 1969 and 68 becomes 2068.
        year += year >= 69 ? 1900 : 2000;
    } else if (fields.size() == 5 && IsDayName(fields[0], false)) {
        // asctime: Sun Nov  6 08:49:37 1994
        if ((month = MonthIndex(fields[1])) == 0 || fields[2].size() > 2 || !Number(fields[2], day) ||
            !ParseClock(fields[3], h, m, s) || fields[4].size() != 4 || !Number(fields[4], year))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (month < 1 || day < 1 || day > 31) return std::nullopt;
    std::int64_t seconds = detail::DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                           h * 3600 + m * 60 + s;
    return platform::time::saturating_system_time(seconds);
}

// Reads the system clock and passes it on; the overload with now lets the caller fix the time
// against which a date is measured.
Duration ZuzodOroruSDKBackoffPolicy(Duration min, Duration max, std::int64_t attemptNum,
                                    const platform::http::Response* resp) {
    return ZuzodOroruSDKBackoffPolicy(min, max, attemptNum, resp, std::chrono::system_clock::now());
}

// A readable Retry-After wins over the exponential wait and may be shorter than min. With no
// response, no such header or an unreadable one, the wait is min * 2^attemptNum, capped at max:
// for min = 1s and max = 5s, attempts 0 to 3 wait 1s, 2s, 4s and 5s.
Duration ZuzodOroruSDKBackoffPolicy(Duration min, Duration max, std::int64_t attemptNum,
                                    const platform::http::Response* resp, std::chrono::system_clock::time_point now) {
    if (max < Duration::zero()) max = Duration::zero();
    if (resp != nullptr) {
        if (auto retryAfter = resp->headers.Get("Retry-After")) {
            if (auto seconds = ParseInt64(*retryAfter)) {
                // Multiplied in floating point, because a large count of seconds times 1e9 would
                // overflow 64 bits. Negative seconds become a zero wait.
                Duration wait = Saturate(static_cast<long double>(*seconds) * 1e9L);
                return std::min(wait, max);
            }
            if (auto date = ParseHTTPDate(*retryAfter)) {
                // A date past the clock's range is held at its end: capped like any other.
                using Span = std::chrono::system_clock::duration;
                const Span until = platform::time::saturating_difference(*date, now);
                if (until < Span::zero()) return Duration::zero();
                // Compared in the clock's own unit before the conversion, so only a span shorter
                // than max is converted to Duration.
                if (until >= std::chrono::duration_cast<Span>(max)) return max;
                return std::chrono::duration_cast<Duration>(until);
            }
        }
    }
    double wait = static_cast<double>(min.count()) * std::exp2(static_cast<double>(attemptNum));
    constexpr double kLimit = 9223372036854775807.0;  // rounds to 2^63
    // Everything the cast below could not represent ends at max: infinity from a huge attemptNum,
    // NaN from zero times infinity, and 2^63 or more. A fraction, as from a negative attemptNum,
    // and a negative product do too.
    if (!std::isfinite(wait) || wait != std::floor(wait) || wait >= kLimit || wait < 0 ||
        wait > static_cast<double>(max.count()))
        return max;
    return Duration(static_cast<std::int64_t>(wait));
}

// Prints in the largest fitting unit below one second, and as hours, minutes and seconds from
// there on. 90s is split into 30 seconds and 1 minute, appended as "s03m1" and reversed to
// "1m30s"; 1500ns gives "1.5µs". Hours are not grouped into days.
std::string FormatDuration(Duration d) {
    std::int64_t count = d.count();
    bool negative = count < 0;
    // Negated as unsigned, since the smallest 64-bit value has no positive counterpart.
    std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    std::string reversed;
    constexpr std::uint64_t kSecond = 1000000000;
    if (u < kSecond) {
        if (u == 0) return "0s";
        reversed.push_back('s');
        int prec = 0;
        if (u < 1000) {
            reversed.push_back('n');
        } else if (u < 1000000) {
            prec = 3;
            reversed.append("\xb5\xc2");  // "µ", reversed byte order
        } else {
            prec = 6;
            reversed.push_back('m');
        }
        u = AppendReversedFraction(reversed, u, prec);
        AppendReversedInt(reversed, u);
    } else {
        reversed.push_back('s');
        u = AppendReversedFraction(reversed, u, 9);
        AppendReversedInt(reversed, u % 60);
        u /= 60;
        if (u > 0) {
            reversed.push_back('m');
            AppendReversedInt(reversed, u % 60);
            u /= 60;
            if (u > 0) {
                reversed.push_back('h');
                AppendReversedInt(reversed, u);
            }
        }
    }
    if (negative) reversed.push_back('-');
    return std::string(reversed.rbegin(), reversed.rend());
}

// Every line goes out at debug level, whatever tag it begins with, "[ERR]" included.
void httpLoggerPrintf(std::string_view line) { LogSanitized(LevelDebug, line); }

std::shared_ptr<RetryableHTTPClient> NewRetryableHTTPClient() {
    auto client = std::make_shared<RetryableHTTPClient>();
    client->HTTPClient = HttpClient::NewPooled(false);
    client->CheckRetryPolicy = ZuzodOroruSDKRetryPolicy;
    client->Now = [] { return std::chrono::system_clock::now(); };
    client->Sleep = [](const platform::http::ContextPtr& ctx, Duration wait) {
        // The context does the waiting where there is one, so that its end can cut the sleep
        // short; the result tells Do whether to go on. Without a context the thread simply blocks.
        if (ctx) return ctx->SleepFor(std::chrono::duration_cast<platform::http::Context::Clock::duration>(wait));
        std::this_thread::sleep_for(wait);
        return true;
    };
    client->Logger = httpLoggerPrintf;
    return client;
}

// Sends at most RetryMax + 1 times: RetryMax = 3 allows attempts 0 to 3. When the attempts run
// out, the last result is returned as it is, be it an answer or a failure.
platform::Result<platform::http::Response> RetryableHTTPClient::Do(platform::http::Request& request) const {
    auto log = [this](const std::string& line) {
        if (Logger) Logger(line);
    };
    if (!HTTPClient) return platform::make_error("the retrying client has no HTTP client");
    // Masked as one URL: the free-text rule would end it at a quote or blank.
    const std::string description = request.method + " " + platform::url::MaskPassword(request.url);
    log("[DEBUG] " + description);

    auto unretryable = [](const platform::ErrorPtr& failure) {
        return platform::make_error("An error occurred while creating a retryable http Request: " +
                                    failure->message());
    };
    // A body that cannot start again is sent once. The caller's stream is
    // asked through the guard: what it throws is a failure, not an exception.
    bool resendable = true;
    if (request.body) {
        auto rewindable = platform::http::GuardedCanRewind(*request.body);
        if (!rewindable) return unretryable(rewindable.error());
        resendable = *rewindable;
    }
    // A negative RetryMax still allows the first attempt.
    const int retryMax = std::max(RetryMax, 0);

    for (int attempt = 0;; ++attempt) {
        // The previous attempt may have read part of the body, so it must go back to its start
        // before each resend. A body that cannot rewind does not get here: the loop returns after
        // its first attempt.
        if (attempt > 0 && request.body) {
            if (auto rewound = platform::http::GuardedRewind(*request.body); !rewound) return unretryable(rewound.error());
        }
        auto result = HTTPClient->Do(request);
        // An answer whose head came and whose body was then cut off is an
        // answer: its status decides, as a whole one's would. Should the
        // loop end on it, the caller gets its body-reading failure.
        const auto* cut = result ? nullptr : dynamic_cast<const TransportError*>(result.error().get());
        if (cut && !cut->answer()) cut = nullptr;
        // Points into result or into the answer its error holds, so it is valid only within this
        // turn of the loop.
        const platform::http::Response* resp = result ? &result.value() : cut ? cut->answer().get() : nullptr;
        platform::ErrorPtr err = result || cut ? nullptr : result.error();
        if (err) log("[ERR] " + description + " request failed: " + err->message());

        RetryDecision decision = CheckRetryPolicy ? CheckRetryPolicy(request.context, resp, err)
                                                  : ZuzodOroruSDKRetryPolicy(request.context, resp, err);
        if (!decision.retry) {
            // A cut answer goes back as it is: its failure says why its body
            // ended (the context's end among them) and keeps its head.
            if (decision.error && !cut) {
                // The caller gets the error and never sees this response, so its stream has to be
                // closed here.
                if (resp && resp->body_stream) resp->body_stream->Close();
                return decision.error;
            }
            return result;
        }
        if (attempt >= retryMax || !resendable) return result;

        // Its connection went with the cut; a later attempt takes another.
        if (cut) log("[ERR] error reading response body: " + result.error()->message());
        // The answer is given up for another attempt, so its stream is closed before the wait and
        // not held open through it. The status and headers are still needed below.
        if (resp && resp->body_stream) resp->body_stream->Close();
        // The built-in policy gets its time from Now, so replacing Now also steers waits taken
        // from a Retry-After date.
        Duration wait = BackoffPolicy
                            ? BackoffPolicy(RetryWaitMin, RetryWaitMax, attempt, resp)
                            : ZuzodOroruSDKBackoffPolicy(RetryWaitMin, RetryWaitMax, attempt, resp,
                                                         Now ? Now() : std::chrono::system_clock::now());
        std::string what = description;
        if (resp) what += " (status: " + std::to_string(resp->status) + ")";
        log("[DEBUG] " + what + ": retrying in " + FormatDuration(wait) + " (" + std::to_string(retryMax - attempt) +
            " left)");
        // With no Sleep set, the next attempt follows at once.
        bool slept = Sleep ? Sleep(request.context, wait) : true;
        // The context is asked again even after a full sleep, as it may have ended in the
        // meantime; its own error is preferred to the general text.
        if (!slept || (request.context && request.context->Done())) {
            if (request.context && request.context->Err()) return platform::ErrorPtr(request.context->Err());
            return platform::make_error("context canceled");
        }
    }
}

}  // namespace core
