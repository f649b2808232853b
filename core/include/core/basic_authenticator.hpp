#pragma once
// HTTP basic authentication.

#include <memory>
#include <string>

#include "core/authenticator.hpp"
#include "core/secret_registry.hpp"
#include "core/service_properties.hpp"

namespace core {

class BasicAuthenticator : public Authenticator {
public:
    // Holds the credentials in the secrets registry while it (or a copy)
    // lives, and those it sends when a program has changed them.
    BasicAuthenticator(std::string username, std::string password);

    platform::Result<void> Authenticate(platform::http::Request& request) override;
    std::string AuthenticationType() const override { return AUTHTYPE_BASIC; }
    platform::Result<void> Validate() const override;

    std::string Username;
    std::string Password;

private:
    secrets::Held HoldCredentials();
    secrets::Keeper held_;
};

platform::Result<std::shared_ptr<BasicAuthenticator>> NewBasicAuthenticator(std::string username,
                                                                           std::string password);

// "USERNAME" and "PASSWORD" (absent counts as empty); no map is an error.
platform::Result<std::shared_ptr<BasicAuthenticator>> newBasicAuthenticatorFromMap(
    const ServicePropertyMap* properties);

}  // namespace core
