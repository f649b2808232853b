#pragma once
// The HTTP client of a base service: a pooled transport with its TLS
// setting, or the retrying client of retry_policy.hpp over one.

#include <memory>

#include "platform/http/transport.hpp"
#include "platform/result.hpp"

namespace core {

class RetryableHTTPClient;

class HttpClient {
public:
    // Over a new pooled transport; `insecureSkipVerify` skips the
    // verification of server certificates.
    static std::shared_ptr<HttpClient> NewPooled(bool insecureSkipVerify = false);

    HttpClient(platform::http::TransportPtr transport, bool insecureSkipVerify = false)
        : transport_(std::move(transport)), insecureSkipVerify_(insecureSkipVerify) {}
    // A client whose transport is the retrying transport of `retrying`.
    explicit HttpClient(std::shared_ptr<RetryableHTTPClient> retrying) : retrying_(std::move(retrying)) {}

    const platform::http::TransportPtr& Transport() const { return transport_; }
    bool InsecureSkipVerify() const { return insecureSkipVerify_; }
    const std::shared_ptr<RetryableHTTPClient>& Retrying() const { return retrying_; }

    // One attempt (or the whole retry loop for a retrying client).
    platform::Result<platform::http::Response> Do(platform::http::Request& request) const;

private:
    platform::http::TransportPtr transport_;
    bool insecureSkipVerify_ = false;
    std::shared_ptr<RetryableHTTPClient> retrying_;
};

using HttpClientPtr = std::shared_ptr<HttpClient>;

}  // namespace core
