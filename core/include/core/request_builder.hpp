#pragma once
// Turns the pieces of one REST call into one HTTP request: method, URL from
// a path template, query, headers, a body or form fields, compression and a
// cancellation context. Filled by one caller and built once.

#include <any>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_content.hpp"
#include "platform/http/body.hpp"
#include "platform/http/context.hpp"
#include "platform/http/multipart.hpp"
#include "platform/http/transport.hpp"
#include "platform/result.hpp"
#include "platform/url/url.hpp"

namespace core {

// Header name, exactly as the caller spells it, to its values.
using HeaderMap = std::map<std::string, std::vector<std::string>>;

// One form field value. `contents` holds a std::string, a const char*, a
// std::shared_ptr<std::string>, a platform::http::BodyStreamPtr, a
// core::JsonContent or an nlohmann::json.
struct FormData {
    std::string fileName;
    std::string contentType;
    std::any contents;
};

class RequestBuilder {
public:
    explicit RequestBuilder(std::string method) : Method(std::move(method)) {}

    std::string Method;
    std::optional<platform::url::URL> URL;
    HeaderMap Header;
    platform::http::BodyStreamPtr Body;
    std::map<std::string, std::vector<std::string>> Query;
    std::map<std::string, std::vector<FormData>> Form;
    bool EnableGzipCompression = false;

    RequestBuilder& WithContext(platform::http::ContextPtr ctx);
    const platform::http::ContextPtr& Context() const { return ctx_; }

    // Replaces each "{name}" of the path by the value escaped as one path
    // segment and joins service URL and path with exactly one "/".
    platform::Result<void> ResolveRequestURL(std::string_view serviceURL, std::string_view path,
                                             const std::map<std::string, std::string>* pathParams);
    // The older form: segments and parameters appended in turn.
    platform::Result<void> ConstructHTTPURL(std::string_view serviceURL, const std::vector<std::string>& pathSegments,
                                            const std::vector<std::string>* pathParameters);

    RequestBuilder& AddQuery(std::string name, std::string value);
    // The list's texts (ConvertSlice) joined with "," as one value.
    platform::Result<void> AddQuerySlice(std::string param, const nlohmann::json& slice);
    // The entry under exactly this name becomes a list of that one value.
    RequestBuilder& AddHeader(std::string name, std::string value);
    RequestBuilder& AddFormData(std::string fieldName, std::string fileName, std::string contentType,
                                std::any contents);

    platform::Result<void> SetBodyContentJSON(const JsonContent& content);
    RequestBuilder& SetBodyContentString(std::string content);
    RequestBuilder& SetBodyContentStream(platform::http::BodyStreamPtr stream);
    // The first present of the three; `nonJSONContent` holds a std::string, a
    // const char*, a std::shared_ptr<std::string> or a BodyStreamPtr (an
    // empty std::any or an empty pointer counts as absent).
    platform::Result<void> SetBodyContent(std::string_view contentType, const JsonContent& jsonContent,
                                          const JsonContent& jsonPatchContent, const std::any& nonJSONContent);
    platform::Result<void> SetBodyContentForMultipart(std::string_view contentType, const std::any& content,
                                                      platform::http::MultipartWriter& writer);

    // Form body, compression, request, headers, query, context — in that
    // order. The builder is spent afterwards (its header map moves into the
    // request).
    platform::Result<platform::http::Request> Build();

private:
    platform::Result<void> buildFormBody();
    platform::Result<platform::http::Request> buildRequest();

    platform::http::ContextPtr ctx_;
};

RequestBuilder NewRequestBuilder(std::string method);

// Compresses with gzip while the stream is read; the error is never set.
platform::Result<platform::http::BodyStreamPtr> NewGzipCompressionReader(
    platform::http::BodyStreamPtr uncompressedReader);

namespace detail {
// Escapes one URL path segment: letters, digits and "-._~$&+:=@" stay.
std::string EscapePathSegment(std::string_view segment);
}  // namespace detail

}  // namespace core
