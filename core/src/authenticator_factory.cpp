/*
 * Builds the authenticator that a service's external properties ask for.
 * GetAuthenticatorFromEnvironment loads the property map for the credential key, compares
 * AUTH_TYPE with the entries of kKinds and calls the constructor of the matching one. The
 * constructors return pointers to their own types, so Make and MakeNoAuth convert them to
 * AuthenticatorPtr behind one signature that the table can hold.
 */
#include "core/authenticator_factory.hpp"

#include <array>
#include <string>

#include "core/authenticator_messages.hpp"
#include "core/basic_authenticator.hpp"
#include "core/bearer_token_authenticator.hpp"
#include "core/fenwold_authenticator.hpp"
#include "core/iam_authenticator.hpp"
#include "core/noauth_authenticator.hpp"
#include "core/service_properties.hpp"
#include "platform/json/parse.hpp"

namespace core {

namespace {

using MapConstructor = platform::Result<AuthenticatorPtr> (*)(const ServicePropertyMap*);

// Construct is a template argument, not a parameter, so each instantiation is a plain function
// that fits MapConstructor.
template <auto Construct>
platform::Result<AuthenticatorPtr> Make(const ServicePropertyMap* properties) {
    auto made = Construct(properties);
    if (!made) return made.error();
    return AuthenticatorPtr(std::move(made.value()));
}

platform::Result<AuthenticatorPtr> MakeNoAuth(const ServicePropertyMap*) {
    auto made = NewNoAuthAuthenticator();
    if (!made) return made.error();
    return AuthenticatorPtr(std::move(made.value()));
}

struct Kind {
    const char* authType;
    MapConstructor construct;
};

// Tried in this order; the first type equal ignoring case wins.
const std::array<Kind, 5> kKinds = {{
    {AUTHTYPE_BASIC, &Make<newBasicAuthenticatorFromMap>},
    {AUTHTYPE_BEARER_TOKEN, &Make<newBearerTokenAuthenticatorFromMap>},
    {AUTHTYPE_IAM, &Make<newIamAuthenticatorFromMap>},
    {AUTHTYPE_FNWD, &Make<newFenwoldAuthenticatorFromMap>},
    {AUTHTYPE_NOAUTH, &MakeNoAuth},
}};

}  // namespace

platform::Result<AuthenticatorPtr> GetAuthenticatorFromEnvironment(std::string_view credentialKey) {
    auto properties = getServiceProperties(credentialKey);
    if (!properties) return properties.error();
    // No properties is not an error: the caller gets a null pointer and must test for it.
    if (!properties->has_value()) return AuthenticatorPtr();
    const ServicePropertyMap* map = &properties->value();

    std::string authType = PropertyValue(map, "AUTH_TYPE").value_or("");
    // An absent and an empty AUTH_TYPE both select IAM.
    if (authType.empty()) authType = AUTHTYPE_IAM;
    for (const Kind& kind : kKinds) {
        if (platform::json::equal_fold(authType, kind.authType)) return kind.construct(map);
    }
    return UnrecognizedAuthTypeError(authType);
}

}  // namespace core
