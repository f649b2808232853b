/*
 * Sends token requests for the authenticators, with debug dumps and error texts masked on the way.
 * SendTokenRequest fills in timeout and context, dumps the request when debug logging is on, sends
 * it, and then either masks the failure or dumps the response. TokenErrorResponse repacks a
 * response for error reporting.
 */
#include "detail/token_request.hpp"

#include "core/secret_sanitizer.hpp"
#include "detail/request_dump.hpp"
#include "platform/http/headers.hpp"
#include "platform/secrets/masks.hpp"
#include "platform/url/url.hpp"

namespace core::detail {

namespace {

// The failure of a body that can no longer go out whole, as with every dump.
platform::ErrorPtr DumpTokenRequest(platform::http::Request& request, Logger& logger) {
    // This may replace request.body, so it has to happen before the request is sent. A body that
    // was not read is logged as empty, and only a fatal failure stops the request.
    auto body = ReadBodyForDump(request);
    if (body.fatal) return body.fatal;
    logger.Debug("Request:\n" + platform::secrets::MaskDump(RequestHead(request), body.bytes.value_or("")) + "\n");
    return nullptr;
}

// Logs the head alone; response.body is not handed to the logger.
void DumpTokenResponse(const platform::http::Response& response, Logger& logger) {
    logger.Debug("Response:\n" + platform::secrets::MaskDump(ResponseHead(response), "") + "\n");
}

// A transport failure quotes the token service's URL, which may hold a password.
platform::ErrorPtr MaskedFailure(const platform::http::Request& request, const platform::ErrorPtr& failure) {
    if (!failure) return failure;
    std::string masked = SanitizeSecrets(failure->message());
    // With nothing to mask, the original error object is kept, along with its type.
    if (masked == failure->message()) return failure;
    // Still a transport failure, so that its kind tells what went wrong.
    if (auto* transport = dynamic_cast<const platform::http::TransportError*>(failure.get())) {
        return std::make_shared<const platform::http::TransportError>(
            transport->kind(), request.method, SanitizeSecrets(transport->url()), SanitizeSecrets(transport->detail()),
            transport->curl_code());
    }
    return platform::make_error(std::move(masked));
}

}  // namespace

HttpClientPtr NewTokenClient(bool disableSSLVerification) {
    // The default transport serves the normal case; the other client gets a transport of its own,
    // which takes no proxy from the environment.
    if (!disableSSLVerification) return std::make_shared<HttpClient>(platform::http::DefaultTransport());
    platform::http::TransportOptions options;
    options.proxy_from_environment = false;
    return std::make_shared<HttpClient>(platform::http::NewCurlTransport(options), true);
}

void SetBuilderHeader(RequestBuilder& builder, const std::string& name, std::string value) {
    // Names are compared without case, so setting "content-type" replaces an earlier
    // "Content-Type" and one entry remains.
    std::erase_if(builder.Header,
                  [&](const auto& entry) { return platform::http::EqualsIgnoreCase(entry.first, name); });
    builder.AddHeader(name, std::move(value));
}

platform::Result<platform::http::Response> SendTokenRequest(platform::http::Request& request,
                                                            const HttpClientPtr& client,
                                                            const std::shared_ptr<Logger>& logger,
                                                            const platform::http::ContextPtr& ctx) {
    if (!request.timeout) request.timeout = kTokenRequestTimeout;
    // A synchronous fetch passes a null context, which leaves the request's own in place.
    if (ctx) request.context = ctx;
    // Asked once, so a level change during the call cannot log a response without its request.
    const bool debug = logger && logger->IsLogLevelEnabled(LevelDebug);
    if (debug) {
        if (auto unsent = DumpTokenRequest(request, *logger)) return unsent;
    }
    auto response = client->Do(request);
    if (!response) return MaskedFailure(request, response.error());
    if (debug) DumpTokenResponse(response.value(), *logger);
    return response;
}

DetailedResponsePtr TokenErrorResponse(const platform::http::Response& response) {
    auto detailed = std::make_shared<DetailedResponse>();
    detailed->StatusCode = response.status;
    detailed->Headers = response.headers;
    // The body is kept raw and unparsed, so malformed content cannot cause a second failure here.
    detailed->RawResult = response.body;
    return detailed;
}

}  // namespace core::detail
