#pragma once
// Bearer tokens from the platform's token service in exchange for an API
// key. The token is fetched on first use, reused until it expires and
// renewed in the background once 80 % of its lifetime has passed.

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

// The token service used when `URL` is empty (scheme and host only).
inline constexpr const char* DEFAULT_IAM_URL = "https://iam.cloud.zuzodororu.com";

// Times are whole seconds since 1970-01-01 UTC.
struct iamTokenData {
    std::string AccessToken;
    std::int64_t RefreshTime = 0;  // a background renewal is due after it
    std::int64_t Expiration = 0;   // the token is used while now is before it
};

// The token service's answer; only AccessToken, ExpiresIn and Expiration
// are used.
struct IamTokenServerResponse {
    std::string AccessToken;   // "access_token"
    std::string RefreshToken;  // "refresh_token"
    std::string TokenType;     // "token_type"
    std::int64_t ExpiresIn = 0;   // "expires_in", lifetime in seconds
    std::int64_t Expiration = 0;  // "expiration", Unix seconds
    // The two tokens in the secrets registry while the answer (or the token
    // taken from it) lives.
    secrets::Held HeldTokens;
};

class IamAuthenticator : public Authenticator {
public:
    IamAuthenticator();
    ~IamAuthenticator() override;
    IamAuthenticator(const IamAuthenticator&) = delete;
    IamAuthenticator& operator=(const IamAuthenticator&) = delete;

    // Sets "Authorization: Bearer <token>"; on failure the request is left
    // as it was.
    platform::Result<void> Authenticate(platform::http::Request& request) override;
    std::string AuthenticationType() const override { return AUTHTYPE_IAM; }
    platform::Result<void> Validate() const override;

    // One token request, outside the cache.
    platform::Result<IamTokenServerResponse> RequestToken();

    std::string ApiKey;
    std::string URL;  // empty: DEFAULT_IAM_URL
    std::string ClientId;
    std::string ClientSecret;
    // Applies to the client this authenticator makes on its first token
    // request; set it before then.
    bool DisableSSLVerification = false;
    std::string Scope;
    // Extra headers of the token request, set under their names as written.
    std::map<std::string, std::string> Headers;
    // Made on the first token request when absent, then reused.
    HttpClientPtr Client;

    // The cached token (a copy), if any.
    std::optional<iamTokenData> getTokenData() const;
    void setTokenData(std::optional<iamTokenData> data);
    // The clock of the validity and renewal tests (default GetCurrentTime).
    void SetClock(std::function<std::int64_t()> now);
    // Blocks until no background renewal of this authenticator is running.
    void WaitForRefresh() const;

private:
    // The key and client credentials it sends, and its token service's
    // password, held in the secrets registry while it lives.
    secrets::Held HoldRequest();
    secrets::Keeper held_;
    std::shared_ptr<detail::TokenCache> cache_;
};

using IamAuthenticatorPtr = std::shared_ptr<IamAuthenticator>;

// Scope stays empty; `headers` are the extra headers of the token request.
platform::Result<IamAuthenticatorPtr> NewIamAuthenticator(std::string apiKey, std::string url, std::string clientId,
                                                          std::string clientSecret, bool disableSSLVerification,
                                                          std::map<std::string, std::string> headers = {});

// "APIKEY", "AUTH_URL", "CLIENT_ID", "CLIENT_SECRET", "AUTH_DISABLE_SSL",
// then "SCOPE"; no map is an error.
platform::Result<IamAuthenticatorPtr> newIamAuthenticatorFromMap(const ServicePropertyMap* properties);

}  // namespace core
