#pragma once
// Bearer tokens from the Fenwold data platform's authorization service in
// exchange for a user name and a password or an API key. Cached and renewed
// like the IAM tokens, with locks of its own kind; any failed fetch drops the
// cached token.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/authenticator.hpp"
#include "core/secret_registry.hpp"
#include "core/http_client.hpp"
#include "core/service_properties.hpp"

namespace core {

namespace detail {
class TokenCache;
}

// Times are whole seconds since 1970-01-01 UTC.
struct fnwdTokenData {
    std::string AccessToken;
    std::int64_t RefreshTime = 0;
    std::int64_t Expiration = 0;
};

// The authorization service's answer; only Token is used.
struct fnwdTokenServerResponse {
    std::string Token;        // "token"
    std::string MessageCode;  // "_messageCode_"
    std::string Message;      // "message"
    // The token in the secrets registry while the answer (or the token
    // taken from it) lives.
    secrets::Held HeldToken;
};

class FenwoldAuthenticator : public Authenticator {
public:
    FenwoldAuthenticator();
    ~FenwoldAuthenticator() override;
    FenwoldAuthenticator(const FenwoldAuthenticator&) = delete;
    FenwoldAuthenticator& operator=(const FenwoldAuthenticator&) = delete;

    platform::Result<void> Authenticate(platform::http::Request& request) override;
    std::string AuthenticationType() const override { return AUTHTYPE_FNWD; }
    platform::Result<void> Validate() const override;

    std::string URL;
    std::string Username;
    std::string Password;  // exactly one of Password and APIKey
    std::string APIKey;
    bool DisableSSLVerification = false;
    std::map<std::string, std::string> Headers;
    HttpClientPtr Client;

    std::optional<fnwdTokenData> getTokenData() const;
    void setTokenData(std::optional<fnwdTokenData> data);
    void SetClock(std::function<std::int64_t()> now);
    void WaitForRefresh() const;

private:
    // One token request to "<URL>/v1/authorize", outside the cache.
    platform::Result<fnwdTokenServerResponse> requestToken();
    // The credentials it sends and its service's password, held in the
    // secrets registry while it lives.
    secrets::Held HoldRequest();

    secrets::Keeper held_;
    std::shared_ptr<detail::TokenCache> cache_;
};

using FenwoldAuthenticatorPtr = std::shared_ptr<FenwoldAuthenticator>;

platform::Result<FenwoldAuthenticatorPtr> newAuthenticator(std::string url, std::string username,
                                                           std::string password, std::string apiKey,
                                                           bool disableSSLVerification,
                                                           std::map<std::string, std::string> headers = {});

// "AUTH_URL", "USERNAME", "PASSWORD", "APIKEY", "AUTH_DISABLE_SSL"; no map
// is an error.
platform::Result<FenwoldAuthenticatorPtr> newFenwoldAuthenticatorFromMap(const ServicePropertyMap* properties);

}  // namespace core
