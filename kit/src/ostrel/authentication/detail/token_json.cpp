#include "ostrel/authentication/detail/token_json.hpp"

#include "platform/http/transport.hpp"

namespace kit::authentication::detail {

std::string BasicHeader(const std::string& id, const std::string& secret) {
    return platform::http::BasicAuthorization(id, secret);
}

}  // namespace kit::authentication::detail
