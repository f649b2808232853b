/*
 * Supplies what surrounds an HTTP request rather than sending it: error messages, header checks,
 * Basic credentials and the reason phrases of status codes. A TransportError composes its message
 * once, at construction, and is later extended by making altered copies, so an error already
 * shared does not change under its holders. ValidateHeaders returns its complaint as a Result,
 * while the lookups answer unknown input with a fallback text.
 */
#include "platform/http/transport.hpp"

#include <cctype>

#include "platform/text/format.hpp"
#include "platform/url/url.hpp"

namespace platform::http {

namespace {
// Gives the word that starts an error message: "GET" and "get" both become "Get". An empty method
// stays empty.
std::string MethodWord(std::string_view method) {
    std::string out(method);
    for (std::size_t i = 0; i < out.size(); ++i) {
        char c = out[i];
        // toupper and tolower are undefined for negative values other than EOF, so the char goes
        // through unsigned char first.
        out[i] = i == 0 ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                        : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Packs three bytes into 24 bits and cuts those into four groups of six. "Man" is 0x4D616E, whose
// groups 19, 22, 5 and 46 give "TWFu".
std::string Base64(std::string_view in) {
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three so that padding fits too: 4 bytes reserve (4 + 2) / 3 * 4
    // = 8 characters.
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // The sum on the left matters: size() - 2 would wrap around for inputs shorter than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8 |
                     static_cast<unsigned char>(in[i + 2]);
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // One byte left over fills two letters and two bytes fill three; '=' pads the group to four.
    // The two bytes "a:" become "YTo=".
    if (i + 1 == in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8;
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Accepts the characters HTTP allows in a token. The ranges are compared directly, so the result
// does not depend on the locale as isalnum would.
bool IsTokenChar(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}
}  // namespace

const char* TransportErrorKindName(TransportErrorKind kind) {
    switch (kind) {
        case TransportErrorKind::Connect: return "connect";
        case TransportErrorKind::Dns: return "dns";
        case TransportErrorKind::Timeout: return "timeout";
        case TransportErrorKind::Tls: return "tls";
        case TransportErrorKind::Certificate: return "certificate";
        case TransportErrorKind::Cancelled: return "cancelled";
        case TransportErrorKind::BadUrl: return "bad url";
        case TransportErrorKind::UnsupportedScheme: return "unsupported scheme";
        case TransportErrorKind::InvalidHeader: return "invalid header";
        case TransportErrorKind::Send: return "send";
        case TransportErrorKind::Recv: return "receive";
        case TransportErrorKind::TooManyRedirects: return "too many redirects";
        case TransportErrorKind::BadContentEncoding: return "bad content encoding";
        case TransportErrorKind::Other: return "other";
    }
    // Reached only by a value outside the listed kinds, such as one cast from an integer.
    return "other";
}

// The base class is initialised first, so the message is complete before url and detail are moved
// into the members. Masking applies to the message alone; url_ keeps the URL as it was passed in.
TransportError::TransportError(TransportErrorKind kind, std::string method, std::string url,
                               std::string detail, int curl_code)
    : Error(MethodWord(method) + " " + text::Quote(url::MaskPassword(url)) + ": " + detail),
      kind_(kind),
      curl_code_(curl_code),
      url_(std::move(url)),
      detail_(std::move(detail)) {}

// Only the head of the answer travels with the error: the body and its stream are dropped before
// the response is stored in the copy.
std::shared_ptr<const TransportError> TransportError::WithAnswer(Response head) const {
    auto copy = std::make_shared<TransportError>(*this);
    head.body.clear();
    head.body_stream.reset();
    copy->answer_ = std::make_shared<const Response>(std::move(head));
    return copy;
}

std::shared_ptr<const TransportError> TransportError::AsProxyFailure() const {
    auto copy = std::make_shared<TransportError>(*this);
    copy->proxy_failure_ = true;
    return copy;
}

// The receiver splits the pair at its first colon, so the user name must not contain one, while
// the password may. User "a" with an empty password gives "Basic YTo=".
std::string BasicAuthorization(std::string_view user, std::string_view password) {
    std::string pair(user);
    pair += ':';
    pair += password;
    return "Basic " + Base64(pair);
}

// Stops at the first bad header. An empty value passes, an empty name does not, and the error
// quotes the name but leaves the value out.
Result<void> ValidateHeaders(const Headers& headers) {
    for (const auto& h : headers) {
        if (h.name.empty()) return make_error("invalid header: empty header name");
        for (unsigned char c : h.name) {
            if (!IsTokenChar(c)) return make_error("invalid header field name " + text::Quote(h.name));
        }
        for (unsigned char c : h.value) {
            // CR or LF would end the field line and let the rest of the value be read as another
            // header; NUL would cut the value short wherever it is handled as a C string.
            if (c == '\r' || c == '\n' || c == '\0')
                return make_error("invalid header field value for " + text::Quote(h.name) +
                                  ": CR, LF and NUL are not allowed");
        }
    }
    return {};
}

// Codes without an entry, such as 306 or 299, give an empty string, so a caller that prints the
// phrase has to cope with none.
std::string StatusText(int status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Request Entity Too Large";
        case 414: return "Request URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Requested Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "";
    }
}

}  // namespace platform::http
