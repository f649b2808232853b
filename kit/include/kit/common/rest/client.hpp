#pragma once
// Sends built requests, adds default headers, checks the status and decodes
// the answer or turns an error answer into an error value.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/common/rest/errors.hpp"
#include "kit/common/rest/request.hpp"
#include "platform/http/transport.hpp"
#include "platform/result.hpp"

namespace kit::rest {

// Fills a destination from a parsed JSON value.
using Decoder = std::function<platform::Result<void>(const nlohmann::json&)>;

// Where a success body goes: nowhere, copied into a byte sink, or decoded.
using ResultTarget = std::variant<std::monostate, std::ostream*, Decoder>;

// Both may be set: an error answer keeps its response beside the error. The
// response's body has been consumed (decoded, copied or put into the error).
struct DoResult {
    std::optional<platform::http::Response> response;
    platform::ErrorPtr error;
};

// Every call of the kit ends by this time unless the client sets another.
inline constexpr std::chrono::seconds kDefaultTimeout{60};

class Client {
public:
    // Null means the process's default transport.
    platform::http::TransportPtr HTTPClient;
    rest::Header DefaultHeader;
    // Overall time for one call, connecting to the last byte of the answer;
    // zero or less means kDefaultTimeout, so that no call waits for ever.
    std::chrono::milliseconds Timeout = kDefaultTimeout;

    DoResult Do(const Request& request, const ResultTarget& result = {},
                const Decoder& errorTarget = {}) const;
};

Client NewClient();

}  // namespace kit::rest
