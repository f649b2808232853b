#pragma once
// The part every REST service client built on the core holds. `Request`
// runs the request road in one visible sequence: default headers and user
// agent → authenticate → masked debug dump → send (with retries when
// enabled) → masked dump of the answer → status check → decode.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/authenticator.hpp"
#include "core/detailed_response.hpp"
#include "core/http_client.hpp"
#include "core/request_builder.hpp"
#include "core/result_destination.hpp"
#include "core/secret_registry.hpp"
#include "platform/http/transport.hpp"
#include "platform/result.hpp"

namespace core {

struct ServiceOptions {
    std::string URL;
    AuthenticatorPtr Authenticator;
    bool EnableGzipCompression = false;
};

using ServiceOptionsPtr = std::shared_ptr<ServiceOptions>;

// The response (absent when no answer arrived) and the error of one call.
struct RequestResult {
    DetailedResponsePtr response;
    platform::ErrorPtr error;
};

class BaseService {
public:
    // Shared with whoever passed it to NewBaseService.
    ServiceOptionsPtr Options;
    // Added to every request; may be absent. Held, not copied.
    std::shared_ptr<HeaderMap> DefaultHeaders;
    HttpClientPtr Client;
    std::string UserAgent;

    // A new service with its own copy of the options (the authenticator is
    // shared) and the same default headers, client and user agent.
    std::shared_ptr<BaseService> Clone() const;

    platform::Result<void> ConfigureService(std::string_view serviceName);
    platform::Result<void> SetServiceURL(std::string url);
    platform::Result<void> SetURL(std::string url) { return SetServiceURL(std::move(url)); }
    const std::string& GetServiceURL() const { return Options->URL; }
    void SetDefaultHeaders(std::shared_ptr<HeaderMap> headers) { DefaultHeaders = std::move(headers); }
    void SetHTTPClient(HttpClientPtr client) { Client = std::move(client); }
    // Server certificates are no longer verified; a retrying client stays
    // retrying.
    void DisableSSLVerification();
    // Whether the client (or the retrying client's inner one) skips verification.
    bool IsSSLDisabled() const;
    void SetEnableGzipCompression(bool enable) { Options->EnableGzipCompression = enable; }
    bool GetEnableGzipCompression() const { return Options->EnableGzipCompression; }
    // The empty text restores the default user agent.
    void SetUserAgent(std::string userAgentString);

    // A retrying client replaces the current one; a count or an interval of
    // 0 or less keeps the default (4 retries, 30 s). Counts are bounded by
    // kMaxRetriesLimit. Verification stays off when it was turned off.
    void EnableRetries(int maxRetries, std::chrono::nanoseconds maxRetryInterval);
    void DisableRetries();

    // The answer and the error hold what the request sent (req.held: the
    // service URL's password, the authenticator's token, cookie or
    // password) in the secrets registry while they live, for whoever writes
    // them; so does the request.
    RequestResult Request(platform::http::Request& req, ResultDestination result = {});

    // Holds the service URL's password in the secrets registry while the
    // service (or a clone) lives; each request does it again, for a URL a
    // program set in the options itself, and holds it too.
    secrets::Held HoldServiceURL();

private:
    RequestResult Send(platform::http::Request& req, const ResultDestination& result);

    secrets::Keeper urlHeld_;
};

using BaseServicePtr = std::shared_ptr<BaseService>;

platform::Result<BaseServicePtr> NewBaseService(ServiceOptionsPtr options);

// "molvo-cpp-sdk-core-<version> (arch=...; os=...; cpp.version=...)".
std::string buildUserAgent();

inline constexpr const char* CORE_VERSION = "5.4.2";

// The advice that precedes a certificate failure.
inline constexpr const char* SSL_CERTIFICATION_ERROR_MESSAGE =
    "The connection failed because the SSL certificate is not valid. To use a self-signed certificate, "
    "disable verification of the server's SSL certificate by invoking the DisableSSLVerification() function "
    "on your service instance and/or use the DisableSSLVerification option of the authenticator.";

namespace detail {
// decodeAsMap: the body's first JSON value, which must be an object; numbers
// become doubles.
platform::Result<nlohmann::json> decodeAsMap(std::string_view body);
// The error text of an error answer's JSON object.
std::string getErrorMessage(const nlohmann::json& responseMap, int statusCode);
}  // namespace detail

}  // namespace core
