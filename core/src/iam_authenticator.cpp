/*
 * Exchanges an API key for an IAM access token and puts that token on requests through a token
 * cache. BuildTokenRequest makes the form request, SendTokenRequest sends and decodes it, and
 * newIamTokenData turns the answer into a cache record with a renewal time. Authenticate gives the
 * cache a fetch that runs these steps on this object, and a renewal that runs them on copies of
 * its fields. The HTTP client is created on demand, kept in the authenticator and shared with
 * renewals.
 */
#include "core/iam_authenticator.hpp"

#include <limits>

#include "core/authentication_error.hpp"
#include "core/authenticator_messages.hpp"
#include "core/request_builder.hpp"
#include "core/secret_registry.hpp"
#include "core/secret_sanitizer.hpp"
#include "detail/token_cache.hpp"
#include "detail/token_request.hpp"
#include "platform/json/parse.hpp"
#include "platform/time/saturating.hpp"

namespace core {

namespace {

// Used twice in BuildTokenRequest: cut from the end of a configured URL, then added again when the
// request URL is resolved.
constexpr std::string_view kTokenPath = "/identity/token";

// What one token request needs, copied so that a background renewal owns it.
struct IamTokenRequest {
    std::string ApiKey;
    std::string URL;
    std::string ClientId;
    std::string ClientSecret;
    std::string Scope;
    std::map<std::string, std::string> Headers;
    secrets::Held held;  // the secrets above, while a renewal runs
};

// Matched to the struct by position. The first five members are all strings, so a swapped pair
// would compile and send a secret in the wrong field.
IamTokenRequest RequestOf(const IamAuthenticator& authenticator, secrets::Held held) {
    return {authenticator.ApiKey,       authenticator.URL,   authenticator.ClientId,
            authenticator.ClientSecret, authenticator.Scope, authenticator.Headers,
            std::move(held)};
}

platform::Result<platform::http::Request> BuildTokenRequest(const IamTokenRequest& params) {
    std::string base = params.URL.empty() ? std::string(DEFAULT_IAM_URL) : params.URL;
    // The URL may be given with or without the token path. One ending in "/identity/token" loses
    // it here, or the path would appear twice.
    if (base.ends_with(kTokenPath)) base.resize(base.size() - kTokenPath.size());

    RequestBuilder builder = NewRequestBuilder("POST");
    if (auto resolved = builder.ResolveRequestURL(base, kTokenPath, nullptr); !resolved) return resolved.error();
    builder.AddHeader("Content-Type", "application/x-www-form-urlencoded");
    builder.AddHeader("Accept", "application/json");
    builder.AddFormData("grant_type", "", "", std::string("urn:molvo:params:oauth:grant-type:apikey"));
    builder.AddFormData("apikey", "", "", params.ApiKey);
    builder.AddFormData("response_type", "", "", std::string("cloud_iam"));
    if (!params.Scope.empty()) builder.AddFormData("scope", "", "", params.Scope);
    // Applied after the defaults above, so a caller's Content-Type or Accept replaces the default
    // one.
    for (const auto& [name, value] : params.Headers) detail::SetBuilderHeader(builder, name, value);

    auto request = builder.Build();
    if (!request) return request.error();
    request->body_holds_credentials = true;
    // Basic authorization needs both halves, so one alone is ignored here; Validate is what
    // reports it. The header is set after the caller's headers are already in the request.
    if (!params.ClientId.empty() && !params.ClientSecret.empty()) {
        request->headers.Set("Authorization", platform::http::BasicAuthorization(params.ClientId, params.ClientSecret));
    }
    return request;
}

// `out` is written only when the key holds a string, so the caller's earlier value serves as the
// default.
void ReadText(const nlohmann::json& object, std::string_view key, std::string& out) {
    const nlohmann::json* value = platform::json::find_member(object, key);
    if (value != nullptr && value->is_string()) out = value->get<std::string>();
}

void ReadInt64(const nlohmann::json& object, std::string_view key, std::int64_t& out) {
    const nlohmann::json* value = platform::json::find_member(object, key);
    if (value == nullptr) return;
    // An unsigned number also passes is_number_integer, so this test has to come first. A value
    // such as 9223372036854775808, one above the signed maximum, is skipped rather than wrapped to
    // a negative number.
    if (value->is_number_unsigned()) {
        auto v = value->get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) out = static_cast<std::int64_t>(v);
    } else if (value->is_number_integer()) {
        out = value->get<std::int64_t>();
    }
}

// A body that is not JSON sets nothing, a value of the wrong type leaves its
// field as it was; an empty token is caught by the cache.
IamTokenServerResponse DecodeTokenAnswer(const std::string& body) {
    IamTokenServerResponse answer;
    auto parsed = platform::json::parse(body);
    if (!parsed || !parsed->is_object()) return answer;
    ReadText(parsed.value(), "access_token", answer.AccessToken);
    ReadText(parsed.value(), "refresh_token", answer.RefreshToken);
    ReadText(parsed.value(), "token_type", answer.TokenType);
    ReadInt64(parsed.value(), "expires_in", answer.ExpiresIn);
    ReadInt64(parsed.value(), "expiration", answer.Expiration);
    // Both tokens must be read before this point, because the handles are made from their text.
    // The combined handle travels with the answer into the cache record.
    answer.HeldTokens = secrets::HoldToken(answer.AccessToken);
    answer.HeldTokens.Add(secrets::HoldToken(answer.RefreshToken));
    return answer;
}

platform::Result<IamTokenServerResponse> SendTokenRequest(platform::http::Request& request,
                                                          const HttpClientPtr& client,
                                                          const std::shared_ptr<Logger>& logger,
                                                          const platform::http::ContextPtr& ctx) {
    auto response = detail::SendTokenRequest(request, client, logger, ctx);
    if (!response) return response.error();
    if (response->status >= 200 && response->status <= 299) return DecodeTokenAnswer(response->body);

    // The server's own text is preferred as the message. With an empty body and status 503 it
    // starts "unexpected status code 503", followed by the URL, which is sanitized because it may
    // contain a password.
    std::string message = response->body;
    if (message.empty()) {
        message = "unexpected status code " + std::to_string(response->status) +
                  " received from IAM token server " + SanitizeSecrets(request.url);
    }
    return NewAuthenticationError(detail::TokenErrorResponse(response.value()), platform::make_error(message));
}

// Both times come from the answer itself. With expiration 10000 and expires_in 3600, a fifth of
// the lifetime is 720, so renewal falls due at 9280.
detail::TokenRecord newIamTokenData(const IamTokenServerResponse& response) {
    detail::TokenRecord record;
    record.AccessToken = response.AccessToken;
    record.Expiration = response.Expiration;
    record.held = response.HeldTokens;
    // Renewal falls due after 80 % of the lifetime.
    record.RefreshTime = platform::time::saturating_sub(
        response.Expiration, static_cast<std::int64_t>(0.2 * static_cast<double>(response.ExpiresIn)));
    return record;
}

detail::TokenCache::Fetch RenewalFetch(IamTokenRequest params, HttpClientPtr client, bool disableSSLVerification) {
    // The client is made by the first, synchronous fetch; this is only a
    // fallback for a caller who dropped it since.
    if (!client) client = detail::NewTokenClient(disableSSLVerification);
    // The function owns the parameters and shares the client, so running it does not need the
    // authenticator. The logger is fixed when the function is made.
    return [params = std::move(params), client = std::move(client),
            logger = GetLogger()](const platform::http::ContextPtr& ctx) -> platform::Result<detail::TokenRecord> {
        auto request = BuildTokenRequest(params);
        if (!request) return request.error();
        auto answer = SendTokenRequest(request.value(), client, logger, ctx);
        if (!answer) return answer.error();
        return newIamTokenData(answer.value());
    };
}

// Filled by position: RefreshTime comes before Expiration, and the held handle stays empty.
detail::TokenRecord ToRecord(const iamTokenData& data) {
    return {data.AccessToken, data.RefreshTime, data.Expiration, {}};
}

}  // namespace

// Authenticate and the token accessors use cache_ unchecked, so it is created together with the
// object.
IamAuthenticator::IamAuthenticator() : cache_(std::make_shared<detail::TokenCache>(detail::IamTokenKind())) {}

IamAuthenticator::~IamAuthenticator() = default;

platform::Result<void> IamAuthenticator::Validate() const {
    if (ApiKey.empty()) return RequiredPropertyError("ApiKey");
    // Runs after the empty check, so a missing key is reported as required and not as invalid.
    if (HasBadFirstOrLastChar(ApiKey)) return InvalidPropertyError("ApiKey");
    // The client id and secret are optional only as a pair. With neither the check ends here; with
    // one, the error names the other.
    if (ClientId.empty() && ClientSecret.empty()) return {};
    if (ClientSecret.empty()) return RequiredPropertyError("ClientSecret");
    if (ClientId.empty()) return RequiredPropertyError("ClientId");
    return {};
}

secrets::Held IamAuthenticator::HoldRequest() {
    std::string key = ApiKey;
    // Zero bytes separate the parts, so moving a character from the client id to the secret
    // changes the key. The function below registers the secrets among these same fields, and the
    // two must be kept in step.
    for (const std::string* part : {&ClientId, &ClientSecret, &URL}) key.append(1, '\0').append(*part);
    return held_.Keep(key, [this] {
        secrets::Held held = secrets::Hold(ApiKey);
        held.Add(secrets::HoldCredentials(ClientId, ClientSecret));
        held.Add(secrets::HoldUrlPassword(URL));
        return held;
    });
}

// The request is built first, so a URL that cannot be resolved returns its error before a client
// is created. Fields are not validated here.
platform::Result<IamTokenServerResponse> IamAuthenticator::RequestToken() {
    auto request = BuildTokenRequest(RequestOf(*this, HoldRequest()));
    if (!request) return request.error();
    // Keeps the client for later requests and renewals. DisableSSLVerification matters only when
    // the client is made; an existing client keeps its own setting.
    if (!Client) Client = detail::NewTokenClient(DisableSSLVerification);
    return SendTokenRequest(request.value(), Client, GetLogger(), nullptr);
}

platform::Result<void> IamAuthenticator::Authenticate(platform::http::Request& request) {
    // Runs on this object and may set Client. The context is left unused, so only the token
    // request's own time limit bounds the call.
    auto fetch = [this](const platform::http::ContextPtr&) -> platform::Result<detail::TokenRecord> {
        auto answer = RequestToken();
        if (!answer) return answer.error();
        return newIamTokenData(answer.value());
    };
    // Reads the fields and Client when the cache asks for a renewal, not when Authenticate starts,
    // and leaves the returned function with copies.
    auto renewal = [this] { return RenewalFetch(RequestOf(*this, HoldRequest()), Client, DisableSSLVerification); };
    return cache_->authorize(request, fetch, renewal);
}

std::optional<iamTokenData> IamAuthenticator::getTokenData() const {
    auto record = cache_->snapshot();
    if (!record) return std::nullopt;
    return iamTokenData{record->AccessToken, record->RefreshTime, record->Expiration};
}

void IamAuthenticator::setTokenData(std::optional<iamTokenData> data) {
    // An empty optional is passed on as such, leaving the cache with no record instead of one with
    // an empty token.
    cache_->set(data ? std::optional(ToRecord(*data)) : std::nullopt);
}

void IamAuthenticator::SetClock(std::function<std::int64_t()> now) { cache_->setClock(std::move(now)); }

void IamAuthenticator::WaitForRefresh() const { cache_->waitForRenewals(); }

platform::Result<IamAuthenticatorPtr> NewIamAuthenticator(std::string apiKey, std::string url, std::string clientId,
                                                          std::string clientSecret, bool disableSSLVerification,
                                                          std::map<std::string, std::string> headers) {
    auto authenticator = std::make_shared<IamAuthenticator>();
    authenticator->ApiKey = std::move(apiKey);
    authenticator->URL = std::move(url);
    authenticator->ClientId = std::move(clientId);
    authenticator->ClientSecret = std::move(clientSecret);
    authenticator->DisableSSLVerification = disableSSLVerification;
    authenticator->Headers = std::move(headers);
    // Validation comes last because it looks at several fields together, and on failure the new
    // object is dropped.
    if (auto valid = authenticator->Validate(); !valid) return valid.error();
    return authenticator;
}

platform::Result<IamAuthenticatorPtr> newIamAuthenticatorFromMap(const ServicePropertyMap* properties) {
    if (properties == nullptr) return NilPropertiesError();
    // Text that is absent or cannot be read as a boolean gives false, so verification stays on
    // unless it is clearly switched off.
    const bool disableSSL =
        ParseServiceBool(PropertyValue(properties, "AUTH_DISABLE_SSL").value_or("")).value_or(false);
    // Absent properties turn into empty strings. An empty APIKEY therefore fails validation, while
    // an empty AUTH_URL selects the default URL when the request is built.
    auto authenticator = NewIamAuthenticator(PropertyValue(properties, "APIKEY").value_or(""),
                                             PropertyValue(properties, "AUTH_URL").value_or(""),
                                             PropertyValue(properties, "CLIENT_ID").value_or(""),
                                             PropertyValue(properties, "CLIENT_SECRET").value_or(""), disableSSL);
    if (!authenticator) return authenticator;
    // NewIamAuthenticator takes no scope, so it is set afterwards. Validate does not look at it,
    // and an empty one is left out of the form.
    authenticator.value()->Scope = PropertyValue(properties, "SCOPE").value_or("");
    return authenticator;
}

}  // namespace core
