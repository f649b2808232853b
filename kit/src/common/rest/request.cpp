/*
 * Collects a request step by step and turns it into a transport request. The setters only store
 * their values and return the request for chaining; Build makes the checks, in the order method,
 * URL, body, and stops at the first error. Files take precedence over form fields and these over
 * the plain body, and both set a Content-Type that replaces the caller's.
 */
#include "kit/common/rest/request.hpp"

#include <algorithm>
#include <cctype>

#include "platform/http/multipart.hpp"
#include "platform/json/writer.hpp"
#include "platform/url/url.hpp"
#include "platform/url/values.hpp"

namespace kit::rest {
namespace {

platform::url::Values toValues(const Values& from) {
    platform::url::Values out;
    for (const auto& [key, list] : from) {
        for (const auto& value : list) out.Add(key, value);
    }
    return out;
}

bool isTokenChar(unsigned char c) {
    static constexpr std::string_view specials = "!#$%&'*+-.^_`|~";
    return std::isalnum(c) || specials.find(static_cast<char>(c)) != std::string_view::npos;
}

using BuiltBody = std::pair<platform::http::BodyStreamPtr, std::string>;

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
    return platform::http::CanonicalHeaderKey(name);
}

Request::Request(std::string rawUrl) : rawUrl_(std::move(rawUrl)) {}

Request& Request::Method(std::string method) {
    method_ = std::move(method);
    return *this;
}

Request& Request::Add(std::string_view name, std::string value) {
    // The canonical key puts "content-type" and "Content-Type" in one list, and Build relies on it
    // when it compares names exactly.
    header_[CanonicalHeaderKey(name)].push_back(std::move(value));
    return *this;
}

Request& Request::Set(std::string_view name, std::string value) {
    // Drops the values added so far under this name, where Add keeps them.
    header_[CanonicalHeaderKey(name)] = {std::move(value)};
    return *this;
}

Request& Request::Query(std::string name, std::string value) {
    queryParams_[std::move(name)].push_back(std::move(value));
    return *this;
}

Request& Request::Field(std::string name, std::string value) {
    formParams_[std::move(name)].push_back(std::move(value));
    return *this;
}

Request& Request::File(std::string fieldName, rest::File file) {
    files_[std::move(fieldName)].push_back(std::move(file));
    return *this;
}

// All Body overloads write the same variant, so the last call decides both the kind and the
// content.
Request& Request::Body(std::string text) {
    body_ = std::move(text);
    return *this;
}

// A literal converts to std::string and to JSON equally well, so without this overload the call
// would be ambiguous. Null becomes an empty text, which is still a body, unlike a request on which
// Body was never called.
Request& Request::Body(const char* text) { return Body(std::string(text ? text : "")); }

Request& Request::Body(std::vector<std::uint8_t> bytes) {
    body_ = std::string(bytes.begin(), bytes.end());
    return *this;
}

Request& Request::Body(platform::http::BodyStreamPtr stream) {
    body_ = std::move(stream);
    return *this;
}

Request& Request::Body(nlohmann::json value) {
    body_ = std::move(value);
    return *this;
}

Request& Request::Body(JSONEncoder encoder) {
    body_ = std::move(encoder);
    return *this;
}

platform::Result<std::string> Request::buildURL() const {
    // Without added parameters the URL goes out exactly as given; otherwise its query is decoded
    // and encoded anew.
    if (rawUrl_.empty() || queryParams_.empty()) return rawUrl_;
    auto parsed = platform::url::Parse(rawUrl_);
    if (!parsed) return parsed.error();
    auto query = parsed->Query();
    for (const auto& [key, list] : queryParams_) {
        // Add keeps what the URL already carries: a=1 in the URL and Query("a", "2") send both
        // values.
        for (const auto& value : list) query.Add(key, value);
    }
    parsed->raw_query = query.Encode();
    return parsed->String();
}

// The pair's second half is the Content-Type the body demands. It is empty for plain bodies, which
// leaves the type to the caller's header or, failing that, to the client's JSON default.
platform::Result<BuiltBody> Request::buildBody() const {
    if (!files_.empty()) return buildMultipart();
    if (!formParams_.empty()) {
        return BuiltBody{platform::http::MemoryBody(toValues(formParams_).Encode()),
                         "application/x-www-form-urlencoded"};
    }
    return std::visit(
        [](const auto& body) -> platform::Result<BuiltBody> {
            using B = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<B, std::monostate>) {
                return BuiltBody{};
            } else if constexpr (std::is_same_v<B, std::string>) {
                return BuiltBody{platform::http::MemoryBody(body), ""};
            } else if constexpr (std::is_same_v<B, platform::http::BodyStreamPtr>) {
                // The pointer is copied, not the content, so a second Build hands out the same
                // stream at whatever position reading has reached.
                return BuiltBody{body, ""};
            } else if constexpr (std::is_same_v<B, nlohmann::json>) {
                auto encoded = platform::json::write_compact(body);
                if (!encoded) {
                    return platform::make_error("Invalid JSON request: " +
                                                encoded.error()->message());
                }
                return BuiltBody{platform::http::MemoryBody(std::move(encoded.value())), ""};
            } else {
                // An empty encoder counts as no body, since calling an empty function object would
                // throw.
                if (!body) return BuiltBody{};
                auto encoded = body();
                if (!encoded) {
                    return platform::make_error("Invalid JSON request: " +
                                                encoded.error()->message());
                }
                return BuiltBody{platform::http::MemoryBody(std::move(encoded.value())), ""};
            }
        },
        body_);
}

// Builds the whole body in memory, files first and form fields after them. The contents are read
// to their end and closed here, so a request with files can be built only once with its full
// content.
platform::Result<BuiltBody> Request::buildMultipart() const {
    platform::http::MultipartWriter writer;
    // Every file's content is released once the body is built, also on failure.
    auto closeAll = [&] {
        for (const auto& [field, files] : files_) {
            for (const auto& file : files) {
                if (file.Content) platform::http::GuardedClose(*file.Content);
            }
        }
    };
    for (const auto& [field, files] : files_) {
        for (const auto& file : files) {
            writer.CreateFormFile(field, file.Name,
                                  file.Type.empty() ? "application/octet-stream" : file.Type);
            // A file without content still gets its part header, and so arrives as an empty part.
            if (!file.Content) continue;
            if (auto copied = writer.WriteFrom(*file.Content); !copied) {
                closeAll();
                return copied.error();
            }
        }
    }
    for (const auto& [name, values] : formParams_) {
        for (const auto& value : values) writer.WriteField(name, value);
    }
    // Nothing reads the files after this point; the failure path above closes them itself because
    // it returns earlier.
    closeAll();
    auto body = writer.Close();
    return BuiltBody{platform::http::MemoryBody(std::move(body)), writer.FormDataContentType()};
}

platform::Result<platform::http::Request> Request::Build() const {
    platform::http::Request out;
    // An empty method means GET, as the common web clients have it.
    out.method = method_.empty() ? "GET" : method_;
    // A blank or a line break in the method would alter the request line, so "GE T" is refused.
    // The empty method has already become GET, as all_of would accept it.
    if (!std::all_of(out.method.begin(), out.method.end(),
                     [](char c) { return isTokenChar(static_cast<unsigned char>(c)); })) {
        return platform::make_error("net/http: invalid method \"" + out.method + "\"");
    }
    auto url = buildURL();
    if (!url) return url.error();
    // buildURL returns a URL without added parameters unparsed, so this check is the one that
    // catches a malformed one.
    if (auto parsed = platform::url::Parse(*url); !parsed) return parsed.error();
    out.url = std::move(url.value());
    auto body = buildBody();
    if (!body) return body.error();
    out.body = std::move(body->first);
    const std::string& contentType = body->second;
    for (const auto& [name, values] : header_) {
        // The multipart type carries the boundary that separates the parts; with the caller's
        // value in its place the server could not split the body.
        if (!contentType.empty() && name == "Content-Type") continue;
        for (const auto& value : values) out.headers.Add(name, value);
    }
    if (!contentType.empty()) out.headers.Add("Content-Type", contentType);
    out.body_holds_credentials = bodyHoldsCredentials_;
    out.context = platform::http::Context::Background();
    return out;
}

Request& Request::BodyHoldsCredentials() {
    bodyHoldsCredentials_ = true;
    return *this;
}

Request NewRequest(std::string rawUrl) { return Request(std::move(rawUrl)); }
Request GetRequest(std::string rawUrl) { return Request(std::move(rawUrl)).Method("GET"); }
Request PostRequest(std::string rawUrl) { return Request(std::move(rawUrl)).Method("POST"); }

}  // namespace kit::rest
