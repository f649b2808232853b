/*
 * Talks to the UAA token service: it trades grants for tokens and disconnects a token from IAM.
 * ConnectToIAM wraps an IAM token in a TokenRequest and goes through GetToken, which posts the
 * form, registers the received tokens in the secrets registry, then either maps the error or turns
 * the TokenAnswer into a Token with an absolute Expiry. mapError gives known service codes their
 * typed errors.
 */
#include "kit/ostrel/authentication/uaa/client.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <tuple>

#include "kit/ostrel/authentication/errors.hpp"
#include "ostrel/authentication/detail/refresh_token_request.hpp"
#include "ostrel/authentication/detail/token_json.hpp"
#include "platform/json/record.hpp"
#include "platform/secrets/registry.hpp"

template <>
struct platform::json::RecordFields<kit::authentication::uaa::APIError> {
    static constexpr auto fields() {
        using kit::authentication::uaa::APIError;
        using platform::json::field;
        return std::tuple{field("error", &APIError::ErrorCode),
                          field("error_description", &APIError::Description)};
    }
};

namespace kit::authentication::uaa {
namespace {

// The token answer as sent; "expires_in" is a lifetime, turned into Expiry.
struct TokenAnswer {
    std::string AccessToken;
    std::string RefreshToken;
    std::string TokenType;
    // Optional, so an answer without a lifetime can be told from one with a lifetime of zero.
    std::optional<std::int64_t> ExpiresIn;
    std::string Scope;

    static constexpr auto json_fields() {
        using platform::json::field;
        return std::tuple{field("access_token", &TokenAnswer::AccessToken),
                          field("refresh_token", &TokenAnswer::RefreshToken),
                          field("token_type", &TokenAnswer::TokenType),
                          field("expires_in", &TokenAnswer::ExpiresIn),
                          field("scope", &TokenAnswer::Scope)};
    }
};

platform::ErrorPtr mapError(const platform::ErrorPtr& error) {
    const auto* response = dynamic_cast<const rest::ErrorResponse*>(error.get());
    if (!response) return error;
    APIError answer;
    // Without a decodable body and a code there is nothing to classify by, so the original error
    // is returned.
    if (!platform::json::decode_record(response->Message, answer) || answer.ErrorCode.empty()) {
        return error;
    }
    // Codes are compared exactly; the first is spelled with a hyphen, the second with an
    // underscore.
    if (answer.ErrorCode == "invalid-token") return NewInvalidTokenError(answer.Description);
    if (answer.ErrorCode == "invalid_grant") return NewInvalidGrantTypeError(answer.Description);
    return NewServerError(response->StatusCode, answer.ErrorCode, answer.Description);
}

class client final : public Interface {
public:
    client(Config config, rest::Client rest) : config_(std::move(config)), rest_(std::move(rest)) {}

    // No response type is set, so GetToken asks for "uaa".
    platform::Result<Token> ConnectToIAM(const std::string& iamAccessToken) const override {
        TokenRequest request("iam_token");
        request.SetTokenParam("iam_token", iamAccessToken);
        return GetToken(request);
    }

    platform::Result<void> DisconnectIAM(const std::string& uaaAccessToken) const override {
        auto request = rest::PostRequest(config_.UAAEndpoint + "/oauth/token/disconnect");
        // The string goes into the header as given, with no scheme added, so the caller passes the
        // complete header value.
        request.Set("Authorization", uaaAccessToken);
        auto result = rest_.Do(request);
        if (result.error) return mapError(result.error);
        return {};
    }

    platform::Result<Token> GetToken(const TokenRequest& tokenRequest) const override {
        rest::Values form;
        tokenRequest.SetValue(form);
        // Replaces the empty value that SetValue leaves when no types are set.
        if (tokenRequest.ResponseTypes().empty()) form["response_type"] = {"uaa"};

        auto request = rest::PostRequest(config_.UAAEndpoint + "/oauth/token");
        request.Set("Authorization", detail::BasicHeader(config_.ClientID, config_.ClientSecret));
        request.Field("scope", "");
        for (const auto& [name, values] : form) {
            for (const auto& value : values) request.Field(name, value);
        }
        // The form carries the grant's secret, such as a refresh token, so the request is marked.
        request.BodyHoldsCredentials();
        TokenAnswer answer;
        auto result = rest_.Do(request, detail::RecordDecoder(answer));
        // Tokens are registered before the error check, and before the moves below take the
        // strings out of the answer.
        platform::secrets::Held held = platform::secrets::HoldToken(answer.AccessToken);
        held.Add(platform::secrets::HoldToken(answer.RefreshToken));
        received_.Renew(std::move(held));
        if (result.error) return mapError(detail::ExplainUndecodable(result));
        // The lifetime is counted from here, after the answer has arrived.
        const auto received = platform::time::now_seconds();

        Token token;
        token.AccessToken = std::move(answer.AccessToken);
        token.RefreshToken = std::move(answer.RefreshToken);
        token.TokenType = std::move(answer.TokenType);
        token.Scope = std::move(answer.Scope);
        if (answer.ExpiresIn) {
            // A lifetime past the clock's end ends there.
            const std::chrono::seconds left = platform::time::Seconds::max() - received;
            // The lifetime is capped before the addition so that the sum cannot overflow: received
            // at 1000 with a lifetime of 3600 gives 4600, while one longer than the time left
            // gives Seconds::max(). Without a lifetime, Expiry keeps its default.
            token.Expiry = received + std::min(std::chrono::seconds(*answer.ExpiresIn), left);
        }
        return token;
    }

private:
    Config config_;
    // The tokens of its last two answers, in the secrets registry.
    mutable platform::secrets::Renewals received_;
    rest::Client rest_;
};

}  // namespace

Config DefaultConfig(std::string uaaEndpoint) {
    return Config{std::move(uaaEndpoint), "cf", ""};
}

std::unique_ptr<Interface> NewClient(Config config, rest::Client restClient) {
    return std::make_unique<client>(std::move(config), std::move(restClient));
}

// Forwards to the shared builder, so the refresh grant has the same form here as in the iam
// client.
TokenRequest RefreshTokenRequest(std::string refreshToken,
                                 const std::vector<TokenOption>& options) {
    return detail::RefreshTokenRequest(std::move(refreshToken), options);
}

}  // namespace kit::authentication::uaa
