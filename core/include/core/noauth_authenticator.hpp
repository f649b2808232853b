#pragma once
// No authentication: requests go out as they are.

#include <memory>

#include "core/authenticator.hpp"

namespace core {

class NoAuthAuthenticator : public Authenticator {
public:
    platform::Result<void> Authenticate(platform::http::Request&) override { return {}; }
    std::string AuthenticationType() const override { return AUTHTYPE_NOAUTH; }
    platform::Result<void> Validate() const override { return {}; }
};

platform::Result<std::shared_ptr<NoAuthAuthenticator>> NewNoAuthAuthenticator();

}  // namespace core
