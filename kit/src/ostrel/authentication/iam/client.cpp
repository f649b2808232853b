/*
 * Talks to the IAM token service: it looks up the service's endpoints, trades a grant for tokens
 * and starts the ZKT phone factor. The calls build a rest::Request and pass it to send, which
 * decodes a success answer through the field tables and turns a failure into a typed error with
 * mapError. GetToken and InitiateZKTPhoneFactor take their form from TokenRequest::SetValue and
 * register the received tokens with the secrets registry before looking at the error.
 */
#include "kit/ostrel/authentication/iam/client.hpp"

#include <memory>
#include <tuple>

#include "kit/ostrel/authentication/errors.hpp"
#include "ostrel/authentication/detail/refresh_token_request.hpp"
#include "ostrel/authentication/detail/token_json.hpp"
#include "platform/json/record.hpp"
#include "platform/secrets/registry.hpp"

#ifndef VANDREL_IAM_CLIENT_SECRET
#error "VANDREL_IAM_CLIENT_SECRET must be set by the build"
#endif

namespace platform::json {

using kit::authentication::detail::UnixSecondsCodec;
namespace iam = kit::authentication::iam;

// Maps the token answer's JSON names to Token. "expiration" is a point in time in Unix seconds,
// hence the codec, unlike the lifetime that the uaa client receives as "expires_in".
template <>
struct RecordFields<iam::Token> {
    static constexpr auto fields() {
        return std::tuple{field("access_token", &iam::Token::AccessToken),
                          field("refresh_token", &iam::Token::RefreshToken),
                          field("token_type", &iam::Token::TokenType),
                          field("scope", &iam::Token::Scope),
                          field<UnixSecondsCodec>("expiration", &iam::Token::Expiry),
                          field("uaa_token", &iam::Token::UAAToken),
                          field("uaa_refresh_token", &iam::Token::UAARefreshToken),
                          field("zkt_user_id", &iam::Token::ZKTUserID),
                          field("zkt_token", &iam::Token::ZKTToken)};
    }
};

template <>
struct RecordFields<iam::Endpoint> {
    static constexpr auto fields() {
        return std::tuple{field("authorization_endpoint", &iam::Endpoint::AuthURL),
                          field("token_endpoint", &iam::Endpoint::TokenURL),
                          field("passcode_endpoint", &iam::Endpoint::PasscodeURL)};
    }
};

// The JSON names differ from the members: "code" fills ErrorCode and "error" fills ErrorMessage.
template <>
struct RecordFields<iam::Requirement> {
    static constexpr auto fields() {
        return std::tuple{field("code", &iam::Requirement::ErrorCode),
                          field("error", &iam::Requirement::ErrorMessage)};
    }
};

template <>
struct RecordFields<iam::APIError> {
    static constexpr auto fields() {
        return std::tuple{field("errorCode", &iam::APIError::ErrorCode),
                          field("errorMessage", &iam::APIError::ErrorMessage),
                          field("errorDetails", &iam::APIError::ErrorDetails),
                          field("requirements", &iam::APIError::Requirements)};
    }
};

}  // namespace platform::json

namespace kit::authentication::iam {
namespace {

// Receives the one field InitiateZKTPhoneFactor needs; json_fields inside the type takes the place
// of a RecordFields specialisation.
struct ZKTAnswer {
    std::string AuthenticationToken;
    static constexpr auto json_fields() {
        return std::tuple{platform::json::field("authenticationToken",
                                                &ZKTAnswer::AuthenticationToken)};
    }
};

// The service's error answer as a typed error; anything else unchanged.
platform::ErrorPtr mapError(const platform::ErrorPtr& error) {
    const auto* response = dynamic_cast<const rest::ErrorResponse*>(error.get());
    if (!response) return error;
    APIError answer;
    // A body that is not the service's error record, or has no code, leaves nothing to classify
    // by, so the caller gets the response error as it came.
    if (!platform::json::decode_record(response->Message, answer) || answer.ErrorCode.empty()) {
        return error;
    }
    // For this code the nested requirements are reported in place of the outer message.
    if (answer.ErrorCode == "QXNIM0400E") {
        return std::make_shared<const ExternalAuthenticationError>(
            answer.Requirements.ErrorCode, answer.Requirements.ErrorMessage);
    }
    if (answer.ErrorCode == "QXNIM0407E") return NewInvalidTokenError(answer.errorMessage());
    if (answer.ErrorCode == "QXNIM0408E") return NewRefreshTokenExpiryError(answer.errorMessage());
    return NewServerError(response->StatusCode, answer.ErrorCode, answer.errorMessage());
}

// Implements Interface over one rest::Client. The methods are const, yet the token calls update
// received_, which is why it is mutable.
class client final : public Interface {
public:
    client(Config config, rest::Client rest) : config_(std::move(config)), rest_(std::move(rest)) {}

    platform::Result<Endpoint> GetEndpoint() const override {
        Endpoint endpoint;
        auto request = rest::GetRequest(config_.IAMEndpoint +
                                        "/identity/.well-known/openid-configuration");
        if (auto err = send(request, detail::RecordDecoder(endpoint))) return err;
        return endpoint;
    }

    // Trades the grant in tokenRequest for a Token. SetValue fills the form first, so what is
    // assigned to it afterwards overrides parameters of the same name set by the caller.
    platform::Result<Token> GetToken(const TokenRequest& tokenRequest) const override {
        rest::Values form;
        tokenRequest.SetValue(form);
        const auto& types = tokenRequest.ResponseTypes();
        // The UAA client's credentials go along when UAA tokens are asked for; one match is
        // enough, so the types "cloud_iam" and "uaa" add them once.
        for (const auto& type : types) {
            if (type.String() == "uaa") {
                form["uaa_client_id"] = {config_.UAAClientID};
                form["uaa_client_secret"] = {config_.UAAClientSecret};
                break;
            }
        }
        // SetValue writes an empty response_type when no types are set; this puts the default in
        // its place, also over one given through SetTokenParam.
        if (types.empty()) form["response_type"] = {"cloud_iam"};

        auto request = rest::PostRequest(config_.tokenEndpoint());
        request.Set("Authorization", detail::BasicHeader(config_.ClientID, config_.ClientSecret));
        addForm(request, form);
        Token token;
        auto err = send(request, detail::RecordDecoder(token));
        // Tokens are registered before the error check, so that those decoded before a failure are
        // held as well.
        platform::secrets::Held held;
        for (const auto* received : {&token.AccessToken, &token.RefreshToken, &token.UAAToken,
                                     &token.UAARefreshToken, &token.ZKTToken})
            held.Add(platform::secrets::HoldToken(*received));
        received_.Renew(std::move(held));
        if (err) return err;
        return token;
    }

    // Sends the same kind of form as GetToken, but leaves response_type as SetValue wrote it and
    // adds no UAA credentials.
    platform::Result<std::string> InitiateZKTPhoneFactor(
        const TokenRequest& tokenRequest) const override {
        rest::Values form;
        tokenRequest.SetValue(form);
        auto request = rest::PostRequest(config_.IAMEndpoint + "/identity/initiate_zkt_2fa");
        request.Set("Authorization", detail::BasicHeader(config_.ClientID, config_.ClientSecret));
        addForm(request, form);
        ZKTAnswer answer;
        auto err = send(request, detail::RecordDecoder(answer));
        received_.Renew(platform::secrets::HoldToken(answer.AuthenticationToken));
        if (err) return err;
        return answer.AuthenticationToken;
    }

private:
    // Every form sent here carries a grant's secret (API key, password,
    // passcode, refresh token).
    static void addForm(rest::Request& request, const rest::Values& form) {
        for (const auto& [name, values] : form) {
            for (const auto& value : values) request.Field(name, value);
        }
        request.BodyHoldsCredentials();
    }

    platform::ErrorPtr send(const rest::Request& request, const rest::Decoder& decoder) const {
        auto result = rest_.Do(request, decoder);
        // ExplainUndecodable has to run on the whole result, because it needs the response's
        // status, which the bare error given to mapError does not include.
        if (result.error) return mapError(detail::ExplainUndecodable(result));
        return nullptr;
    }

    Config config_;
    // The tokens of its last two answers, in the secrets registry.
    mutable platform::secrets::Renewals received_;
    rest::Client rest_;
};

}  // namespace

std::string Config::tokenEndpoint() const {
    // An empty TokenEndpoint falls back to the same path under IAMEndpoint that DefaultConfig
    // uses.
    if (!TokenEndpoint.empty()) return TokenEndpoint;
    return IAMEndpoint + "/identity/token";
}

Config DefaultConfig(std::string iamEndpoint) {
    Config config;
    // Built before iamEndpoint is moved from on the next line. As TokenEndpoint is now set,
    // changing IAMEndpoint later does not redirect token requests.
    config.TokenEndpoint = iamEndpoint + "/identity/token";
    config.IAMEndpoint = std::move(iamEndpoint);
    config.ClientID = "qx";
    config.ClientSecret = VANDREL_IAM_CLIENT_SECRET;
    config.UAAClientID = "cf";
    return config;
}

std::string APIError::errorMessage() const {
    return ErrorDetails.empty() ? ErrorMessage : ErrorDetails;
}

std::unique_ptr<Interface> NewClient(Config config, rest::Client restClient) {
    return std::make_unique<client>(std::move(config), std::move(restClient));
}

TokenRequest RefreshTokenRequest(std::string refreshToken,
                                 const std::vector<TokenOption>& options) {
    return detail::RefreshTokenRequest(std::move(refreshToken), options);
}

}  // namespace kit::authentication::iam
