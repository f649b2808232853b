#pragma once
// The refresh-token grant, the same for both token services.

#include <string>
#include <vector>

#include "kit/ostrel/authentication/token_request.hpp"

namespace kit::authentication::detail {

TokenRequest RefreshTokenRequest(std::string refreshToken, const std::vector<TokenOption>& options);

}  // namespace kit::authentication::detail
