/*
 * Sends a built request and sorts the answer by status. Do fills in missing headers and the
 * timeout, sends through the client's transport and moves the body out of the response. A 2xx body
 * goes to the caller's stream or decoder; another status becomes an ErrorResponse unless the error
 * decoder accepts the body.
 */
#include "kit/common/rest/client.hpp"

#include <cctype>

#include "platform/json/errors.hpp"
#include "platform/json/parse.hpp"

namespace kit::rest {
namespace {

// True for an empty text as well, so a body of no bytes and one of blanks give the same error.
bool onlyWhiteSpace(const std::string& text) {
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    }
    return true;
}

// The first JSON value of `body`; what follows it is not looked at.
platform::Result<nlohmann::json> firstValue(const std::string& body) {
    if (onlyWhiteSpace(body)) return ErrEmptyResponseBody();
    return platform::json::parse_first(body);
}

}  // namespace

DoResult Client::Do(const Request& request, const ResultTarget& result,
                    const Decoder& errorTarget) const {
    auto built = request.Build();
    if (!built) return {std::nullopt, built.error()};
    auto& req = built.value();

    // The request's own headers win over the defaults, and the JSON types below fill only what
    // both left open.
    for (const auto& [name, values] : DefaultHeader) {
        if (req.headers.Has(name)) continue;
        for (const auto& value : values) req.headers.Add(name, value);
    }
    if (!req.headers.Has("Accept")) req.headers.Set("Accept", "application/json");
    if (!req.headers.Has("Content-Type")) req.headers.Set("Content-Type", "application/json");
    req.timeout = Timeout.count() > 0 ? Timeout : std::chrono::milliseconds(kDefaultTimeout);

    auto transport = HTTPClient ? HTTPClient : platform::http::DefaultTransport();
    auto sent = transport->Send(req);
    if (!sent) return {std::nullopt, sent.error()};
    DoResult out{std::move(sent.value()), nullptr};
    auto& response = *out.response;
    // The body is consumed here, whatever way the call ends.
    const std::string body = std::move(response.body);
    response.body.clear();

    if (response.status >= 200 && response.status <= 299) {
        if (std::holds_alternative<std::ostream*>(result)) {
            auto* sink = std::get<std::ostream*>(result);
            if (sink) {
                // The flush brings a delayed write failure into the stream's state before it is
                // tested.
                sink->write(body.data(), static_cast<std::streamsize>(body.size()));
                sink->flush();
                if (!*sink) out.error = platform::make_error("write of the response body failed");
            }
        } else if (std::holds_alternative<Decoder>(result) && std::get<Decoder>(result)) {
            auto value = firstValue(body);
            if (!value) {
                out.error = value.error();
            } else if (auto decoded = std::get<Decoder>(result)(*value); !decoded) {
                out.error = decoded.error();
            }
        }
        return out;
    }

    // When errorTarget accepts the JSON, the error stays null although the call failed, so callers
    // must also look at the response status.
    if (!body.empty() && errorTarget) {
        if (auto parsed = platform::json::parse(body); parsed && errorTarget(*parsed)) {
            return out;
        }
    }
    out.error = std::make_shared<const ErrorResponse>(response.status, body);
    return out;
}

Client NewClient() { return Client{}; }

}  // namespace kit::rest
