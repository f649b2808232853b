/*
 * Interface to a token service whose calls report failure through platform::Result instead of
 * throwing. NewClient turns a Config and a REST client into an Interface; GetToken then takes a
 * TokenRequest, such as one from RefreshTokenRequest, and gives a Token. ConnectToIAM gets a Token
 * from an IAM access token instead.
 */
#pragma once
// Client of the Cloud Foundry user account service.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "kit/common/rest/client.hpp"
#include "kit/ostrel/authentication/token_request.hpp"
#include "platform/result.hpp"
#include "platform/time/unix_seconds.hpp"

namespace kit::authentication::uaa {

struct Config {
    std::string UAAEndpoint;
    std::string ClientID;
    std::string ClientSecret;
};

Config DefaultConfig(std::string uaaEndpoint);

struct Token {
    std::string AccessToken;
    std::string RefreshToken;
    std::string TokenType;
    // The answer's arrival plus "expires_in"; the zero time without it.
    platform::time::Seconds Expiry = platform::time::kZeroTime;
    std::string Scope;
};

// The service's error answer.
struct APIError {
    std::string ErrorCode;    // "error"
    std::string Description;  // "error_description"
};

class Interface {
public:
    // Needed because NewClient's unique_ptr deletes the implementation through this base class.
    virtual ~Interface() = default;
    virtual platform::Result<Token> ConnectToIAM(const std::string& iamAccessToken) const = 0;
    // Takes the UAA access token, not the IAM one that ConnectToIAM takes; success carries no
    // value.
    virtual platform::Result<void> DisconnectIAM(const std::string& uaaAccessToken) const = 0;
    virtual platform::Result<Token> GetToken(const TokenRequest& request) const = 0;
};

std::unique_ptr<Interface> NewClient(Config config, rest::Client client);

TokenRequest RefreshTokenRequest(std::string refreshToken,
                                 const std::vector<TokenOption>& options = {});

}  // namespace kit::authentication::uaa
