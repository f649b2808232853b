#pragma once
// The error of a failed token or session request, with that request's response.

#include <memory>

#include "core/detailed_response.hpp"
#include "platform/result.hpp"

namespace core {

class AuthenticationError : public platform::Error {
public:
    AuthenticationError(DetailedResponsePtr response, platform::ErrorPtr err)
        : platform::Error(err ? err->message() : std::string()), Response(std::move(response)), Err(std::move(err)) {}

    DetailedResponsePtr Response;
    platform::ErrorPtr Err;
};

inline std::shared_ptr<const AuthenticationError> NewAuthenticationError(DetailedResponsePtr response,
                                                                         platform::ErrorPtr err) {
    return std::make_shared<const AuthenticationError>(std::move(response), std::move(err));
}

}  // namespace core
