#pragma once
// The HTTP transport: one request out, one response back. One implementation
// over libcurl (NewCurlTransport); callers hold a Transport and share it so
// connections are reused within the process.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/body.hpp"
#include "platform/http/context.hpp"
#include "platform/http/headers.hpp"
#include "platform/result.hpp"
#include "platform/secrets/registry.hpp"

namespace platform::http {

struct Request {
    std::string method = "GET";
    // Sent exactly as given: no "." or ".." folding, no re-escaping.
    std::string url;
    // Sent in this order and spelling. Accept, Expect and a default
    // Content-Type are sent only when listed here. Content-Length and
    // Transfer-Encoding never are: the body frames itself.
    Headers headers;
    // Absent: no body. A stream with a Length() goes out with Content-Length
    // and must give exactly that many bytes (fewer or more fail the request,
    // a negative length fails it before anything is sent), any other stream
    // in chunked transfer coding. A Read that says it gave more than it was
    // asked for, or any call into the stream that throws (Read, Length,
    // CanRewind, Rewind), fails the request (Send) with the exception's
    // text, and nothing more goes out. Ignored for HEAD.
    BodyStreamPtr body;
    // The body holds credentials (a login form, a token grant): no redirect
    // that would resend it to another scheme, host or port is followed; that
    // 3xx is the answer.
    bool body_holds_credentials = false;
    // Cancellation and deadline; absent means never cancelled.
    ContextPtr context;
    // Overall limit of the whole exchange (redirects and reading a streamed
    // body included); no hop goes out once it has passed.
    std::optional<std::chrono::milliseconds> timeout;
    bool insecure_skip_verify = false;
    // 307 and 308 are followed with the same method and body (a body that
    // cannot rewind fails the request); 301, 302 and 303 only for GET and
    // HEAD, any other method gets them back as its answer, and so does a 3xx
    // without a Location or with an empty one. Authorization and Cookie stay
    // behind once a redirect leaves the first scheme, host and port.
    bool follow_redirects = true;
    int max_redirects = 10;
    // Hand the body over unread as a pull stream (Response::body_stream)
    // instead of reading it into Response::body.
    bool stream_response = false;
    // The secrets it sends (an authenticator's token, cookie or password,
    // the URL's password), held in the secrets registry while it lives,
    // whatever renews or replaces them meanwhile. Not sent.
    secrets::Held held;
};

struct Response {
    int status = 0;
    std::string reason;    // "Not Found"; the standard phrase when the line has none
    std::string protocol;  // "HTTP/1.1", "HTTP/2"
    Headers headers;       // in arrival order; of the final answer after redirects
    std::string body;      // when the request did not ask for a stream
    // When it did: pull from it; the transfer proceeds as it is read.
    // Close() (from any thread) or dropping the last reference aborts the
    // transfer. A compressed body that ends before its gzip trailer, or
    // whose trailer does not match, fails the last Read.
    BodyStreamPtr body_stream;
    std::string url;       // the URL of the final answer
    // The body arrived gzip-compressed and is handed over decompressed
    // (Content-Encoding and Content-Length are then removed from headers).
    bool uncompressed = false;
};

// Transport failures, classified by libcurl's error code.
enum class TransportErrorKind {
    Connect,           // refused, unreachable
    Dns,               // host name not resolved
    Timeout,           // connect, TLS handshake or overall time-out, or the context's deadline
    Tls,               // handshake and other TLS failures
    Certificate,       // the server's certificate failed verification
    Cancelled,         // the context was cancelled
    BadUrl,            // malformed URL, no scheme
    UnsupportedScheme, // anything but http and https (redirects too)
    InvalidHeader,     // a header name or value with CR, LF or NUL; nothing sent
    Send,              // writing the request failed (the body source included)
    Recv,              // reading the answer failed, connection dropped
    TooManyRedirects,
    BadContentEncoding,
    Other,
};

const char* TransportErrorKindName(TransportErrorKind kind);

// Text: `<Method> "<url>": <detail>`, with Method written like "Get", the
// URL's password masked (url::MaskPassword) and its control characters
// escaped (text::Quote). `url()` is the URL as given.
class TransportError : public Error {
public:
    TransportError(TransportErrorKind kind, std::string method, std::string url,
                   std::string detail, int curl_code = 0);
    TransportErrorKind kind() const { return kind_; }
    int curl_code() const { return curl_code_; }
    const std::string& detail() const { return detail_; }
    const std::string& url() const { return url_; }
    // The status line and headers of the answer when they had arrived before
    // the failure (its body was cut off); null when no answer came.
    const std::shared_ptr<const Response>& answer() const { return answer_; }
    // This failure, carrying the answer's head (its body left out).
    std::shared_ptr<const TransportError> WithAnswer(Response head) const;
    // Whether the proxy failed (its setting, reaching it, its certificate,
    // its answer to CONNECT) rather than the service; the detail then names
    // the proxy, its variable and its URL with the password masked.
    bool proxy_failure() const { return proxy_failure_; }
    std::shared_ptr<const TransportError> AsProxyFailure() const;

private:
    TransportErrorKind kind_;
    int curl_code_;
    std::string url_;
    std::string detail_;
    std::shared_ptr<const Response> answer_;
    bool proxy_failure_ = false;
};

class Transport {
public:
    virtual ~Transport() = default;
    // Returns once the answer's status line and headers have arrived (and
    // the body too unless a stream was asked for). An error status is a
    // Response, not an error; an answer whose Content-Length is not one plain
    // decimal number of at most 63 bits (repeats only of itself) is a Recv
    // error, `malformed answer: invalid Content-Length "..."` (or `differing
    // Content-Length "..." and "..."`; for the values libcurl refuses before
    // the transport sees them, empty, negative or no number, without the
    // value).
    //
    // An answer whose connection ends before the end of its headers (after
    // its status line or inside its header lines) is a Recv error, "the
    // answer was cut off before the end of its headers".
    //
    // When a request leaves more than once:
    // - A GET or HEAD goes once more, on a new connection, when a reused
    //   connection ended (closed, reset) before a whole status line came
    //   (none of it, or a part without its line end), or held bytes that
    //   were no answer to it; not when its body cannot start again.
    // - Any request goes out on a new connection when its first write on a
    //   reused connection failed, so that none of it left.
    // - A followed 307 or 308 sends it again, body and all, to the Location.
    // Nothing else: once any byte of another request has left, a connection
    // that ends before a whole status line is a Recv error ("... before a
    // whole status line came"), whatever the body, which is then not asked
    // to start again, since the server may have acted on the request; only
    // the caller's retry policy may send it again. A 417 to a caller's
    // Expect: 100-continue is the answer (libcurl drops its body), not a
    // reason to send the request once more without the Expect.
    // A failure's text is that of the attempt that failed last: a shortage
    // of descriptors says so ("... Too many open files"); then the alert
    // that the TLS peer ended with; then libcurl's own words for it, or its
    // curl code's text when libcurl wrote none.
    virtual Result<Response> Send(const Request& request) = 0;
};

using TransportPtr = std::shared_ptr<Transport>;

struct TransportOptions {
    // Proxies from HTTPS_PROXY/https_proxy, HTTP_PROXY/http_proxy,
    // ALL_PROXY/all_proxy and NO_PROXY/no_proxy (a value without a scheme
    // is read as http://); loopback hosts (url::IsLoopbackHost) never go
    // through a proxy. Off: always direct.
    bool proxy_from_environment = true;
    // Keep cookies that answers set and send them back (per transport).
    bool cookies = false;
    // For the name's lookup and the TCP connection; a TLS handshake then has
    // its own time from the moment it starts, however late in the connect
    // time that is (with an https proxy, and inside a proxy's tunnel). A
    // lookup that the system's resolver has not finished by then is left to
    // end by itself, unwaited for. A name whose connect failed is looked up
    // again by the next request there.
    std::chrono::milliseconds connect_timeout{30000};
    std::chrono::milliseconds tls_handshake_timeout{10000};
    // Ask for gzip and decompress answers transparently (not when the
    // caller sends its own Accept-Encoding).
    bool accept_gzip = true;
    // For tests only, which must not touch the machine's store: a PEM file
    // of the authorities trusted instead of the system's. No user setting
    // reaches it.
    std::string ca_file{};
};

// Every transport speaks TLS 1.2 at least, with servers and https proxies
// alike, and matches a verified certificate to its host by subjectAltName
// alone (a certificate that names its host only in its common name is
// refused); with verification skipped, nothing of the certificate is checked.

TransportPtr NewCurlTransport(TransportOptions options = {});

// The process-wide default transport (options as above, no cookies).
TransportPtr DefaultTransport();
// Drops the default transport and with it its idle connections, so that a
// process can close them before its exit handlers run (OpenSSL's own among
// them); a later DefaultTransport() makes a new one.
void ReleaseDefaultTransport();

// "Basic " + base64(user ":" password).
std::string BasicAuthorization(std::string_view user, std::string_view password);

// The standard reason phrase of a status ("Not Found"); empty for codes without one.
std::string StatusText(int status);

// Error unless every name is a token and no name or value holds CR, LF or NUL.
Result<void> ValidateHeaders(const Headers& headers);

}  // namespace platform::http
