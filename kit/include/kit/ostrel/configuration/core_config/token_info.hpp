#pragma once
// The claims inside the stored access tokens. Reading never fails outward:
// a token that is empty, malformed or undecodable gives the empty record.

#include <string>
#include <string_view>
#include <tuple>

#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "platform/time/unix_seconds.hpp"

namespace kit::core_config {

struct AccountsInfo {
    std::string AccountID;
    std::string ZKTAccountID;
    bool Valid = false;

    static constexpr auto json_fields() {
        using platform::json::field;
        return std::tuple{field("bss", &AccountsInfo::AccountID),
                          field("zkt", &AccountsInfo::ZKTAccountID),
                          field("valid", &AccountsInfo::Valid)};
    }
};

struct IAMTokenInfo {
    std::string IAMID;
    std::string ID;
    std::string RealmID;
    std::string Identifier;
    std::string Firstname;
    std::string Lastname;
    std::string Fullname;
    std::string UserEmail;
    AccountsInfo Accounts;
    std::string Subject;
    std::string SubjectType;
    std::string Issuer;
    std::string GrantType;
    std::string Scope;
    // The zero point in time when the claim is absent.
    platform::time::Seconds Expiry = platform::time::kZeroTime;
    platform::time::Seconds IssueAt = platform::time::kZeroTime;
};

struct UAATokenInfo {
    std::string Username;
    std::string Email;
    std::string UserGUID;
    platform::time::Seconds Expiry = platform::time::kZeroTime;
    platform::time::Seconds IssueAt = platform::time::kZeroTime;
};

IAMTokenInfo NewIAMTokenInfo(std::string_view token);
UAATokenInfo NewUAATokenInfo(std::string_view token);

// The decoded claims segment (the second "."-separated one, URL-safe base64
// without padding); "" and no error when there are fewer than three.
platform::Result<std::string> decodeAccessToken(std::string_view token);

}  // namespace kit::core_config
