#pragma once
// URLs parsed into their parts and written back out, with the escaping
// rules of the common web clients (path kept as escaped when it was).

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/url/values.hpp"

namespace platform::url {

struct URL {
    std::string scheme;       // lower case, without ":"
    std::string opaque;       // "mailto:x" style remainder
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::string host;         // host or host:port, "[::1]:80" for IPv6
    std::string path;         // unescaped
    std::string raw_path;     // the escaped form when it differs from the default
    bool force_query = false; // "?" with an empty query
    std::string raw_query;    // without "?"
    std::string fragment;     // unescaped, without "#"
    std::string raw_fragment;

    // Written back out: scheme://userinfo@host/escaped-path?query#fragment.
    std::string String() const;
    // The path as it goes on the wire: raw_path when it is a valid escaping
    // of path, else path escaped.
    std::string EscapedPath() const;
    std::string EscapedFragment() const;
    std::string Hostname() const;  // without port and IPv6 brackets
    std::string Port() const;      // empty when none
    // Values of raw_query; malformed pairs are skipped.
    Values Query() const;
    // "scheme://host".
    std::string Origin() const;
    // Path and query as in a request line ("/" for an empty path).
    std::string RequestURI() const;
    // Replaces path (unescaped) and derives raw_path from the escaped form.
    Result<void> SetPath(std::string_view escaped);
};

// The text that stands in for a masked password.
inline constexpr std::string_view kPasswordMask = "[redacted]";

// A URL that reads as one (`Parse` takes it) is masked by its parts: the
// password of its user information and nothing else, nothing where it has
// none. A URL with a scheme but without the "//" before its authority
// ("http:u:p@h/", "http:/u:p@h/") is read as if it had it. A text that does
// not read as a URL, as where a password holds an unencoded '/' or '#', has
// its password masked from the ':' after the user name (what follows "://"
// up to the first ':', holding no '/', '?', '#' or '@') to its last '@'.
// A mask already there stays as it is. `url` is one URL, whatever bytes it
// holds. (URLs in free text: platform/secrets/masks.hpp.)
std::string MaskPassword(std::string_view url);
// A proxy setting, which has no path of its own: what follows its scheme's
// "://" (or the whole value, without one) has its password masked from the
// ':' after the user name to its last '@', however the rest would read, so
// that a password holding '/', '?' or '#' is masked whole.
std::string MaskProxyPassword(std::string_view proxy);

// Text "parse \"<text>\": <reason>", as web clients word it. `Parse` gives
// the text with its password masked, and for a URL with a password a reason
// without the piece of the URL it would quote ("invalid port after host").
class ParseError : public Error {
public:
    ParseError(std::string input, std::string reason);
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// A relative reference is accepted ("/a?b"); a scheme is not required here,
// callers that need one check `scheme`.
Result<URL> Parse(std::string_view text);

// "a" + "/" + "b" with exactly one slash between them; an empty `b` gives `a`.
std::string JoinWithSlash(std::string_view a, std::string_view b);

}  // namespace platform::url
