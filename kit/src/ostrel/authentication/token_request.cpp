/*
 * Collects a grant type, response types and named parameters and writes them into a form. Options
 * are callables that change the request, and the refresh-token grant that both clients share is
 * built from these pieces.
 */
#include "kit/ostrel/authentication/token_request.hpp"

#include "ostrel/authentication/detail/refresh_token_request.hpp"

namespace kit::authentication {

TokenRequest::TokenRequest(::kit::authentication::GrantType grantType)
    : grantType_(std::move(grantType)) {}

void TokenRequest::SetResponseType(std::vector<::kit::authentication::ResponseType> types) {
    responseTypes_ = std::move(types);
}

void TokenRequest::SetTokenParam(const std::string& name, std::string value) {
    params_[name] = {std::move(value)};
}

TokenRequest& TokenRequest::WithOption(const TokenOption& option) {
    // An unset option is skipped.
    if (option) option(*this);
    return *this;
}

void TokenRequest::SetValue(rest::Values& form) const {
    form["grant_type"] = {grantType_.String()};
    std::string joined;
    // Types are joined with commas: "cloud_iam" and "uaa" give "cloud_iam,uaa", and no types give
    // an empty value that the clients' GetToken replaces.
    for (std::size_t i = 0; i < responseTypes_.size(); ++i) {
        if (i > 0) joined += ',';
        joined += responseTypes_[i].String();
    }
    form["response_type"] = {joined};
    // The last value of a parameter wins, also over the two set above.
    for (const auto& [name, values] : params_) {
        for (const auto& value : values) form[name] = {value};
    }
}

TokenRequest NewTokenRequest(GrantType grantType) { return TokenRequest(std::move(grantType)); }

namespace detail {

TokenRequest RefreshTokenRequest(std::string refreshToken, const std::vector<TokenOption>& options) {
    TokenRequest request("refresh_token");
    request.SetTokenParam("refresh_token", std::move(refreshToken));
    // Options run last, so they can replace the refresh token parameter set above.
    for (const auto& option : options) request.WithOption(option);
    return request;
}

}  // namespace detail

}  // namespace kit::authentication
