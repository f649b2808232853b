/*
 * Parses URLs into their parts, writes them back, and finds the password in a URL so that it can
 * be masked. Parse runs ParseWhole, which cuts off the fragment and leaves the rest to ParseInto;
 * a failure is turned into a ParseError whose text has the password masked. PasswordSpan reuses
 * the same parser and falls back to a wider text search when the parser cannot settle where the
 * password is. Paths and fragments are stored decoded, with the raw spelling kept beside them when
 * re-escaping would not reproduce it.
 */
#include "platform/url/url.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "escape.hpp"
#include "password_place.hpp"
#include "platform/text/format.hpp"

namespace platform::url {

using detail::Escape;
using detail::Mode;
using detail::Unescape;

namespace detail {
// Defined beside the query encoders; the signature here must stay the same as there. URL::Query
// uses it to keep the good pairs of a partly bad query.
ErrorPtr ParseQueryInto(std::string_view query, Values& values);
}

// The base class is initialized before reason_, so the message is built before reason is moved
// away.
ParseError::ParseError(std::string input, std::string reason)
    : Error("parse " + text::Quote(input) + ": " + reason), reason_(std::move(reason)) {}

namespace {

using Span = detail::PasswordPlace;
using detail::IsSchemeByte;

// The ':' that ends the scheme `url` starts with, if it starts with one.
std::optional<std::size_t> SchemeColon(std::string_view url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
    std::size_t i = 1;
    while (i < url.size() && IsSchemeByte(url[i])) ++i;
    if (i == url.size() || url[i] != ':') return std::nullopt;
    return i;
}

// A scheme whose slashes are not the two before an authority, then user
// information before an '@' ("http:u:p@h/", "http:/u:p@h/"): where that
// user information starts. The user name may hold an '@' (a mail address),
// as it may where the slashes are.
std::optional<std::size_t> SlippedUserinfo(std::string_view url) {
    const auto colon = SchemeColon(url);
    if (!colon) return std::nullopt;
    const std::size_t after = *colon + 1;
    std::size_t start = after;
    while (start < url.size() && url[start] == '/') ++start;
    // Exactly two slashes are an ordinary authority, which the other rules handle.
    if (start - after == 2) return std::nullopt;
    // In "http:/u:p@h/" the name starts at 6, the ':' is at 7 and an '@' follows, so 6 is
    // returned. "localhost:8080/x" meets '/' before a second ':' and is left alone.
    const auto name_end = url.find_first_of(":/?#", start);
    if (name_end == std::string_view::npos || url[name_end] != ':') return std::nullopt;
    if (url.find('@', name_end) == std::string_view::npos) return std::nullopt;
    return start;
}

// The text rule, for a text that does not read as a URL: the password of
// the authority (or user information) that starts at `start` runs from the
// ':' after the user name (which may hold an '@') to the last '@', so that a
// password holding any byte unencoded is masked whole.
std::optional<Span> PasswordAfter(std::string_view url, std::size_t start) {
    auto colon = url.find_first_of(":/?#", start);
    if (colon == std::string_view::npos || url[colon] != ':') return std::nullopt;
    // The last '@' is taken even beyond a '/', '?' or '#': in "//u:p/q@h" the span is [4, 7),
    // covering "p/q".
    auto at = url.rfind('@');
    if (at == std::string_view::npos || at < colon) return std::nullopt;
    return Span{colon + 1, at};
}

std::optional<Span> TextRulePassword(std::string_view url) {
    // Slipped user information is tried first, since a "://" later in the text, say in a query,
    // would otherwise be taken for the start of the authority.
    if (auto start = SlippedUserinfo(url)) return PasswordAfter(url, *start);
    if (auto sep = url.find("://"); sep != std::string_view::npos) return PasswordAfter(url, sep + 3);
    if (url.substr(0, 2) == "//") return PasswordAfter(url, 2);
    return std::nullopt;
}

// `text` with the password's bytes that lie in it masked.
std::string WithMask(std::string_view text, std::optional<Span> password) {
    // The span is measured in the whole URL, while text may be a shorter front part of it that
    // ends before the password.
    if (!password || password->begin > text.size()) return std::string(text);
    std::string out(text.substr(0, password->begin));
    out += kPasswordMask;
    if (password->end < text.size()) out += text.substr(password->end);
    return out;
}

// Takes an empty string, ":" alone, or ':' and digits; the size of the number is not checked.
bool ValidOptionalPort(std::string_view port) {
    if (port.empty()) return true;
    if (port[0] != ':') return false;
    for (char c : port.substr(1))
        if (c < '0' || c > '9') return false;
    return true;
}

// Looks at the raw text before decoding, so '%' passes here and Unescape judges the digits after
// it. '@' passes because the authority is split at its last '@'.
bool ValidUserinfo(std::string_view s) {
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
        switch (c) {
            case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&':
            case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
            case '%': case '@':
                continue;
            default:
                return false;
        }
    }
    return true;
}

// True when `s` is already a valid escaping in `mode` (reserved characters allowed).
bool ValidEncoded(std::string_view s, Mode mode) {
    // '%' is let through without a look at its digits; the callers run Unescape afterwards, which
    // does check them.
    for (unsigned char c : s) {
        switch (c) {
            case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
            case ',': case ';': case '=': case ':': case '@': case '[': case ']': case '%':
                continue;
            default:
                if (detail::ShouldEscape(c, mode)) return false;
        }
    }
    return true;
}

Result<std::string> ParseHost(std::string_view host) {
    if (!host.empty() && host[0] == '[') {
        // Colons inside the brackets belong to the address, so only what follows the last ']' is
        // tested as a port.
        auto close = host.rfind(']');
        if (close == std::string_view::npos) return make_error("missing ']' in host");
        auto colon_port = host.substr(close + 1);
        if (!ValidOptionalPort(colon_port))
            return std::make_shared<const detail::PieceError>("invalid port", colon_port, "after host");
    } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
        auto colon_port = host.substr(colon);
        if (!ValidOptionalPort(colon_port))
            return std::make_shared<const detail::PieceError>("invalid port", colon_port, "after host");
    }
    // The result keeps the brackets and the port; Hostname and Port take them apart later.
    return Unescape(host, Mode::Host);
}

bool HasControlByte(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// `password` gets where the password stands in `raw`, when there is one.
ErrorPtr ParseInto(std::string_view raw, URL& u, std::optional<Span>& password) {
    // On failure u may be partly filled, and password may already be set, for example when the
    // host after it is bad.
    if (HasControlByte(raw)) return make_error("net/url: invalid control character in URL");
    if (raw == "*") {
        u.path.assign(1, '*');
        return nullptr;
    }
    // Scheme: letters, then letters, digits, "+", "-", "." up to ":".
    std::string_view rest = raw;
    // A byte that cannot belong to a scheme ends the search with rest still equal to raw, so the
    // text is read as having no scheme.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
            if (i == 0) break;
            continue;
        }
        if (c == ':') {
            if (i == 0) return make_error("missing protocol scheme");
            u.scheme.assign(raw.substr(0, i));
            for (char& s : u.scheme) s = static_cast<char>(std::tolower(static_cast<unsigned char>(s)));
            rest = raw.substr(i + 1);
        }
        break;
    }
    if (!rest.empty() && rest.back() == '?' && rest.find('?') == rest.size() - 1) {
        u.force_query = true;
        rest.remove_suffix(1);
    } else if (auto q = rest.find('?'); q != std::string_view::npos) {
        u.raw_query.assign(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    if (rest.empty() || rest[0] != '/') {
        // With a scheme but no leading slash, as in "mailto:a@b", everything up to the query is
        // kept undecoded as opaque.
        if (!u.scheme.empty()) {
            u.opaque.assign(rest);
            return nullptr;
        }
        auto slash = rest.find('/');
        // Reached by texts such as "1a:b", where the scheme loop gave up before the ':'.
        if (rest.substr(0, slash).find(':') != std::string_view::npos)
            return make_error("first path segment in URL cannot contain colon");
    }
    if ((!u.scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
        std::string_view authority = rest.substr(2);
        rest = {};
        if (auto slash = authority.find('/'); slash != std::string_view::npos) {
            rest = authority.substr(slash);
            authority = authority.substr(0, slash);
        }
        std::string_view host_part = authority;
        // Splitting at the last '@' lets a user name hold one, as a mail address does.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            auto userinfo = authority.substr(0, at);
            host_part = authority.substr(at + 1);
            if (!ValidUserinfo(userinfo)) return make_error("net/url: invalid userinfo");
            // The first ':' separates name from password, and the split comes before decoding, so
            // "%3A" in a name stays part of the name.
            auto colon = userinfo.find(':');
            auto name = Unescape(userinfo.substr(0, colon), Mode::UserPassword);
            if (!name) return name.error();
            u.username = *name;
            if (colon != std::string_view::npos) {
                auto pass = Unescape(userinfo.substr(colon + 1), Mode::UserPassword);
                if (!pass) return pass.error();
                u.password = *pass;
                const auto begin = static_cast<std::size_t>(userinfo.data() - raw.data()) + colon + 1;
                password = Span{begin, begin + userinfo.size() - colon - 1};
            }
        }
        auto host = ParseHost(host_part);
        if (!host) return host.error();
        u.host = *host;
    }
    if (auto r = u.SetPath(rest); !r) return r.error();
    return nullptr;
}

// A failure of ParseWhole: the error as the parts' readers give it, and the
// part of the text it was found in.
struct Failure {
    ErrorPtr error;
    // A view into the text given to ParseWhole, so it must not outlive that text.
    std::string_view shown;
};

// An empty result means success. The main part starts at offset 0 of text, so a span set by
// ParseInto is valid for the whole text too.
std::optional<Failure> ParseWhole(std::string_view text, URL& u, std::optional<Span>& password) {
    std::string_view main = text;
    std::string_view frag;
    bool has_frag = false;
    if (auto hash = text.find('#'); hash != std::string_view::npos) {
        main = text.substr(0, hash);
        frag = text.substr(hash + 1);
        has_frag = true;
    }
    // The error shows only the part before '#', whereas a bad fragment below shows the whole text.
    if (auto err = ParseInto(main, u, password)) return Failure{err, main};
    if (has_frag) {
        auto f = Unescape(frag, Mode::Fragment);
        if (!f) return Failure{f.error(), text};
        u.fragment = *f;
        // The raw spelling is kept only where escaping the decoded fragment would give something
        // else; EscapedFragment reads it back.
        if (Escape(u.fragment, Mode::Fragment) != frag) u.raw_fragment.assign(frag);
    }
    return std::nullopt;
}

// Declared early because MaskedBefore and PasswordSpan call each other. Each round puts one byte
// in place of a mask, so the text shrinks and the recursion ends.
std::optional<Span> PasswordSpan(std::string_view url);

// A password masked before ("u:[redacted]@h", a text that passes the masks
// twice) is read as one plain byte, so that the URL reads as it first did.
std::optional<Span> MaskedBefore(std::string_view url) {
    const auto text_rule = TextRulePassword(url);
    if (!text_rule || url.substr(text_rule->begin, kPasswordMask.size()) != kPasswordMask) return std::nullopt;
    const std::size_t begin = text_rule->begin;
    std::string plain(url.substr(0, begin));
    plain.append(1, 'x').append(url.substr(begin + kPasswordMask.size()));
    const auto password = PasswordSpan(plain);
    if (!password) return Span{begin, begin + kPasswordMask.size()};
    // Offsets after the replaced byte move on by the mask's length less one. With a ten-byte mask
    // in "//u:[redacted]@h", the plain span [4, 5) becomes [4, 14).
    auto back = [&](std::size_t at) { return at <= begin ? at : at + kPasswordMask.size() - 1; };
    return Span{back(password->begin), back(password->end)};
}

// The one rule: a URL that reads as one is masked by its parts, its
// password alone; a text that does not, by the text rule. A URL whose
// slashes slipped is read as if they had not, unless that reading leaves an
// '@' after its authority (a password holding '/', '?' or '#' would end it
// early there): such a URL goes nowhere, so the text rule masks it widely.
std::optional<Span> PasswordSpan(std::string_view url) {
    if (auto masked = MaskedBefore(url)) return masked;
    URL u;
    std::optional<Span> password;
    if (ParseWhole(url, u, password)) return TextRulePassword(url);
    // Once the parser has found a user name or host, its answer stands, even when it is that there
    // is no password. An '@' in the path or query is then not mistaken for the end of one.
    if (password || u.username || !u.host.empty()) return password;
    const auto start = SlippedUserinfo(url);
    if (!start) return std::nullopt;
    // SchemeColon surely has a value here, since SlippedUserinfo returns a start only after
    // finding that colon.
    const std::size_t slashes = *SchemeColon(url) + 1;
    std::string fixed(url.substr(0, slashes));
    fixed.append("//").append(url.substr(*start));
    URL v;
    std::optional<Span> in_fixed;
    // The repaired text must parse and yield both a password and a host; otherwise the wide rule
    // decides.
    if (ParseWhole(fixed, v, in_fixed) || !in_fixed || v.host.empty()) return TextRulePassword(url);
    const auto authority_end = fixed.find_first_of("/?#", slashes + 2);
    if (authority_end != std::string::npos && fixed.find('@', authority_end) != std::string::npos)
        return TextRulePassword(url);
    // Maps an offset in fixed back to url by swapping one authority start for the other. For
    // "http:/u:p@h" slashes is 5 and start is 6, so 9 becomes 9 - 7 + 6 = 8, where "p" stands.
    auto back = [&](std::size_t at) { return at - (slashes + 2) + *start; };
    return Span{back(in_fixed->begin), back(in_fixed->end)};
}

}  // namespace

bool detail::IsSchemeByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

std::optional<detail::PasswordPlace> detail::PasswordIn(std::string_view url) { return PasswordSpan(url); }

std::string MaskPassword(std::string_view url) { return WithMask(url, PasswordSpan(url)); }

// Unlike MaskPassword, this needs no scheme or slashes: "u:p@h:8080" has its first ':' at 1 and
// its last '@' at 3, so byte 2 is masked. A proxy without '@', such as "h:8080", comes back
// unchanged.
std::string MaskProxyPassword(std::string_view proxy) {
    std::size_t start = 0;
    // "://" counts only when it ends a scheme at the very start; elsewhere it may be part of the
    // password.
    if (auto sep = proxy.find("://"); sep != std::string_view::npos && SchemeColon(proxy) == sep) start = sep + 3;
    const auto colon = proxy.find(':', start);
    const auto at = proxy.rfind('@');
    if (colon == std::string_view::npos || at == std::string_view::npos || at < colon) return std::string(proxy);
    return WithMask(proxy, Span{colon + 1, at});
}

Result<URL> Parse(std::string_view text) {
    URL u;
    std::optional<Span> ignored;
    const auto failure = ParseWhole(text, u, ignored);
    if (!failure) return u;
    // Found in the whole text: the password may hold the '#' that ends the
    // part shown.
    const auto password = PasswordSpan(text);
    std::string reason = failure->error->message();
    if (auto* piece = dynamic_cast<const detail::PieceError*>(failure->error.get()); piece && password)
        reason = piece->without_piece();
    return ErrorPtr(std::make_shared<ParseError>(WithMask(failure->shown, password), std::move(reason)));
}

// The path is decoded before anything is stored, so a bad escape leaves path and raw_path as they
// were.
Result<void> URL::SetPath(std::string_view escaped) {
    auto p = Unescape(escaped, Mode::Path);
    if (!p) return p.error();
    path = *p;
    // "/a%2Fb" decodes to "/a/b", which escapes to "/a/b" and not to the input, so the raw form is
    // kept to preserve the difference.
    if (Escape(path, Mode::Path) == escaped) {
        raw_path.clear();
    } else {
        raw_path.assign(escaped);
    }
    return {};
}

std::string URL::EscapedPath() const {
    // raw_path is used only while it is well escaped and still decodes to path. If path was
    // changed on its own, or the input held a raw space, the path is escaped anew.
    if (!raw_path.empty() && ValidEncoded(raw_path, Mode::Path)) {
        auto p = Unescape(raw_path, Mode::Path);
        if (p && *p == path) return raw_path;
    }
    // Escape would turn this special path into "%2A".
    if (path == "*") return "*";
    return Escape(path, Mode::Path);
}

std::string URL::EscapedFragment() const {
    // The same check as in EscapedPath, so a raw form that no longer fits fragment is ignored.
    if (!raw_fragment.empty() && ValidEncoded(raw_fragment, Mode::Fragment)) {
        auto f = Unescape(raw_fragment, Mode::Fragment);
        if (f && *f == fragment) return raw_fragment;
    }
    return Escape(fragment, Mode::Fragment);
}

std::string URL::String() const {
    std::string out;
    if (!scheme.empty()) out.append(scheme).append(1, ':');
    // An opaque part replaces user information, host and path altogether.
    if (!opaque.empty()) {
        out += opaque;
    } else {
        if (!scheme.empty() || !host.empty() || username) {
            if (!host.empty() || !path.empty() || username) out += "//";
            if (username) {
                out += Escape(*username, Mode::UserPassword);
                // The password is written in full, not masked, and only beside a user name.
                // Escaping ':', '@', '/' and '?' keeps it from breaking the authority when the
                // result is parsed again.
                if (password) out.append(1, ':').append(Escape(*password, Mode::UserPassword));
                out += "@";
            }
            if (!host.empty()) out += Escape(host, Mode::Host);
        }
        std::string p = EscapedPath();
        // Without this slash a relative path would run into the host name.
        if (!p.empty() && p[0] != '/' && !host.empty()) out += "/";
        if (out.empty()) {
            // "a:b" as a relative path would read as a scheme.
            if (p.substr(0, p.find('/')).find(':') != std::string::npos) out += "./";
        }
        out += p;
    }
    if (force_query || !raw_query.empty()) out.append(1, '?').append(raw_query);
    if (!fragment.empty()) out.append(1, '#').append(EscapedFragment());
    return out;
}

std::string URL::Hostname() const {
    std::string_view h = host;
    // A last ':' counts only when digits or nothing follow it. In "[::1]" the tail is ":1]", so
    // nothing is cut and the brackets come off next, leaving "::1".
    if (auto colon = h.rfind(':'); colon != std::string_view::npos && ValidOptionalPort(h.substr(colon)))
        h = h.substr(0, colon);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return std::string(h);
}

std::string URL::Port() const {
    std::string_view h = host;
    if (auto colon = h.rfind(':'); colon != std::string_view::npos && ValidOptionalPort(h.substr(colon)))
        return std::string(h.substr(colon + 1));
    return {};
}

// Decodes raw_query on each call and drops malformed pairs silently; ParseQuery is the variant
// that reports them.
Values URL::Query() const {
    Values v;
    (void)detail::ParseQueryInto(raw_query, v);
    return v;
}

// The host goes in as stored, with its port if it has one.
std::string URL::Origin() const { return scheme + "://" + host; }

// The fragment is left out, and an empty path becomes "/". An opaque part starting with "//" gets
// the scheme put back in front.
std::string URL::RequestURI() const {
    std::string out = opaque;
    if (out.empty()) {
        out = EscapedPath();
        if (out.empty()) out.assign(1, '/');
    } else if (out.substr(0, 2) == "//") {
        out = scheme + ":" + out;
    }
    if (force_query || !raw_query.empty()) out.append(1, '?').append(raw_query);
    return out;
}

// Puts exactly one slash at the joint: "a/" and "/b" give "a/b", as do "a" and "b". An empty b
// adds nothing, while an empty a with "x" gives "/x".
std::string JoinWithSlash(std::string_view a, std::string_view b) {
    if (b.empty()) return std::string(a);
    bool a_slash = !a.empty() && a.back() == '/';
    bool b_slash = b.front() == '/';
    if (a_slash && b_slash) return std::string(a) + std::string(b.substr(1));
    if (!a_slash && !b_slash) return std::string(a) + "/" + std::string(b);
    return std::string(a) + std::string(b);
}

}  // namespace platform::url
