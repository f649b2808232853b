#pragma once
// Secrets masked by where they stand: every line the core logs, every
// request/response dump and every error text that may quote a URL passes
// through the secrets room's rules (platform/secrets/masks.hpp) before
// anyone sees it. The secrets the process holds itself are masked by value
// as well, by the writers every line passes through
// (platform/secrets/registry.hpp).

#include <string>
#include <string_view>

#include "platform/secrets/masks.hpp"

namespace core {

// The text rules of platform::secrets::MaskText: secret header lines, JSON
// members, URL passwords, form fields and multipart parts masked, all other
// text kept as it is.
inline std::string SanitizeSecrets(std::string_view text) { return platform::secrets::MaskText(text); }

// The text that stands in for a masked value, the same as for a password
// that the URL parser masks in its errors.
inline constexpr std::string_view kSecretMask = platform::secrets::kMask;

// Logs through the process-wide logger after sanitising; nothing is built
// unless the level is enabled.
void LogDebugSanitized(std::string_view message);
void LogWarnSanitized(std::string_view message);
void LogSanitized(int level, std::string_view message);

}  // namespace core
