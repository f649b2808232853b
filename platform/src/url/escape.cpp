/*
 * Percent-encodes and decodes URL parts, and builds and reads query strings on top of that.
 * ShouldEscape holds the per-mode rules; Escape follows them for every byte, while Unescape
 * consults them just for host and zone text. Values::Encode and ParseQueryInto both work through
 * the query-component mode, where a space travels as '+'. Decoding reports a bad piece as a
 * PieceError, which can also give its reason without quoting that piece.
 */
#include "escape.hpp"

#include "platform/text/format.hpp"
#include "platform/url/values.hpp"

namespace platform::url::detail {

namespace {
bool IsAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool IsHex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// A byte that is no hex digit gives 0, the same as '0', so callers test with IsHex first.
int Unhex(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}
constexpr char kUpperHex[] = "0123456789ABCDEF";

// Empty parts bring no space with them, so leaving out the middle does not produce a double space.
std::string Words(std::string_view before, std::string_view middle, std::string_view after) {
    std::string out(before);
    if (!middle.empty()) out.append(1, ' ').append(middle);
    if (!after.empty()) out.append(1, ' ').append(after);
    return out;
}
}  // namespace

// Both texts are built up front: the message with the piece quoted, and the same wording with the
// piece left out.
PieceError::PieceError(std::string_view before, std::string_view piece, std::string_view after)
    : Error(Words(before, text::Quote(piece), after)), without_piece_(Words(before, {}, after)) {}

// Decides on one raw byte. Whatever no rule lets through is escaped, including '%', space, control
// bytes and all non-ASCII bytes.
bool ShouldEscape(unsigned char c, Mode mode) {
    if (IsAlnum(c)) return false;
    if (mode == Mode::Host || mode == Mode::Zone) {
        switch (c) {
            case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
            case ',': case ';': case '=': case ':': case '[': case ']': case '<': case '>':
            case '"':
                return false;
            default:
                break;
        }
    }
    switch (c) {
        case '-': case '_': case '.': case '~':
            return false;
        case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=':
        case '?': case '@':
            // Host and Zone have no case here: the characters they allow have already returned, so
            // '/', '?' and '@' fall through to be escaped.
            switch (mode) {
                case Mode::Path: return c == '?';
                // A segment must not gain a separator when it is put into a path, so "a/b" becomes
                // "a%2Fb"; Path mode leaves that '/' alone.
                case Mode::PathSegment: return c == '/' || c == ';' || c == ',' || c == '?';
                case Mode::UserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
                case Mode::QueryComponent: return true;
                case Mode::Fragment: return false;
                default: break;
            }
            break;
        default:
            break;
    }
    if (mode == Mode::Fragment) {
        switch (c) {
            case '!': case '(': case ')': case '*':
                return false;
            default:
                break;
        }
    }
    return true;
}

std::string Escape(std::string_view s, Mode mode) {
    std::string out;
    out.reserve(s.size());
    // The unsigned type matters: a negative char would index kUpperHex out of range. Byte 0xE9
    // gives indexes 14 and 9, hence "%E9".
    for (unsigned char c : s) {
        if (!ShouldEscape(c, mode)) {
            out += static_cast<char>(c);
        } else if (c == ' ' && mode == Mode::QueryComponent) {
            out += '+';
        } else {
            out += '%';
            out += kUpperHex[c >> 4];
            out += kUpperHex[c & 15];
        }
    }
    return out;
}

Result<std::string> Unescape(std::string_view s, Mode mode) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            // Both digits must lie inside the text: for "%4", i + 2 is 2 and equals the size, so
            // it fails before s[i + 2] is read. substr cuts the quoted piece short in the same
            // case.
            if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2]))
                return std::make_shared<const PieceError>("invalid URL escape", s.substr(i, 3));
            // In a host only non-ASCII bytes may be escaped ("%25" starts a zone).
            if (mode == Mode::Host && Unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25")
                return std::make_shared<const PieceError>("invalid URL escape", s.substr(i, 3));
            out += static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
            // Skips the two digits; the loop's own step passes the '%'.
            i += 2;
            continue;
        }
        // Elsewhere '+' is an ordinary character, so PathUnescape leaves it as it is.
        if (c == '+' && mode == Mode::QueryComponent) {
            out += ' ';
            continue;
        }
        // Raw non-ASCII bytes pass in a host; ASCII ones must be among those ShouldEscape allows.
        if ((mode == Mode::Host || mode == Mode::Zone) && c < 0x80 && ShouldEscape(c, mode))
            return std::make_shared<const PieceError>("invalid character", s.substr(i, 1), "in host name");
        out += static_cast<char>(c);
    }
    return out;
}

}  // namespace platform::url::detail

namespace platform::url {

using detail::Mode;

std::string QueryEscape(std::string_view s) { return detail::Escape(s, Mode::QueryComponent); }
Result<std::string> QueryUnescape(std::string_view s) { return detail::Unescape(s, Mode::QueryComponent); }
std::string PathEscape(std::string_view s) { return detail::Escape(s, Mode::PathSegment); }
Result<std::string> PathUnescape(std::string_view s) { return detail::Unescape(s, Mode::PathSegment); }

void Values::Add(const std::string& key, std::string value) { map_[key].push_back(std::move(value)); }
void Values::Set(const std::string& key, std::string value) { map_[key] = {std::move(value)}; }
void Values::Del(const std::string& key) { map_.erase(key); }
bool Values::Has(const std::string& key) const { return map_.count(key) > 0; }

// A missing key and an empty first value both give an empty string; Has tells them apart.
std::string Values::Get(const std::string& key) const {
    auto it = map_.find(key);
    return it == map_.end() || it->second.empty() ? std::string() : it->second.front();
}

// The pointer refers to the list inside this object, so it must not be used after the key is
// deleted or the object is gone.
const std::vector<std::string>* Values::All(const std::string& key) const {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
}

std::string Values::Encode() const {
    std::string out;
    for (const auto& [key, values] : map_) {
        const std::string k = QueryEscape(key);
        for (const auto& v : values) {
            // Even an empty key with an empty value writes "=", so out is empty only before the
            // first pair.
            if (!out.empty()) out += '&';
            out += k;
            out += '=';
            out += QueryEscape(v);
        }
    }
    return out;
}

namespace detail {
// Keeps every well-formed pair; the first problem is returned beside them.
ErrorPtr ParseQueryInto(std::string_view query, Values& values) {
    ErrorPtr first;
    while (!query.empty()) {
        std::string_view key = query;
        auto amp = query.find('&');
        if (amp != std::string_view::npos) {
            key = query.substr(0, amp);
            query = query.substr(amp + 1);
        } else {
            query = {};
        }
        // The whole piece is dropped, not split at the ';', and the pairs around it are still
        // read.
        if (key.find(';') != std::string_view::npos) {
            if (!first) first = make_error("invalid semicolon separator in query");
            continue;
        }
        // Skips the gaps in input such as "a=1&&b=2".
        if (key.empty()) continue;
        std::string_view value;
        // Splits at the first '=', so "a=b=c" gives "b=c" for "a", and "a" alone gets an empty
        // value. Decoding comes after the split, which keeps "%26" and "%3D" as data.
        if (auto eq = key.find('='); eq != std::string_view::npos) {
            value = key.substr(eq + 1);
            key = key.substr(0, eq);
        }
        auto k = QueryUnescape(key);
        if (!k) {
            if (!first) first = k.error();
            continue;
        }
        auto v = QueryUnescape(value);
        if (!v) {
            if (!first) first = v.error();
            continue;
        }
        values.Add(*k, std::move(*v));
    }
    return first;
}
}  // namespace detail

// Strict where ParseQueryInto is lenient: one bad pair makes the whole result an error.
Result<Values> ParseQuery(std::string_view query) {
    Values values;
    if (auto err = detail::ParseQueryInto(query, values)) return err;
    return values;
}

}  // namespace platform::url
