#pragma once
// Client of the platform's token service.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/common/rest/client.hpp"
#include "kit/ostrel/authentication/token_request.hpp"
#include "platform/result.hpp"
#include "platform/time/unix_seconds.hpp"

namespace kit::authentication::iam {

struct Config {
    std::string IAMEndpoint;
    std::string TokenEndpoint;  // empty: IAMEndpoint + "/identity/token"
    std::string ClientID;
    std::string ClientSecret;
    std::string UAAClientID;
    std::string UAAClientSecret;

    std::string tokenEndpoint() const;
};

// The host CLI's own client at the token service for `iamEndpoint`.
Config DefaultConfig(std::string iamEndpoint);

struct Token {
    std::string AccessToken;
    std::string RefreshToken;
    std::string TokenType;
    std::string Scope;
    // "expiration", Unix seconds; the zero time when absent.
    platform::time::Seconds Expiry = platform::time::kZeroTime;
    std::string UAAToken;
    std::string UAARefreshToken;
    std::int64_t ZKTUserID = 0;
    std::string ZKTToken;
};

struct Endpoint {
    std::string AuthURL;
    std::string TokenURL;
    std::string PasscodeURL;
};

struct Requirement {
    std::string ErrorCode;     // "code"
    std::string ErrorMessage;  // "error"
};

// The service's error answer.
struct APIError {
    std::string ErrorCode;
    std::string ErrorMessage;
    std::string ErrorDetails;
    Requirement Requirements;

    // The details when there are some, else the message.
    std::string errorMessage() const;
};

class Interface {
public:
    virtual ~Interface() = default;
    virtual platform::Result<Endpoint> GetEndpoint() const = 0;
    virtual platform::Result<Token> GetToken(const TokenRequest& request) const = 0;
    virtual platform::Result<std::string> InitiateZKTPhoneFactor(
        const TokenRequest& request) const = 0;
};

std::unique_ptr<Interface> NewClient(Config config, rest::Client client);

TokenRequest RefreshTokenRequest(std::string refreshToken,
                                 const std::vector<TokenOption>& options = {});

}  // namespace kit::authentication::iam
