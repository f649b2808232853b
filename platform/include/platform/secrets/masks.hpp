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

// Replaces, keeping names and all other text as they are:
// - the value of header lines "Authorization", "Proxy-Authorization",
//   "Cookie" and "Set-Cookie" (any letter case, blanks around the name
//   allowed), and the password of a "Location" line's URL, read as one URL;
// - the value of JSON properties "password" and "api_key", and of JSON
//   members named like one of those headers (any letter case), as in the
//   header map of a replication document: names compared decoded, the value
//   masked whole whatever its kind (to the text's end when it does not close);
// - the password of a URL's user information (scheme://user:password@host),
//   by the rule of MaskUrls;
// - the value of form fields password, apikey and api_key (names compared
//   with their percent escapes decoded), and the content of multipart parts
//   so named, up to the boundary line that opened the part.
std::string MaskText(std::string_view text);

// A request or answer dump: its head (request or status line and headers)
// and its body are masked each by its own rules, so that the spelling of
// one never moves where the other's secrets are found. A body is read as
// JSON values one after another (after a byte order mark, if any): in each
// value that reads, members are known by their decoded names, the value of
// a secret one is masked whole, whatever its kind, and a string's URLs are
// masked as its reader decodes it. All of the body is then masked as text,
// as MaskText does, multipart parts up to the boundary that the head
// declares.
std::string MaskDump(std::string_view head, std::string_view body);

}  // namespace platform::secrets
