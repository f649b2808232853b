#pragma once
// The authenticator that a service's external properties configure.

#include <string_view>

#include "core/authenticator.hpp"
#include "platform/result.hpp"

namespace core {

// By "AUTH_TYPE" (any letter case; empty or absent means "iam"): "basic",
// "bearerToken", "iam", "fnwd" or "noAuth". No properties for the service
// gives a null authenticator and no error; a constructor's error is passed
// on; any other type is "Unrecognized authentication type: %s".
platform::Result<AuthenticatorPtr> GetAuthenticatorFromEnvironment(std::string_view credentialKey);

}  // namespace core
