#pragma once
// Secrets found in text by where they stand: the rules every line that is
// logged, every request or answer dump and every error text that may quote
// a URL passes through before anyone sees it. The secrets the process holds
// itself are masked by value as well, by the writers every line passes
// through (registry.hpp, included here so that a writer needs this header
// alone).

#include <string>
#include <string_view>

#include "platform/secrets/registry.hpp"
#include "platform/url/url.hpp"

namespace platform::secrets {

// The text that stands in for a masked value, the same as for a password
// that the URL parser masks in its errors.
inline constexpr std::string_view kMask = url::kPasswordMask;

// Free text (a log line, a message): a URL in it runs from its scheme (or
// from the "//" of one without a scheme) to the next white space or quote,
// and has its password masked by the rule of url::MaskPassword.
std::string MaskUrls(std::string_view text);

}  // namespace platform::secrets
