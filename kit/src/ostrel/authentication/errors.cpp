/*
 * Defines the typed errors of the token clients and the functions that wrap them in an ErrorPtr.
 * The constructors pass the full message to platform::Error and also keep its parts as fields, so
 * code can branch on a part without parsing the text. The clients' mapError picks which one to
 * build from the service's error code.
 */
#include "kit/ostrel/authentication/errors.hpp"

#include <memory>

#include "kit/i18n/i18n.hpp"

namespace kit::authentication {

using i18n::T;

// The base is initialised first, so it reads description before the member takes it by move; the
// other constructors rely on the same order.
InvalidTokenError::InvalidTokenError(std::string description)
    : platform::Error(T("Invalid token: ") + description), Description(std::move(description)) {}

// The description is the whole message here, with no translated prefix.
RefreshTokenExpiryError::RefreshTokenExpiryError(std::string description)
    : platform::Error(description), Description(std::move(description)) {}

// The template is filled by name, so a translation may reorder the placeholders.
ServerError::ServerError(int statusCode, std::string errorCode, std::string description)
    : platform::Error(T("Remote server error. Status code: {{.StatusCode}}, error code: "
                        "{{.ErrorCode}}, message: {{.Message}}",
                        {{"StatusCode", std::to_string(statusCode)},
                         {"ErrorCode", errorCode},
                         {"Message", description}})),
      StatusCode(statusCode),
      ErrorCode(std::move(errorCode)),
      Description(std::move(description)) {}

InvalidGrantTypeError::InvalidGrantTypeError(std::string description)
    : platform::Error(T("Invalid grant type: ") + description),
      Description(std::move(description)) {}

ExternalAuthenticationError::ExternalAuthenticationError(std::string errorCode,
                                                         std::string errorMessage)
    : platform::Error(T("External authentication failed. Error code: {{.ErrorCode}}, message: "
                        "{{.Message}}",
                        {{"ErrorCode", errorCode}, {"Message", errorMessage}})),
      ErrorCode(std::move(errorCode)),
      ErrorMessage(std::move(errorMessage)) {}

// The object is const and keeps its concrete type behind the ErrorPtr, so dynamic_cast can still
// find it.
platform::ErrorPtr NewInvalidTokenError(std::string description) {
    return std::make_shared<const InvalidTokenError>(std::move(description));
}

platform::ErrorPtr NewRefreshTokenExpiryError(std::string description) {
    return std::make_shared<const RefreshTokenExpiryError>(std::move(description));
}

platform::ErrorPtr NewServerError(int statusCode, std::string errorCode, std::string description) {
    return std::make_shared<const ServerError>(statusCode, std::move(errorCode),
                                               std::move(description));
}

platform::ErrorPtr NewInvalidGrantTypeError(std::string description) {
    return std::make_shared<const InvalidGrantTypeError>(std::move(description));
}

}  // namespace kit::authentication
