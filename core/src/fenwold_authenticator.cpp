/*
 * Obtains a token with a username and either a password or an API key, and puts it on requests
 * through a token cache. Authenticate hands the cache two ways to get a token: a fetch that works
 * on this object, and a renewal that works on copies of its fields. Both build the JSON request,
 * send it, decode the answer and derive the renewal time from the claims inside the token. The
 * authenticator keeps its HTTP client between requests, and a renewal shares it.
 */
#include "core/fenwold_authenticator.hpp"

#include "core/authentication_error.hpp"
#include "core/authenticator_messages.hpp"
#include "core/detail/jwt.hpp"
#include "core/json_content.hpp"
#include "core/request_builder.hpp"
#include "core/secret_registry.hpp"
#include "detail/token_cache.hpp"
#include "detail/token_request.hpp"
#include "platform/json/record.hpp"
#include "platform/time/saturating.hpp"

// Ties the JSON keys to the members for decode_record in SendTokenRequest below. The
// specialization has to be declared before that first use.
template <>
struct platform::json::RecordFields<core::fnwdTokenServerResponse> {
    static constexpr auto fields() {
        using R = core::fnwdTokenServerResponse;
        return std::tuple{field("token", &R::Token), field("_messageCode_", &R::MessageCode),
                          field("message", &R::Message)};
    }
};

namespace core {

namespace {

// What one token request needs, copied so that a background renewal owns it.
struct FnwdTokenRequest {
    std::string URL;
    std::string Username;
    std::string Password;
    std::string APIKey;
    std::map<std::string, std::string> Headers;
    secrets::Held held;  // the secrets above, while a renewal runs
};

// The values are matched to the struct by position. The first four are all strings, so a swapped
// pair would still compile.
FnwdTokenRequest RequestOf(const FenwoldAuthenticator& authenticator, secrets::Held held) {
    return {authenticator.URL, authenticator.Username, authenticator.Password, authenticator.APIKey,
            authenticator.Headers, std::move(held)};
}

// {"username":...,"password":...,"api_key":...}; empty secrets are left out.
JsonContent RequestBody(const FnwdTokenRequest& params) {
    // The writer function captures copies of the strings, so the content does not depend on
    // `params` staying alive.
    return JsonContent(JsonContent::WriteFunction(
        [username = params.Username, password = params.Password, apiKey = params.APIKey](platform::json::Writer& w) {
            w.begin_object();
            w.key("username");
            w.string(username);
            if (!password.empty()) {
                w.key("password");
                w.string(password);
            }
            if (!apiKey.empty()) {
                w.key("api_key");
                w.string(apiKey);
            }
            w.end_object();
        }));
}

platform::Result<platform::http::Request> BuildTokenRequest(const FnwdTokenRequest& params) {
    RequestBuilder builder = NewRequestBuilder("POST");
    if (auto resolved = builder.ResolveRequestURL(params.URL, "/v1/authorize", nullptr); !resolved) {
        return resolved.error();
    }
    for (const auto& [name, value] : params.Headers) detail::SetBuilderHeader(builder, name, value);
    // Set after the caller's headers, so a Content-Type among them is replaced: the body is JSON
    // in any case.
    detail::SetBuilderHeader(builder, "Content-Type", "application/json");
    if (auto body = builder.SetBodyContentJSON(RequestBody(params)); !body) return body.error();
    auto request = builder.Build();
    if (request) request->body_holds_credentials = true;
    return request;
}

// An answer outside 200 to 299 becomes an authentication error that carries the response, with the
// body as its message. A 2xx answer that cannot be decoded gives a plain error instead.
platform::Result<fnwdTokenServerResponse> SendTokenRequest(platform::http::Request& request,
                                                           const HttpClientPtr& client,
                                                           const std::shared_ptr<Logger>& logger,
                                                           const platform::http::ContextPtr& ctx) {
    auto response = detail::SendTokenRequest(request, client, logger, ctx);
    if (!response) return response.error();
    if (response->status < 200 || response->status > 299) {
        return NewAuthenticationError(detail::TokenErrorResponse(response.value()),
                                      platform::make_error(response->body));
    }
    fnwdTokenServerResponse answer;
    if (auto decoded = platform::json::decode_record(response->body, answer); !decoded) {
        return platform::make_error("error unmarshalling authentication response: " + decoded.error()->message());
    }
    // Taken only once the token has been decoded, as the handle is made from its text.
    // newFnwdTokenData passes it on to the cache record.
    answer.HeldToken = secrets::HoldToken(answer.Token);
    return answer;
}

// The times come from the token and not from the answer around it, so a token that parseJWT cannot
// read fails the whole fetch.
platform::Result<detail::TokenRecord> newFnwdTokenData(const fnwdTokenServerResponse& answer) {
    auto claims = detail::parseJWT(answer.Token);
    if (!claims) return claims.error();
    detail::TokenRecord record;
    record.AccessToken = answer.Token;
    record.held = answer.HeldToken;
    record.Expiration = claims->ExpiresAt;
    // Renewal after 80 % of the lifetime the token itself states.
    const std::int64_t lifetime = platform::time::saturating_sub(claims->ExpiresAt, claims->IssuedAt);
    // With iat 1000 and exp 4600 the lifetime is 3600, a fifth of it is 720, and renewal falls due
    // at 3880. The claims are outside input, hence the saturating subtraction: plain signed
    // arithmetic could overflow on extreme values.
    record.RefreshTime = platform::time::saturating_sub(
        claims->ExpiresAt, static_cast<std::int64_t>(0.2 * static_cast<double>(lifetime)));
    return record;
}

// The returned function owns its parameters and shares the client, so it does not touch the
// authenticator when it runs. The logger is the one current when the function is made, not when it
// is called.
detail::TokenCache::Fetch RenewalFetch(FnwdTokenRequest params, HttpClientPtr client, bool disableSSLVerification) {
    // A client made here belongs to this renewal alone and is not stored in the authenticator.
    if (!client) client = detail::NewTokenClient(disableSSLVerification);
    return [params = std::move(params), client = std::move(client),
            logger = GetLogger()](const platform::http::ContextPtr& ctx) -> platform::Result<detail::TokenRecord> {
        auto request = BuildTokenRequest(params);
        if (!request) return request.error();
        auto answer = SendTokenRequest(request.value(), client, logger, ctx);
        if (!answer) return answer.error();
        return newFnwdTokenData(answer.value());
    };
}

}  // namespace

// The methods below use cache_ without a null check, so it has to exist from construction on.
FenwoldAuthenticator::FenwoldAuthenticator()
    : cache_(std::make_shared<detail::TokenCache>(detail::FenwoldTokenKind())) {}

FenwoldAuthenticator::~FenwoldAuthenticator() = default;

platform::Result<void> FenwoldAuthenticator::Validate() const {
    if (Username.empty()) return RequiredPropertyError("Username");
    // The two sides are equal when both secrets are missing or both are given, and either case is
    // an error. With only a password the test compares true with false and passes.
    if (APIKey.empty() == Password.empty()) return ExactlyOneOfError("APIKey", "Password");
    if (URL.empty()) return RequiredPropertyError("URL");
    return {};
}

secrets::Held FenwoldAuthenticator::HoldRequest() {
    std::string key = Username;
    // The zero byte keeps the parts apart: without it "ab" with "c" and "a" with "bc" would give
    // the same key. A secret added to the request must join both this key and the function below.
    for (const std::string* part : {&Password, &APIKey, &URL}) key.append(1, '\0').append(*part);
    return held_.Keep(key, [this] {
        secrets::Held held = secrets::HoldCredentials(Username, Password);
        held.Add(secrets::Hold(APIKey));
        held.Add(secrets::HoldUrlPassword(URL));
        return held;
    });
}

platform::Result<fnwdTokenServerResponse> FenwoldAuthenticator::requestToken() {
    auto request = BuildTokenRequest(RequestOf(*this, HoldRequest()));
    if (!request) return request.error();
    // The client is made on first use and kept. DisableSSLVerification is read only at that
    // moment, so changing it later, or setting it beside a client of the caller's own, has no
    // effect here.
    if (!Client) Client = detail::NewTokenClient(DisableSSLVerification);
    return SendTokenRequest(request.value(), Client, GetLogger(), nullptr);
}

platform::Result<void> FenwoldAuthenticator::Authenticate(platform::http::Request& request) {
    // The context is not used: requestToken sends with a null one, leaving the time limit of the
    // token request as the bound.
    auto fetch = [this](const platform::http::ContextPtr&) -> platform::Result<detail::TokenRecord> {
        auto answer = requestToken();
        if (!answer) return answer.error();
        return newFnwdTokenData(answer.value());
    };
    // The fields are copied when the cache calls this function, so a renewal works with the values
    // of that moment.
    auto renewal = [this] { return RenewalFetch(RequestOf(*this, HoldRequest()), Client, DisableSSLVerification); };
    return cache_->authorize(request, fetch, renewal);
}

std::optional<fnwdTokenData> FenwoldAuthenticator::getTokenData() const {
    auto record = cache_->snapshot();
    if (!record) return std::nullopt;
    return fnwdTokenData{record->AccessToken, record->RefreshTime, record->Expiration};
}

void FenwoldAuthenticator::setTokenData(std::optional<fnwdTokenData> data) {
    if (!data) return cache_->set(std::nullopt);
    // Filled by position, with RefreshTime ahead of Expiration, the reverse of the order in which
    // newFnwdTokenData assigns them.
    cache_->set(detail::TokenRecord{data->AccessToken, data->RefreshTime, data->Expiration, {}});
}

void FenwoldAuthenticator::SetClock(std::function<std::int64_t()> now) { cache_->setClock(std::move(now)); }

void FenwoldAuthenticator::WaitForRefresh() const { cache_->waitForRenewals(); }

platform::Result<FenwoldAuthenticatorPtr> newAuthenticator(std::string url, std::string username,
                                                           std::string password, std::string apiKey,
                                                           bool disableSSLVerification,
                                                           std::map<std::string, std::string> headers) {
    auto authenticator = std::make_shared<FenwoldAuthenticator>();
    authenticator->URL = std::move(url);
    authenticator->Username = std::move(username);
    authenticator->Password = std::move(password);
    authenticator->APIKey = std::move(apiKey);
    authenticator->DisableSSLVerification = disableSSLVerification;
    authenticator->Headers = std::move(headers);
    // Checked once all fields are in place, so a caller gets either a valid authenticator or the
    // first error found.
    if (auto valid = authenticator->Validate(); !valid) return valid.error();
    return authenticator;
}

platform::Result<FenwoldAuthenticatorPtr> newFenwoldAuthenticatorFromMap(const ServicePropertyMap* properties) {
    if (properties == nullptr) return NilPropertiesError();
    // A missing or unreadable value counts as false, which leaves certificate verification on.
    const bool disableSSL =
        ParseServiceBool(PropertyValue(properties, "AUTH_DISABLE_SSL").value_or("")).value_or(false);
    // Missing properties become empty strings, which Validate then reports as it does any other
    // empty field.
    return newAuthenticator(PropertyValue(properties, "AUTH_URL").value_or(""),
                            PropertyValue(properties, "USERNAME").value_or(""),
                            PropertyValue(properties, "PASSWORD").value_or(""),
                            PropertyValue(properties, "APIKEY").value_or(""), disableSSL);
}

}  // namespace core
