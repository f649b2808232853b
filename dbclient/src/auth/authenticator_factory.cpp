/*
 * Chooses an authenticator from a service's external properties. An AUTH_TYPE naming the session
 * type, in whatever letter case, gives a session authenticator built from the property map; other
 * types, and a service without properties, go to the core factory.
 */
#include "core/authenticator_factory.hpp"
#include "core/service_properties.hpp"
#include "dbclient/auth/couchdb_session_authenticator.hpp"
#include "platform/http/headers.hpp"

namespace dbclient::auth {

platform::Result<core::AuthenticatorPtr> GetAuthenticatorFromEnvironment(std::string_view credentialKey) {
    auto found = core::getServiceProperties(credentialKey);
    if (!found) return found.error();
    const std::optional<core::ServicePropertyMap>& properties = found.value();
    if (properties) {
        auto authType = core::PropertyValue(&*properties, "AUTH_TYPE");
        if (authType && platform::http::EqualsIgnoreCase(*authType, AUTHTYPE_COUCHDB_SESSION)) {
            // Incomplete credentials end here with their error and don't fall through to the core
            // factory.
            auto made = NewCouchDbSessionAuthenticatorFromMap(&*properties);
            if (!made) return made.error();
            const CouchDbSessionAuthenticatorPtr& authenticator = made.value();
            // Serves until the first Authenticate, which replaces it with the request's own
            // origin.
            if (auto url = core::PropertyValue(&*properties, "URL"); url && !url->empty()) authenticator->SetURL(*url);
            if (auto disable = core::PropertyValue(&*properties, "DISABLE_SSL"); disable && !disable->empty()) {
                if (core::ParseServiceBool(*disable) == true) authenticator->SetDisableSSLVerification(true);
            }
            return core::AuthenticatorPtr(authenticator);
        }
    }
    return core::GetAuthenticatorFromEnvironment(credentialKey);
}

}  // namespace dbclient::auth
