#pragma once
// A fixed bearer token.

#include <memory>
#include <string>

#include "core/authenticator.hpp"
#include "core/secret_registry.hpp"
#include "core/service_properties.hpp"

namespace core {

class BearerTokenAuthenticator : public Authenticator {
public:
    // Holds the token in the secrets registry while it (or a copy) lives,
    // and the one it sends when a program has set another.
    explicit BearerTokenAuthenticator(std::string bearerToken);

    platform::Result<void> Authenticate(platform::http::Request& request) override;
    std::string AuthenticationType() const override { return AUTHTYPE_BEARER_TOKEN; }
    platform::Result<void> Validate() const override;

    std::string BearerToken;

private:
    secrets::Held HoldToken();
    secrets::Keeper held_;
};

platform::Result<std::shared_ptr<BearerTokenAuthenticator>> NewBearerTokenAuthenticator(std::string bearerToken);

// "BEARER_TOKEN"; no map is an error.
platform::Result<std::shared_ptr<BearerTokenAuthenticator>> newBearerTokenAuthenticatorFromMap(
    const ServicePropertyMap* properties);

}  // namespace core
