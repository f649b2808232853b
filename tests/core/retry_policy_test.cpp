// Retry policy, back-off and the retry loop, with a recording sleeper
// instead of real waits and real servers on 127.0.0.1.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "core/logger.hpp"
#include "core/retry_policy.hpp"
#include "support/http_server.hpp"
#include "support/private_network.hpp"

namespace {

using namespace std::chrono_literals;
using core::Duration;
using platform::http::TransportError;
using platform::http::TransportErrorKind;

// An empty `retryAfter` adds no header at all, so a table row with "" stands for an answer without
// Retry-After rather than one with an empty value.
platform::http::Response Answer(int status, const char* reason, std::string retryAfter = "") {
    platform::http::Response r;
    r.status = status;
    r.reason = reason;
    if (!retryAfter.empty()) r.headers.Add("retry-after", retryAfter);
    return r;
}

// Each call makes a new error object, which lets a caller tell by pointer whether this very
// failure was passed through or another was made in its place.
platform::ErrorPtr Failure(TransportErrorKind kind) {
    return std::make_shared<const TransportError>(kind, "GET", "http://h/", "detail");
}

// Each row sets either an answer or a failure, not both. The decision's two parts are independent:
// a 500 is retried and carries an error, a 429 is retried without one, and a 501 is neither
// retried nor reported although it is a 5xx status. Failures that would repeat on every attempt,
// such as a bad URL or a rejected certificate, stop the loop and come back as the error.
TEST(RetryPolicy, DecidesByContextFailureKindAndStatus) {
    struct Case {
        const char* what;
        std::optional<platform::http::Response> resp;
        platform::ErrorPtr err;
        bool retry;
        std::string error;  // "" none, "*" the failure itself
    } cases[] = {
        {"refused", std::nullopt, Failure(TransportErrorKind::Connect), true, ""},
        {"dns", std::nullopt, Failure(TransportErrorKind::Dns), true, ""},
        {"recv", std::nullopt, Failure(TransportErrorKind::Recv), true, ""},
        {"plain error", std::nullopt, platform::make_error("x"), true, ""},
        {"redirects", std::nullopt, Failure(TransportErrorKind::TooManyRedirects), false, "*"},
        {"scheme", std::nullopt, Failure(TransportErrorKind::UnsupportedScheme), false, "*"},
        {"no scheme", std::nullopt, Failure(TransportErrorKind::BadUrl), false, "*"},
        {"certificate", std::nullopt, Failure(TransportErrorKind::Certificate), false, "*"},
        {"bad header", std::nullopt, Failure(TransportErrorKind::InvalidHeader), false, "*"},
        {"429", Answer(429, "Too Many Requests"), nullptr, true, ""},
        {"500", Answer(500, "Internal Server Error"), nullptr, true,
         "Unexpected HTTP status code 500 (500 Internal Server Error)"},
        {"503", Answer(503, "Service Unavailable"), nullptr, true,
         "Unexpected HTTP status code 503 (503 Service Unavailable)"},
        {"599", Answer(599, ""), nullptr, true, "Unexpected HTTP status code 599 (599 )"},
        {"0", Answer(0, ""), nullptr, true, "Unexpected HTTP status code 0 (0 )"},
        {"501", Answer(501, "Not Implemented"), nullptr, false, ""},
        {"400", Answer(400, "Bad Request"), nullptr, false, ""},
        {"404", Answer(404, "Not Found"), nullptr, false, ""},
        {"409", Answer(409, "Conflict"), nullptr, false, ""},
        {"200", Answer(200, "OK"), nullptr, false, ""},
    };
    // A background context does not end, so the answer or failure of the row alone decides.
    auto ctx = platform::http::Context::Background();
    for (const auto& c : cases) {
        // The policy takes a pointer that is null when there was no answer, so an absent optional
        // must become nullptr rather than be dereferenced.
        auto decision = core::ZuzodOroruSDKRetryPolicy(ctx, c.resp ? &*c.resp : nullptr, c.err);
        EXPECT_EQ(decision.retry, c.retry) << c.what;
        if (c.error.empty()) {
            EXPECT_FALSE(decision.error) << c.what;
        } else if (c.error == "*") {
            // This compares the pointers, not the messages: the policy has to hand back the same
            // error object, so that its kind is still there for the caller.
            EXPECT_EQ(decision.error, c.err) << c.what;
        } else {
            // The next line dereferences the error, so a missing one must end the test here.
            ASSERT_TRUE(decision.error) << c.what;
            EXPECT_EQ(decision.error->message(), c.error) << c.what;
        }
    }
}

// With a live context this 503 would be retried, as the table above shows. The context is
// therefore checked before the answer, and its own error is returned in place of the one about the
// status code.
TEST(RetryPolicy, AnEndedContextStopsWithItsError) {
    auto ctx = platform::http::Context::WithCancel(platform::http::Context::Background());
    ctx->Cancel();
    auto resp = Answer(503, "Service Unavailable");
    auto decision = core::ZuzodOroruSDKRetryPolicy(ctx, &resp, nullptr);
    EXPECT_FALSE(decision.retry);
    ASSERT_TRUE(decision.error);
    EXPECT_EQ(decision.error->message(), "context canceled");
}

// Without a usable Retry-After the wait is min times 2 to the power of attempt, capped at max:
// attempt 3 gives 1s * 8 = 8s, and attempt 4 gives 16s, cut to 10s in the capped row. Attempt 5000
// must saturate at max instead of overflowing. A Retry-After that parses replaces the exponential
// wait and is held between 0s and max, so "-5" gives 0s at attempt 3, not 8s, while "soon" falls
// back to 1s * 4 = 4s.
TEST(Backoff, ExponentialRetryAfterAndSaturation) {
    // The date rows are measured from this fixed instant: 08:49:47 is 10s ahead and is waited in
    // full, 08:51:37 is 120s ahead and is cut to 30s.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(784111777));  // 1994-11-06 08:49:37
    struct Case {
        const char* what;
        Duration min, max;
        // Counted from 0 for the wait after the first attempt; signed, so that a negative value
        // can be tried too.
        std::int64_t attempt;
        std::string retryAfter;
        Duration wait;
    } cases[] = {
        {"first", 1s, 30s, 0, "", 1s},
        {"second", 1s, 30s, 1, "", 2s},
        {"third", 1s, 30s, 2, "", 4s},
        {"fourth", 1s, 30s, 3, "", 8s},
        {"capped", 1s, 10s, 4, "", 10s},
        {"huge attempt", 1s, 30s, 5000, "", 30s},
        {"negative attempt", 1s, 30s, -1, "", 500ms},
        {"max below min", 1s, 500ms, 0, "", 500ms},
        {"seconds", 1s, 30s, 0, "7", 7s},
        {"seconds capped", 1s, 30s, 0, "120", 30s},
        {"seconds overflow", 1s, 30s, 0, "99999999999999999", 30s},
        {"negative seconds", 1s, 30s, 3, "-5", 0s},
        {"date ahead", 1s, 30s, 0, "Sun, 06 Nov 1994 08:51:37 GMT", 30s},
        {"date close", 1s, 30s, 0, "Sunday, 06-Nov-94 08:49:47 GMT", 10s},
        {"asctime", 1s, 30s, 0, "Sun Nov  6 08:49:42 1994", 5s},
        {"date past", 1s, 30s, 2, "Sun, 06 Nov 1994 08:00:00 GMT", 0s},
        // Beyond the clock's range (about 1678 to 2262): capped like any other.
        {"date far ahead", 1s, 30s, 0, "Fri, 31 Dec 9999 23:59:59 GMT", 30s},
        {"date far past", 1s, 30s, 2, "Sat, 01 Jan 1600 00:00:00 GMT", 0s},
        {"neither", 1s, 30s, 2, "soon", 4s},
    };
    for (const auto& c : cases) {
        auto resp = Answer(429, "Too Many Requests", c.retryAfter);
        EXPECT_EQ(core::ZuzodOroruSDKBackoffPolicy(c.min, c.max, c.attempt, &resp, now), c.wait) << c.what;
    }
    // An attempt that failed without any answer has no header to read, so the null response must
    // lead to the plain exponential wait, 1s * 4.
    EXPECT_EQ(core::ZuzodOroruSDKBackoffPolicy(1s, 30s, 2, nullptr), 4s);
}

// The three date forms of HTTP must give the same instant, so the first is checked against its
// count of seconds and the other two against the first.
TEST(Backoff, HttpDateForms) {
    auto imf = core::ParseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT");
    ASSERT_TRUE(imf);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(imf->time_since_epoch()).count(), 784111777);
    EXPECT_EQ(core::ParseHTTPDate("Sunday, 06-Nov-94 08:49:37 GMT"), imf);
    EXPECT_EQ(core::ParseHTTPDate("Sun Nov  6 08:49:37 1994"), imf);
    // A valid date past the clock's range saturates at the latest time point. It must not fail to
    // parse, since the wait would then fall back to the exponential one instead of the maximum.
    EXPECT_EQ(core::ParseHTTPDate("Fri, 31 Dec 9999 23:59:59 GMT"), std::chrono::system_clock::time_point::max());
    // Each entry breaks one thing: no text, a zone other than GMT, an unknown month, a form HTTP
    // does not use, and an hour above 23.
    for (const char* bad : {"", "Sun, 06 Nov 1994 08:49:37 PST", "Sun, 06 Foo 1994 08:49:37 GMT", "1994-11-06",
                            "Sun, 06 Nov 1994 25:49:37 GMT"}) {
        EXPECT_FALSE(core::ParseHTTPDate(bad).has_value()) << bad;
    }
}

// Below one second the largest fitting unit is used with a fraction, so 1500us is 1.5ms. From a
// minute up the smaller units are written even when zero, as in 2m0s. 3723500ms splits into 3600s
// + 120s + 3.5s, hence 1h2m3.5s.
TEST(FormatDuration, PlatformNotation) {
    struct Case {
        Duration d;
        const char* text;
    } cases[] = {{0s, "0s"},         {1s, "1s"},           {1500ms, "1.5s"},  {300ms, "300ms"},
                 {1500us, "1.5ms"},  {2us, "2\u00b5s"},     {5ns, "5ns"},      {120s, "2m0s"},
                 {3600s, "1h0m0s"},  {3723500ms, "1h2m3.5s"}, {-1s, "-1s"}};
    for (const auto& c : cases) EXPECT_EQ(core::FormatDuration(c.d), c.text);
}

// A retrying client whose waits are recorded instead of slept.
struct Loop {
    // Keeps the client's default settings, on which the expected waits below rest: they start at
    // 1s, double, and stop at 30s.
    std::shared_ptr<core::RetryableHTTPClient> client = core::NewRetryableHTTPClient();
    std::vector<Duration> waits;
    std::vector<std::string> lines;

    // Both callbacks capture `this`, so a Loop must stay where it was built: a copy's client would
    // still write to the first object's vectors.
    Loop() {
        // Returning true tells the loop that the wait ran to its end and the next attempt may
        // start; false means that the context ended meanwhile.
        client->Sleep = [this](const platform::http::ContextPtr&, Duration d) {
            waits.push_back(d);
            return true;
        };
        client->Logger = [this](std::string_view line) { lines.emplace_back(line); };
    }

    // Goes through the whole retry loop, not a single attempt. Most tests leave the context null,
    // which the loop has to accept.
    platform::Result<platform::http::Response> Get(const std::string& url,
                                                   platform::http::ContextPtr ctx = nullptr) {
        platform::http::Request request;
        request.method = "GET";
        request.url = url;
        request.context = std::move(ctx);
        return client->Do(request);
    }
};

// Five attempts have four waits between them. When the retries are used up, the last answer is
// returned as a normal result with status 503, not as an error.
TEST(RetryLoop, FiveUnavailableAnswersWaitOneTwoFourEightSeconds) {
    test_support::HttpServer server;
    server.Reply("GET", "/busy", 503, "{\"error\":\"busy\"}");
    Loop loop;
    auto result = loop.Get(server.url() + "/busy");
    ASSERT_TRUE(result.ok()) << result.error()->message();
    EXPECT_EQ(result->status, 503);
    EXPECT_EQ(server.request_count(), 5u);
    EXPECT_EQ(loop.waits, (std::vector<Duration>{1s, 2s, 4s, 8s}));
    // One line for the request and one for each of the four waits.
    ASSERT_EQ(loop.lines.size(), 5u);
    EXPECT_EQ(loop.lines[0], "[DEBUG] GET " + server.url() + "/busy");
    // The number left includes the retry about to be made, so it runs from 4 at the first wait to
    // 1 at the last.
    EXPECT_EQ(loop.lines[1], "[DEBUG] GET " + server.url() + "/busy (status: 503): retrying in 1s (4 left)");
    EXPECT_EQ(loop.lines[4], "[DEBUG] GET " + server.url() + "/busy (status: 503): retrying in 8s (1 left)");
}

// The first attempt reads the body to its end. Unless it is rewound before the second, the server
// would see an empty or shortened body there, which is why both recorded bodies are compared.
TEST(RetryLoop, RecoversAfterAnErrorAnswerAndResendsTheWholeBody) {
    test_support::HttpServer server;
    int calls = 0;
    server.Handle("PUT", "/doc", [&](const httplib::Request&, httplib::Response& res) {
        res.status = ++calls < 2 ? 500 : 201;
        res.set_content("{}", "application/json");
    });
    Loop loop;
    platform::http::Request request;
    request.method = "PUT";
    request.url = server.url() + "/doc";
    request.body = platform::http::MemoryBody("{\"a\":1}");
    auto result = loop.client->Do(request);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->status, 201);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, "{\"a\":1}");
    EXPECT_EQ(requests[1].body, "{\"a\":1}");
}

// The three waits come from the header alone: 120s is cut to 30s, 3s is taken as it is, and the
// far date is cut to 30s. Ignoring the header would give 1s, 2s and 4s.
TEST(RetryLoop, TooManyRequestsHonoursRetryAfterUpToTheMaximum) {
    test_support::HttpServer server;
    int calls = 0;
    server.Handle("GET", "/limited", [&](const httplib::Request&, httplib::Response& res) {
        res.status = ++calls < 4 ? 429 : 200;
        if (calls == 1) res.set_header("Retry-After", "120");
        if (calls == 2) res.set_header("Retry-After", "3");
        if (calls == 3) res.set_header("Retry-After", "Fri, 31 Dec 9999 23:59:59 GMT");
        res.set_content("{}", "application/json");
    });
    Loop loop;
    auto result = loop.Get(server.url() + "/limited");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(loop.waits, (std::vector<Duration>{30s, 3s, 30s}));
}

// The clock stands at 08:49:37 and the header names 08:49:49, hence 12s. By the real clock that
// date is long past and the wait would be 0s. The answer is a 503, so the header counts there as
// well as on a 429.
TEST(RetryLoop, RetryAfterDateCountsFromTheReplaceableClock) {
    test_support::HttpServer server;
    int calls = 0;
    server.Handle("GET", "/later", [&](const httplib::Request&, httplib::Response& res) {
        res.status = ++calls < 2 ? 503 : 200;
        res.set_header("Retry-After", "Sun, 06 Nov 1994 08:49:49 GMT");
        res.set_content("{}", "application/json");
    });
    Loop loop;
    loop.client->Now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(784111777)); };
    auto result = loop.Get(server.url() + "/later");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(loop.waits, (std::vector<Duration>{12s}));
}

TEST(RetryLoop, ClientErrorsAndNotImplementedAreNotRetried) {
    test_support::HttpServer server;
    for (int status : {400, 404, 409, 501}) {
        server.Reply("GET", "/s", status, "{}");
        // The server is shared by all four statuses, so its record is emptied for the count below
        // to cover one status only.
        server.clear_requests();
        Loop loop;
        auto result = loop.Get(server.url() + "/s");
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result->status, status);
        EXPECT_EQ(server.request_count(), 1u) << status;
        EXPECT_TRUE(loop.waits.empty()) << status;
    }
}

// RetryMax counts retries, not attempts: 2 allows three attempts, so there are three error lines
// but only two waits. After the last one the caller gets the transport error itself, with its kind
// intact, not a summary of the attempts.
TEST(RetryLoop, RefusedConnectionIsRetriedAndTheLastFailureReturned) {
    Loop loop;
    loop.client->RetryMax = 2;
    auto result = loop.Get("http://127.0.0.1:" + std::to_string(test_support::RefusedPort()) + "/x");
    ASSERT_FALSE(result.ok());
    // A plain pointer into the error that `result` owns, so it is valid only as long as `result`
    // is.
    auto* failure = dynamic_cast<const TransportError*>(result.error().get());
    ASSERT_NE(failure, nullptr) << result.error()->message();
    EXPECT_EQ(failure->kind(), TransportErrorKind::Connect);
    EXPECT_EQ(loop.waits, (std::vector<Duration>{1s, 2s}));
    int errLines = 0;
    for (const auto& line : loop.lines) errLines += line.rfind("[ERR] GET ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(errLines, 3);
    ASSERT_GE(loop.lines.size(), 2u);
    // The last line is the third attempt's failure, after which nothing is waited for, so the last
    // wait's line is the one before it.
    const std::string& lastWait = loop.lines[loop.lines.size() - 2];
    EXPECT_NE(lastWait.find("retrying in 2s (1 left)"), std::string::npos) << lastWait;
}

// The name points at a dead address for the first two attempts, then moves
// to the server: the third attempt finds it there (support/private_network.hpp
// gives the test a hosts file of its own).
TEST(RetryLoop, AfterAFailedConnectTheNextAttemptLooksTheNameUpAgain) {
    // The test runs its body only inside the private network. The outer run starts that one and
    // must return, since moved.test has no entry outside it.
    if (!test_support::InPrivateNetwork()) {
        test_support::PrivateNetwork("127.0.0.2 moved.test\n").RunThisTest();
        return;
    }
    test_support::HttpServer server;  // on 127.0.0.1; nothing listens on 127.0.0.2
    server.Reply("GET", "/x", 200, "{}");
    Loop loop;
    // This takes the place of the recording sleeper, so it has to record the waits itself. The
    // second wait follows the second failed attempt, so the hosts file changes just before the
    // third. An address kept from an earlier attempt would make that one fail too.
    loop.client->Sleep = [&](const platform::http::ContextPtr&, Duration d) {
        loop.waits.push_back(d);
        if (loop.waits.size() == 2) test_support::RewriteHosts("127.0.0.1 moved.test\n");
        return true;
    };
    auto result = loop.Get("http://moved.test:" + std::to_string(server.port()) + "/x");
    ASSERT_TRUE(result.ok()) << result.error()->message();
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(loop.waits.size(), 2u);
    // Only the third attempt reached the server.
    EXPECT_EQ(server.request_count(), 1u);
}

// The loop's lines name the request's URL as one URL, masked by its parts:
// the free-text mask over the line would end it at the quote or blank.
TEST(RetryLoop, EveryUrlItLogsIsMaskedAsOneUrl) {
    // Nothing listens on this port, so the requests fail quickly while their URLs are still
    // logged.
    const std::string refused = "127.0.0.1:" + std::to_string(test_support::RefusedPort());
    const std::pair<std::string, std::string> cases[] = {
        {"http://u:SEC'RETzq7@" + refused + "/x", "http://u:[redacted]@" + refused + "/x"},
        {"http://a'b:SECRETzq7@" + refused + "/x", "http://a'b:[redacted]@" + refused + "/x"},
        {"http:u:SEC'RETzq7@127.0.0.2:P", "http:u:[redacted]@127.0.0.2:P"},
        {"http://u:SEC RETzq7@" + refused + "/", "http://u:[redacted]@" + refused + "/"},
    };
    for (const auto& [url, masked] : cases) {
        SCOPED_TRACE(url);
        std::ostringstream out;
        auto writer = std::make_shared<core::LineWriter>(out);
        // The logger is shared by the whole process, so the earlier one is kept and put back
        // before the checks on the output.
        auto previous = core::GetLogger();
        core::SetLogger(core::NewLogger(core::LevelDebug, writer, writer));
        Loop loop;
        // Loop's constructor put its recorder here. A fresh client's own Logger brings back the
        // default path through the core logger, whose masking is what this test looks at.
        loop.client->Logger = core::NewRetryableHTTPClient()->Logger;
        loop.client->RetryMax = 1;
        EXPECT_FALSE(loop.Get(url).ok());
        core::SetLogger(previous);
        // The newline is part of the match, so nothing may follow the masked URL on its line.
        EXPECT_NE(out.str().find("[DEBUG] GET " + masked + "\n"), std::string::npos) << out.str();
        // This is the end of each password. A mask that stopped at the quote or blank in
        // SEC'RETzq7 would leave just this part visible.
        EXPECT_EQ(out.str().find("RETzq7"), std::string::npos) << out.str();
    }
}

// The /loop answer redirects to itself, so the client gives up on redirects. Neither failure would
// change on another attempt, and the empty list of waits shows that none was made.
TEST(RetryLoop, UnsupportedSchemeAndRedirectLoopStopAtOnce) {
    test_support::HttpServer server;
    server.Handle("GET", "/loop", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/loop");
    });
    for (std::string url : {std::string("ftp://127.0.0.1/x"), server.url() + "/loop"}) {
        Loop loop;
        auto result = loop.Get(url);
        ASSERT_FALSE(result.ok()) << url;
        EXPECT_TRUE(loop.waits.empty()) << url;
    }
}

TEST(RetryLoop, CancelledDuringAWaitEndsWithTheContextsError) {
    test_support::HttpServer server;
    server.Reply("GET", "/busy", 503, "{}");
    Loop loop;
    auto ctx = platform::http::Context::WithCancel(platform::http::Context::Background());
    // Cancels in the middle of the wait and then reports it as the real sleeper does, with false.
    // The loop must then return the context's error, not the 503 it already has, and send nothing
    // more.
    loop.client->Sleep = [&](const platform::http::ContextPtr& c, Duration) {
        ctx->Cancel();
        return !c->Done();
    };
    auto result = loop.Get(server.url() + "/busy", ctx);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error()->message(), "context canceled");
    EXPECT_EQ(server.request_count(), 1u);
}

// Uses the client's own Sleep. The context ends after 50ms, and the 10s bound leaves room for a
// slow machine while staying well below the 30s asked for.
TEST(RetryLoop, RealSleeperWakesWhenTheContextEnds) {
    auto client = core::NewRetryableHTTPClient();
    auto ctx = platform::http::Context::WithTimeout(platform::http::Context::Background(), 50ms);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client->Sleep(ctx, 30s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// A body that can be read only once.
class OneShotBody : public platform::http::BodyStream {
public:
    platform::Result<std::size_t> Read(char* buffer, std::size_t size) override {
        // A read into an empty buffer returns before `done_` is set, so it does not use up the
        // single byte. Zero bytes afterwards mark the end of the body.
        if (done_ || size == 0) return std::size_t{0};
        done_ = true;
        buffer[0] = 'x';
        return std::size_t{1};
    }

private:
    bool done_ = false;
};

// A 503 is normally retried, but the body's byte is gone after the first attempt and a second
// would send nothing. The loop therefore returns the first answer as the result, without an error.
TEST(RetryLoop, AStreamThatCannotRewindIsSentOnce) {
    test_support::HttpServer server;
    server.Reply("POST", "/up", 503, "{}");
    Loop loop;
    platform::http::Request request;
    request.method = "POST";
    request.url = server.url() + "/up";
    request.body = std::make_shared<OneShotBody>();
    auto result = loop.client->Do(request);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->status, 503);
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.last_request().body, "x");
}

}  // namespace
