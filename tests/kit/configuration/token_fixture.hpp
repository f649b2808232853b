#pragma once
// Stored access tokens with chosen claims, for the claim getters.

#include <string>

#include <nlohmann/json.hpp>

#include "platform/encoding/base64.hpp"

namespace config_test {

// "Bearer " and a three-segment token whose claims are `claims`.
inline std::string token_with_claims(const nlohmann::json& claims, const std::string& type = "Bearer") {
    using namespace platform::encoding;
    const std::string header = base64_encode(R"({"alg":"RS256"})", Base64Alphabet::Url, Base64Padding::Unpadded);
    const std::string body = base64_encode(claims.dump(), Base64Alphabet::Url, Base64Padding::Unpadded);
    return type + " " + header + "." + body + ".c2ln";
}

}  // namespace config_test
