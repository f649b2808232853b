/*
 * Reads the claims out of dot-separated access tokens into two record types. decodeAccessToken
 * picks the second segment and decodes it to JSON text, and decode_claims feeds that text to the
 * record decoder, which follows the RecordFields tables. Errors stop there: the two public
 * constructors return an empty record instead of reporting one. The other segments are counted but
 * not examined.
 */
#include "kit/ostrel/configuration/core_config/token_info.hpp"

#include <vector>

#include "platform/encoding/base64.hpp"

namespace kit::core_config {
namespace {

// "exp" and "iat": integer Unix seconds, nothing else.
struct UnixSecondsCodec {
    static void write(platform::json::Writer& w, const platform::time::Seconds& v) {
        w.integer(platform::time::to_unix(v));
    }
    static platform::ErrorPtr read(const nlohmann::json& j, platform::time::Seconds& out,
                                   const std::string& path) {
        // A string or a number with a fraction or exponent, such as 1.7e9, is a type mismatch
        // here, not something to round.
        if (!j.is_number_integer()) return platform::json::type_mismatch(path, j, "int64");
        std::int64_t seconds = 0;
        if (auto err = platform::json::Codec<std::int64_t>::read(j, seconds, path)) return err;
        out = platform::time::from_unix(seconds);
        return nullptr;
    }
    static nlohmann::json to_generic(const platform::time::Seconds& v) { return platform::time::to_unix(v); }
};

template <class Info>
Info decode_claims(std::string_view token) {
    auto bytes = decodeAccessToken(token);
    // Too few segments do not end up here: they come back as a success holding an empty string,
    // which goes on to the record decoder.
    if (!bytes) return Info{};
    Info info;
    // Returns a fresh record, so nothing stored in info before the failure reaches the caller.
    if (!platform::json::decode_record(*bytes, info)) return Info{};
    return info;
}

}  // namespace
}  // namespace kit::core_config

namespace platform::json {

// This specialization and the next must come before decode_claims is instantiated at the end of
// the file, which is why the namespace is closed and reopened around them. Both time claims name
// UnixSecondsCodec explicitly, in place of the default codec for their type.
template <>
struct RecordFields<kit::core_config::IAMTokenInfo> {
    static constexpr auto fields() {
        using T = kit::core_config::IAMTokenInfo;
        using S = kit::core_config::UnixSecondsCodec;
        return std::tuple{field("iam_id", &T::IAMID),         field("id", &T::ID),
                          field("realmid", &T::RealmID),      field("identifier", &T::Identifier),
                          field("given_name", &T::Firstname), field("family_name", &T::Lastname),
                          field("name", &T::Fullname),        field("email", &T::UserEmail),
                          field("account", &T::Accounts),     field("sub", &T::Subject),
                          field("sub_type", &T::SubjectType), field("iss", &T::Issuer),
                          field("grant_type", &T::GrantType), field("scope", &T::Scope),
                          field<S>("exp", &T::Expiry),        field<S>("iat", &T::IssueAt)};
    }
};

template <>
struct RecordFields<kit::core_config::UAATokenInfo> {
    static constexpr auto fields() {
        using T = kit::core_config::UAATokenInfo;
        using S = kit::core_config::UnixSecondsCodec;
        return std::tuple{field("user_name", &T::Username), field("email", &T::Email),
                          field("user_id", &T::UserGUID), field<S>("exp", &T::Expiry),
                          field<S>("iat", &T::IssueAt)};
    }
};

}  // namespace platform::json

namespace kit::core_config {

platform::Result<std::string> decodeAccessToken(std::string_view token) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    for (;;) {
        const auto dot = token.find('.', start);
        // The tail after the last dot is pushed even when empty, so "a.b." counts as three
        // segments.
        segments.push_back(token.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // Three is a minimum: extra segments are accepted and ignored.
    if (segments.size() < 3) return std::string();
    // Token segments use the URL-safe base64 alphabet without trailing padding, so the standard
    // settings would not fit. A decoding error is passed to the caller, unlike the short token
    // above.
    return platform::encoding::base64_decode(segments[1], platform::encoding::Base64Alphabet::Url,
                                             platform::encoding::Base64Padding::Unpadded);
}

IAMTokenInfo NewIAMTokenInfo(std::string_view token) { return decode_claims<IAMTokenInfo>(token); }

UAATokenInfo NewUAATokenInfo(std::string_view token) { return decode_claims<UAATokenInfo>(token); }

}  // namespace kit::core_config
