/*
 * Error values for failed token requests, one class per kind of failure, so a caller can tell them
 * apart by type instead of by text. Each class has public fields for the parts its constructor
 * takes. The New functions return four of the kinds as platform::ErrorPtr.
 */
#pragma once
// Typed errors of the token services; their texts come from the kit's catalogue.

#include <string>

#include "platform/result.hpp"

namespace kit::authentication {

class InvalidTokenError : public platform::Error {
public:
    explicit InvalidTokenError(std::string description);
    std::string Description;
};

class RefreshTokenExpiryError : public platform::Error {
public:
    explicit RefreshTokenExpiryError(std::string description);
    std::string Description;
};

// The one type here with a status code, kept apart from the textual error code.
class ServerError : public platform::Error {
public:
    ServerError(int statusCode, std::string errorCode, std::string description);
    int StatusCode;
    std::string ErrorCode;
    std::string Description;
};

class InvalidGrantTypeError : public platform::Error {
public:
    explicit InvalidGrantTypeError(std::string description);
    std::string Description;
};

// Has no New function here, so code that needs an ErrorPtr must wrap it itself.
class ExternalAuthenticationError : public platform::Error {
public:
    ExternalAuthenticationError(std::string errorCode, std::string errorMessage);
    std::string ErrorCode;
    std::string ErrorMessage;
};

platform::ErrorPtr NewInvalidTokenError(std::string description);
platform::ErrorPtr NewRefreshTokenExpiryError(std::string description);
platform::ErrorPtr NewServerError(int statusCode, std::string errorCode, std::string description);
platform::ErrorPtr NewInvalidGrantTypeError(std::string description);

}  // namespace kit::authentication
