/*
 * Sends a service's HTTP requests and turns the answers into results or errors. Request calls
 * Send, which adds headers, authenticates, checks and dumps the request, hands it to the client
 * and decodes the answer by its status. The steps share the request they alter and the
 * ResultDestination that says where a decoded body goes. The header check and the dump follow
 * authentication so that they cover what the authenticator added. The retry and verification
 * switches put a new client in place instead of altering the old one, which clones may share.
 */
#include "core/base_service.hpp"

#include <charconv>

#include "core/authentication_error.hpp"
#include "core/authenticator_messages.hpp"
#include "core/detail/generic_numbers.hpp"
#include "core/json_mime_type.hpp"
#include "core/logger.hpp"
#include "core/retry_policy.hpp"
#include "core/secret_registry.hpp"
#include "core/secret_sanitizer.hpp"
#include "core/service_properties.hpp"
#include "detail/request_dump.hpp"
#include "platform/encoding/base64.hpp"
#include "platform/json/parse.hpp"
#include "platform/secrets/masks.hpp"

namespace core {

namespace {

using platform::http::BodyStreamPtr;
using platform::http::Response;

platform::ErrorPtr NoAuthenticatorError() {
    return platform::make_error("Authentication information was not properly configured.");
}

// from_chars takes no plus sign, so one is removed first: "+5" gives 5 and "++5" gives nothing.
// The whole text must be used up and the number must fit 32 bits, so "12x" and "2147483648" give
// nothing too.
std::optional<std::int32_t> ParseInt32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The reason phrase of a status, never empty.
std::string StatusMessage(int status) {
    // A status without a known phrase is named by its number, so that an error built from this
    // text still tells the caller something.
    std::string text = platform::http::StatusText(status);
    if (text.empty()) text = "HTTP status " + std::to_string(status);
    return text;
}

// What follows the first value is not read; nesting past the reader's limit
// is refused before anything walks the value.
platform::Result<nlohmann::json> ParseFirstJsonValue(std::string_view body) {
    return platform::json::parse_first(body);
}

// --- the steps of Request, in the order it calls them ---

void AddDefaultHeaders(platform::http::Request& req, const HeaderMap* defaults) {
    // Runs before AddUserAgent, so a default User-Agent that is not empty keeps the service's own
    // from being set. A null map means that there are no defaults.
    if (defaults == nullptr) return;
    for (const auto& [name, values] : *defaults) {
        std::string joined;
        for (const auto& v : values) joined += v;
        req.headers.Add(platform::http::CanonicalHeaderKey(name), std::move(joined));
    }
}

void AddUserAgent(platform::http::Request& req, const std::string& userAgent) {
    // An empty User-Agent counts as missing, so a caller cannot suppress the header by setting it
    // to the empty text.
    auto current = req.headers.Get("User-Agent");
    if (!current || current->empty()) req.headers.Set("User-Agent", userAgent);
}

// An empty result means that Send may go on; Send looks only at the error member. A missing
// authenticator is a failure, so a service without credentials still needs an authenticator
// object.
RequestResult Authenticate(platform::http::Request& req, const AuthenticatorPtr& authenticator) {
    if (!authenticator) return {nullptr, NoAuthenticatorError()};
    auto authenticated = authenticator->Authenticate(req);
    if (!authenticated) {
        const platform::ErrorPtr& failure = authenticated.error();
        // A token service's or the session's URL in the text may hold a password.
        auto error = platform::make_error(
            SanitizeSecrets("An error occurred while performing the 'authenticate' step: " +
                            (failure ? failure->message() : std::string())));
        DetailedResponsePtr response;
        // The new error carries text only, so an answer attached to the original failure is handed
        // on as the response. Other kinds of failure give a null response.
        if (auto* authError = dynamic_cast<const AuthenticationError*>(failure.get())) response = authError->Response;
        return {response, error};
    }
    return {};
}

// A header with CR, LF or NUL (from the caller, the defaults or a token)
// never goes out, nor into a dump.
platform::ErrorPtr RefuseUnsafeHeaders(const platform::http::Request& req) {
    auto valid = platform::http::ValidateHeaders(req.headers);
    return valid ? nullptr : valid.error();
}

// Whether the last content coding that the headers name is gzip.
bool LastCodingIsGzip(const platform::http::Headers& headers) {
    // Codings are listed in the order they were applied, so the last one is the outermost layer:
    // "br, gzip" gives true and "gzip, br" gives false.
    const auto codings = headers.ListValues("Content-Encoding");
    return !codings.empty() && platform::http::EqualsIgnoreCase(codings.back(), "gzip");
}

// A gzip body (ours or the caller's) is shown as it was before compression,
// so that the sanitizer sees what it holds; one that does not decompress is
// not shown at all.
std::string DumpedBody(std::string bytes, const platform::http::Headers& headers) {
    if (!LastCodingIsGzip(headers)) return bytes;
    // The decompression stream is a temporary that lives to the end of this statement, which is
    // long enough because ReadAll is done with it by then.
    auto plain = platform::http::ReadAll(
        *platform::http::NewGzipDecompressionStream(platform::http::MemoryBody(std::move(bytes))));
    return plain ? std::move(plain.value()) : std::string("[compressed body not shown]");
}

// Every dump is masked by one call into the secrets room (MaskDump). A dump
// never changes what goes out: the failure it returns is that of a body that
// can no longer go out whole, and the request then fails unsent.
platform::ErrorPtr DumpRequest(platform::http::Request& req) {
    auto logger = GetLogger();
    // The level is tested before the body is touched, so with debug output off the request's body
    // is not read here at all.
    if (!logger || !logger->IsLogLevelEnabled(LevelDebug)) return nullptr;
    std::string body;
    if (req.body) {
        auto read = detail::ReadBodyForDump(req);
        // A failed read is logged, but only read.fatal stops the request. It is null when the body
        // can still go out, and Send then carries on without a dump.
        if (read.failure) {
            LogDebugSanitized("error while attempting to log outbound request: " + read.failure->message());
            return read.fatal;
        }
        body = read.streamed ? std::string("[streamed body not shown]")
                             : DumpedBody(std::move(read.bytes.value()), req.headers);
    }
    logger->Debug("Request:\n" + platform::secrets::MaskDump(detail::RequestHead(req), body) + "\n");
    return nullptr;
}

// The body is only viewed, not copied: the view points at the literal or into resp, which outlives
// it.
void DumpResponse(const Response& resp) {
    auto logger = GetLogger();
    if (!logger || !logger->IsLogLevelEnabled(LevelDebug)) return;
    // A streamed answer is the caller's to read; dumping it would read it all.
    const std::string_view body = resp.body_stream ? std::string_view("[streamed body not shown]") : resp.body;
    logger->Debug("Response:\n" + platform::secrets::MaskDump(detail::ResponseHead(resp), body) + "\n");
}

// The status and headers of an answer; the result comes from decoding.
DetailedResponsePtr DetailedResponseOf(const Response& resp) {
    auto detailed = std::make_shared<DetailedResponse>();
    detailed->StatusCode = resp.status;
    detailed->Headers = resp.headers;
    return detailed;
}

// Chooses the error for a request that brought no answer. A certificate failure is known by its
// kind or by "x509: certificate" in its text, and gets the advice message in front. A proxy
// failure goes without that advice even when its text matches.
platform::ErrorPtr TransportFailure(const platform::ErrorPtr& failure) {
    std::string message = failure ? failure->message() : std::string("the request failed");
    auto* transport = dynamic_cast<const platform::http::TransportError*>(failure.get());
    // The advice is for the service's certificate; a proxy's failure names the proxy.
    const bool proxy = transport && transport->proxy_failure();
    bool certificate = !proxy && ((transport && transport->kind() == platform::http::TransportErrorKind::Certificate) ||
                                  message.find("x509: certificate") != std::string::npos);
    std::string sanitized = SanitizeSecrets(message);
    if (certificate) return platform::make_error(std::string(SSL_CERTIFICATION_ERROR_MESSAGE) + "\n" + sanitized);
    // A new error is made only when masking changed the text. Otherwise the original object is
    // returned, so its type and details stay available to the caller.
    if (sanitized != message) return platform::make_error(sanitized);
    return failure;
}

// Empties the answer, so it can be used once per answer: a buffered body is moved out, a stream is
// read to its end. The stream is closed even when reading failed, and the failure comes back in
// the result.
platform::Result<std::string> ReadBody(Response& resp) {
    if (!resp.body_stream) return std::move(resp.body);
    auto body = platform::http::ReadAll(*resp.body_stream);
    resp.body_stream->Close();
    return body;
}

// The destination's kind decides first, the content type second. A JSON body is decoded for Json,
// Text and Bytes; any other content is taken as it stands for Text and Bytes and is an error for
// Json.
RequestResult DecodeSuccess(Response& resp, const DetailedResponsePtr& detailed, const ResultDestination& result) {
    using Kind = ResultDestination::Kind;
    if (result.kind() == Kind::None) {
        // Without a destination nobody reads the stream later, so it is closed here.
        if (resp.body_stream) resp.body_stream->Close();
        return {detailed, nullptr};
    }
    if (result.kind() == Kind::Stream) {
        // A buffered body is wrapped in a stream, so the caller gets one either way. The
        // destination and Result refer to the same stream, so reading through one uses up the
        // other. It is left open for the caller.
        BodyStreamPtr stream = resp.body_stream ? resp.body_stream : platform::http::MemoryBody(std::move(resp.body));
        *result.stream() = stream;
        detailed->Result = stream;
        return {detailed, nullptr};
    }
    auto body = ReadBody(resp);
    if (!body) {
        return {detailed, platform::make_error("An error occurred while reading the response body: " +
                                               body.error()->message())};
    }
    // An empty body, as with status 204, is a success without a result. The destination is left
    // untouched, so success alone does not prove that it was filled.
    if (body->empty()) return {detailed, nullptr};

    const std::string contentType = resp.headers.Get("Content-Type").value_or("");
    // Keeps the undecoded body in RawResult for the caller. It captures body by reference and
    // copies it, so it must be called before body is moved from.
    auto unmarshalFailure = [&](const std::string& why) {
        detailed->RawResult = body.value();
        return RequestResult{detailed,
                             platform::make_error("An error occurred while unmarshalling the response body: " + why)};
    };
    if (IsJSONMimeType(contentType)) {
        switch (result.kind()) {
            case Kind::Json: {
                auto decoded = result.json()->Decode(body.value());
                if (!decoded) return unmarshalFailure(decoded.error()->message());
                detailed->Result = std::move(decoded.value());
                return {detailed, nullptr};
            }
            case Kind::Text:
            case Kind::Bytes: {
                // A JSON answer carries text and bytes as a JSON string. The body "aGk=", quotes
                // included, gives the text aGk= to a Text destination and, after base64 decoding,
                // the two bytes hi to a Bytes destination.
                auto value = ParseFirstJsonValue(body.value());
                if (!value) return unmarshalFailure(value.error()->message());
                if (!value->is_string()) return unmarshalFailure("the body is not a JSON string");
                std::string text = value->get<std::string>();
                if (result.kind() == Kind::Text) {
                    *result.text() = std::make_shared<std::string>(std::move(text));
                    // Both point to one string object, so a change made through the destination
                    // shows in Result. A Bytes destination gets a copy of its own instead.
                    detailed->Result = *result.text();
                } else {
                    auto bytes = platform::encoding::base64_decode(text);
                    if (!bytes) return unmarshalFailure(bytes.error()->message());
                    *result.bytes() = bytes.value();
                    detailed->Result = std::move(bytes.value());
                }
                return {detailed, nullptr};
            }
            default:
                break;
        }
    }
    // JSON content has returned above for Text and Bytes, so from here the body is used byte for
    // byte.
    if (result.kind() == Kind::Text) {
        *result.text() = std::make_shared<std::string>(body.value());
        detailed->Result = *result.text();
        return {detailed, nullptr};
    }
    if (result.kind() == Kind::Bytes) {
        *result.bytes() = body.value();
        detailed->Result = std::move(body.value());
        return {detailed, nullptr};
    }
    // What remains is a Json destination whose answer is not declared as JSON. The body is still
    // put in Result beside the error, so the caller can see what came.
    detailed->Result = std::move(body.value());
    return {detailed, platform::make_error("The response contained unexpected content")};
}

// Each path returns an error: the message found in a JSON object, else the status text. A body
// that is not declared as JSON, or does not read as an object, is kept unchanged in RawResult.
RequestResult DecodeErrorAnswer(Response& resp, const DetailedResponsePtr& detailed) {
    auto body = ReadBody(resp);
    if (!body) {
        return {detailed, platform::make_error("An error occurred while reading the response body: " +
                                               body.error()->message())};
    }
    if (!body->empty()) {
        const std::string contentType = resp.headers.Get("Content-Type").value_or("");
        if (IsJSONMimeType(contentType)) {
            if (auto map = detail::decodeAsMap(body.value())) {
                // The message has to be taken before the map is moved into the result.
                std::string message = detail::getErrorMessage(map.value(), resp.status);
                detailed->Result = std::move(map.value());
                return {detailed, platform::make_error(std::move(message))};
            }
        }
        detailed->RawResult = std::move(body.value());
    }
    return {detailed, platform::make_error(StatusMessage(resp.status))};
}

}  // namespace

namespace detail {

// Only an object will do, since getErrorMessage looks members up by name. For an array or a bare
// text DecodeErrorAnswer falls back to the status text.
platform::Result<nlohmann::json> decodeAsMap(std::string_view body) {
    auto value = ParseFirstJsonValue(body);
    if (!value) return value.error();
    if (!value->is_object()) return platform::make_error("the body is not a JSON object");
    NumbersToDoubles(value.value());
    return value;
}

namespace {

// The first record's "message" when "errors" reads as a non-empty list of
// records ({"message": text}, keys matched ignoring case); else nothing.
std::optional<std::string> FirstErrorsMessage(const nlohmann::json& errors) {
    if (!errors.is_array() || errors.empty()) return std::nullopt;
    std::optional<std::string> first;
    // The loop runs on after the first message because one malformed record voids the list:
    // [{"message":"a"}, 5] gives nothing. A null record or one without a message counts as the
    // empty text, so [null, {"message":"b"}] gives the empty text and not b.
    for (const auto& record : errors) {
        std::string message;
        if (!record.is_null()) {
            if (!record.is_object()) return std::nullopt;
            const nlohmann::json* value = platform::json::find_member(record, "message");
            if (value != nullptr && !value->is_null()) {
                if (!value->is_string()) return std::nullopt;
                message = value->get<std::string>();
            }
        }
        if (!first) first = std::move(message);
    }
    return first;
}

}  // namespace

std::string getErrorMessage(const nlohmann::json& responseMap, int statusCode) {
    // Sources in order; one that is present but empty passes to the next, so
    // a failure never has an empty text.
    if (auto errors = responseMap.find("errors"); errors != responseMap.end()) {
        if (auto message = FirstErrorsMessage(*errors); message && !message->empty()) return *message;
    }
    // These keys must match in case, unlike "message" inside the list. For
    // {"errors":[],"error":"","message":"quota"} the empty list and the empty error are passed
    // over and the result is quota. Values that are not text are passed over too.
    for (const char* key : {"error", "message", "errorMessage"}) {
        auto value = responseMap.find(key);
        if (value != responseMap.end() && value->is_string() && !value->get_ref<const std::string&>().empty())
            return value->get<std::string>();
    }
    return StatusMessage(statusCode);
}

}  // namespace detail

// Architecture, system and compiler are fixed when the library is compiled, not looked up at run
// time. Clang is tested before GCC because it defines __GNUC__ as well and would otherwise be
// reported as gcc.
std::string buildUserAgent() {
#if defined(__x86_64__) || defined(_M_X64)
    const char* arch = "amd64";
#elif defined(__i386__) || defined(_M_IX86)
    const char* arch = "386";
#elif defined(__aarch64__) || defined(_M_ARM64)
    const char* arch = "arm64";
#else
    const char* arch = "unknown";
#endif
#if defined(_WIN32)
    const char* os = "windows";
#elif defined(__APPLE__)
    const char* os = "darwin";
#elif defined(__linux__)
    const char* os = "linux";
#else
    const char* os = "unknown";
#endif
#if defined(__clang__)
    const std::string runtime = "clang-" + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__);
#elif defined(__GNUC__)
    const std::string runtime = "gcc-" + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__);
#elif defined(_MSC_VER)
    const std::string runtime = "msvc-" + std::to_string(_MSC_VER);
#else
    const std::string runtime = "unknown";
#endif
    return std::string("molvo-cpp-sdk-core-") + CORE_VERSION + " (arch=" + arch + "; os=" + os +
           "; cpp.version=" + runtime + ")";
}

// The options are taken over, not copied, so a caller that kept the pointer shares them with the
// service. All checks come before the service is built. The new service starts with a pooled
// client that verifies certificates and does not retry.
platform::Result<BaseServicePtr> NewBaseService(ServiceOptionsPtr options) {
    if (!options) return NoAuthenticatorError();
    if (HasBadFirstOrLastChar(options->URL)) return InvalidPropertyError("URL");
    // Held for the error below too, until the options are gone.
    secrets::Held url = secrets::HoldUrlPassword(options->URL);
    if (!options->Authenticator) return NoAuthenticatorError();
    if (auto valid = options->Authenticator->Validate(); !valid) return valid.error();
    auto service = std::make_shared<BaseService>();
    service->Options = std::move(options);
    service->Client = HttpClient::NewPooled(false);
    service->UserAgent = buildUserAgent();
    // The service takes its own hold on the URL's password before the local one ends at the
    // return, so there is no gap between them.
    service->HoldServiceURL();
    return service;
}

// The lambda reads the URL from the options when it is called, so the options must already contain
// the new URL. Without options the result is an empty hold.
secrets::Held BaseService::HoldServiceURL() {
    if (!Options) return {};
    return urlHeld_.Keep(Options->URL, [this] { return secrets::HoldUrlPassword(Options->URL); });
}

// The options are copied, so a new URL on the clone leaves this service alone. The default header
// map and the client are shared: a change inside that map shows in both services, while switching
// retries or verification replaces the client of one service only.
std::shared_ptr<BaseService> BaseService::Clone() const {
    auto clone = std::make_shared<BaseService>();
    clone->Options = Options ? std::make_shared<ServiceOptions>(*Options) : nullptr;
    clone->DefaultHeaders = DefaultHeaders;
    clone->Client = Client;
    clone->UserAgent = UserAgent;
    clone->urlHeld_ = urlHeld_;
    return clone;
}

// Needs a service that has options. A refused URL leaves the old one in place, and the new one is
// stored before HoldServiceURL because that reads it from the options.
platform::Result<void> BaseService::SetServiceURL(std::string url) {
    if (HasBadFirstOrLastChar(url)) return InvalidPropertyError("URL");
    Options->URL = std::move(url);
    HoldServiceURL();
    return {};
}

// The empty text brings back the built default. Either value is used only when a request has no
// User-Agent by the time AddUserAgent runs.
void BaseService::SetUserAgent(std::string userAgentString) {
    UserAgent = userAgentString.empty() ? buildUserAgent() : std::move(userAgentString);
}

// Turning verification off keeps retries that are on, and enabling retries
// keeps verification off when it was: neither switch silently undoes the other.
void BaseService::DisableSSLVerification() {
    if (Client && Client->Retrying()) {
        // The copy keeps the retry limits, and only its inner client is replaced. Changing the
        // current object in place would also turn verification off for a clone that shares it.
        auto retrying = std::make_shared<RetryableHTTPClient>(*Client->Retrying());
        retrying->HTTPClient = HttpClient::NewPooled(true);
        Client = std::make_shared<HttpClient>(std::move(retrying));
        return;
    }
    Client = HttpClient::NewPooled(true);
}

bool BaseService::IsSSLDisabled() const {
    if (!Client) return false;
    // With retries on, the inner client makes the connections, so its setting is the one that
    // counts.
    if (const auto& retrying = Client->Retrying()) {
        return retrying->HTTPClient && retrying->HTTPClient->InsecureSkipVerify();
    }
    return Client->InsecureSkipVerify();
}

// Starts from fresh settings, so limits from an earlier call are not carried over. A zero or
// negative argument keeps the default of NewRetryableHTTPClient, and a count above
// kMaxRetriesLimit is cut to it.
void BaseService::EnableRetries(int maxRetries, std::chrono::nanoseconds maxRetryInterval) {
    // Read before Client is replaced, because the setting is stored only in the client.
    const bool skipVerify = IsSSLDisabled();
    auto retrying = NewRetryableHTTPClient();
    if (skipVerify) retrying->HTTPClient = HttpClient::NewPooled(true);
    if (maxRetries > 0) retrying->RetryMax = std::min(maxRetries, kMaxRetriesLimit);
    if (maxRetryInterval > std::chrono::nanoseconds::zero()) retrying->RetryWaitMax = maxRetryInterval;
    Client = std::make_shared<HttpClient>(std::move(retrying));
}

void BaseService::DisableRetries() { Client = HttpClient::NewPooled(false); }

// Finding no properties is a success that changes nothing. A refused URL ends the method before
// any switch is applied.
platform::Result<void> BaseService::ConfigureService(std::string_view serviceName) {
    auto found = getServiceProperties(serviceName);
    if (!found) return found.error();
    if (!found->has_value()) return {};
    const ServicePropertyMap& props = **found;

    if (auto url = PropertyValue(&props, "URL"); url && !url->empty()) {
        if (auto set = SetServiceURL(*url); !set) return set.error();
    }
    // Values that do not read are ignored; a warning names them.
    auto flag = [&](const char* name) -> std::optional<bool> {
        auto value = PropertyValue(&props, name);
        if (!value || value->empty()) return std::nullopt;
        auto parsed = ParseServiceBool(*value);
        if (!parsed) {
            LogWarnSanitized(std::string("The ") + name + " property of the service \"" + std::string(serviceName) +
                             "\" is not a boolean; it is ignored");
        }
        return parsed;
    };
    auto number = [&](const char* name) -> std::int32_t {
        auto value = PropertyValue(&props, name);
        // Zero stands for "not given": EnableRetries then keeps its default, so an unreadable
        // number does not stop retries from being enabled.
        if (!value || value->empty()) return 0;
        auto parsed = ParseInt32(*value);
        if (!parsed) {
            LogWarnSanitized(std::string("The ") + name + " property of the service \"" + std::string(serviceName) +
                             "\" is not a whole number; it is ignored");
        }
        return parsed.value_or(0);
    };
    // An absent or unreadable flag is an empty optional, which does not equal true. DISABLE_SSL
    // and ENABLE_RETRIES therefore do nothing when false, while ENABLE_GZIP is applied for both
    // values.
    if (flag("DISABLE_SSL") == true) DisableSSLVerification();
    if (auto gzip = flag("ENABLE_GZIP")) SetEnableGzipCompression(*gzip);
    if (flag("ENABLE_RETRIES") == true) {
        std::int32_t maxRetries = number("MAX_RETRIES");
        std::int32_t interval = number("RETRY_INTERVAL");
        // The property counts whole seconds, so 30 allows waits of up to 30 seconds. The largest
        // 32-bit value is about 2.1e18 nanoseconds and still fits a 64-bit count.
        EnableRetries(maxRetries, std::chrono::seconds(interval));
    }
    return {};
}

RequestResult BaseService::Request(platform::http::Request& req, ResultDestination result) {
    // Send turns exceptions from its steps into an error result, so the two WithHeld calls below
    // are reached for those failures as well.
    RequestResult outcome = Send(req, result);
    // An answer or an error may quote what was sent, and is written (dumped,
    // shown) after the request has gone, whatever renewals came meanwhile.
    outcome.response = secrets::WithHeld(std::move(outcome.response), req.held);
    outcome.error = secrets::WithHeld(std::move(outcome.error), req.held);
    return outcome;
}

RequestResult BaseService::Send(platform::http::Request& req, const ResultDestination& result) {
    try {
        req.held.Add(HoldServiceURL());  // a program may have set the options' URL itself
        AddDefaultHeaders(req, DefaultHeaders.get());
        AddUserAgent(req, UserAgent);
        if (auto auth = Authenticate(req, Options ? Options->Authenticator : nullptr); auth.error) return auth;
        if (auto unsafe = RefuseUnsafeHeaders(req)) return {nullptr, unsafe};
        if (auto unsent = DumpRequest(req)) return {nullptr, unsent};

        // Only a Stream destination asks for a streamed body; ReadBody copes with either form for
        // the others.
        req.stream_response = result.kind() == ResultDestination::Kind::Stream;
        if (!Client) return {nullptr, platform::make_error("the service has no HTTP client")};
        auto sent = Client->Do(req);
        if (!sent) {
            // The answer had arrived and its body was cut off: the answer is kept.
            auto* failure = dynamic_cast<const platform::http::TransportError*>(sent.error().get());
            // Such an answer is dumped and reported with its status and headers, but its body is
            // not decoded because it is incomplete.
            if (failure && failure->answer()) {
                DumpResponse(*failure->answer());
                return {DetailedResponseOf(*failure->answer()), platform::make_error("An error occurred while reading the response body: " +
                                                       SanitizeSecrets(failure->message()))};
            }
            return {nullptr, TransportFailure(sent.error())};
        }
        Response& resp = sent.value();
        // Has to come before decoding, which moves the body out of resp.
        DumpResponse(resp);

        auto detailed = DetailedResponseOf(resp);
        // Redirects count as errors here too: a 304 that reaches this line goes to
        // DecodeErrorAnswer and, with an empty body, comes back with its status text as the error.
        if (resp.status >= 200 && resp.status <= 299) return DecodeSuccess(resp, detailed, result);
        return DecodeErrorAnswer(resp, detailed);
    } catch (...) {
        // Exceptions from the authenticator, the client or decoding end here, so callers have a
        // single way of failing to handle.
        return {nullptr, platform::make_error("the request failed: " + platform::http::CaughtExceptionText())};
    }
}

}  // namespace core
