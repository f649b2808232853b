// A caller's request body that may break its contract, sent to a sink on
// 127.0.0.1 that reads the request as it arrives (Content-Length or
// chunked), records the body and answers 200, or first a 307 to itself a
// few times so that the body is rewound and sent again. The body goes by the
// transport's Send, or by the core's request road (BaseService::Request)
// when the debug dump or retries are on; with retries the sink first answers
// 503 a few times, so that the retry loop starts the body again.
//
// Property: no call into the stream ends the process (nothing here catches:
// an exception that escapes aborts, and libFuzzer reports it), and a call
// that returns success delivered the stream's bytes whole: the request that
// got the 200 carried exactly the content, framed by Content-Length equal to
// Length() when it is known and chunked when it is not.
//
// By the transport: the call ends, with an answer or a TransportError that
// has a text, and what the sink read is exactly what the call says was sent.
// On success every request's body is the stream's whole content, framed as
// above (chunked sent once the stream said its end); the stream kept its
// contract (no error, no exception, no more bytes than asked, no Length()
// other than its content's) and was never asked for no bytes or for more
// than a transfer buffer holds. On failure the sink never answered 200, the
// text of the stream's error or exception is in the failure's, and the
// stream did break its contract, or could not be rewound for a redirect;
// once Length(), CanRewind() or Rewind() threw, no request reached the sink.
//
// By the core: the same, but the failure has a text and need not be a
// TransportError, and the stream is judged by its last attempt (the retry
// loop waits between attempts), as the dump or an attempt may meet a breach
// before the stream starts again. On success that attempt kept the
// contract, and every request of an honest stream that the sink read whole
// carried the content, framed as above (only retried attempts may be cut
// off). On failure the text of the last attempt's error or exception is in
// the failure's, and a stream that kept its contract failed only when it
// could not be sent again for a redirect or a retry, or the retries ran
// out. The dump never changes what goes out: what it read whole goes out
// once when the rewind after it fails, and when it could neither read the body
// to its end nor start it again, no request reached the sink. Once
// Length(), CanRewind() or Rewind() threw outside the dump (whose own
// failures are only logged), no request reached the sink in that attempt,
// and with retries off none at all.
//
// Input: seven bytes of settings, the stream's behaviour of each Read, then
// the bytes its content repeats.
//   byte 0: bits 0-3  Length(): none, the content's size, size + d, size - d,
//                     0, -1, INT64_MIN, INT64_MAX, 2^40, -d (others: none)
//           bit 4     CanRewind()      bit 5  Rewind() fails
//           bit 6     PUT (else POST)  bit 7  the sink closes after answering
//   byte 1: d, 1 + byte
//   byte 2: bits 0-1  the 307s before the 200 (0 to 3)
//           bits 2-3  the call that throws: none, Length(), CanRewind(),
//                     Rewind()
//           bit 4     it throws on its second call (else its first)
//           bit 5     the debug dump (the process-wide logger at LevelDebug,
//                     writing nowhere)
//           bit 6     retries (kRetries, waits of 1 ms)
//           bit 7     that call throws an int (else std::runtime_error)
//   bytes 3-4: the content's size (little endian)
//   byte 5: bit 0     the size times 4
//           bits 1-2  with retries, the 503s before the 307s (0 to 3; 3
//                     outlast the retries)
//   byte 6: how many behaviour bytes follow (0 to 15), used in turn by
//           the first 256 Reads after each start: bits 0-2  0 or 7 as much
//           as asked, 1 at most 1 + (b >> 3) bytes, 2 at most
//           1024 * (1 + (b >> 3)), 3 says it gave more than asked, 4 an
//           error, 5 throws std::runtime_error, 6 throws an int
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "core/base_service.hpp"
#include "core/logger.hpp"
#include "core/noauth_authenticator.hpp"
#include "core/retry_policy.hpp"
#include "fuzz_support.hpp"
#include "loopback_server.hpp"
#include "platform/http/transport.hpp"

namespace {

using namespace std::chrono_literals;
using platform::Result;
using platform::http::TransportError;

// libcurl's upload buffer is 64 KB by default and 2 MB at most.
constexpr std::size_t kMostAsked = 2 * 1024 * 1024;
constexpr std::size_t kShapedReads = 256;
constexpr int kRetries = 2;
constexpr std::string_view kErrorText = "the fuzzed stream failed";
constexpr std::string_view kThrowText = "the fuzzed stream threw";
// What the guards make of an exception of another type.
constexpr std::string_view kForeignThrowText = "an exception that is no std::exception";

enum class Breach { None, MoreThanAsked, Error, Throw, ThrowInt };
enum class Call { None, Length, CanRewind, Rewind };

// The text a failure must hold after a breach; empty when none is asked.
std::string_view TextOf(Breach breach) {
    switch (breach) {
        case Breach::Error: return kErrorText;
        case Breach::Throw: return kThrowText;
        case Breach::ThrowInt: return kForeignThrowText;
        default: return {};
    }
}

// What the sink read of one request.
struct Received {
    std::optional<std::string> content_length;
    bool chunked = false;
    std::string body;
    bool complete = false;  // its framing's end was reached
    int answered = 0;       // the status sent back; 0 when none was
};

struct Sink {
    std::mutex mu;
    int unavailable = 0;  // 503s first
    int redirects = 0;    // then 307s
    bool close = false;
    int answered = 0;     // whole requests, which alone take a place in that order
    std::vector<Received> received;
};

Sink sink;

// How many requests the sink has read, and how many of them whole. A whole
// one is recorded before its answer goes out, so before the client can act
// on it; a cut-off one only once its connection ends, which may come later.
struct Count {
    std::size_t all = 0;
    std::size_t whole = 0;
};

Count ReceivedSoFar() {
    std::lock_guard<std::mutex> lock(sink.mu);
    return {sink.received.size(), static_cast<std::size_t>(sink.answered)};
}

// Where the process-wide logger of a run with the dump writes: nowhere,
// counting what comes. The stream's calls before anything came are the
// dump's, which writes its line before the request goes anywhere.
class CountingDiscard : public std::streambuf {
public:
    void Reset() { written_ = 0; }
    bool Silent() const { return written_ == 0; }

protected:
    int_type overflow(int_type c) override {
        ++written_;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        written_ += n;
        return n;
    }

private:
    std::atomic<std::streamsize> written_{0};
};

// The dump's log of this run; null when the dump is off.
CountingDiscard* dump_log = nullptr;
bool InDump() { return dump_log && dump_log->Silent(); }

class FuzzedBody : public platform::http::BodyStream {
public:
    FuzzedBody(std::string content, std::optional<std::int64_t> length, std::vector<std::uint8_t> behaviour,
               bool can_rewind, bool rewind_fails, Call throwing, int throwing_call, bool throws_int)
        : content_(std::move(content)),
          length_(length),
          behaviour_(std::move(behaviour)),
          can_rewind_(can_rewind),
          rewind_fails_(rewind_fails),
          throwing_(throwing),
          throwing_call_(throwing_call),
          throws_int_(throws_int) {}

    Result<std::size_t> Read(char* buffer, std::size_t size) override {
        FUZZ_CHECK(size > 0, "a Read asked for no bytes");
        FUZZ_CHECK(size <= kMostAsked, "a Read asked for " + std::to_string(size) + " bytes");
        if (ended_) return std::size_t{0};
        // Past the first reads, as much as asked: a large body in small
        // reads would outlast the time-out on a loaded machine.
        const std::uint8_t b =
            behaviour_.empty() || next_ >= kShapedReads ? 0 : behaviour_[next_ % behaviour_.size()];
        ++next_;
        const std::size_t left = content_.size() - pos_;
        std::size_t most = size;
        switch (b & 7) {
            case 1: most = 1 + (b >> 3); break;
            case 2: most = 1024 * (1 + static_cast<std::size_t>(b >> 3)); break;
            case 3: {
                const std::size_t n = std::min(size, left);
                Give(buffer, n);
                ReadBreaks(Breach::MoreThanAsked);
                return size + 1 + (b >> 3);
            }
            case 4: ReadBreaks(Breach::Error); return platform::make_error(std::string(kErrorText));
            case 5: ReadBreaks(Breach::Throw); throw std::runtime_error(std::string(kThrowText));
            case 6: ReadBreaks(Breach::ThrowInt); throw 42;
            default: break;
        }
        const std::size_t n = std::min({size, left, most});
        Give(buffer, n);
        if (n == 0) ended_ = true;
        return n;
    }

    bool CanRewind() const override {
        MayThrow(Call::CanRewind);
        return can_rewind_;
    }
    Result<void> Rewind() override {
        FUZZ_CHECK(can_rewind_, "Rewind on a stream that cannot rewind");
        MayThrow(Call::Rewind);
        ++rewinds_;
        if (rewind_fails_) return platform::make_error("the fuzzed stream cannot start again");
        pos_ = 0;
        next_ = 0;
        ended_ = false;
        // What the dump read of a start that broke is gone with it.
        if (InDump()) {
            dump_started_again_ = true;
            attempt_breach_ = Breach::None;
        }
        return {};
    }
    std::optional<std::int64_t> Length() const override {
        MayThrow(Call::Length);
        return length_;
    }

    // The retry loop waits before its next attempt, which starts the body
    // again: its own, or the dump's bytes standing in for it.
    void NextAttempt() {
        attempt_breach_ = Breach::None;
        if (received_at_throw_ && !received_at_next_attempt_) received_at_next_attempt_ = ReceivedSoFar();
    }

    const std::string& content() const { return content_; }
    // What the sink had read when a call other than Read threw outside the
    // dump; none when none did.
    std::optional<Count> received_at_throw() const { return received_at_throw_; }
    // What it had read when the retry loop first waited after that throw.
    std::optional<Count> received_at_next_attempt() const { return received_at_next_attempt_; }
    bool gave_all() const { return pos_ == content_.size(); }
    // Whether a Read said the end (after all its content, there being no
    // premature end).
    bool said_end() const { return ended_; }
    Breach first_breach() const { return breach_; }
    // The last breach of the last attempt (since the retry loop last waited,
    // or the dump started the stream again), but for the dump's CanRewind or
    // Rewind.
    Breach attempt_breach() const { return attempt_breach_; }
    // The dump read a breach and could not start the stream again.
    bool dump_left_it_broken() const { return dump_read_broke_ && !dump_started_again_; }
    int rewinds() const { return rewinds_; }

private:
    void Give(char* buffer, std::size_t n) {
        std::memcpy(buffer, content_.data() + pos_, n);
        pos_ += n;
    }
    void Breaks(Breach breach) const {
        if (breach_ == Breach::None) breach_ = breach;
    }
    void ReadBreaks(Breach breach) {
        Breaks(breach);
        attempt_breach_ = breach;
        if (InDump()) dump_read_broke_ = true;
    }
    void MayThrow(Call call) const {
        if (call != throwing_ || ++calls_ != throwing_call_) return;
        const Breach breach = throws_int_ ? Breach::ThrowInt : Breach::Throw;
        Breaks(breach);
        // The dump's failures are its own; what it read stays judged.
        if (!InDump()) {
            attempt_breach_ = breach;
            received_at_throw_ = ReceivedSoFar();
        }
        if (throws_int_) throw 42;
        throw std::runtime_error(std::string(kThrowText));
    }

    std::string content_;
    std::optional<std::int64_t> length_;
    std::vector<std::uint8_t> behaviour_;
    bool can_rewind_;
    bool rewind_fails_;
    std::size_t pos_ = 0;
    std::size_t next_ = 0;
    bool ended_ = false;
    Call throwing_;
    int throwing_call_;
    bool throws_int_;
    mutable int calls_ = 0;  // of the throwing one
    mutable Breach breach_ = Breach::None;
    mutable Breach attempt_breach_ = Breach::None;
    mutable std::optional<Count> received_at_throw_;
    std::optional<Count> received_at_next_attempt_;
    bool dump_read_broke_ = false;
    bool dump_started_again_ = false;
    int rewinds_ = 0;
};

// Takes `n` bytes off `pending` into `out`, reading as needed.
bool Take(int fd, std::string& pending, std::size_t n, std::string& out) {
    while (pending.size() < n)
        if (!fuzz::ReadSome(fd, pending, 10000ms)) return false;
    out.append(pending, 0, n);
    pending.erase(0, n);
    return true;
}

// One line through its CRLF, without it.
std::optional<std::string> Line(int fd, std::string& pending) {
    for (;;) {
        const auto end = pending.find("\r\n");
        if (end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 2);
            return line;
        }
        if (pending.size() > 4096 || !fuzz::ReadSome(fd, pending, 10000ms)) return std::nullopt;
    }
}

// A chunked body, decoded; false when it is cut off or malformed.
bool ReadChunked(int fd, std::string& pending, std::string& body) {
    for (;;) {
        auto size_line = Line(fd, pending);
        if (!size_line) return false;
        const std::string digits = size_line->substr(0, size_line->find(';'));
        if (digits.empty() || digits.size() > 15 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        const std::size_t size = std::stoull(digits, nullptr, 16);
        if (size == 0) {
            for (;;) {  // trailers, then the blank line
                auto trailer = Line(fd, pending);
                if (!trailer) return false;
                if (trailer->empty()) return true;
            }
        }
        std::string crlf;
        if (!Take(fd, pending, size, body) || !Take(fd, pending, 2, crlf) || crlf != "\r\n") return false;
    }
}

void Serve(int fd) {
    std::string pending;
    for (;;) {
        auto head = fuzz::ReadHead(fd, pending, 10000ms);
        if (!head) break;
        Received got;
        got.content_length = fuzz::HeadValue(*head, "Content-Length");
        const auto coding = fuzz::HeadValue(*head, "Transfer-Encoding");
        got.chunked = coding && coding->find("chunked") != std::string::npos;
        if (got.chunked) {
            got.complete = ReadChunked(fd, pending, got.body);
        } else if (got.content_length) {
            const auto& digits = *got.content_length;
            if (!digits.empty() && digits.size() <= 18 && digits.find_first_not_of("0123456789") == std::string::npos)
                got.complete = Take(fd, pending, std::stoull(digits), got.body);
        } else {
            got.complete = true;
        }
        // What came of a cut-off body is kept with it.
        if (!got.complete) got.body += pending;

        std::string answer;
        bool close = false;
        {
            std::lock_guard<std::mutex> lock(sink.mu);
            if (got.complete) {
                const int before = sink.answered++;
                got.answered = before < sink.unavailable                   ? 503
                               : before < sink.unavailable + sink.redirects ? 307
                                                                            : 200;
                close = sink.close;
            }
            sink.received.push_back(got);
        }
        if (!got.complete) break;
        switch (got.answered) {
            case 503: answer = "HTTP/1.1 503 Service Unavailable\r\n"; break;
            case 307: answer = "HTTP/1.1 307 Temporary Redirect\r\nLocation: /sink\r\n"; break;
            default: answer = "HTTP/1.1 200 OK\r\n"; break;
        }
        answer += "Content-Length: 0\r\n";
        if (close) answer += "Connection: close\r\n";
        answer += "\r\n";
        if (!fuzz::WriteAll(fd, answer) || close) break;
    }
    fuzz::CloseGracefully(fd, 200ms);
}

fuzz::LoopbackServer& Server() {
    static auto* server = new fuzz::LoopbackServer(Serve);
    return *server;
}

std::optional<std::int64_t> StatedLength(int mode, std::size_t size, int d) {
    const auto n = static_cast<std::int64_t>(size);
    switch (mode) {
        case 1: return n;
        case 2: return n + d;
        case 3: return n - d;
        case 4: return 0;
        case 5: return -1;
        case 6: return std::numeric_limits<std::int64_t>::min();
        case 7: return std::numeric_limits<std::int64_t>::max();
        case 8: return std::int64_t{1} << 40;
        case 9: return -d;
        default: return std::nullopt;
    }
}

// A request the sink read whole carried the content, framed by its length.
void CheckCarried(const Received& got, const std::string& content, const std::optional<std::int64_t>& length) {
    FUZZ_CHECK(got.body == content, "the sink read " + std::to_string(got.body.size()) + " bytes of " +
                                        std::to_string(content.size()));
    if (length) {
        FUZZ_CHECK(!got.chunked && got.content_length == std::to_string(*length),
                   "a known length not sent as Content-Length");
    } else {
        FUZZ_CHECK(got.chunked && !got.content_length, "an unknown length not sent chunked");
    }
}

struct Run {
    std::size_t content_size;
    std::optional<std::int64_t> length;
    int redirects;
    int unavailable;
    bool can_rewind;
    bool rewind_fails;
    bool dump;
    bool retries;
};

// A success: the stream gave all it holds, as long as its Length() says;
// chunked, the last chunk goes out only once the stream says its end.
void CheckGaveAll(const Run& run, const FuzzedBody& body) {
    const auto& length = run.length;
    FUZZ_CHECK(!length || *length == static_cast<std::int64_t>(run.content_size),
               "a body of " + std::to_string(run.content_size) + " bytes sent as Length() " + std::to_string(*length));
    FUZZ_CHECK(body.gave_all(), "success before the stream's end");
    FUZZ_CHECK(length || body.said_end(), "a chunked body sent before its end");
}

void CheckTransportRoad(const Run& run, const FuzzedBody& body, const Result<platform::http::Response>& response,
                        const std::vector<Received>& received) {
    const auto& content = body.content();
    const auto& length = run.length;
    const bool honest = body.first_breach() == Breach::None &&
                        (!length || *length == static_cast<std::int64_t>(run.content_size));
    const bool can_resend = run.redirects == 0 || (run.can_rewind && !run.rewind_fails);
    if (response) {
        FUZZ_CHECK(response->status == 200, "answered " + std::to_string(response->status));
        FUZZ_CHECK(body.first_breach() == Breach::None, "a stream that broke its contract was sent");
        CheckGaveAll(run, body);
        FUZZ_CHECK(received.size() == static_cast<std::size_t>(run.redirects) + 1,
                   std::to_string(received.size()) + " requests for " + std::to_string(run.redirects) + " redirects");
        for (const auto& got : received) {
            FUZZ_CHECK(got.complete, "a request whose body was cut off");
            CheckCarried(got, content, length);
        }
        FUZZ_CHECK(received.back().answered == 200, "the call ended before the sink's 200");
        return;
    }

    const auto* failure = dynamic_cast<const TransportError*>(response.error().get());
    FUZZ_CHECK(failure != nullptr, "not a TransportError: " + response.error()->message());
    FUZZ_CHECK(!failure->detail().empty(), "a failure without a text");
    for (const auto& got : received) FUZZ_CHECK(got.answered != 200, "failed after the sink's 200: " + failure->message());
    FUZZ_CHECK(!(honest && can_resend), "a stream that kept its contract failed: " + failure->message());
    if (auto text = TextOf(body.first_breach()); !text.empty())
        FUZZ_CHECK(failure->message().find(text) != std::string::npos, failure->message());
    if (auto at = body.received_at_throw())
        FUZZ_CHECK(received.size() == at->all, std::to_string(received.size() - at->all) + " requests sent after a throw");
}

void CheckCoreRoad(const Run& run, const FuzzedBody& body, const core::RequestResult& result,
                   const std::vector<Received>& received) {
    const auto& content = body.content();
    const auto& length = run.length;
    const bool honest = body.first_breach() == Breach::None &&
                        (!length || *length == static_cast<std::int64_t>(run.content_size));
    std::size_t whole = 0;
    for (const auto& got : received) {
        if (!got.complete) continue;
        ++whole;
        // Whatever its answer, a request read whole of an honest stream
        // is neither short nor padded.
        if (honest) CheckCarried(got, content, length);
    }
    // Whole requests only: a retried attempt's cut-off one may be recorded
    // after the throw that came later.
    if (auto at = body.received_at_throw()) {
        const std::size_t until = body.received_at_next_attempt() ? body.received_at_next_attempt()->whole : whole;
        FUZZ_CHECK(until == at->whole,
                   std::to_string(until - at->whole) + " requests sent after a throw, in the same attempt");
        // Without retries a cut-off request ends the call: none can lag.
        if (!run.retries)
            FUZZ_CHECK(received.size() == at->all,
                       std::to_string(received.size() - at->all) + " requests sent after a throw");
    }
    if (body.dump_left_it_broken())
        FUZZ_CHECK(received.empty() && result.error, "a body the dump broke went out");

    // What the dump read whole stands in for a stream that cannot start
    // again, and starts again no better than the stream.
    const bool can_resend = (run.redirects == 0 && run.unavailable == 0) || (run.can_rewind && !run.rewind_fails);
    const bool answerable = run.unavailable <= kRetries;

    if (!result.error) {
        FUZZ_CHECK(result.response && result.response->StatusCode == 200,
                   "answered " + std::to_string(result.response ? result.response->StatusCode : 0));
        FUZZ_CHECK(body.attempt_breach() == Breach::None, "an attempt whose stream broke its contract was sent");
        CheckGaveAll(run, body);
        FUZZ_CHECK(whole == static_cast<std::size_t>(run.unavailable + run.redirects) + 1,
                   std::to_string(whole) + " whole requests for " + std::to_string(run.unavailable) + " 503s and " +
                       std::to_string(run.redirects) + " redirects");
        const Received* last = nullptr;
        for (const auto& got : received) {
            FUZZ_CHECK(got.complete || run.retries, "a request whose body was cut off");
            if (got.complete) last = &got;
        }
        FUZZ_CHECK(last && last->answered == 200, "the call ended before the sink's 200");
        CheckCarried(*last, content, length);
        return;
    }

    const std::string& message = result.error->message();
    FUZZ_CHECK(!message.empty(), "a failure without a text");
    for (const auto& got : received) FUZZ_CHECK(got.answered != 200, "failed after the sink's 200: " + message);
    FUZZ_CHECK(!(honest && can_resend && answerable), "a stream that kept its contract failed: " + message);
    if (auto text = TextOf(body.attempt_breach()); !text.empty())
        FUZZ_CHECK(message.find(text) != std::string::npos, message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::bytes(data, size);
    std::uint8_t settings[7] = {};
    for (std::size_t i = 0; i < 7 && i < input.size(); ++i) settings[i] = static_cast<std::uint8_t>(input[i]);
    input.remove_prefix(std::min<std::size_t>(7, input.size()));
    std::vector<std::uint8_t> behaviour;
    for (std::size_t i = 0; i < settings[6] % 16u && !input.empty(); ++i) {
        behaviour.push_back(static_cast<std::uint8_t>(input.front()));
        input.remove_prefix(1);
    }
    std::size_t content_size = settings[3] | (settings[4] << 8);
    if (settings[5] & 1) content_size *= 4;
    std::string content(content_size, '\0');
    for (std::size_t i = 0; i < content_size; ++i)
        content[i] = input.empty() ? static_cast<char>('a' + i % 26) : input[i % input.size()];

    Run run{
        .content_size = content_size,
        .length = StatedLength(settings[0] & 15, content_size, 1 + settings[1]),
        .redirects = settings[2] % 4,
        .unavailable = 0,
        .can_rewind = (settings[0] & 0x10) != 0,
        .rewind_fails = (settings[0] & 0x20) != 0,
        .dump = (settings[2] & 0x20) != 0,
        .retries = (settings[2] & 0x40) != 0,
    };
    if (run.retries) run.unavailable = (settings[5] >> 1) & 3;
    const auto throwing = static_cast<Call>((settings[2] >> 2) & 3);
    const int throwing_call = settings[2] & 0x10 ? 2 : 1;
    auto body = std::make_shared<FuzzedBody>(content, run.length, behaviour, run.can_rewind, run.rewind_fails,
                                             throwing, throwing_call, (settings[2] & 0x80) != 0);

    auto& server = Server();
    {
        std::lock_guard<std::mutex> lock(sink.mu);
        sink.unavailable = run.unavailable;
        sink.redirects = run.redirects;
        sink.close = settings[0] & 0x80;
        sink.answered = 0;
        sink.received.clear();
    }
    static const std::shared_ptr<core::Logger> default_logger = core::GetLogger();
    static auto* const discard = new CountingDiscard();
    static const auto debug_logger = [] {
        auto writer = std::make_shared<core::LineWriter>(std::make_shared<std::ostream>(discard));
        return core::NewLogger(core::LevelDebug, writer, writer);
    }();
    dump_log = nullptr;
    if (run.dump) {
        discard->Reset();
        dump_log = discard;
        core::SetLogger(debug_logger);
    } else {
        core::SetLogger(default_logger);
    }

    platform::http::Request request;
    request.method = settings[0] & 0x40 ? "PUT" : "POST";
    request.url = server.origin() + "/sink";
    request.body = body;
    request.timeout = 5000ms;
    const bool by_core = run.dump || run.retries;
    platform::Result<platform::http::Response> response = platform::make_error("not sent");
    core::RequestResult result;
    if (by_core) {
        auto options = std::make_shared<core::ServiceOptions>();
        options->URL = server.origin();
        options->Authenticator = core::NewNoAuthAuthenticator().value();
        auto service = core::NewBaseService(options);
        FUZZ_CHECK(service.ok(), service.ok() ? "" : service.error()->message());
        if (run.retries) {
            // Waits of min(1 s * 2^n, the interval): 1 ms.
            service.value()->EnableRetries(kRetries, 1ms);
            auto& retrying = *service.value()->Client->Retrying();
            retrying.Sleep = [sleep = retrying.Sleep, body](const platform::http::ContextPtr& context,
                                                            core::Duration wait) {
                body->NextAttempt();
                return !sleep || sleep(context, wait);
            };
        }
        result = service.value()->Request(request);
    } else {
        auto transport = platform::http::NewCurlTransport({.proxy_from_environment = false});
        response = transport->Send(request);
    }
    // The transport is gone (the service's with the service), and with it
    // its connections: the sink has read all that will come.
    FUZZ_CHECK(server.Settle(30000ms),
               "a connection still served after its transport was dropped: " + server.unsettled());
    std::vector<Received> received;
    {
        std::lock_guard<std::mutex> lock(sink.mu);
        received = sink.received;
    }
    // Every resend starts the body again first: one that cannot (the dump's
    // bytes standing in for it included) goes out once at most.
    if (!run.can_rewind || run.rewind_fails)
        FUZZ_CHECK(received.size() <= 1,
                   "a body that cannot start again went out " + std::to_string(received.size()) + " times");
    if (by_core) {
        CheckCoreRoad(run, *body, result, received);
    } else {
        CheckTransportRoad(run, *body, response, received);
    }
    return 0;
}
