// The libcurl transport. Each exchange runs on its own multi handle so that
// a response body can be handed over unread and pulled as the caller reads
// (the transfer pauses while the caller's buffer is full). Idle multi/easy
// pairs are pooled, which keeps their connections for reuse. Send follows
// redirects, one exchange each; the exchange's head comment names the files
// that hold its other concerns.

#include <curl/curl.h>
#include <openssl/ssl.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/transport.hpp"
#include "platform/text/format.hpp"
#include "platform/url/url.hpp"
#include "answer_head.hpp"
#include "curl_allocations.hpp"
#include "curl_shared.hpp"
#include "proxy_choice.hpp"
#include "request_body.hpp"
#include "tls_rules.hpp"
#include "transfer_failure.hpp"

namespace platform::http {

namespace {

using detail::CurlShared;

constexpr std::size_t kMaxBuffered = 64 * 1024;
// The most an answer read into memory reserves on its Content-Length's word
// before that much has come.
constexpr std::size_t kFirstReserve = 64 * 1024 * 1024;
constexpr long kPollSliceMs = 50;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        detail::InitCurlCountingAllocations();
#ifndef _WIN32
        // A peer closing early must give an error, not end the process; a
        // program that set its own action for SIGPIPE keeps it.
        struct sigaction action {};
        if (::sigaction(SIGPIPE, nullptr, &action) == 0 && !(action.sa_flags & SA_SIGINFO) &&
            action.sa_handler == SIG_DFL) {
            action.sa_handler = SIG_IGN;
            ::sigaction(SIGPIPE, &action, nullptr);
        }
#endif
    });
}

bool IsRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

constexpr int kMaxCodings = 5;

// How many gzip (or zlib) layers the answer's codings put on its body, all
// of which the transport takes off itself: libcurl's own decoding takes a
// stream cut short before its trailer for a complete one. 0 when a coding is
// one that is not decoded here (the body is then handed over as it came).
int CompressionLayers(const Headers& headers) {
    int layers = 0;
    for (const auto& coding : headers.ListValues("Content-Encoding")) {
        if (EqualsIgnoreCase(coding, "identity")) continue;
        if (!EqualsIgnoreCase(coding, "gzip") && !EqualsIgnoreCase(coding, "x-gzip") &&
            !EqualsIgnoreCase(coding, "deflate"))
            return 0;
        ++layers;
    }
    return layers;
}

// The decompressed body of an answer; a fault of the compressed data (its
// end not reached included) is the transport's content-encoding failure, a
// failure to read the compressed data stays what it is.
class DecodedBodyStream : public BodyStream {
public:
    DecodedBodyStream(BodyStreamPtr raw, std::string method, std::string url)
        : source_(std::make_shared<Source>(std::move(raw))),
          inner_(NewGzipDecompressionStream(source_)),
          method_(std::move(method)),
          url_(std::move(url)) {}

    Result<std::size_t> Read(char* buffer, std::size_t size) override {
        auto n = inner_->Read(buffer, size);
        if (n || source_->failed) return n;
        return ErrorPtr(std::make_shared<TransportError>(TransportErrorKind::BadContentEncoding, method_, url_,
                                                         "corrupt compressed answer: " + n.error()->message()));
    }
    void Close() override { inner_->Close(); }

private:
    struct Source : BodyStream {
        explicit Source(BodyStreamPtr r) : raw(std::move(r)) {}
        Result<std::size_t> Read(char* buffer, std::size_t size) override {
            auto n = raw->Read(buffer, size);
            if (!n) failed = true;
            return n;
        }
        void Close() override { raw->Close(); }
        BodyStreamPtr raw;
        bool failed = false;  // only touched by the reading thread
    };

    std::shared_ptr<Source> source_;
    BodyStreamPtr inner_;
    std::string method_;
    std::string url_;
};

// Room for `need` bytes of an answer read into memory whose length is
// expected to be `expected` (0: unknown). Up to that in few steps, since
// every step holds the old copy beside the new; but never more than 4 times
// what has come (at first kFirstReserve), so that a false length costs little.
void ReserveFor(std::string& body, std::size_t need, std::size_t expected) {
    if (need <= body.capacity()) return;
    std::size_t room = std::max(need, 2 * body.capacity());
    if (expected >= need) room = std::max(need, std::min(expected, std::max(kFirstReserve, 4 * body.size())));
    body.reserve(room);
}

// A decoded answer read into memory, decompressed straight into its string,
// expected to be the compressed length times a ratio that JSON seldom passes,
// so that it is rarely copied to grow.
Result<std::string> ReadDecoded(BodyStream& body, std::size_t compressed) {
    constexpr std::size_t kRatio = 10;
    const std::size_t expected = std::min(compressed, std::numeric_limits<std::size_t>::max() / kRatio) * kRatio;
    // Zero-filled just before it is written, while it is still in the cache.
    const std::size_t slice = std::clamp<std::size_t>(expected, 16 * 1024, 256 * 1024);
    std::string out;
    std::size_t have = 0;
    for (;;) {
        if (have == out.size()) {
            ReserveFor(out, have + slice, expected);
            out.resize(have + slice);
        }
        auto n = body.Read(out.data() + have, out.size() - have);
        if (!n) return n.error();
        if (*n == 0) break;
        have += *n;
    }
    out.resize(have);
    // A small body does not keep a slice's room for the answer's life.
    if (out.capacity() > 2 * have && have < 256 * 1024) out.shrink_to_fit();
    return out;
}

// A Location resolved against the URL it answered, as libcurl resolves it
// when it follows; nothing when either does not read.
std::optional<std::string> ResolveLocation(const std::string& base, const std::string& location) {
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<std::string> resolved;
    const unsigned int flags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS;
    if (curl_url_set(u, CURLUPART_URL, base.c_str(), flags) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, location.c_str(), flags | CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK) {
        char* text = nullptr;
        if (curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK && text) resolved = text;
        curl_free(text);
    }
    curl_url_cleanup(u);
    return resolved;
}

// The options of a transfer that follow from the request and the
// transport's options alone.
void SetTransferOptions(CURL* e, const Request& request, const CurlShared& shared) {
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A lookup that outlives the time-out is left to its thread, which ends
    // by itself: libcurl would otherwise wait for the system's resolver,
    // however long it takes, before the failure is told.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_SHARE, shared.share);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (request.timeout) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, 30L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, 30L);
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, 90L);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Redirects are followed by CurlTransport::Send, one exchange each.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
    if (shared.options.cookies) curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    // Compressed answers are decoded by Send, not by libcurl.
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
}

// The request's header lines in the caller's order; libcurl's own defaults
// switched off. The framing is the body's own (its length, or chunked): a
// caller's would have the server read the body's rest as another request,
// or wait for bytes that never come.
curl_slist* HeaderLines(const Headers& headers, bool chunked, bool asked_gzip) {
    curl_slist* lines = nullptr;
    for (const auto& h : headers) {
        if (EqualsIgnoreCase(h.name, "Content-Length") || EqualsIgnoreCase(h.name, "Transfer-Encoding")) continue;
        std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
        lines = curl_slist_append(lines, line.c_str());
    }
    if (!headers.Has("Accept")) lines = curl_slist_append(lines, "Accept:");
    if (!headers.Has("Expect")) lines = curl_slist_append(lines, "Expect:");
    if (!headers.Has("Content-Type")) lines = curl_slist_append(lines, "Content-Type:");
    if (chunked) lines = curl_slist_append(lines, "Transfer-Encoding: chunked");
    if (asked_gzip) lines = curl_slist_append(lines, "Accept-Encoding: gzip");
    return lines;
}

// One request and its answer, from the first byte sent to the last read.
// The exchange keeps the transfer: its set-up (Configure), the pump that
// drives it (Pump), the answer's reader (Start, OnWrite, Read, ReadRest;
// the head read by AnswerHead, answer_head.hpp) and the rule that a write
// leaves once (OnPrereq, OnSeek, OnSocket, MayGoOut). The rest has rooms of
// its own, which the exchange owns or calls: the proxy choice
// (proxy_choice.hpp), each connection's TLS rules (tls_rules.hpp), the
// request body as libcurl reads it (request_body.hpp), the words of a
// failure (transfer_failure.hpp) and the handles that exchanges share
// (curl_shared.hpp). Its longer steps are defined after the class.
class Exchange {
public:
    // `body_length`: what the body said of its length (asked by the caller,
    // which guards that call). `overall`: the time-out of the whole request,
    // of which this hop has what is left; a time-out names it.
    Exchange(std::shared_ptr<CurlShared> shared, const Request& request, std::optional<std::int64_t> body_length,
             std::optional<std::chrono::milliseconds> overall)
        : shared_(std::move(shared)),
          method_(request.method),
          url_(request.url),
          body_(request.body, body_length),
          context_(request.context),
          hop_timeout_(request.timeout),
          overall_timeout_(overall),
          tls_(shared_->options.tls_handshake_timeout) {
        errbuf_[0] = '\0';
    }

    ~Exchange() { Finish(); }

    Result<Response> Start(const Request& request, bool fresh_connection = false);

    // Whether the transfer failed on bytes that a reused connection held
    // before any answer to it came.
    bool MetStrayBytes() const {
        return done_ && aborted_ == Aborted::No &&
               (result_ == CURLE_UNSUPPORTED_PROTOCOL || result_ == CURLE_WEIRD_SERVER_REPLY) && MetBytesOfNoAnswer();
    }

    // The compressed layers to take off the body.
    int layers() const { return layers_; }

    // The body's length on the wire as its Content-Length gives it; 0 when unknown.
    std::size_t AnnouncedLength() const {
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length <= 0) return 0;
        return static_cast<std::size_t>(length);
    }

    // Reads and drops a short body so that the connection stays for reuse;
    // past `limit` the transfer is dropped with it instead. The failure that
    // ended the reading, if any.
    ErrorPtr Discard(std::size_t limit) {
        char scratch[16384];
        for (std::size_t total = 0; total <= limit;) {
            auto n = Read(scratch, sizeof scratch);
            if (!n) return n.error();
            if (*n == 0) break;
            total += *n;
        }
        return nullptr;
    }

    // Ends a transfer that another thread is driving: its wait returns at
    // once and the transfer stops as if the context had ended.
    void Interrupt() {
        interrupted_ = true;
        if (multi_) curl_multi_wakeup(multi_);
    }

    // Everything that is left, for answers read into memory.
    Result<std::string> ReadRest();

    Result<std::size_t> Read(char* out, std::size_t size);

    // Ends the transfer (aborting it when still running) and hands the
    // handles back to the pool.
    void Finish();

private:
    ErrorPtr Fail(TransportErrorKind kind, std::string detail, int code = 0) const {
        return std::make_shared<TransportError>(kind, method_, url_, std::move(detail), code);
    }

    ErrorPtr Configure(const Request& request);

    // One of libcurl's callbacks, which calls back this exchange.
    template <class Callback>
    void SetCallback(CURLoption function, CURLoption data, Callback* callback) {
        curl_easy_setopt(easy_, function, callback);
        curl_easy_setopt(easy_, data, this);
    }

    // The names this transfer looks up (the host's, and a proxy's), in
    // libcurl's cache keys; those whose last connect failed are dropped
    // from the cache first.
    void ForgetStaleNames(const url::URL* target) {
        names_.clear();
        auto add = [&](const url::URL& u, const char* default_port) {
            std::string host = u.Hostname();
            if (host.empty() || host.find(':') != std::string::npos) return;  // an IPv6 address
            std::string port = u.Port();
            names_.push_back(host + ":" + (port.empty() ? default_port : port));
        };
        if (target) add(*target, target->scheme == "https" ? "443" : "80");
        // libcurl's default port of a proxy, but for an https one.
        if (proxy_ && proxy_->fault.empty())
            if (auto parsed = url::Parse(proxy_->url)) add(*parsed, parsed->scheme == "https" ? "443" : "1080");
        for (const auto& name : names_)
            if (shared_->TakeStale(name)) forget_list_ = curl_slist_append(forget_list_, ("-" + name).c_str());
        if (forget_list_) curl_easy_setopt(easy_, CURLOPT_RESOLVE, forget_list_);
    }

    // Whether no connection came of this transfer: a refused or unreachable
    // address, or a time-out before the request could go out.
    bool ConnectFailed() const {
        return done_ && attempts_ == 0 && (result_ == CURLE_COULDNT_CONNECT || result_ == CURLE_OPERATION_TIMEDOUT);
    }

    // Drives the transfer until `ready` holds, the transfer ends, or the
    // context ends (which aborts it).
    template <class Ready>
    void Pump(Ready ready);

    using Aborted = detail::Aborted;

    void Abort(Aborted why) {
        aborted_ = why;
        if (added_) curl_multi_remove_handle(multi_, easy_);
        added_ = false;
        done_ = true;
        result_ = CURLE_ABORTED_BY_CALLBACK;
    }

    void Unpause() {
        paused_ = false;
        curl_easy_pause(easy_, CURLPAUSE_CONT);
    }

    // The failure of a finished transfer, or nothing.
    ErrorPtr TransferError() const;

    bool RequestWasSent() const {
        long sent = 0;
        return curl_easy_getinfo(easy_, CURLINFO_REQUEST_SIZE, &sent) == CURLE_OK && sent > 0;
    }

    // Whether what failed to read as an answer came on a reused connection
    // before any answer: bytes that came after the last answer and after the
    // pool last looked at it.
    bool MetBytesOfNoAnswer() const {
        long connects = -1;
        return head_.status() == 0 && curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK &&
               connects == 0;
    }

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t n, void* self_ptr) {
        auto* self = static_cast<Exchange*>(self_ptr);
        std::string_view line(data, size * n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (auto fault = self->head_.Take(line)) {
            self->callback_error_ = self->Fail(TransportErrorKind::Recv, *fault);
            return 0;
        }
        return size * n;
    }

    static std::size_t OnWrite(char* data, std::size_t size, std::size_t n, void* self_ptr) {
        auto* self = static_cast<Exchange*>(self_ptr);
        if (self->closed_) return 0;
        self->head_.BodyBegan();
        if (!self->unbounded_ && self->buffer_.size() - self->offset_ >= kMaxBuffered) {
            self->paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (self->offset_ > 0 && self->offset_ == self->buffer_.size()) {
            self->buffer_.clear();
            self->offset_ = 0;
        }
        if (self->unbounded_) self->MakeRoom(size * n);
        self->buffer_.append(data, size * n);
        return size * n;
    }

    void MakeRoom(std::size_t more) { ReserveFor(buffer_, buffer_.size() + more, announced_); }

    static std::size_t OnRead(char* out, std::size_t size, std::size_t n, void* self_ptr) {
        return static_cast<Exchange*>(self_ptr)->body_.Read(out, size * n);
    }

    // libcurl starts the body again only for its own resend of the request,
    // before the pre-request callback sees that resend: it is judged here
    // first, so that a resend that may not go never touches the stream.
    static int OnSeek(void* self_ptr, curl_off_t offset, int origin) {
        auto* self = static_cast<Exchange*>(self_ptr);
        const bool resend = self->attempts_ >= 1;
        if (resend && !self->MayGoOut(self->attempts_ + 1)) return CURL_SEEKFUNC_FAIL;
        if (offset != 0 || origin != SEEK_SET || !self->body_.Rewind()) {
            // A body that cannot start again is no resend: the first
            // attempt's failure stands.
            if (resend) self->callback_error_ = self->FirstAttemptFailure();
            return CURL_SEEKFUNC_FAIL;
        }
        return CURL_SEEKFUNC_OK;
    }

    // libcurl calls this once per attempt, just before the request goes out.
    // A second call is libcurl sending the request again by itself: after a
    // reused connection ended before a whole status line came (closed,
    // reset, or its first write failed), or after a 417 to a caller's
    // Expect.
    static int OnPrereq(void* self_ptr, char*, char*, int, int) {
        auto* self = static_cast<Exchange*>(self_ptr);
        curl_easy_getinfo(self->easy_, CURLINFO_REQUEST_SIZE, &self->sent_before_request_);
        return self->MayGoOut(++self->attempts_) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
    }

    // A new socket once the first attempt went out is the resend's own
    // connection. libcurl writes its error buffer once per transfer: what it
    // holds is the first attempt's, and never the failure of this one (a
    // connect that fails reaches no pre-request callback).
    static int OnSocket(void* self_ptr, curl_socket_t, curlsocktype) {
        auto* self = static_cast<Exchange*>(self_ptr);
        if (self->attempts_ >= 1) self->ForgetFirstAttemptText(self->attempts_ + 1);
        return CURL_SOCKOPT_OK;
    }

    // Whether attempt `n` may go out, judged once for each. Only a GET or
    // HEAD, or a request none of whose bytes left, may go once more; an
    // answer that came before stands. A refusal sets the failure that ends
    // the transfer.
    bool MayGoOut(int n) {
        if (n <= 1) return true;
        if (judged_ == n) return allowed_;
        judged_ = n;
        allowed_ = false;
        if (head_.status() != 0) {
            answer_stands_ = true;
            return false;
        }
        const bool idempotent = method_ == "GET" || method_ == "HEAD";
        if (n == 2 && (idempotent || !RequestWasSent())) {
            ForgetFirstAttemptText(n);
            allowed_ = true;
            return true;
        }
        callback_error_ = FirstAttemptFailure();
        return false;
    }

    // The failure of the attempt before a resend that does not go out.
    ErrorPtr FirstAttemptFailure() const {
        const std::string text = text_cleared_for_ > 0 ? first_attempt_text_ : std::string(errbuf_);
        if (!RequestWasSent())
            return Fail(TransportErrorKind::Send,
                        "the reused connection failed before the request went out: " +
                            (text.empty() ? std::string(curl_easy_strerror(CURLE_SEND_ERROR)) : text),
                        static_cast<int>(CURLE_SEND_ERROR));
        if (text.empty())
            return Fail(TransportErrorKind::Recv, "the server closed the connection before a whole status line came",
                        static_cast<int>(CURLE_GOT_NOTHING));
        return Fail(TransportErrorKind::Recv, "the connection failed before a whole status line came: " + text,
                    static_cast<int>(CURLE_RECV_ERROR));
    }

    // From attempt `n` on, a failure is told by its own text, or by its
    // curl code's when libcurl wrote none.
    void ForgetFirstAttemptText(int n) {
        if (text_cleared_for_ >= n) return;
        text_cleared_for_ = n;
        first_attempt_text_ = errbuf_;
        errbuf_[0] = '\0';
    }

    // libcurl's own socket() would keep its error to itself.
    static curl_socket_t OpenSocket(void* self_ptr, curlsocktype, curl_sockaddr* address) {
        auto* self = static_cast<Exchange*>(self_ptr);
        const curl_socket_t opened = ::socket(address->family, address->socktype, address->protocol);
#ifdef _WIN32
        self->socket_error_ = opened == CURL_SOCKET_BAD ? ::WSAGetLastError() : 0;
#else
        self->socket_error_ = opened == CURL_SOCKET_BAD ? errno : 0;
#endif
        if (opened != CURL_SOCKET_BAD) {
            try {
                self->opened_sockets_.push_back(opened);
            } catch (...) {
                // Then no alert is looked for after a failed write.
            }
        }
        return opened;
    }

    // libcurl's note of a TLS write that failed. The server may have ended
    // the handshake with an alert and a reset that came before the request
    // went out; libcurl then never reads, and the alert (in TLS 1.3 a record
    // after the handshake) lies unread in the socket, ahead of the reset.
    static constexpr std::string_view kFailedTlsWrite = "OpenSSL SSL_write: ";

    static int OnDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* self_ptr) {
        if (type == CURLINFO_TEXT && std::string_view(data, size).substr(0, kFailedTlsWrite.size()) == kFailedTlsWrite) {
            auto* self = static_cast<Exchange*>(self_ptr);
            if (self->ThroughTlsProxy())
                self->tls_.NoteCutHandshake(self->easy_, self->attempts_, self->sent_before_request_);
            else
                self->tls_.ReadPendingAlert(self->easy_, self->opened_sockets_);
        }
        return 0;
    }

    bool ThroughTlsProxy() const { return proxy_ && proxy_->OverTls(); }

    static int OnProgress(void* self_ptr, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* self = static_cast<Exchange*>(self_ptr);
        return self->context_ && self->context_->Done() ? 1 : 0;
    }

    // The callbacks as libcurl calls them: what our code or a caller's stream
    // throws ends the transfer with its text (`caught` keeps it), and never
    // crosses libcurl's C frames; libcurl is told `failed`.
    template <class Call, class Caught>
    static auto Guard(void* self_ptr, decltype(std::declval<Call>()()) failed, Caught caught, Call call) noexcept {
        try {
            return call();
        } catch (...) {
            caught(*static_cast<Exchange*>(self_ptr));
            return failed;
        }
    }
    static auto CaughtAs(TransportErrorKind kind, const char* prefix) {
        return [kind, prefix](Exchange& self) noexcept { self.Caught(kind, prefix); };
    }
    static void BodyThrew(Exchange& self) noexcept { self.body_.Caught(); }
    static void SeekThrew(Exchange& self) noexcept { self.CaughtInSeek(); }

    static std::size_t GuardedRead(char* out, std::size_t size, std::size_t n, void* self) {
        return Guard(self, CURL_READFUNC_ABORT, BodyThrew, [&] { return OnRead(out, size, n, self); });
    }
    static int GuardedSeek(void* self, curl_off_t offset, int origin) {
        return Guard(self, CURL_SEEKFUNC_FAIL, SeekThrew, [&] { return OnSeek(self, offset, origin); });
    }
    static std::size_t GuardedHeader(char* data, std::size_t size, std::size_t n, void* self) {
        return Guard(self, std::size_t{0}, CaughtAs(TransportErrorKind::Recv, "reading the answer: "),
                     [&] { return OnHeader(data, size, n, self); });
    }
    static std::size_t GuardedWrite(char* data, std::size_t size, std::size_t n, void* self) {
        return Guard(self, std::size_t{0}, CaughtAs(TransportErrorKind::Recv, "reading the answer: "),
                     [&] { return OnWrite(data, size, n, self); });
    }
    static int GuardedPrereq(void* self, char* remote, char* local, int remote_port, int local_port) {
        return Guard(self, CURL_PREREQFUNC_ABORT, CaughtAs(TransportErrorKind::Other, ""),
                     [&] { return OnPrereq(self, remote, local, remote_port, local_port); });
    }
    static int GuardedSocket(void* self, curl_socket_t socket, curlsocktype purpose) {
        return Guard(self, CURL_SOCKOPT_ERROR, CaughtAs(TransportErrorKind::Other, ""),
                     [&] { return OnSocket(self, socket, purpose); });
    }
    static CURLcode GuardedSslContext(CURL*, void* ssl_ctx, void* self) {
        return Guard(self, CURLE_SSL_CONNECT_ERROR, CaughtAs(TransportErrorKind::Tls, "setting up TLS: "),
                     [&] { return static_cast<Exchange*>(self)->OnSslContext(static_cast<SSL_CTX*>(ssl_ctx)); });
    }
    // A store that cannot be read fails the transfer in its own words.
    CURLcode OnSslContext(SSL_CTX* ctx) {
        std::string store_fault;
        const CURLcode code = tls_.Watch(ctx, store_fault);
        if (!store_fault.empty()) callback_error_ = Fail(TransportErrorKind::Tls, store_fault);
        return code;
    }
    static int GuardedProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                               curl_off_t ulnow) {
        return Guard(self, 1, CaughtAs(TransportErrorKind::Other, ""),
                     [&] { return OnProgress(self, dltotal, dlnow, ultotal, ulnow); });
    }
    // Called in a handler only; should even the text fail to be made, the
    // transfer still fails, with libcurl's words. A body that throws as
    // libcurl's resend starts it again cannot start again: the first
    // attempt's failure stands.
    void CaughtInSeek() noexcept {
        if (attempts_ < 1) return body_.Caught();
        try {
            callback_error_ = FirstAttemptFailure();
        } catch (...) {
        }
    }
    void Caught(TransportErrorKind kind, const char* prefix) noexcept {
        try {
            callback_error_ = Fail(kind, prefix + CaughtExceptionText());
        } catch (...) {
        }
    }

    // Whether libcurl's time-out was the request's overall one rather than
    // the connect time-out: both count from the start of the transfer.
    bool OverallTimeoutPassed() const {
        if (!hop_timeout_ || !overall_timeout_) return false;
        return *hop_timeout_ <= shared_->options.connect_timeout ||
               std::chrono::steady_clock::now() - started_ >= *hop_timeout_;
    }

    std::shared_ptr<CurlShared> shared_;
    std::string method_;
    std::string url_;
    std::optional<detail::ChosenProxy> proxy_;
    detail::RequestBody body_;
    ContextPtr context_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    // libcurl's failed allocations in the process when the transfer began.
    std::optional<std::uint64_t> failed_allocations_before_ = detail::FailedCurlAllocations();
    std::optional<std::chrono::milliseconds> hop_timeout_;
    std::optional<std::chrono::milliseconds> overall_timeout_;
    std::atomic<bool> interrupted_{false};
    detail::TlsRules tls_;
    int socket_error_ = 0;  // of the last socket() opened for this transfer
    long sent_before_request_ = 0;  // libcurl's count of bytes sent, as the request was to go out
    std::vector<curl_socket_t> opened_sockets_;  // by this transfer, some since closed by libcurl
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* headers_list_ = nullptr;
    curl_slist* forget_list_ = nullptr;   // names dropped from libcurl's cache for this transfer
    std::vector<std::string> names_;      // the names it looks up, "host:port"
    std::chrono::milliseconds connect_limit_{0};  // libcurl's connect time-out, as set
    char errbuf_[CURL_ERROR_SIZE];
    bool added_ = false;
    bool done_ = false;
    bool closed_ = false;
    bool paused_ = false;
    bool unbounded_ = false;
    bool chunked_ = false;
    bool asked_gzip_ = false;
    int layers_ = 0;
    int attempts_ = 0;            // the request's goings out, libcurl's own resends included
    int judged_ = 0;              // the last attempt judged by MayGoOut, and its verdict
    bool allowed_ = false;
    int text_cleared_for_ = 0;    // the attempt from which errbuf_ is its own
    std::string first_attempt_text_;
    bool answer_stands_ = false;  // a resend after an answer was refused; the answer is the result
    Aborted aborted_ = Aborted::No;
    CURLcode result_ = CURLE_OK;
    ErrorPtr callback_error_;  // a callback's own failure, which ended the transfer

    detail::AnswerHead head_;
    std::string buffer_;
    std::size_t offset_ = 0;
    std::size_t announced_ = 0;  // the answer's Content-Length, once read into memory

    friend class CurlBodyStream;
};

Result<Response> Exchange::Start(const Request& request, bool fresh_connection) {
    std::tie(multi_, easy_) = shared_->Acquire();
    if (!multi_ || !easy_) return Fail(TransportErrorKind::Other, "cannot create a transfer handle");
    if (auto err = Configure(request)) return err;
    if (fresh_connection) curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK)
        return Fail(TransportErrorKind::Other, "cannot start the transfer");
    added_ = true;

    Pump([this] { return head_.final(); });
    if (!head_.final()) {
        if (auto err = TransferError()) return err;
        // libcurl ends a transfer whose connection closed after a status
        // line as a success; RFC 9112 counts it as incomplete.
        if (head_.status() != 0 && !head_.expecting_status())
            return Fail(TransportErrorKind::Recv, "the answer was cut off before the end of its headers");
        return Fail(TransportErrorKind::Recv, "the server closed the connection without an answer");
    }
    Response response;
    response.status = head_.status();
    response.reason = head_.reason().empty() ? StatusText(head_.status()) : head_.reason();
    response.protocol = head_.protocol();
    response.headers = head_.headers();
    char* effective = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
    response.url = effective ? effective : url_;
    if (asked_gzip_) layers_ = CompressionLayers(head_.headers());
    if (layers_ > kMaxCodings)
        return Fail(TransportErrorKind::BadContentEncoding,
                    "corrupt compressed answer: more than " + std::to_string(kMaxCodings) + " content codings");
    if (layers_ > 0) {
        response.uncompressed = true;
        response.headers.Remove("Content-Encoding");
        response.headers.Remove("Content-Length");
    }
    return response;
}

ErrorPtr Exchange::Configure(const Request& request) {
    CURL* e = easy_;
    SetTransferOptions(e, request, *shared_);
    // This transfer's own text only.
    errbuf_[0] = '\0';
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf_);
    connect_limit_ = shared_->options.connect_timeout;
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit_.count()));
    // Called for an https proxy's context too.
    SetCallback(CURLOPT_SSL_CTX_FUNCTION, CURLOPT_SSL_CTX_DATA, &GuardedSslContext);

    SetCallback(CURLOPT_HEADERFUNCTION, CURLOPT_HEADERDATA, &GuardedHeader);
    SetCallback(CURLOPT_WRITEFUNCTION, CURLOPT_WRITEDATA, &GuardedWrite);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    SetCallback(CURLOPT_XFERINFOFUNCTION, CURLOPT_XFERINFODATA, &GuardedProgress);
    SetCallback(CURLOPT_PREREQFUNCTION, CURLOPT_PREREQDATA, &GuardedPrereq);
    SetCallback(CURLOPT_SOCKOPTFUNCTION, CURLOPT_SOCKOPTDATA, &GuardedSocket);
    SetCallback(CURLOPT_OPENSOCKETFUNCTION, CURLOPT_OPENSOCKETDATA, &OpenSocket);
    // libcurl tells of a failed TLS write only in its running notes.
    SetCallback(CURLOPT_DEBUGFUNCTION, CURLOPT_DEBUGDATA, &OnDebug);
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);

    const bool head = request.method == "HEAD";
    const bool has_body = request.body && !head;

    // Proxies, set explicitly so libcurl's own partial reading of the
    // environment plays no part.
    auto parsed = url::Parse(request.url);
    proxy_.reset();
    if (shared_->options.proxy_from_environment && parsed) proxy_ = detail::ChooseProxy(*parsed);
    // A setting that does not read goes to libcurl as a value that does
    // not read either, so that NO_PROXY still decides whether it is used;
    // its failure is then told in our words (libcurl's quote the value).
    const char* proxy = !proxy_ ? "" : proxy_->fault.empty() ? proxy_->url.c_str() : "http://[";
    curl_easy_setopt(e, CURLOPT_PROXY, proxy);
    curl_easy_setopt(e, CURLOPT_NOPROXY, proxy_ ? proxy_->no_proxy.c_str() : "");
    ForgetStaleNames(parsed ? &*parsed : nullptr);
    tls_.Configure(e, request.insecure_skip_verify, shared_->options.ca_file);

    // Compressed answers, unless the caller negotiates encodings itself;
    // decoded by Send, not by libcurl.
    asked_gzip_ = shared_->options.accept_gzip && !head && !request.headers.Has("Accept-Encoding") &&
                  !request.headers.Has("Range");

    // Method and body.
    if (head) {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (has_body || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        if (has_body) {
            if (auto fault = body_.CheckStatedLength()) return Fail(TransportErrorKind::Send, *fault);
            SetCallback(CURLOPT_READFUNCTION, CURLOPT_READDATA, &GuardedRead);
            SetCallback(CURLOPT_SEEKFUNCTION, CURLOPT_SEEKDATA, &GuardedSeek);
            const auto& length = body_.length();
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length ? *length : -1));
            chunked_ = !length;
        } else {
            // Content-Length: 0, and nothing read from anywhere.
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        }
        if (request.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    headers_list_ = HeaderLines(request.headers, chunked_, asked_gzip_);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_list_);
    return nullptr;
}

template <class Ready>
void Exchange::Pump(Ready ready) {
    while (!done_ && !ready()) {
        if (interrupted_) {
            Abort(Aborted::Closed);
            return;
        }
        if (context_ && context_->Done()) {
            Abort(Aborted::Context);
            return;
        }
        if (tls_.HandshakeOverdue()) {
            Abort(Aborted::Handshake);
            return;
        }
        int running = 0;
        curl_multi_perform(multi_, &running);
        tls_.GiveTheHandshakeItsTime(easy_, started_, connect_limit_);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
                done_ = true;
                result_ = msg->data.result;
            }
        }
        if (done_ || ready()) break;
        if (paused_) {
            // Nothing moves until the caller reads; only reached in ReadRest.
            Unpause();
            continue;
        }
        long wait = kPollSliceMs;
        if (context_) {
            if (auto dl = context_->Deadline()) {
                auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   *dl - Context::Clock::now()).count();
                wait = std::clamp<long>(static_cast<long>(left_ms), 0, kPollSliceMs);
            }
        }
        curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait), nullptr);
    }
}

ErrorPtr Exchange::TransferError() const {
    if (!done_ || result_ == CURLE_OK) return nullptr;
    detail::TransferSeen seen;
    seen.method = method_;
    seen.url = url_;
    seen.result = result_;
    seen.curl_text = errbuf_;
    seen.aborted = aborted_;
    if (context_) seen.context_error = context_->Err();
    seen.callback_error = callback_error_;
    seen.body_error = body_.error();
    seen.answer_stands = answer_stands_;
    seen.socket_error = socket_error_;
    curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &seen.os_error);
    seen.attempts = attempts_;
    seen.request_sent = RequestWasSent();
    seen.met_bytes_of_no_answer = MetBytesOfNoAnswer();
    seen.head_ended = head_.final();
    const auto failed_allocations = detail::FailedCurlAllocations();
    seen.memory_may_have_run_out =
        !failed_allocations || !failed_allocations_before_ || *failed_allocations != *failed_allocations_before_;
    if (proxy_) {
        seen.proxy = &*proxy_;
        curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &seen.tunnel);
        curl_easy_getinfo(easy_, CURLINFO_PROXY_SSL_VERIFYRESULT, &seen.proxy_certificate);
    }
    seen.peer_alert = tls_.peer_alert();
    seen.handshake_cut = tls_.handshake_cut();
    seen.common_name_only = tls_.common_name_only();
    seen.store_file = tls_.store_file();
    seen.handshake_timeout = tls_.handshake_timeout();
    if (OverallTimeoutPassed()) seen.overall_timeout_passed = overall_timeout_;
    return detail::TransferFailure(seen);
}

Result<std::size_t> Exchange::Read(char* out, std::size_t size) {
    if (closed_) return make_error("http: read on closed response body");
    if (size == 0) return std::size_t{0};
    if (offset_ == buffer_.size() && !done_) {
        if (paused_) Unpause();
        Pump([this] { return offset_ < buffer_.size(); });
    }
    if (offset_ < buffer_.size()) {
        std::size_t n = std::min(size, buffer_.size() - offset_);
        std::memcpy(out, buffer_.data() + offset_, n);
        offset_ += n;
        if (offset_ == buffer_.size()) {
            buffer_.clear();
            offset_ = 0;
        }
        return n;
    }
    if (auto err = TransferError()) return err;
    return std::size_t{0};
}

Result<std::string> Exchange::ReadRest() {
    unbounded_ = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
        announced_ = static_cast<std::size_t>(length);
    if (paused_) Unpause();
    Pump([] { return false; });
    if (auto err = TransferError()) return err;
    buffer_.erase(0, offset_);
    offset_ = 0;
    std::string out = std::move(buffer_);
    buffer_.clear();
    return out;
}

void Exchange::Finish() {
    if (!easy_) return;
    closed_ = true;
    // Known only while the handle is in the multi; a dropped transfer
    // leaves no connection.
    curl_socket_t connection = CURL_SOCKET_BAD;
    if (added_ && done_) curl_easy_getinfo(easy_, CURLINFO_ACTIVESOCKET, &connection);
    if (added_) curl_multi_remove_handle(multi_, easy_);
    added_ = false;
    if (headers_list_) curl_slist_free_all(headers_list_);
    headers_list_ = nullptr;
    if (ConnectFailed())
        for (const auto& name : names_) shared_->LookUpAgain(name);
    shared_->Release(multi_, easy_, connection);
    if (forget_list_) curl_slist_free_all(forget_list_);
    forget_list_ = nullptr;
    multi_ = nullptr;
    easy_ = nullptr;
}

// The unread body of an answer; the transfer lives as long as this does.
class CurlBodyStream : public BodyStream {
public:
    explicit CurlBodyStream(std::unique_ptr<Exchange> exchange)
        : exchange_(std::move(exchange)), live_(exchange_.get()) {}
    ~CurlBodyStream() override { Close(); }

    Result<std::size_t> Read(char* buffer, std::size_t size) override {
        std::lock_guard<std::mutex> lock(mu_);
        if (!exchange_) return make_error("http: read on closed response body");
        return exchange_->Read(buffer, size);
    }

    // From any thread: a Read that waits meanwhile returns first.
    void Close() override {
        {
            std::lock_guard<std::mutex> wake(wake_mu_);
            if (live_) live_->Interrupt();
        }
        std::lock_guard<std::mutex> lock(mu_);
        std::unique_ptr<Exchange> ending;
        {
            std::lock_guard<std::mutex> wake(wake_mu_);
            live_ = nullptr;
            ending = std::move(exchange_);
        }
    }

private:
    std::mutex mu_;  // one Read at a time, and none while the transfer ends
    std::unique_ptr<Exchange> exchange_;
    std::mutex wake_mu_;  // keeps live_ valid while Close interrupts it
    Exchange* live_;
};

std::optional<TransportErrorKind> KindOf(const ErrorPtr& failure) {
    auto* transport = dynamic_cast<const TransportError*>(failure.get());
    if (!transport) return std::nullopt;
    return transport->kind();
}

// The scheme, host and port that a URL's requests go to.
std::string Destination(const url::URL& u) {
    std::string host = u.Hostname();
    for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string port = u.Port();
    if (port.empty()) port = u.scheme == "https" ? "443" : "80";
    return u.scheme + "://" + host + ":" + port;
}

class CurlTransport : public Transport {
public:
    explicit CurlTransport(TransportOptions options) : shared_(std::make_shared<CurlShared>(options)) {}

    Result<Response> Send(const Request& request) override {
        const auto started = std::chrono::steady_clock::now();
        Request hop = request;
        std::string first_destination;
        bool credentials_dropped = false;
        // Gives the next exchange what is left of the time-out; false once it
        // is used up: another would reach the server after the caller gave
        // up, and a retry would send it twice.
        auto time_left = [&] {
            if (!request.timeout) return true;
            auto left = *request.timeout -
                        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            hop.timeout = left;
            return left > std::chrono::milliseconds::zero();
        };
        for (int redirects = 0;; ++redirects) {
            auto parsed = Check(hop);
            if (!parsed) return parsed.error();
            if (redirects == 0) {
                first_destination = Destination(*parsed);
            } else if (!credentials_dropped && Destination(*parsed) != first_destination) {
                // Never carried to another server, nor back from one.
                credentials_dropped = true;
            }
            if (credentials_dropped) {
                hop.headers.Remove("Authorization");
                hop.headers.Remove("Cookie");
            }
            if (!time_left()) return TimedOut(hop, *request.timeout);

            auto length = BodyLength(hop);
            if (!length) return length.error();
            auto exchange = std::make_unique<Exchange>(shared_, hop, *length, request.timeout);
            auto response = exchange->Start(hop);
            if (!response && exchange->MetStrayBytes() && (hop.method == "GET" || hop.method == "HEAD")) {
                ErrorPtr refused;  // the answer's failure stays the reason
                auto rewound = RewindForResend(hop, refused);
                if (!rewound) return rewound.error();
                if (*rewound) {
                    // Those bytes answered nothing of this request, which is
                    // safe to send once more, on a connection of its own.
                    if (!time_left()) return TimedOut(hop, *request.timeout);
                    length = BodyLength(hop);
                    if (!length) return length.error();
                    exchange = std::make_unique<Exchange>(shared_, hop, *length, request.timeout);
                    response = exchange->Start(hop, true);
                }
            }
            if (!response) return response;
            const int status = response->status;
            const bool same_method = status == 307 || status == 308;
            const std::string location = response->headers.Get("Location").value_or("");
            const bool follow = request.follow_redirects && IsRedirectStatus(status) && !location.empty() &&
                                (same_method || hop.method == "GET" || hop.method == "HEAD");
            if (!follow) return Finish(hop, std::move(exchange), std::move(*response));

            auto fail = [&](TransportErrorKind kind, std::string detail) {
                return ErrorPtr(std::make_shared<TransportError>(kind, hop.method, hop.url, std::move(detail)));
            };
            if (request.max_redirects >= 0 && redirects >= request.max_redirects)
                return fail(TransportErrorKind::TooManyRedirects,
                            "stopped after " + std::to_string(request.max_redirects) + " redirects");
            auto target = ResolveLocation(hop.url, location);
            // Not quoted: the server's value may carry a login or a token.
            if (!target) return fail(TransportErrorKind::BadUrl, "failed to parse the Location header");
            if (request.body_holds_credentials) {
                auto next = url::Parse(*target);
                if (!next || Destination(*next) != first_destination)
                    return Finish(hop, std::move(exchange), std::move(*response));
            }
            auto discarded = exchange->Discard(64 * 1024);
            exchange.reset();
            if (auto ended = Ended(hop)) return ended;
            if (request.timeout && (KindOf(discarded) == TransportErrorKind::Timeout ||
                                    std::chrono::steady_clock::now() - started >= *request.timeout))
                return TimedOut(hop, *request.timeout);

            if (same_method) {
                if (hop.body && hop.method != "HEAD") {
                    ErrorPtr refused;
                    auto rewound = RewindForResend(hop, refused);
                    if (!rewound) return rewound.error();
                    if (refused) return refused;
                    if (!*rewound)
                        return fail(TransportErrorKind::Send,
                                    "the request body cannot be sent again to follow the redirect");
                }
            } else if (hop.body) {
                // The body stays behind, and with it every header about it.
                hop.body.reset();
                for (const char* name : {"Content-Length", "Transfer-Encoding", "Content-Type", "Content-Encoding"})
                    hop.headers.Remove(name);
            }
            hop.url = std::move(*target);
        }
    }

private:
    // A caller's body stream, asked outside libcurl's callbacks: what it
    // throws fails the request as a Send error with its text, and nothing
    // more goes out.
    static ErrorPtr BodyThrew(const Request& hop, const char* asking) {
        return std::make_shared<TransportError>(TransportErrorKind::Send, hop.method, hop.url,
                                                asking + CaughtExceptionText());
    }

    // What the body says of its length; none for a HEAD, which sends none.
    static Result<std::optional<std::int64_t>> BodyLength(const Request& hop) {
        if (!hop.body || hop.method == "HEAD") return std::optional<std::int64_t>();
        try {
            return hop.body->Length();
        } catch (...) {
            return BodyThrew(hop, "asking the request body for its length: ");
        }
    }

    // Starts the body again for another request: true when it did; false
    // when it cannot, or when its rewind failed (`refused` then says so).
    static Result<bool> RewindForResend(const Request& hop, ErrorPtr& refused) {
        if (!hop.body) return true;
        try {
            if (!hop.body->CanRewind()) return false;
            if (auto rewound = hop.body->Rewind(); !rewound) {
                refused = std::make_shared<TransportError>(TransportErrorKind::Send, hop.method, hop.url,
                                                           "rewinding the request body: " + rewound.error()->message());
                return false;
            }
        } catch (...) {
            return BodyThrew(hop, "starting the request body again: ");
        }
        return true;
    }

    // The request's URL when the request may go out; the failure otherwise.
    static Result<url::URL> Check(const Request& request) {
        auto fail = [&](TransportErrorKind kind, std::string detail) {
            return ErrorPtr(std::make_shared<TransportError>(kind, request.method, request.url, std::move(detail)));
        };
        auto parsed = url::Parse(request.url);
        if (!parsed) return fail(TransportErrorKind::BadUrl, parsed.error()->message());
        if (parsed->scheme != "http" && parsed->scheme != "https")
            return fail(parsed->scheme.empty() ? TransportErrorKind::BadUrl : TransportErrorKind::UnsupportedScheme,
                        "unsupported protocol scheme " + text::Quote(parsed->scheme));
        if (parsed->host.empty()) return fail(TransportErrorKind::BadUrl, "no Host in request URL");
        // A method is a token, like a header name.
        if (request.method.empty() || !ValidateHeaders(Headers{{request.method, ""}}))
            return fail(TransportErrorKind::Other, "invalid method " + text::Quote(request.method));
        if (auto valid = ValidateHeaders(request.headers); !valid)
            return fail(TransportErrorKind::InvalidHeader, valid.error()->message());
        if (auto ended = Ended(request)) return ended;
        return parsed;
    }

    // The failure of a request whose context has ended; null while it runs.
    static ErrorPtr Ended(const Request& request) {
        if (!request.context) return nullptr;
        auto err = request.context->Err();
        if (!err) return nullptr;
        bool deadline = err->reason() == ContextError::Reason::DeadlineExceeded;
        return std::make_shared<TransportError>(deadline ? TransportErrorKind::Timeout : TransportErrorKind::Cancelled,
                                                request.method, request.url, err->message());
    }

    static ErrorPtr TimedOut(const Request& request, std::chrono::milliseconds timeout) {
        return std::make_shared<TransportError>(TransportErrorKind::Timeout, request.method, request.url,
                                                detail::TimeoutText(timeout),
                                                static_cast<int>(CURLE_OPERATION_TIMEDOUT));
    }

    // The final answer, with its body handed over or read; a failure while
    // reading the body carries the answer's head.
    static Result<Response> Finish(const Request& hop, std::unique_ptr<Exchange> exchange, Response response) {
        const int layers = exchange->layers();
        auto decoded = [&](BodyStreamPtr raw) {
            for (int i = 0; i < layers; ++i) raw = std::make_shared<DecodedBodyStream>(raw, hop.method, hop.url);
            return raw;
        };
        if (hop.stream_response && hop.method != "HEAD") {
            response.body_stream = decoded(std::make_shared<CurlBodyStream>(std::move(exchange)));
            return response;
        }
        // A compressed body is decompressed as it arrives, so that it is
        // never held whole beside its decompressed self.
        Result<std::string> body = std::string();
        if (layers > 0) {
            const std::size_t compressed = exchange->AnnouncedLength();
            body = ReadDecoded(*decoded(std::make_shared<CurlBodyStream>(std::move(exchange))), compressed);
        } else {
            body = exchange->ReadRest();
        }
        exchange.reset();
        if (!body) {
            auto* failure = dynamic_cast<const TransportError*>(body.error().get());
            if (!failure) return body.error();
            return ErrorPtr(failure->WithAnswer(std::move(response)));
        }
        response.body = std::move(*body);
        return response;
    }

    std::shared_ptr<CurlShared> shared_;
};

}  // namespace

TransportPtr NewCurlTransport(TransportOptions options) {
    GlobalInit();
    return std::make_shared<CurlTransport>(options);
}

namespace {

struct DefaultSlot {
    std::mutex mu;
    TransportPtr transport;
};

// Never destroyed: an exit handler must not be what closes the connections,
// since OpenSSL's own may have run before it (ReleaseDefaultTransport).
DefaultSlot& Default() {
    static auto* slot = new DefaultSlot;
    return *slot;
}

}  // namespace

TransportPtr DefaultTransport() {
    auto& slot = Default();
    std::lock_guard<std::mutex> lock(slot.mu);
    if (!slot.transport) slot.transport = NewCurlTransport();
    return slot.transport;
}

void ReleaseDefaultTransport() {
    TransportPtr released;
    auto& slot = Default();
    std::lock_guard<std::mutex> lock(slot.mu);
    released = std::move(slot.transport);
}

}  // namespace platform::http
