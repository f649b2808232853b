// A caller's request body that may break its contract, sent by the
// transport to a sink on 127.0.0.1 that reads the request as it arrives
// (Content-Length or chunked), records the body and answers 200, or first a
// 307 to itself a few times so that the body is rewound and sent again.
//
// Property: the call ends, with an answer or a TransportError that has a
// text, and what the sink read is exactly what the call says was sent. On
// success every request's body is the stream's whole content, framed by
// Content-Length equal to Length() when it is known and chunked when it is
// not (then sent once the stream said its end); the stream kept its
// contract (no error, no exception, no more bytes than asked, no Length()
// other than its content's) and was never asked for no bytes or for more
// than a transfer buffer holds. On failure the sink never answered 200, the
// text of the stream's error or exception is in the failure's, and the
// stream did break its contract, or could not be rewound for a redirect;
// once Length(), CanRewind() or Rewind() threw, no request reached the sink.
//
// Input: seven bytes of settings, the stream's behaviour of each Read, then
// the bytes its content repeats.
//   byte 0: bits 0-3  Length(): none, the content's size, size + d, size - d,
//                     0, -1, INT64_MIN, INT64_MAX, 2^40, -d (others: none)
//           bit 4     CanRewind()      bit 5  Rewind() fails
//           bit 6     PUT (else POST)  bit 7  the sink closes after answering
//   byte 1: d, 1 + byte
//   byte 2: bits 0-1  the 307s before the 200 (0 to 3)
//           bits 2-3  the call that throws std::runtime_error: none,
//                     Length(), CanRewind(), Rewind()
//           bit 4     it throws on its second call (else its first)
//   bytes 3-4: the content's size (little endian); byte 5 bit 0: times 4
//   byte 6: how many behaviour bytes follow (0 to 15), used in turn by
//           the first 256 Reads after each start: bits 0-2  0 or 7 as much
//           as asked, 1 at most 1 + (b >> 3) bytes, 2 at most
//           1024 * (1 + (b >> 3)), 3 says it gave more than asked, 4 an
//           error, 5 throws std::runtime_error, 6 throws an int
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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
constexpr std::string_view kErrorText = "the fuzzed stream failed";
constexpr std::string_view kThrowText = "the fuzzed stream threw";

enum class Breach { None, MoreThanAsked, Error, Throw, ThrowInt };
enum class Call { None, Length, CanRewind, Rewind };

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
    int redirects = 0;
    bool close = false;
    std::vector<Received> received;
};

Sink sink;


class FuzzedBody : public platform::http::BodyStream {
public:
    FuzzedBody(std::string content, std::optional<std::int64_t> length, std::vector<std::uint8_t> behaviour,
               bool can_rewind, bool rewind_fails, Call throwing, int throwing_call)
        : content_(std::move(content)),
          length_(length),
          behaviour_(std::move(behaviour)),
          can_rewind_(can_rewind),
          rewind_fails_(rewind_fails),
          throwing_(throwing),
          throwing_call_(throwing_call) {}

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
                Breaks(Breach::MoreThanAsked);
                return size + 1 + (b >> 3);
            }
            case 4: Breaks(Breach::Error); return platform::make_error(std::string(kErrorText));
            case 5: Breaks(Breach::Throw); throw std::runtime_error(std::string(kThrowText));
            case 6: Breaks(Breach::ThrowInt); throw 42;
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
        return {};
    }
    std::optional<std::int64_t> Length() const override {
        MayThrow(Call::Length);
        return length_;
    }

    const std::string& content() const { return content_; }
    // How many requests the sink had read when a call other than Read
    // threw; none when none did.
    std::optional<std::size_t> received_at_throw() const { return received_at_throw_; }
    bool gave_all() const { return pos_ == content_.size(); }
    // Whether a Read said the end (after all its content, there being no
    // premature end).
    bool said_end() const { return ended_; }
    Breach first_breach() const { return breach_; }
    int rewinds() const { return rewinds_; }

private:
    void Give(char* buffer, std::size_t n) {
        std::memcpy(buffer, content_.data() + pos_, n);
        pos_ += n;
    }
    void Breaks(Breach breach) const {
        if (breach_ == Breach::None) breach_ = breach;
    }
    void MayThrow(Call call) const {
        if (call != throwing_ || ++calls_ != throwing_call_) return;
        Breaks(Breach::Throw);
        {
            std::lock_guard<std::mutex> lock(sink.mu);
            received_at_throw_ = sink.received.size();
        }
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
    mutable int calls_ = 0;  // of the throwing one
    mutable Breach breach_ = Breach::None;
    mutable std::optional<std::size_t> received_at_throw_;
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
                const int before = static_cast<int>(sink.received.size());
                got.answered = before < sink.redirects ? 307 : 200;
                close = sink.close;
            }
            sink.received.push_back(got);
        }
        if (!got.complete) break;
        answer = got.answered == 307 ? "HTTP/1.1 307 Temporary Redirect\r\nLocation: /sink\r\n"
                                     : "HTTP/1.1 200 OK\r\n";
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

    const int redirects = settings[2] % 4;
    const bool can_rewind = settings[0] & 0x10;
    const bool rewind_fails = settings[0] & 0x20;
    const auto length = StatedLength(settings[0] & 15, content_size, 1 + settings[1]);
    const auto throwing = static_cast<Call>((settings[2] >> 2) & 3);
    const int throwing_call = settings[2] & 0x10 ? 2 : 1;
    auto body =
        std::make_shared<FuzzedBody>(content, length, behaviour, can_rewind, rewind_fails, throwing, throwing_call);

    auto& server = Server();
    {
        std::lock_guard<std::mutex> lock(sink.mu);
        sink.redirects = redirects;
        sink.close = settings[0] & 0x80;
        sink.received.clear();
    }
    platform::Result<platform::http::Response> response = platform::make_error("not sent");
    {
        auto transport = platform::http::NewCurlTransport({.proxy_from_environment = false});
        platform::http::Request request;
        request.method = settings[0] & 0x40 ? "PUT" : "POST";
        request.url = server.origin() + "/sink";
        request.body = body;
        request.timeout = 5000ms;
        response = transport->Send(request);
    }
    // The transport is gone, and with it its connections: the sink has
    // read all that will come.
    FUZZ_CHECK(server.Settle(30000ms),
               "a connection still served after its transport was dropped: " + server.unsettled());
    std::vector<Received> received;
    {
        std::lock_guard<std::mutex> lock(sink.mu);
        received = sink.received;
    }

    const bool honest = body->first_breach() == Breach::None &&
                        (!length || *length == static_cast<std::int64_t>(content_size));
    const bool can_resend = redirects == 0 || (can_rewind && !rewind_fails);
    if (response) {
        FUZZ_CHECK(response->status == 200, "answered " + std::to_string(response->status));
        FUZZ_CHECK(body->first_breach() == Breach::None, "a stream that broke its contract was sent");
        FUZZ_CHECK(!length || *length == static_cast<std::int64_t>(content_size),
                   "a body of " + std::to_string(content_size) + " bytes sent as Length() " +
                       std::to_string(*length));
        FUZZ_CHECK(body->gave_all(), "success before the stream's end");
        // Chunked, the last chunk goes out only once the stream says its end.
        FUZZ_CHECK(length || body->said_end(), "a chunked body sent before its end");
        FUZZ_CHECK(received.size() == static_cast<std::size_t>(redirects) + 1,
                   std::to_string(received.size()) + " requests for " + std::to_string(redirects) + " redirects");
        for (const auto& got : received) {
            FUZZ_CHECK(got.complete, "a request whose body was cut off");
            FUZZ_CHECK(got.body == content, "the sink read " + std::to_string(got.body.size()) + " bytes of " +
                                                std::to_string(content_size));
            if (length) {
                FUZZ_CHECK(!got.chunked && got.content_length == std::to_string(*length),
                           "a known length not sent as Content-Length");
            } else {
                FUZZ_CHECK(got.chunked && !got.content_length, "an unknown length not sent chunked");
            }
        }
        FUZZ_CHECK(received.back().answered == 200, "the call ended before the sink's 200");
        return 0;
    }

    const auto* failure = dynamic_cast<const TransportError*>(response.error().get());
    FUZZ_CHECK(failure != nullptr, "not a TransportError: " + response.error()->message());
    FUZZ_CHECK(!failure->detail().empty(), "a failure without a text");
    for (const auto& got : received) FUZZ_CHECK(got.answered != 200, "failed after the sink's 200: " + failure->message());
    FUZZ_CHECK(!(honest && can_resend), "a stream that kept its contract failed: " + failure->message());
    if (body->first_breach() == Breach::Error)
        FUZZ_CHECK(failure->message().find(kErrorText) != std::string::npos, failure->message());
    if (body->first_breach() == Breach::Throw)
        FUZZ_CHECK(failure->message().find(kThrowText) != std::string::npos, failure->message());
    if (auto at = body->received_at_throw())
        FUZZ_CHECK(received.size() == *at, std::to_string(received.size() - *at) + " requests sent after a throw");
    return 0;
}
