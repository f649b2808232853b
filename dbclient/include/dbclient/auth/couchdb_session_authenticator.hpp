#pragma once
// Authenticates requests with a CouchDB session cookie: logs in once at the
// database's "/_session" with a user name and password, adds the
// "AuthSession" cookie to every request, renews the session in the
// background before it runs out and logs in again once it has.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/authenticator.hpp"
#include "core/http_client.hpp"
#include "core/service_properties.hpp"
#include "platform/result.hpp"

namespace dbclient::auth {

inline constexpr const char* AUTHTYPE_COUCHDB_SESSION = "COUCHDB_SESSION";

namespace detail {
struct SessionState;
}

class CouchDbSessionAuthenticator : public core::Authenticator {
public:
    using Clock = std::chrono::system_clock;

    CouchDbSessionAuthenticator(std::string username, std::string password);
    // Waits for a background renewal that is still running (it is cancelled).
    ~CouchDbSessionAuthenticator() override;
    CouchDbSessionAuthenticator(const CouchDbSessionAuthenticator&) = delete;
    CouchDbSessionAuthenticator& operator=(const CouchDbSessionAuthenticator&) = delete;

    platform::Result<void> Authenticate(platform::http::Request& request) override;
    std::string AuthenticationType() const override { return AUTHTYPE_COUCHDB_SESSION; }
    platform::Result<void> Validate() const override;

    // Set before the authenticator is shared; read afterwards.
    std::string Username;
    std::string Password;
    // The client of the session requests; when none, the first session
    // request makes one (30 s overall time-out, no proxy) and keeps it.
    core::HttpClientPtr Client;

    // Where session requests go until the first Authenticate names the
    // origin of a real request.
    void SetURL(std::string url);
    std::string URL() const;
    // Whether the client the authenticator makes for itself skips the
    // verification of server certificates.
    void SetDisableSSLVerification(bool disable);
    bool DisableSSLVerification() const;

    // The present time of the session rules (replaceable in tests).
    void SetClock(std::function<Clock::time_point()> now);

    // The current session's cookie value, expiry and renewal time; empty when
    // there is no session (for diagnostics and tests).
    struct SessionInfo {
        std::string cookieValue;
        Clock::time_point expires;
        Clock::time_point refreshTime;
    };
    std::optional<SessionInfo> CurrentSession() const;
    // Blocks until no background renewal runs (tests).
    void WaitForRefresh() const;

private:
    std::shared_ptr<detail::SessionState> state_;
};

using CouchDbSessionAuthenticatorPtr = std::shared_ptr<CouchDbSessionAuthenticator>;

// Validated: empty or wrapped ({...}, "...") credentials are refused.
platform::Result<CouchDbSessionAuthenticatorPtr> NewCouchDbSessionAuthenticator(std::string username,
                                                                               std::string password);
// USERNAME and PASSWORD of the map (absent counts as empty); no map is an error.
platform::Result<CouchDbSessionAuthenticatorPtr> NewCouchDbSessionAuthenticatorFromMap(
    const core::ServicePropertyMap* properties);

// AUTH_TYPE COUCHDB_SESSION (any case) gives this authenticator, with URL and
// DISABLE_SSL applied; every other configuration goes to the core's factory.
// No configuration: no authenticator and no error.
platform::Result<core::AuthenticatorPtr> GetAuthenticatorFromEnvironment(std::string_view credentialKey);

}  // namespace dbclient::auth
