#pragma once
// The claims of an access token that the token authenticators read. The
// signature is not verified: the token comes from the token service itself.

#include <cstdint>
#include <string_view>

#include "platform/result.hpp"

namespace core::detail {

struct coreJWTClaims {
    std::int64_t ExpiresAt = 0;  // "exp"
    std::int64_t IssuedAt = 0;   // "iat"
};

platform::Result<coreJWTClaims> parseJWT(std::string_view token);

}  // namespace core::detail
