/*
 * Gathers the parts of an HTTP request and turns them into one platform request. ResolveRequestURL
 * or ConstructHTTPURL must set the URL before Build, which refuses to go on without it; queries,
 * headers, form fields and a body may be added in any order. At build time a non-empty form
 * replaces the body, the body is then compressed if that is enabled, and after that the headers
 * are moved out and the queries merged into the URL. Contents held in std::any are sorted by their
 * exact type into streams, texts and JSON, and failures are returned as Result values.
 */
#include "core/request_builder.hpp"

#include <algorithm>
#include <cctype>

#include "core/json_mime_type.hpp"
#include "core/secret_sanitizer.hpp"
#include "core/slices.hpp"
#include "detail/type_name.hpp"
#include "platform/http/headers.hpp"
#include "platform/text/format.hpp"
#include "platform/url/values.hpp"

namespace core {

namespace {

using platform::http::BodyStreamPtr;

constexpr std::string_view kFormUrlEncoded = "application/x-www-form-urlencoded";

// The stream a content holds, or nullptr; `found` tells whether it is a
// stream kind at all.
BodyStreamPtr StreamOf(const std::any& content, bool& found) {
    // Set before the casts and cleared only when both fail, so a null stream gives nullptr with
    // `found` true. Callers can then tell an empty stream from a content of another kind.
    found = true;
    if (auto* stream = std::any_cast<BodyStreamPtr>(&content)) return *stream;
    // Two levels can be null here: the pointer to the slot and the stream inside it. The slot is
    // read now, so it must still be alive when the content is used.
    if (auto* slot = std::any_cast<BodyStreamPtr*>(&content)) return *slot ? **slot : nullptr;
    found = false;
    return nullptr;
}

// The text a content holds; false when it holds no text kind.
bool TextOf(const std::any& content, std::string& out) {
    // any_cast matches the exact held type only, so a std::string_view or a non-const char* is not
    // taken for a text.
    if (auto* text = std::any_cast<std::string>(&content)) {
        out = *text;
        return true;
    }
    if (auto* text = std::any_cast<const char*>(&content)) {
        // Assigning a null pointer to a std::string is undefined, so this must be tested before
        // the copy; `out` keeps its old value.
        if (*text == nullptr) return false;
        out = *text;
        return true;
    }
    if (auto* ref = std::any_cast<std::shared_ptr<std::string>>(&content)) {
        if (!*ref) return false;
        out = **ref;
        return true;
    }
    // A pointer to a const string is a separate type for any_cast, so the test above does not
    // cover it.
    if (auto* ref = std::any_cast<std::shared_ptr<const std::string>>(&content)) {
        if (!*ref) return false;
        out = **ref;
        return true;
    }
    return false;
}

// Null pointers, null streams and null JSON count as absent, but an empty std::string is present
// and makes an empty body. An unknown type is also present, so SetBodyContent can name that type
// instead of reporting that no body was given.
bool IsAbsentContent(const std::any& content) {
    if (!content.has_value()) return true;
    if (auto* stream = std::any_cast<BodyStreamPtr>(&content)) return !*stream;
    if (auto* slot = std::any_cast<BodyStreamPtr*>(&content)) return *slot == nullptr || !**slot;
    if (auto* text = std::any_cast<const char*>(&content)) return *text == nullptr;
    if (auto* ref = std::any_cast<std::shared_ptr<std::string>>(&content)) return !*ref;
    if (auto* ref = std::any_cast<std::shared_ptr<const std::string>>(&content)) return !*ref;
    if (auto* json = std::any_cast<nlohmann::json>(&content)) return json->is_null();
    if (auto* json = std::any_cast<JsonContent>(&content)) return !json->present();
    return false;
}

// A content written as JSON (a text becomes a JSON string).
platform::Result<std::string> EncodeAsJson(const std::any& content) {
    if (auto* json = std::any_cast<JsonContent>(&content)) return json->Encode();
    if (auto* json = std::any_cast<nlohmann::json>(&content)) return JsonContent(*json).Encode();
    std::string text;
    if (TextOf(content, text)) return JsonContent(nlohmann::json(text)).Encode();
    // An empty any ends here too; its type() is that of void, so the message can still be formed.
    return platform::make_error("json: unsupported type: " + detail::TypeName(content.type()));
}

// The parser quotes the URL, which may hold a password.
platform::ErrorPtr ParseFailure(const platform::ErrorPtr& error) {
    return platform::make_error("error parsing service URL: " + SanitizeSecrets(error->message()));
}

// A service URL that reads but names no host ("http:u:p@h/", a "//" that
// slipped) is refused as the caller gave it: joined to a path and written
// back, its query would be escaped again and its password no longer read
// as one.
platform::ErrorPtr HostMissing(std::string_view serviceURL) {
    auto parsed = platform::url::Parse(serviceURL);
    // A URL that does not parse passes as well: both callers parse again and report that failure
    // through ParseFailure.
    if (!parsed || !parsed->host.empty()) return nullptr;
    return platform::make_error("error parsing service URL: parse " +
                                platform::text::Quote(platform::url::MaskPassword(serviceURL)) + ": no host in URL");
}

// Whether a Content-Encoding value ("gzip", "br, GZIP") lists gzip.
bool NamesGzip(std::string_view value) {
    // Takes one coding per turn. For "br, GZIP" the first turn sees "br" and leaves " GZIP", which
    // matches once its space is trimmed. Without a comma, substr(0, npos) yields the whole
    // remainder and the loop ends after it.
    while (!value.empty()) {
        std::size_t comma = value.find(',');
        std::string_view coding = value.substr(0, comma);
        while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) coding.remove_prefix(1);
        while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) coding.remove_suffix(1);
        if (platform::http::EqualsIgnoreCase(coding, "gzip")) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// Accepts visible ASCII apart from the listed separators: "GET" passes, while "GE T" and an empty
// method fail. The unsigned conversion makes bytes above 127 compare as large values, not negative
// ones.
bool IsToken(std::string_view method) {
    if (method.empty()) return false;
    for (char c : method) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

}  // namespace

namespace detail {
// Works byte by byte and escapes '/' and '%', so a value stays within one segment: "a/b c" becomes
// "a%2Fb%20c".
std::string EscapePathSegment(std::string_view segment) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(segment.size());
    for (char c : segment) {
        // std::isalnum is undefined for negative values, and a plain char may be negative, hence
        // the conversion.
        unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || std::string_view("-._~$&+:=@").find(c) != std::string_view::npos) {
            out.push_back(c);
        } else {
            out.push_back('%');
            // High half first, then low: '/' is 0x2F, which gives "2" and "F".
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 15]);
        }
    }
    return out;
}
}  // namespace detail

RequestBuilder NewRequestBuilder(std::string method) { return RequestBuilder(std::move(method)); }

// A null context is allowed; buildRequest then leaves the request's own default in place.
RequestBuilder& RequestBuilder::WithContext(platform::http::ContextPtr ctx) {
    ctx_ = std::move(ctx);
    return *this;
}

platform::Result<void> RequestBuilder::ResolveRequestURL(std::string_view serviceURL, std::string_view path,
                                                         const std::map<std::string, std::string>* pathParams) {
    if (serviceURL.empty()) return platform::make_error("service URL is empty");
    if (auto missing = HostMissing(serviceURL)) return missing;
    // The path joins the URL's path; the URL's own query (and fragment)
    // follows the joined path, so that Build merges the query in.
    const std::size_t pathEnd = std::min(serviceURL.find_first_of("?#"), serviceURL.size());
    std::string joined(serviceURL.substr(0, pathEnd));
    const std::string_view rest = serviceURL.substr(pathEnd);
    if (!path.empty()) {
        std::string resolved(path);
        if (pathParams != nullptr) {
            for (const auto& [name, value] : *pathParams) {
                // Applies to every entry of the map, even one whose placeholder does not occur in
                // the path.
                if (value.empty()) return platform::make_error("path parameter '" + name + "' is empty");
                const std::string placeholder = "{" + name + "}";
                // Escaping also turns '{' and '}' into "%7B" and "%7D", so an inserted value
                // cannot be mistaken for the placeholder of a later parameter.
                const std::string escaped = detail::EscapePathSegment(value);
                // Replaces every occurrence and resumes the search behind the inserted text. A
                // placeholder with no matching parameter stays in the path.
                for (std::size_t at = resolved.find(placeholder); at != std::string::npos;
                     at = resolved.find(placeholder, at + escaped.size())) {
                    resolved.replace(at, placeholder.size(), escaped);
                }
            }
        }
        // Exactly one slash must stand at the joint: one of two is dropped, a missing one is
        // added. Reading resolved.front() is valid because the path is not empty and empty
        // parameter values were refused above.
        bool urlSlash = !joined.empty() && joined.back() == '/';
        bool pathSlash = resolved.front() == '/';
        if (urlSlash && pathSlash) {
            joined.append(resolved, 1, std::string::npos);
        } else if (!urlSlash && !pathSlash) {
            joined.push_back('/');
            joined.append(resolved);
        } else {
            joined.append(resolved);
        }
    }
    joined.append(rest);
    auto parsed = platform::url::Parse(joined);
    if (!parsed) return ParseFailure(parsed.error());
    URL = std::move(parsed.value());
    return {};
}

// Alternates segments and parameters by index: segments "items" and "tags" with the single
// parameter "7" add "/items/7/tags" to the URL's path. Parameters are appended as given, without
// EscapePathSegment, and those past the last segment are not read.
platform::Result<void> RequestBuilder::ConstructHTTPURL(std::string_view serviceURL,
                                                        const std::vector<std::string>& pathSegments,
                                                        const std::vector<std::string>* pathParameters) {
    if (serviceURL.empty()) return platform::make_error("service URL is empty");
    if (auto missing = HostMissing(serviceURL)) return missing;
    auto parsed = platform::url::Parse(serviceURL);
    if (!parsed) return ParseFailure(parsed.error());
    platform::url::URL url = std::move(parsed.value());
    std::string path = url.path;
    for (std::size_t i = 0; i < pathSegments.size(); ++i) {
        // An empty segment adds nothing, but the parameter at the same index is still appended.
        if (!pathSegments[i].empty()) path += "/" + pathSegments[i];
        if (pathParameters != nullptr && i < pathParameters->size()) {
            const std::string& parameter = (*pathParameters)[i];
            if (parameter.empty()) {
                return platform::make_error("path parameter '[" + std::to_string(i) + "]' is empty");
            }
            path += "/" + parameter;
        }
    }
    url.path = std::move(path);
    // The raw path belongs to the service URL before the segments were added and would no longer
    // agree with `path`.
    url.raw_path.clear();
    URL = std::move(url);
    return {};
}

// Repeating a name adds another value, and buildRequest sends them all; AddHeader replaces
// instead.
RequestBuilder& RequestBuilder::AddQuery(std::string name, std::string value) {
    Query[std::move(name)].push_back(std::move(value));
    return *this;
}

// Sends the whole slice as one query value: the texts "a" and "b" become "a,b", not two entries.
// When conversion fails, Query is left unchanged.
platform::Result<void> RequestBuilder::AddQuerySlice(std::string param, const nlohmann::json& slice) {
    auto texts = ConvertSlice(slice);
    if (!texts) return texts.error();
    std::string joined;
    for (std::size_t i = 0; i < texts->size(); ++i) {
        if (i > 0) joined.push_back(',');
        joined.append((*texts)[i]);
    }
    Query[std::move(param)].push_back(std::move(joined));
    return {};
}

// Assigns a list of one value, so whatever was stored under this name before is dropped.
RequestBuilder& RequestBuilder::AddHeader(std::string name, std::string value) {
    Header[std::move(name)] = {std::move(value)};
    return *this;
}

// Entries of the same field pile up in call order. The contents are examined only during Build, so
// an unsupported type is reported there and not here.
RequestBuilder& RequestBuilder::AddFormData(std::string fieldName, std::string fileName, std::string contentType,
                                            std::any contents) {
    Form[std::move(fieldName)].push_back(FormData{std::move(fileName), std::move(contentType), std::move(contents)});
    return *this;
}

platform::Result<void> RequestBuilder::SetBodyContentJSON(const JsonContent& content) {
    // Cleared before encoding, so that a failure leaves an empty body and not the one set earlier.
    Body = platform::http::MemoryBody("");
    auto encoded = content.Encode();
    if (!encoded) return encoded.error();
    Body = platform::http::MemoryBody(std::move(encoded.value()));
    return {};
}

RequestBuilder& RequestBuilder::SetBodyContentString(std::string content) {
    Body = platform::http::MemoryBody(std::move(content));
    return *this;
}

// A null stream means no body, and buildRequest then skips compression.
RequestBuilder& RequestBuilder::SetBodyContentStream(platform::http::BodyStreamPtr stream) {
    Body = std::move(stream);
    return *this;
}

// The first content present wins, in the order JSON, JSON patch, non-JSON; the others are ignored
// without an error. The content type argument has no influence on the choice.
platform::Result<void> RequestBuilder::SetBodyContent(std::string_view, const JsonContent& jsonContent,
                                                      const JsonContent& jsonPatchContent,
                                                      const std::any& nonJSONContent) {
    if (jsonContent.present()) return SetBodyContentJSON(jsonContent);
    if (jsonPatchContent.present()) return SetBodyContentJSON(jsonPatchContent);
    if (!IsAbsentContent(nonJSONContent)) {
        std::string text;
        // Null pointers were filtered out by IsAbsentContent, so false here means that the content
        // is not a text kind at all.
        if (TextOf(nonJSONContent, text)) {
            SetBodyContentString(std::move(text));
            return {};
        }
        bool isStream = false;
        BodyStreamPtr stream = StreamOf(nonJSONContent, isStream);
        if (isStream) {
            Body = std::move(stream);
            return {};
        }
        // Non-null JSON passed as the non-JSON content also ends here, since neither helper
        // accepts it.
        return platform::make_error("Invalid type for non-JSON body content: " +
                                    detail::TypeName(nonJSONContent.type()));
    }
    return platform::make_error("No body content provided");
}

// Writes the contents of one form part; buildFormBody must have opened that part with
// CreateFormFile first.
platform::Result<void> RequestBuilder::SetBodyContentForMultipart(std::string_view contentType,
                                                                  const std::any& content,
                                                                  platform::http::MultipartWriter& writer) {
    bool isStream = false;
    BodyStreamPtr stream = StreamOf(content, isStream);
    // Streams are tested before the content type, so a stream declared as JSON is copied as it is
    // and not encoded.
    if (isStream) {
        if (!stream) return platform::make_error("Error: unable to determine the type of 'content' provided");
        return writer.WriteFrom(*stream);
    }
    // A text under a JSON type is encoded as a JSON string; under other types it is written
    // unchanged below.
    if (IsJSONMimeType(contentType) || IsJSONPatchMimeType(contentType)) {
        auto encoded = EncodeAsJson(content);
        if (!encoded) return encoded.error();
        return writer.Write(encoded.value());
    }
    std::string text;
    if (TextOf(content, text)) return writer.Write(text);
    return platform::make_error("Error: unable to determine the type of 'content' provided");
}

// Turns Form into Body, as URL-encoded pairs or as multipart. Body is replaced only after every
// entry has been written, so an error leaves it as it was.
platform::Result<void> RequestBuilder::buildFormBody() {
    auto contentType = Header.find("Content-Type");
    // Only the first value counts and it must equal the constant exactly; with parameters behind
    // the media type, the form is written as multipart.
    bool urlEncoded = contentType != Header.end() && !contentType->second.empty() &&
                      contentType->second.front() == kFormUrlEncoded;
    if (urlEncoded) {
        platform::url::Values values;
        for (const auto& [field, entries] : Form) {
            for (const auto& entry : entries) {
                std::string text;
                // Pairs carry text only, so streams and JSON are refused; the file name and
                // content type of an entry are not used in this form.
                if (!TextOf(entry.contents, text)) {
                    return platform::make_error("form field '" + field +
                                                "' cannot be URL-encoded: its value is not a text");
                }
                values.Add(field, std::move(text));
            }
        }
        Body = platform::http::MemoryBody(values.Encode());
        return {};
    }
    platform::http::MultipartWriter writer;
    for (const auto& [field, entries] : Form) {
        for (const auto& entry : entries) {
            writer.CreateFormFile(field, entry.fileName, entry.contentType);
            if (auto written = SetBodyContentForMultipart(entry.contentType, entry.contents, writer); !written) {
                return written.error();
            }
        }
    }
    std::string body = writer.Close();
    // Replaces the caller's Content-Type, because the receiver needs the boundary this writer used
    // to split the parts.
    Header["Content-Type"] = {writer.FormDataContentType()};
    Body = platform::http::MemoryBody(std::move(body));
    return {};
}

// Callers get a Result even when something below throws, such as std::bad_alloc. An exception not
// derived from std::exception still passes through.
platform::Result<platform::http::Request> RequestBuilder::Build() {
    try {
        return buildRequest();
    } catch (const std::exception& e) {
        return platform::make_error(std::string("the request could not be built: ") + e.what());
    }
}

// Building uses up the builder: Header ends empty, Body may be the compressed stream, and the
// URL's query already includes the values of Query. A second call would start from that state.
platform::Result<platform::http::Request> RequestBuilder::buildRequest() {
    if (!URL) return platform::make_error("the request URL has not been resolved");
    // Must come before compression, since it sets the Body to be compressed and may set
    // Content-Type.
    if (!Form.empty()) {
        if (auto form = buildFormBody(); !form) return form.error();
    }
    if (Body && EnableGzipCompression) {
        // Header names and content codings are case-insensitive: a caller's
        // "content-encoding: gzip" marks a body that is compressed already.
        std::vector<std::string>* encodings = nullptr;
        bool alreadyGzip = false;
        // Visits every matching name, as keys may differ in case, but remembers the first entry
        // only. One gzip in any of them is enough to leave the body alone.
        for (auto& [name, values] : Header) {
            if (!platform::http::EqualsIgnoreCase(name, "Content-Encoding")) continue;
            if (encodings == nullptr) encodings = &values;
            for (const auto& value : values) alreadyGzip = alreadyGzip || NamesGzip(value);
        }
        if (!alreadyGzip) {
            // Body is copied and not moved, so it is still set if the compressor cannot be made.
            auto compressed = NewGzipCompressionReader(Body);
            if (!compressed) return compressed.error();
            Body = std::move(compressed.value());
            // Appended to the caller's own entry, so that the codings keep their order.
            (encodings != nullptr ? *encodings : Header["Content-Encoding"]).push_back("gzip");
        }
    }
    if (!IsToken(Method)) return platform::make_error("net/http: invalid method \"" + Method + "\"");

    platform::http::Request request;
    request.method = Method;
    request.body = Body;
    for (auto& [name, values] : Header) {
        // Each value is added separately, so several values under one name are not merged here.
        // They are moved out, which is why Header is cleared afterwards.
        for (auto& value : values) request.headers.Add(name, std::move(value));
    }
    Header.clear();

    // The URL's own query comes first and the added values join it: "?a=1" with AddQuery("a", "2")
    // keeps both values of a.
    platform::url::Values query = URL->Query();
    for (const auto& [name, values] : Query) {
        for (const auto& value : values) query.Add(name, value);
    }
    URL->raw_query = query.Encode();
    URL->force_query = false;
    request.url = URL->String();
    if (ctx_) request.context = ctx_;
    return request;
}

// Takes over the caller's stream pointer; buildRequest uses this same function for its own
// compression.
platform::Result<platform::http::BodyStreamPtr> NewGzipCompressionReader(
    platform::http::BodyStreamPtr uncompressedReader) {
    return platform::http::NewGzipCompressionStream(std::move(uncompressedReader));
}

}  // namespace core
