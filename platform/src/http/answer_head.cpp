#include "answer_head.hpp"

#include <cstdint>

#include "platform/text/format.hpp"

namespace platform::http::detail {

namespace {

// Why an answer's Content-Length cannot frame its body, or nothing: it is one
// plain decimal number of at most 63 bits, repeated only as itself. Any other
// form may be read as another length by a proxy on the way.
std::optional<std::string> ContentLengthFault(const Headers& headers) {
    std::optional<std::string> first;
    std::uint64_t first_value = 0;
    for (const auto& field : headers.Values("Content-Length")) {
        std::string_view rest = field;
        for (bool more = true; more;) {
            const auto comma = rest.find(',');
            more = comma != std::string_view::npos;
            std::string_view item = rest.substr(0, comma);
            if (more) rest.remove_prefix(comma + 1);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
            std::uint64_t value = 0;
            bool plain = !item.empty();
            for (char c : item) {
                const auto digit = static_cast<unsigned>(c - '0');
                if (digit > 9 || value > (std::uint64_t{INT64_MAX} - digit) / 10) {
                    plain = false;
                    break;
                }
                value = value * 10 + digit;
            }
            if (!plain) return "invalid Content-Length " + text::Quote(item);
            if (!first) {
                first = std::string(item);
                first_value = value;
            } else if (value != first_value) {
                return "differing Content-Length " + text::Quote(*first) + " and " + text::Quote(item);
            }
        }
    }
    return std::nullopt;
}

struct StatusLine {
    std::string_view protocol;
    int code = 0;
    std::string_view reason;
};

// "HTTP/1.1 404 Not Found", "HTTP/2 200": a version of one or two digits,
// three digits of status and an optional reason; nothing otherwise.
std::optional<StatusLine> ParseStatusLine(std::string_view line) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (line.substr(0, 5) != "HTTP/") return std::nullopt;  // the name is case-sensitive
    const auto sp = line.find(' ');
    if (sp == std::string_view::npos) return std::nullopt;
    const std::string_view version = line.substr(5, sp - 5);  // after "HTTP/"
    const bool plain = version.size() == 1 && digit(version[0]);
    const bool dotted = version.size() == 3 && digit(version[0]) && version[1] == '.' && digit(version[2]);
    if (!plain && !dotted) return std::nullopt;
    std::string_view rest = line.substr(sp + 1);
    if (rest.size() < 3 || rest[0] < '1' || rest[0] > '9' || !digit(rest[1]) || !digit(rest[2]) ||
        (rest.size() > 3 && rest[3] != ' '))
        return std::nullopt;
    StatusLine status;
    status.protocol = line.substr(0, sp);
    status.code = (rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0');
    if (rest.size() > 4) status.reason = rest.substr(4);
    return status;
}

}  // namespace

std::optional<std::string> AnswerHead::Take(std::string_view line) {
    if (expect_status_) {
        expect_status_ = false;
        headers_ = Headers();
        final_ = false;
        auto status = ParseStatusLine(line);
        if (!status) {
            // libcurl takes a line it cannot read for an HTTP/1.0 200. The
            // line is the server's bytes, and is not quoted.
            status_ = 0;
            return "malformed answer: invalid status line";
        }
        protocol_ = std::string(status->protocol);
        status_ = status->code;
        reason_ = std::string(status->reason);
        return std::nullopt;
    }
    if (line.empty()) {
        if (status_ < 200) expect_status_ = true;
        if (status_ >= 200 && !final_) {
            // Ending here also keeps the connection from being reused with
            // bytes that libcurl took for no body.
            if (auto fault = ContentLengthFault(headers_)) return "malformed answer: " + *fault;
            final_ = true;
        }
        return std::nullopt;
    }
    if ((line[0] == ' ' || line[0] == '\t') && !headers_.empty()) {
        // An old-style continuation line belongs to the field before it.
        std::string more = " ";
        auto text = line.find_first_not_of(" \t");
        if (text != std::string_view::npos) more.append(line.substr(text));
        headers_.AppendToLastValue(more);
        return std::nullopt;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    headers_.Add(std::string(name), std::string(value));
    return std::nullopt;
}

}  // namespace platform::http::detail
