/*
 * Holds one token request as data, apart from the client that sends it. A request starts from its
 * grant type, gathers parameters and response types through the setters or TokenOption callbacks,
 * and is then written by SetValue into a form. The grant and response types are thin string
 * wrappers, so the two cannot be swapped by mistake in a call.
 */
#pragma once
// An OAuth 2 token request: grant type, parameters and response types, written
// into a form by SetValue.

#include <functional>
#include <string>
#include <vector>

#include "kit/common/rest/request.hpp"

namespace kit::authentication {

class GrantType {
public:
    GrantType() = default;
    // Not explicit, so a plain string or literal can be passed where a GrantType is expected. The
    // pointer overload must not get null, since std::string cannot be built from it.
    GrantType(std::string value) : value_(std::move(value)) {}
    GrantType(const char* value) : value_(value) {}
    const std::string& String() const { return value_; }
    bool operator==(const GrantType&) const = default;

private:
    std::string value_;
};

class ResponseType {
public:
    ResponseType() = default;
    ResponseType(std::string value) : value_(std::move(value)) {}
    ResponseType(const char* value) : value_(value) {}
    const std::string& String() const { return value_; }
    bool operator==(const ResponseType&) const = default;

private:
    std::string value_;
};

class TokenRequest;
using TokenOption = std::function<void(TokenRequest&)>;

class TokenRequest {
public:
    explicit TokenRequest(::kit::authentication::GrantType grantType);

    // Inside this class the name GrantType means this method, so the type has to be written with
    // its full namespace.
    const ::kit::authentication::GrantType& GrantType() const { return grantType_; }
    const std::vector<::kit::authentication::ResponseType>& ResponseTypes() const {
        return responseTypes_;
    }
    const rest::Values& Params() const { return params_; }

    void SetResponseType(std::vector<::kit::authentication::ResponseType> types);
    void SetTokenParam(const std::string& name, std::string value);
    TokenRequest& WithOption(const TokenOption& option);

    // Writes the request into `form`; each name ends up with one value.
    void SetValue(rest::Values& form) const;

private:
    ::kit::authentication::GrantType grantType_;
    rest::Values params_;
    std::vector<::kit::authentication::ResponseType> responseTypes_;
};

TokenRequest NewTokenRequest(GrantType grantType);

}  // namespace kit::authentication
