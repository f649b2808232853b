#pragma once
// A chainable builder of one HTTP request for a JSON service.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/body.hpp"
#include "platform/http/transport.hpp"
#include "platform/result.hpp"

namespace kit::rest {

// Header names are kept canonical ("content-type" -> "Content-Type").
using Header = std::map<std::string, std::vector<std::string>>;
// Query parameters and form fields: name to values in their order.
using Values = std::map<std::string, std::vector<std::string>>;

std::string CanonicalHeaderKey(std::string_view name);

// A file of a multipart body. An empty Type means "application/octet-stream".
struct File {
    std::string Name;
    platform::http::BodyStreamPtr Content;
    std::string Type;
};

// Makes the compact JSON text of a value; its error becomes "Invalid JSON request: ...".
using JSONEncoder = std::function<platform::Result<std::string>()>;

class Request {
public:
    explicit Request(std::string rawUrl);

    Request& Method(std::string method);
    Request& Add(std::string_view name, std::string value);
    Request& Set(std::string_view name, std::string value);
    Request& Query(std::string name, std::string value);
    Request& Field(std::string name, std::string value);
    Request& File(std::string fieldName, rest::File file);

    // The custom body: bytes or text unchanged, a stream as it reads, any
    // other value as compact JSON.
    Request& Body(std::string text);
    Request& Body(const char* text);
    Request& Body(std::vector<std::uint8_t> bytes);
    Request& Body(platform::http::BodyStreamPtr stream);
    Request& Body(nlohmann::json value);
    Request& Body(JSONEncoder encoder);

    // The body carries credentials (a token grant): no redirect resends it
    // to another server.
    Request& BodyHoldsCredentials();

    // The transport's request; its context is never cancelled.
    platform::Result<platform::http::Request> Build() const;

    const std::string& method() const { return method_; }
    const std::string& rawUrl() const { return rawUrl_; }
    const rest::Header& header() const { return header_; }
    rest::Header& header() { return header_; }

private:
    using CustomBody = std::variant<std::monostate, std::string, platform::http::BodyStreamPtr,
                                    nlohmann::json, JSONEncoder>;

    platform::Result<std::string> buildURL() const;
    // The body, and the Content-Type it needs (empty: keep the caller's).
    platform::Result<std::pair<platform::http::BodyStreamPtr, std::string>> buildBody() const;
    platform::Result<std::pair<platform::http::BodyStreamPtr, std::string>> buildMultipart() const;

    std::string method_;
    std::string rawUrl_;
    rest::Header header_;
    Values queryParams_;
    Values formParams_;
    std::map<std::string, std::vector<rest::File>> files_;
    CustomBody body_;
    bool bodyHoldsCredentials_ = false;
};

Request NewRequest(std::string rawUrl);
Request GetRequest(std::string rawUrl);
Request PostRequest(std::string rawUrl);

}  // namespace kit::rest
