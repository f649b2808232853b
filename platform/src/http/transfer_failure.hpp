#pragma once
// What a failed transfer says: one function from what the transfer saw
// (libcurl's code and words, the OS error, the proxy, the TLS peer, the
// time-outs) to the error's text and kind. A proxy's own failure (its
// setting, reaching it, its TLS, its answer to CONNECT) is named as the
// proxy's, without its password; what the service does wrong stays the
// service's. No text quotes the bytes that were read.

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/context.hpp"
#include "platform/http/transport.hpp"
#include "proxy_choice.hpp"

namespace platform::http::detail {

// What ended a transfer from this side, before libcurl did.
enum class Aborted { No, Context, Closed, Handshake };

// What a finished transfer saw, filled in by its exchange.
struct TransferSeen {
    std::string method;
    std::string url;
    CURLcode result = CURLE_OK;
    std::string curl_text;  // what libcurl wrote of the attempt that failed last
    Aborted aborted = Aborted::No;
    std::shared_ptr<const ContextError> context_error;  // why the request's context ended, if it has
    ErrorPtr callback_error;  // a callback's own failure, which ended the transfer
    ErrorPtr body_error;      // reading the request body failed
    bool answer_stands = false;  // a resend after an answer was refused; the answer is the result

    int socket_error = 0;  // of the last socket() opened for the transfer
    long os_error = 0;     // libcurl's last OS error
    int attempts = 0;      // the request's goings out, libcurl's own resends included
    bool request_sent = false;
    bool met_bytes_of_no_answer = false;  // a reused connection held bytes before any answer
    bool head_ended = false;              // the final answer's head had ended
    // libcurl was refused memory during the transfer, or its allocations
    // are not counted and that cannot be ruled out.
    bool memory_may_have_run_out = true;

    const ChosenProxy* proxy = nullptr;  // the proxy the request was given, if any
    long tunnel = 0;                     // the proxy's answer to CONNECT
    long proxy_certificate = 0;          // the proxy certificate's verification result

    int peer_alert = -1;  // the fatal alert the TLS peer sent, if any
    bool handshake_cut = false;     // the server ended its handshake inside an https proxy's tunnel
    bool common_name_only = false;  // a certificate named no host by subjectAltName
    std::string store_file;         // SSL_CERT_FILE, when the transfer's store is read from it

    std::chrono::milliseconds handshake_timeout{0};
    // The request's overall time-out, when libcurl's time-out was that one
    // rather than the connect time-out.
    std::optional<std::chrono::milliseconds> overall_timeout_passed;
};

// The failure of a finished transfer; nothing when it succeeded, or when an
// answer stands.
ErrorPtr TransferFailure(const TransferSeen& seen);

// The text of a request that ran out of its time-out, however many hops it took.
std::string TimeoutText(std::chrono::milliseconds timeout);

}  // namespace platform::http::detail
