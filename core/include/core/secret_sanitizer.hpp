#pragma once
// Secrets masked by where they stand: every line the core logs, every
// request/response dump and every error text that may quote a URL passes
// through `SanitizeSecrets` before anyone sees it. The secrets the process
// holds itself are masked by value as well, by the writers every line
// passes through (platform/secrets/registry.hpp).

#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace core {

// Replaces, keeping names and all other text as they are:
// - the value of header lines "Authorization", "Proxy-Authorization",
//   "Cookie" and "Set-Cookie" (any letter case, blanks around the name
//   allowed), and the password of a "Location" line's URL, read as one URL;
// - the value of JSON properties "password" and "api_key", and of JSON
//   members named like one of those headers (any letter case), as in the
//   header map of a replication document: names compared decoded, the value
//   masked whole whatever its kind (to the text's end when it does not close);
// - the password of a URL's user information (scheme://user:password@host),
//   by the rule of platform::url::MaskPasswords;
// - the value of form fields password, apikey and api_key (names compared
//   with their percent escapes decoded), and the content of multipart parts
//   so named, up to the boundary line that opened the part.
std::string SanitizeSecrets(std::string_view text);

// A request or answer dump: its head (request or status line and headers)
// and its body are masked each by its own rules, so that the spelling of
// one never moves where the other's secrets are found. A body is read as
// JSON values one after another (after a byte order mark, if any): in each
// value that reads, members are known by their decoded names, the value of
// a secret one is masked whole, whatever its kind, and a string's URLs are
// masked as its reader decodes it. All of the body is then masked as text,
// as SanitizeSecrets does, multipart parts up to the boundary that the head
// declares.
std::string SanitizeDump(std::string_view head, std::string_view body);

// The text that stands in for a masked value, the same as for a password
// that the URL parser masks in its errors.
inline constexpr std::string_view kSecretMask = platform::url::kPasswordMask;

// Logs through the process-wide logger after sanitising; nothing is built
// unless the level is enabled.
void LogDebugSanitized(std::string_view message);
void LogWarnSanitized(std::string_view message);
void LogSanitized(int level, std::string_view message);

}  // namespace core
