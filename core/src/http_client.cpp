/*
 * Hands a request to the retrying client if there is one, and otherwise marks it with the
 * certificate setting and sends it over the transport.
 */
#include "core/http_client.hpp"

#include "core/retry_policy.hpp"

namespace core {

std::shared_ptr<HttpClient> HttpClient::NewPooled(bool insecureSkipVerify) {
    return std::make_shared<HttpClient>(platform::http::NewCurlTransport(), insecureSkipVerify);
}

platform::Result<platform::http::Response> HttpClient::Do(platform::http::Request& request) const {
    if (retrying_) return retrying_->Do(request);
    // Checked before the request is touched.
    if (!transport_) return platform::make_error("the HTTP client has no transport");
    request.insecure_skip_verify = insecureSkipVerify_;
    return transport_->Send(request);
}

}  // namespace core
