#include "transfer_failure.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/text/format.hpp"
#include "platform/url/url.hpp"
#include "curl_allocations.hpp"
#include "tls_rules.hpp"

namespace platform::http::detail {

namespace {

constexpr const char* kNoAnswerText = "the reused connection held bytes that were no answer to the request";

ErrorPtr Fail(const TransferSeen& seen, TransportErrorKind kind, std::string detail, int code) {
    return std::make_shared<TransportError>(kind, seen.method, seen.url, std::move(detail), code);
}

ErrorPtr ProxyFail(const TransferSeen& seen, TransportErrorKind kind, std::string detail, int code) {
    return TransportError(kind, seen.method, seen.url, std::move(detail), code).AsProxyFailure();
}

// How OpenSSL words an alert that a peer sent ("tlsv13 alert certificate required").
std::string AlertText(int alert) {
    const char* reason = ERR_reason_error_string(ERR_PACK(ERR_LIB_SSL, 0, SSL_AD_REASON_OFFSET + alert));
    return reason ? reason : SSL_alert_desc_string_long(alert);
}

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

std::string OsErrorText(int error) { return std::strerror(error); }

// Whether libcurl's refusal of a malformed URL may be that of the request's
// own URL rather than its proxy's: it does not read as libcurl reads one, or
// its host is a name that libcurl converts (IDN), which it does before the
// proxy's.
bool MayBeMalformed(const std::string& request_url) {
    CURLU* u = curl_url();
    if (!u) return true;
    char* host = nullptr;
    bool may = curl_url_set(u, CURLUPART_URL, request_url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) !=
                   CURLUE_OK ||
               curl_url_get(u, CURLUPART_HOST, &host, 0) != CURLUE_OK || !host;
    if (!may)
        may = std::any_of(host, host + std::strlen(host), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    curl_free(host);
    curl_url_cleanup(u);
    return may;
}

// The text of a transfer's failure. The OS error first: libcurl words a
// socket() that found no free descriptor as a connection that could not be
// made. Then the alert that the TLS peer ended with, which libcurl's text
// can miss: its buffer keeps the first text of a transfer, and an early
// reset makes it a note of its own. Then libcurl's words, or its code's.
std::string FailureText(const TransferSeen& seen) {
    const CURLcode code = seen.result;
    std::string text = seen.curl_text;
    // Notes of libcurl's on the connection's addresses, which end nothing.
    if (text.rfind("getpeername() failed", 0) == 0 || text.rfind("getsockname() failed", 0) == 0) text.clear();
    if (code == CURLE_COULDNT_CONNECT && OutOfDescriptors(seen.socket_error))
        return "cannot open a socket: " + OsErrorText(seen.socket_error);
    if (OutOfDescriptors(static_cast<int>(seen.os_error))) {
        const std::string shortage = OsErrorText(static_cast<int>(seen.os_error));
        if (text.empty()) return std::string(curl_easy_strerror(code)) + ": " + shortage;
        return text.find(shortage) == std::string::npos ? text + ": " + shortage : text;
    }
    if (seen.peer_alert >= 0) {
        const std::string alert = AlertText(seen.peer_alert);
        if (text.find(alert) == std::string::npos) return "TLS alert received: " + alert;
    } else if (seen.handshake_cut) {
        return "the server ended the connection during the TLS handshake: " +
               (text.empty() ? std::string(curl_easy_strerror(code)) : text);
    }
    if (seen.common_name_only && code == CURLE_PEER_FAILED_VERIFICATION)
        return text + " (the certificate names its host only in its common name, and a host is matched against "
                      "the subjectAltName alone)";
    return text.empty() ? std::string(curl_easy_strerror(code)) : text;
}

// The failure of a finished transfer as libcurl reports it, or nothing.
ErrorPtr CurlFailure(const TransferSeen& seen) {
    if (seen.result == CURLE_OK) return nullptr;
    if (seen.callback_error) return seen.callback_error;
    if (seen.answer_stands && seen.aborted == Aborted::No) return nullptr;
    const int code = static_cast<int>(seen.result);
    if (seen.aborted == Aborted::Context || (seen.result == CURLE_ABORTED_BY_CALLBACK && seen.context_error)) {
        const auto& err = seen.context_error;
        bool deadline = err && err->reason() == ContextError::Reason::DeadlineExceeded;
        return Fail(seen, deadline ? TransportErrorKind::Timeout : TransportErrorKind::Cancelled,
                    err ? err->message() : "context canceled", code);
    }
    if (seen.aborted == Aborted::Closed)
        return Fail(seen, TransportErrorKind::Cancelled, "response body closed", code);
    if (seen.aborted == Aborted::Handshake)
        return Fail(seen, TransportErrorKind::Timeout,
                    "TLS handshake timed out after " + std::to_string(seen.handshake_timeout.count()) +
                        " milliseconds",
                    static_cast<int>(CURLE_OPERATION_TIMEDOUT));
    if (seen.body_error)
        return Fail(seen, TransportErrorKind::Send, "reading the request body: " + seen.body_error->message(), code);

    std::string detail = FailureText(seen);
    // libcurl names the file, not where it came from.
    if (seen.result == CURLE_SSL_CACERT_BADFILE && !seen.store_file.empty() &&
        detail.find(seen.store_file) != std::string::npos)
        return Fail(seen, TransportErrorKind::Tls,
                    StoreFileFault(seen.store_file, "no certificate could be read from it"), code);
    switch (seen.result) {
        case CURLE_COULDNT_CONNECT:
            return Fail(seen, TransportErrorKind::Connect, detail, code);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return Fail(seen, TransportErrorKind::Dns, detail, code);
        case CURLE_OPERATION_TIMEDOUT:
            if (seen.overall_timeout_passed)
                return Fail(seen, TransportErrorKind::Timeout, TimeoutText(*seen.overall_timeout_passed), code);
            return Fail(seen, TransportErrorKind::Timeout, detail, code);
        case CURLE_PEER_FAILED_VERIFICATION:
            return Fail(seen, TransportErrorKind::Certificate, "certificate verification failed: " + detail, code);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_CLIENTCERT:
            return Fail(seen, TransportErrorKind::Tls, detail, code);
        case CURLE_URL_MALFORMAT:
            return Fail(seen, TransportErrorKind::BadUrl, detail, code);
        case CURLE_UNSUPPORTED_PROTOCOL:
            if (seen.met_bytes_of_no_answer) return Fail(seen, TransportErrorKind::Recv, kNoAnswerText, code);
            // Once the request is out, this is libcurl's word for an
            // answer that is no HTTP (no status line, a status past 999).
            if (seen.request_sent) return Fail(seen, TransportErrorKind::Recv, "malformed answer: " + detail, code);
            return Fail(seen, TransportErrorKind::UnsupportedScheme, "unsupported protocol scheme: " + detail, code);
        case CURLE_OUT_OF_MEMORY:
            // Also libcurl's word, without a text, for a line of the head
            // past its limit: what a transfer that was refused no memory
            // met while the head came.
            if (seen.request_sent && !seen.head_ended && !seen.memory_may_have_run_out && seen.curl_text.empty())
                return Fail(seen, TransportErrorKind::Recv,
                            "the answer's head is larger than libcurl's limit: a line of more than " +
                                std::to_string(kCurlHeadLineLimit) + " bytes",
                            code);
            return Fail(seen, TransportErrorKind::Other, detail, code);
        case CURLE_BAD_CONTENT_ENCODING:
            return Fail(seen, TransportErrorKind::BadContentEncoding, "corrupt compressed answer: " + detail, code);
        case CURLE_SEND_ERROR:
        case CURLE_READ_ERROR:
        case CURLE_UPLOAD_FAILED:
        case CURLE_SEND_FAIL_REWIND:
            return Fail(seen, TransportErrorKind::Send, detail, code);
        case CURLE_WEIRD_SERVER_REPLY:
            // libcurl refuses these values before any callback sees the
            // line, and names no value.
            if (detail == "Invalid Content-Length: value")
                return Fail(seen, TransportErrorKind::Recv,
                            "malformed answer: invalid Content-Length (empty, negative or no number)", code);
            [[fallthrough]];
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            if (seen.met_bytes_of_no_answer) return Fail(seen, TransportErrorKind::Recv, kNoAnswerText, code);
            return Fail(seen, TransportErrorKind::Recv, detail, code);
        default:
            return Fail(seen, TransportErrorKind::Other, detail, code);
    }
}

// A failure from libcurl named as the proxy's when the proxy caused it:
// its setting, reaching it, its TLS, its answer to CONNECT. One that
// came once the request went out, or once the tunnel stood, is the
// service's; and so is any when NO_PROXY may have sent the request
// direct and nothing shows that it went to the proxy.
ErrorPtr OfProxy(const TransferSeen& seen, const ErrorPtr& failure) {
    const ChosenProxy& proxy = *seen.proxy;
    auto* transport = dynamic_cast<const TransportError*>(failure.get());
    if (!transport) return failure;
    const int code = transport->curl_code();  // a handshake's time-out has its own
    if (!proxy.fault.empty()) {
        if (seen.result != CURLE_COULDNT_RESOLVE_PROXY) return failure;
        return ProxyFail(seen, TransportErrorKind::BadUrl,
                         "the proxy setting " + proxy.variable + " does not read: " +
                             text::Quote(url::MaskProxyPassword(proxy.url)) + ": " + proxy.fault,
                         code);
    }
    if (seen.attempts > 0) return failure;
    if (seen.result == CURLE_URL_MALFORMAT && MayBeMalformed(seen.url)) return failure;
    const long tunnel = seen.tunnel;
    if (tunnel >= 200 && tunnel < 300) return failure;
    const bool at_proxy = tunnel != 0 || seen.proxy_certificate != 0 || seen.result == CURLE_COULDNT_RESOLVE_PROXY;
    if (!at_proxy && proxy.may_go_direct) return failure;
    if (tunnel != 0) {
        const std::string reason = StatusText(static_cast<int>(tunnel));
        return ProxyFail(seen, transport->kind(),
                         proxy.Name() + " refused the tunnel: " + std::to_string(tunnel) +
                             (reason.empty() ? "" : " " + reason),
                         code);
    }
    return ProxyFail(seen, transport->kind(), proxy.Name() + " failed: " + transport->detail(), code);
}

}  // namespace

ErrorPtr TransferFailure(const TransferSeen& seen) {
    auto failure = CurlFailure(seen);
    // A handshake that ran out of time may be the proxy's.
    const bool handshake = seen.aborted == Aborted::Handshake;
    if (!failure || !seen.proxy || seen.callback_error || (seen.aborted != Aborted::No && !handshake) ||
        seen.body_error)
        return failure;
    if (seen.result == CURLE_ABORTED_BY_CALLBACK && !handshake) return failure;
    return OfProxy(seen, failure);
}

std::string TimeoutText(std::chrono::milliseconds timeout) {
    return "Operation timed out after " + std::to_string(timeout.count()) + " milliseconds";
}

}  // namespace platform::http::detail
