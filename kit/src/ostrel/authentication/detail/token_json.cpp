/*
 * Builds the Basic authorization value and the clearer error that the token-service clients return
 * when an answer cannot be decoded.
 */
#include "ostrel/authentication/detail/token_json.hpp"

#include "platform/http/transport.hpp"
#include "platform/json/errors.hpp"

namespace kit::authentication::detail {

std::string BasicHeader(const std::string& id, const std::string& secret) {
    return platform::http::BasicAuthorization(id, secret);
}

platform::ErrorPtr ExplainUndecodable(const rest::DoResult& result) {
    // Without a response there is no status to report, and an error of another type must keep it
    // for the clients' mapError, which looks for rest::ErrorResponse.
    if (!result.response ||
        !dynamic_cast<const platform::json::ParseError*>(result.error.get())) {
        return result.error;
    }
    return platform::make_error("the token service's answer is not JSON (status code " +
                                std::to_string(result.response->status) +
                                "): " + result.error->message());
}

}  // namespace kit::authentication::detail
