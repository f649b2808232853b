/*
 * Reads the expiry and issue times from a token's claims. parseJWT splits the token at its dots,
 * decodes the middle segment and has ClaimValue check each time; the other two segments are
 * counted but not decoded.
 */
#include "core/detail/jwt.hpp"

#include <string>
#include <vector>

#include "platform/encoding/base64.hpp"
#include "platform/json/parse.hpp"

namespace core::detail {

namespace {

platform::Result<std::int64_t> ClaimValue(const nlohmann::json& claims, std::string_view key) {
    const nlohmann::json* value = platform::json::find_member(claims, key);
    // A missing or null claim reads as 0 and is not an error, so callers cannot tell it from a
    // real 0.
    if (value == nullptr || value->is_null()) return std::int64_t{0};
    if (value->is_number_integer()) {
        // Without this check 9223372036854775808 would turn negative in the conversion below.
        if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return platform::make_error("error unmarshalling token: claim \"" + std::string(key) +
                                        "\" is out of range");
        }
        return value->get<std::int64_t>();
    }
    return platform::make_error("error unmarshalling token: claim \"" + std::string(key) + "\" is " +
                                platform::json::describe(*value) + ", not an integer");
}

}  // namespace

platform::Result<coreJWTClaims> parseJWT(std::string_view token) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = token.find('.', start);
        // Empty segments count: "a..b" gives three, "a.b" only two, and an empty token one.
        segments.push_back(token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (segments.size() != 3) return platform::make_error("token contains an invalid number of segments");

    // Tokens normally leave out base64 padding, but the decoder is told to expect it. A segment of
    // 10 characters gets two "=" to reach 12.
    std::string claimsSegment(segments[1]);
    while (claimsSegment.size() % 4 != 0) claimsSegment.push_back('=');
    auto decoded = platform::encoding::base64_decode(claimsSegment, platform::encoding::Base64Alphabet::Url,
                                                     platform::encoding::Base64Padding::Padded);
    if (!decoded) return platform::make_error("error decoding claims segment: " + decoded.error()->message());

    auto json = platform::json::parse(decoded.value());
    if (!json) return platform::make_error("error unmarshalling token: " + json.error()->message());
    if (!json->is_object()) {
        return platform::make_error("error unmarshalling token: the claims are " +
                                    platform::json::describe(json.value()) + ", not an object");
    }
    coreJWTClaims claims;
    auto exp = ClaimValue(json.value(), "exp");
    if (!exp) return exp.error();
    auto iat = ClaimValue(json.value(), "iat");
    if (!iat) return iat.error();
    claims.ExpiresAt = exp.value();
    claims.IssuedAt = iat.value();
    return claims;
}

}  // namespace core::detail
