/*
 * Puts a username and password on requests as a Basic Authorization header and holds both in the
 * secrets registry meanwhile. The factories build the object first and then run Validate on it, so
 * a caller gets either a checked authenticator or an error; the constructor itself checks nothing.
 */
#include "core/basic_authenticator.hpp"

#include "core/authenticator_messages.hpp"
#include "core/secret_registry.hpp"

namespace core {

BasicAuthenticator::BasicAuthenticator(std::string username, std::string password)
    : Username(std::move(username)), Password(std::move(password)) {
    HoldCredentials();
}

secrets::Held BasicAuthenticator::HoldCredentials() {
    std::string key = Username;
    // The zero byte marks where the username ends: without it "ab" with "c" and "a" with "bc"
    // would give the same key.
    key.push_back('\0');
    key += Password;
    return held_.Keep(key, [this] { return secrets::HoldCredentials(Username, Password); });
}

platform::Result<void> BasicAuthenticator::Authenticate(platform::http::Request& request) {
    request.held.Add(HoldCredentials());
    request.headers.Set("Authorization", platform::http::BasicAuthorization(Username, Password));
    return {};
}

platform::Result<void> BasicAuthenticator::Validate() const {
    if (Username.empty()) return RequiredPropertyError("Username");
    if (Password.empty()) return RequiredPropertyError("Password");
    if (HasBadFirstOrLastChar(Username)) return InvalidPropertyError("Username");
    if (HasBadFirstOrLastChar(Password)) return InvalidPropertyError("Password");
    return {};
}

platform::Result<std::shared_ptr<BasicAuthenticator>> NewBasicAuthenticator(std::string username,
                                                                           std::string password) {
    auto authenticator = std::make_shared<BasicAuthenticator>(std::move(username), std::move(password));
    if (auto valid = authenticator->Validate(); !valid) return valid.error();
    return authenticator;
}

platform::Result<std::shared_ptr<BasicAuthenticator>> newBasicAuthenticatorFromMap(
    const ServicePropertyMap* properties) {
    if (properties == nullptr) return NilPropertiesError();
    // A missing property becomes an empty string, which Validate then reports as a required
    // property.
    return NewBasicAuthenticator(PropertyValue(properties, "USERNAME").value_or(""),
                                 PropertyValue(properties, "PASSWORD").value_or(""));
}

}  // namespace core
