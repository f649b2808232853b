#pragma once
// Sending one token request: the client that token requests use, the 30 s
// limit, masked debug dumps and the detailed response of an error answer.

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "core/detailed_response.hpp"
#include "core/http_client.hpp"
#include "core/logger.hpp"
#include "core/request_builder.hpp"
#include "platform/http/transport.hpp"
#include "platform/result.hpp"

namespace core::detail {

inline constexpr std::chrono::seconds kTokenRequestTimeout{30};

// Over the platform's default transport; with verification off, over a
// transport of its own that verifies no certificate and takes no proxy.
HttpClientPtr NewTokenClient(bool disableSSLVerification);

// Sets a builder header, replacing every entry of the name in any letter case.
void SetBuilderHeader(RequestBuilder& builder, const std::string& name, std::string value);

// Sends within kTokenRequestTimeout on `ctx` (may be null). At debug level
// the request and the answer's head go to `logger`, masked; an answer's body
// is left out, since it carries the token.
platform::Result<platform::http::Response> SendTokenRequest(platform::http::Request& request,
                                                            const HttpClientPtr& client,
                                                            const std::shared_ptr<Logger>& logger,
                                                            const platform::http::ContextPtr& ctx);

// Status, headers and the body as raw result.
DetailedResponsePtr TokenErrorResponse(const platform::http::Response& response);

}  // namespace core::detail
