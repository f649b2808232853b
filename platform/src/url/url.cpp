#include "platform/url/url.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "escape.hpp"
#include "platform/text/format.hpp"

namespace platform::url {

using detail::Escape;
using detail::Mode;
using detail::Unescape;

namespace detail {
ErrorPtr ParseQueryInto(std::string_view query, Values& values);
}

ParseError::ParseError(std::string input, std::string reason)
    : Error("parse " + text::Quote(input) + ": " + reason), reason_(std::move(reason)) {}

namespace {

// A password's bytes in a text: [begin, end).
struct Span {
    std::size_t begin, end;
};

// The password of the URL whose authority starts at `start` of `url`, which
// ends where the URL does.
std::optional<Span> PasswordAfter(std::string_view url, std::size_t start) {
    auto colon = url.find_first_of(":/?#@", start);
    if (colon == std::string_view::npos || url[colon] != ':') return std::nullopt;
    auto at = url.rfind('@');
    if (at == std::string_view::npos || at < colon) return std::nullopt;
    return Span{colon + 1, at};
}

// `url` is one URL; a relative one may start with its authority ("//").
std::optional<Span> PasswordOf(std::string_view url) {
    if (auto sep = url.find("://"); sep != std::string_view::npos) return PasswordAfter(url, sep + 3);
    if (url.substr(0, 2) == "//") return PasswordAfter(url, 2);
    return std::nullopt;
}

// `text` with the password's bytes that lie in it masked.
std::string WithMask(std::string_view text, std::optional<Span> password) {
    if (!password || password->begin > text.size()) return std::string(text);
    std::string out(text.substr(0, password->begin));
    out += kPasswordMask;
    if (password->end < text.size()) out += text.substr(password->end);
    return out;
}

bool ValidOptionalPort(std::string_view port) {
    if (port.empty()) return true;
    if (port[0] != ':') return false;
    for (char c : port.substr(1))
        if (c < '0' || c > '9') return false;
    return true;
}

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
    return Unescape(host, Mode::Host);
}

bool HasControlByte(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

ErrorPtr ParseInto(std::string_view raw, URL& u) {
    if (HasControlByte(raw)) return make_error("net/url: invalid control character in URL");
    if (raw == "*") {
        u.path.assign(1, '*');
        return nullptr;
    }
    // Scheme: letters, then letters, digits, "+", "-", "." up to ":".
    std::string_view rest = raw;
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
        if (!u.scheme.empty()) {
            u.opaque.assign(rest);
            return nullptr;
        }
        auto slash = rest.find('/');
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
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            auto userinfo = authority.substr(0, at);
            host_part = authority.substr(at + 1);
            if (!ValidUserinfo(userinfo)) return make_error("net/url: invalid userinfo");
            auto colon = userinfo.find(':');
            auto name = Unescape(userinfo.substr(0, colon), Mode::UserPassword);
            if (!name) return name.error();
            u.username = *name;
            if (colon != std::string_view::npos) {
                auto pass = Unescape(userinfo.substr(colon + 1), Mode::UserPassword);
                if (!pass) return pass.error();
                u.password = *pass;
            }
        }
        auto host = ParseHost(host_part);
        if (!host) return host.error();
        u.host = *host;
    }
    if (auto r = u.SetPath(rest); !r) return r.error();
    return nullptr;
}

}  // namespace

std::string MaskPassword(std::string_view url) { return WithMask(url, PasswordOf(url)); }

std::string MaskPasswords(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t sep; (sep = text.find("://", pos)) != std::string_view::npos;) {
        const std::size_t start = sep + 3;
        const auto end = std::min(text.find_first_of(" \t\r\n\v\f\"'", start), text.size());
        auto password = PasswordAfter(text.substr(0, end), start);
        if (!password) {
            out += text.substr(pos, start - pos);
            pos = start;
            continue;
        }
        out += text.substr(pos, password->begin - pos);
        out += kPasswordMask;
        pos = password->end;
    }
    out += text.substr(pos);
    return out;
}

Result<URL> Parse(std::string_view text) {
    // Found in the whole text: the password may hold the '#' that ends `main`.
    const auto password = PasswordOf(text);
    auto failure = [&](std::string_view shown, const ErrorPtr& error) {
        std::string reason = error->message();
        if (auto* piece = dynamic_cast<const detail::PieceError*>(error.get()); piece && password)
            reason = piece->without_piece();
        return ErrorPtr(std::make_shared<ParseError>(WithMask(shown, password), std::move(reason)));
    };
    URL u;
    std::string_view main = text;
    std::string_view frag;
    bool has_frag = false;
    if (auto hash = text.find('#'); hash != std::string_view::npos) {
        main = text.substr(0, hash);
        frag = text.substr(hash + 1);
        has_frag = true;
    }
    if (auto err = ParseInto(main, u)) return failure(main, err);
    if (has_frag) {
        auto f = Unescape(frag, Mode::Fragment);
        if (!f) return failure(text, f.error());
        u.fragment = *f;
        if (Escape(u.fragment, Mode::Fragment) != frag) u.raw_fragment.assign(frag);
    }
    return u;
}

Result<void> URL::SetPath(std::string_view escaped) {
    auto p = Unescape(escaped, Mode::Path);
    if (!p) return p.error();
    path = *p;
    if (Escape(path, Mode::Path) == escaped) {
        raw_path.clear();
    } else {
        raw_path.assign(escaped);
    }
    return {};
}

std::string URL::EscapedPath() const {
    if (!raw_path.empty() && ValidEncoded(raw_path, Mode::Path)) {
        auto p = Unescape(raw_path, Mode::Path);
        if (p && *p == path) return raw_path;
    }
    if (path == "*") return "*";
    return Escape(path, Mode::Path);
}

std::string URL::EscapedFragment() const {
    if (!raw_fragment.empty() && ValidEncoded(raw_fragment, Mode::Fragment)) {
        auto f = Unescape(raw_fragment, Mode::Fragment);
        if (f && *f == fragment) return raw_fragment;
    }
    return Escape(fragment, Mode::Fragment);
}

std::string URL::String() const {
    std::string out;
    if (!scheme.empty()) out.append(scheme).append(1, ':');
    if (!opaque.empty()) {
        out += opaque;
    } else {
        if (!scheme.empty() || !host.empty() || username) {
            if (!host.empty() || !path.empty() || username) out += "//";
            if (username) {
                out += Escape(*username, Mode::UserPassword);
                if (password) out.append(1, ':').append(Escape(*password, Mode::UserPassword));
                out += "@";
            }
            if (!host.empty()) out += Escape(host, Mode::Host);
        }
        std::string p = EscapedPath();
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

Values URL::Query() const {
    Values v;
    (void)detail::ParseQueryInto(raw_query, v);
    return v;
}

std::string URL::Origin() const { return scheme + "://" + host; }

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

std::string JoinWithSlash(std::string_view a, std::string_view b) {
    if (b.empty()) return std::string(a);
    bool a_slash = !a.empty() && a.back() == '/';
    bool b_slash = b.front() == '/';
    if (a_slash && b_slash) return std::string(a) + std::string(b.substr(1));
    if (!a_slash && !b_slash) return std::string(a) + "/" + std::string(b);
    return std::string(a) + std::string(b);
}

}  // namespace platform::url
