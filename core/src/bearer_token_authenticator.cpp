/*
 * Sends a fixed bearer token in the Authorization header of a request and holds it in the secrets
 * registry. Construction takes the hold without checks; the factories then call Validate and hand
 * back its error in place of the object.
 */
#include "core/bearer_token_authenticator.hpp"

#include "core/authenticator_messages.hpp"
#include "core/secret_registry.hpp"

namespace core {

BearerTokenAuthenticator::BearerTokenAuthenticator(std::string bearerToken) : BearerToken(std::move(bearerToken)) {
    HoldToken();
}

secrets::Held BearerTokenAuthenticator::HoldToken() {
    return held_.Keep(BearerToken, [this] { return secrets::HoldToken(BearerToken); });
}

platform::Result<void> BearerTokenAuthenticator::Authenticate(platform::http::Request& request) {
    // The request gets a hold of its own, so the token stays held for it even if the authenticator
    // goes first.
    request.held.Add(HoldToken());
    request.headers.Set("Authorization", "Bearer " + BearerToken);
    return {};
}

platform::Result<void> BearerTokenAuthenticator::Validate() const {
    if (BearerToken.empty()) return RequiredPropertyError("BearerToken");
    return {};
}

platform::Result<std::shared_ptr<BearerTokenAuthenticator>> NewBearerTokenAuthenticator(std::string bearerToken) {
    auto authenticator = std::make_shared<BearerTokenAuthenticator>(std::move(bearerToken));
    if (auto valid = authenticator->Validate(); !valid) return valid.error();
    return authenticator;
}

platform::Result<std::shared_ptr<BearerTokenAuthenticator>> newBearerTokenAuthenticatorFromMap(
    const ServicePropertyMap* properties) {
    if (properties == nullptr) return NilPropertiesError();
    return NewBearerTokenAuthenticator(PropertyValue(properties, "BEARER_TOKEN").value_or(""));
}

}  // namespace core
