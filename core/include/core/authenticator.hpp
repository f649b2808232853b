#pragma once
// The interface every authenticator implements.

#include <memory>
#include <string>

#include "platform/http/transport.hpp"
#include "platform/result.hpp"

namespace core {

class Authenticator {
public:
    virtual ~Authenticator() = default;
    // Adds the credentials to the request's headers, and what they hold of
    // the secrets registry to the request's (request.held), so that they
    // stay masked while the request and its result live; on an error the
    // request must not be sent.
    virtual platform::Result<void> Authenticate(platform::http::Request& request) = 0;
    // "basic", "bearerToken", "iam", "fnwd", "noAuth", ...
    virtual std::string AuthenticationType() const = 0;
    // The first configured value that is wrong, as an error.
    virtual platform::Result<void> Validate() const = 0;
};

using AuthenticatorPtr = std::shared_ptr<Authenticator>;

inline constexpr const char* AUTHTYPE_BASIC = "basic";
inline constexpr const char* AUTHTYPE_BEARER_TOKEN = "bearerToken";
inline constexpr const char* AUTHTYPE_IAM = "iam";
inline constexpr const char* AUTHTYPE_FNWD = "fnwd";
inline constexpr const char* AUTHTYPE_NOAUTH = "noAuth";

}  // namespace core
