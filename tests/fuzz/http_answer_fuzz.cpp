// The transport reading any answer: a server on 127.0.0.1 answers each
// request with bytes of the input (status line, headers, body, in pieces),
// then closes or keeps the connection open as the input says.
//
// Property: the call ends, with an answer or a TransportError that has a
// text, never a crash, a hang or a sanitizer report; and once the transport
// is dropped, its connections end. A body read into memory holds exactly the
// bytes of a Content-Length that was plain (one decimal number, every
// repeat equal, no transfer coding, no content coding taken off); an answer
// has a status of three digits, and its headers ended (a blank line came,
// after those of any 1xx answer before it); when both are read from an answer written at once, what a
// stream reads equals what memory got; and a request other
// than GET or HEAD arrives at most once: once a connection that read one was
// dropped, no request of the call arrives after it.
//
// Input: four bytes of settings, then the answers, separated by the line
// "@@next@@"; request N gets answer N (the last one once they run out).
// "{origin}" in an answer is the server's "http://127.0.0.1:PORT". An answer
// that is "@@drop@@" or "@@reset@@" answers nothing: the server reads the
// request whole, then closes or resets its connection (a reused one, when
// an answer before it kept the connection).
//   byte 0: bits 0-1  0 memory, 1 stream, 2 or 3 both (compared)
//           bits 2-3  GET, HEAD, POST, PUT (a small rewindable body)
//           bit 4     no Accept-Encoding: gzip    bit 5  redirects not followed
//           bit 6     the stream closed after its first read
//           bit 7     a short pause between the answer's pieces
//   byte 1: the size of the pieces the answer is written in (0: at once)
//   byte 2: after an answer: 0 close; 255 keep the connection until the
//           client closes it; else wait N ms for another request on it
//   byte 3: the size of the stream's reads (0: 16384)
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzz_support.hpp"
#include "loopback_server.hpp"
#include "platform/http/transport.hpp"
#include "platform/text/format.hpp"

namespace {

using namespace std::chrono_literals;
using platform::http::Request;
using platform::http::Response;
using platform::http::TransportError;

constexpr std::string_view kSeparator = "\n@@next@@\n";
// Bytes that never come end the call well within libFuzzer's -timeout=60,
// for both reads of one input.
constexpr auto kRequestTimeout = 3000ms;

constexpr std::string_view kDrop = "@@drop@@";
constexpr std::string_view kReset = "@@reset@@";

struct Script {
    std::vector<std::string> answers;
    std::size_t piece = 0;
    bool pause = false;
    int after = 0;
    std::atomic<std::size_t> served{0};
    std::mutex mu;
    std::string dropped_write;  // the request line of a write whose connection was dropped
    std::string after_drop;     // the first request line that arrived after it
    std::string last_answer;    // the answer written last
};

std::string RequestLine(const std::string& head) { return head.substr(0, head.find("\r\n")); }

std::mutex script_mu;
std::shared_ptr<Script> current_script;

// Reads requests off the connection and writes the script's answers.
void Serve(int fd) {
    std::shared_ptr<Script> script;
    {
        std::lock_guard<std::mutex> lock(script_mu);
        script = current_script;
    }
    if (!script) return;
    std::string pending;
    for (auto wait = std::chrono::milliseconds(5000);;) {
        auto head = fuzz::ReadHead(fd, pending, wait);
        if (!head) break;
        // The request's own body (the transport sends only Content-Length ones).
        const auto length = fuzz::HeadValue(*head, "Content-Length");
        const std::size_t body = length ? std::strtoul(length->c_str(), nullptr, 10) : 0;
        while (pending.size() < body)
            if (!fuzz::ReadSome(fd, pending, 5000ms)) return;
        pending.erase(0, body);

        const std::string line = RequestLine(*head);
        {
            std::lock_guard<std::mutex> lock(script->mu);
            if (!script->dropped_write.empty() && script->after_drop.empty()) script->after_drop = line;
        }
        const std::size_t n = script->served++;
        const std::string& answer = script->answers[std::min(n, script->answers.size() - 1)];
        if (answer == kDrop || answer == kReset) {
            if (line.rfind("GET ", 0) != 0 && line.rfind("HEAD ", 0) != 0) {
                std::lock_guard<std::mutex> lock(script->mu);
                if (script->dropped_write.empty()) script->dropped_write = line;
            }
            if (answer == kReset) {
                const linger abort_on_close{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
                return;
            }
            break;
        }
        {
            std::lock_guard<std::mutex> lock(script->mu);
            script->last_answer = answer;
        }
        std::string_view rest = answer;
        int pauses = 0;
        while (!rest.empty()) {
            const std::size_t size = script->piece == 0 ? rest.size() : std::min(script->piece, rest.size());
            if (!fuzz::WriteAll(fd, rest.substr(0, size))) return;
            rest.remove_prefix(size);
            if (script->pause && !rest.empty() && pauses++ < 20) std::this_thread::sleep_for(1ms);
        }
        if (script->after == 0) break;
        wait = script->after == 255 ? std::chrono::milliseconds(20000) : std::chrono::milliseconds(script->after);
    }
    fuzz::CloseGracefully(fd, 200ms);
}

fuzz::LoopbackServer& Server() {
    static auto* server = new fuzz::LoopbackServer(Serve);
    return *server;
}

std::string Replace(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

const TransportError& AsTransportError(const platform::ErrorPtr& error, std::string_view where) {
    const auto* failure = dynamic_cast<const TransportError*>(error.get());
    FUZZ_CHECK(failure != nullptr, std::string(where) + ": not a TransportError: " + error->message());
    FUZZ_CHECK(!failure->message().empty() && !failure->detail().empty(), where);
    return *failure;
}

// An answer has a status of three digits (as libcurl and Go read them).
void CheckStatus(const Response& response) {
    FUZZ_CHECK(response.status >= 100 && response.status <= 999,
               "an answer with status " + std::to_string(response.status) + " (" + response.protocol + ")");
}

// Whether the head of the answer proper ends: a blank line, as libcurl
// reads one (a line feed followed by a line feed or a carriage return),
// after the heads of any 1xx answers before it, each ended the same way.
bool FinalHeadEnds(std::string_view answer) {
    for (;;) {
        const std::size_t end = std::min(answer.find("\n\n"), answer.find("\n\r"));
        if (end == std::string_view::npos) return false;
        const std::size_t blank = answer.find(' ');  // before the status, in a status line
        const bool interim = answer.substr(0, 5) == "HTTP/" && blank < end && answer[blank + 1] == '1';
        if (!interim) return true;
        answer.remove_prefix(end + (answer.substr(end, 3) == "\n\r\n" ? 3 : 2));
    }
}

// An answer is whole only once its headers end; one cut off inside them is
// no answer.
void CheckHeadEnded(Script& script) {
    std::lock_guard<std::mutex> lock(script.mu);
    FUZZ_CHECK(FinalHeadEnds(script.last_answer),
               "an answer whose headers never ended: " + platform::text::Quote(script.last_answer.substr(0, 200)));
}

// The length a plain, honoured Content-Length gives the answer's body.
std::optional<std::size_t> PlainLength(const Request& request, const Response& response) {
    if (request.method == "HEAD" || response.status < 200 || response.status == 204 || response.status == 304)
        return std::nullopt;
    if (response.uncompressed || response.headers.Has("Transfer-Encoding")) return std::nullopt;
    const auto values = response.headers.Values("Content-Length");
    if (values.empty()) return std::nullopt;
    for (const auto& value : values) {
        if (value != values.front() || value.empty() || value.size() > 18 ||
            value.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
    }
    return std::stoull(values.front());
}

struct Outcome {
    bool ok = false;
    int status = 0;
    std::string body;
    std::string failure;
};

// One call on a transport of its own, so that no connection outlives the
// input; the connections end once it is dropped.
Outcome Call(std::shared_ptr<Script> script, const Request& request, bool gzip, std::size_t read_size,
             bool close_early) {
    {
        std::lock_guard<std::mutex> lock(script_mu);
        current_script = script;
    }
    Outcome outcome;
    {
        auto transport = platform::http::NewCurlTransport({.proxy_from_environment = false, .accept_gzip = gzip});
        auto response = transport->Send(request);
        if (response) CheckHeadEnded(*script);
        if (!response) {
            outcome.failure = AsTransportError(response.error(), "Send").message();
        } else if (!request.stream_response) {
            CheckStatus(*response);
            FUZZ_CHECK(!response->body_stream, "a stream that was not asked for");
            if (auto length = PlainLength(request, *response))
                FUZZ_CHECK(response->body.size() == *length,
                           "Content-Length " + std::to_string(*length) + ", body of " +
                               std::to_string(response->body.size()) + " bytes");
            outcome = {true, response->status, std::move(response->body), ""};
        } else {
            CheckStatus(*response);
            FUZZ_CHECK(response->body.empty(), "a body read into memory that was to be streamed");
            outcome = {true, response->status, "", ""};
            if (auto stream = response->body_stream) {
                std::string buffer(read_size, '\0');
                for (;;) {
                    auto n = stream->Read(buffer.data(), buffer.size());
                    if (!n) {
                        outcome.ok = false;
                        outcome.failure = AsTransportError(n.error(), "Read").message();
                        break;
                    }
                    FUZZ_CHECK(*n <= buffer.size(), "a read gave more than was asked");
                    if (*n == 0) break;
                    outcome.body.append(buffer, 0, *n);
                    if (close_early) {
                        stream->Close();
                        (void)stream->Read(buffer.data(), buffer.size());
                        break;
                    }
                }
            }
        }
    }
    FUZZ_CHECK(Server().Settle(30000ms),
               "a connection still served after its transport was dropped: " + Server().unsettled());
    {
        std::lock_guard<std::mutex> lock(script->mu);
        FUZZ_CHECK(script->after_drop.empty(), "\"" + script->after_drop + "\" arrived after the connection of \"" +
                                                   script->dropped_write + "\" was dropped");
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::bytes(data, size);
    std::uint8_t settings[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < 4 && i < input.size(); ++i) settings[i] = static_cast<std::uint8_t>(input[i]);
    input.remove_prefix(std::min<std::size_t>(4, input.size()));

    auto& server = Server();
    std::vector<std::string> answers;
    for (;;) {
        const auto end = input.find(kSeparator);
        answers.push_back(Replace(std::string(input.substr(0, end)), "{origin}", server.origin()));
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + kSeparator.size());
    }
    // Each read of the input meets the answers from the first.
    auto script = [&] {
        auto fresh = std::make_shared<Script>();
        fresh->answers = answers;
        fresh->piece = settings[1];
        fresh->pause = settings[0] & 0x80;
        fresh->after = settings[2];
        return fresh;
    };

    Request request;
    static const char* const kMethods[] = {"GET", "HEAD", "POST", "PUT"};
    request.method = kMethods[(settings[0] >> 2) & 3];
    request.url = server.origin() + "/answer";
    request.follow_redirects = !(settings[0] & 0x20);
    request.max_redirects = 4;
    request.timeout = kRequestTimeout;
    const bool gzip = !(settings[0] & 0x10);
    const std::size_t read_size = settings[3] == 0 ? 16384 : settings[3];
    const bool close_early = settings[0] & 0x40;
    const int reading = settings[0] & 3;
    auto with_body = [&](bool stream) {
        Request copy = request;
        if (copy.method == "POST" || copy.method == "PUT") copy.body = platform::http::MemoryBody("ping");
        copy.stream_response = stream;
        return copy;
    };

    if (reading == 1) {
        Call(script(), with_body(true), gzip, read_size, close_early);
        return 0;
    }
    const Outcome memory = Call(script(), with_body(false), gzip, read_size, false);
    if (reading == 0) return 0;
    const Outcome stream = Call(script(), with_body(true), gzip, read_size, close_early);
    // Only an answer written at once arrives the same way twice: libcurl
    // reads a malformed head differently as its pieces fall.
    if (memory.ok && !close_early && settings[1] == 0) {
        FUZZ_CHECK(stream.ok, "read into memory, but the stream failed: " + stream.failure);
        FUZZ_CHECK(stream.status == memory.status, "statuses differ");
        FUZZ_CHECK(stream.body == memory.body, "the stream read " + std::to_string(stream.body.size()) +
                                                   " bytes, memory " + std::to_string(memory.body.size()));
    }
    return 0;
}
