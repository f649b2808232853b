// The service client's set-up: credentials from the service configuration or
// the host login, the service object with its external configuration, the
// host's certificate setting and the header that names the plug-in.
#include "plugin/utils/service_setup.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "core/authenticator_factory.hpp"
#include "core/bearer_token_authenticator.hpp"
#include "core/current_time.hpp"
#include "core/fenwold_authenticator.hpp"
#include "core/iam_authenticator.hpp"
#include "core/secret_sanitizer.hpp"
#include "core/service_properties.hpp"
#include "kit/ostrel/configuration/core_config/token_info.hpp"
#include "kit/plugin/plugin_context.hpp"
#include "platform/time/saturating.hpp"
#include "platform/url/loopback.hpp"
#include "platform/url/url.hpp"
#include "plugin/i18n/i18n.hpp"
#include "plugin/version.hpp"

// A build setting: source host, organisation and repository name.
#ifndef VANDREL_REPOSITORY_ID
#define VANDREL_REPOSITORY_ID "github.com/zuzodororu/vandrel-cli-plugin"
#endif

namespace plugin::utils {

ServiceCommandHelper Service;
// Set by InitializeServiceInstance() only after all its steps have succeeded, and cleared by
// ReleaseNetworkHandles().
std::shared_ptr<dbclient::vandrelv1::VandrelV1> ServiceInstance;

namespace {

// Tokens this close to their expiry are refreshed before use.
constexpr std::int64_t kRefreshMarginSeconds = 30;

// The authenticator made over the host login's token in this process, so that
// the set-up can tell it from one the service configuration named.
std::weak_ptr<core::Authenticator> hostTokenAuthenticator;

// Three outcomes: a token, nothing at all when there is no login, or no token with the reason why
// the refresh failed.
struct ActiveToken {
    std::string token;
    platform::ErrorPtr refreshError;
};

// Returns the stored token while it is fresh enough and asks the host for a new one otherwise. A
// failed refresh gives no token, even if the old one has some seconds left.
ActiveToken activeIAMToken() {
    auto context = Context();
    if (!context || !context->IsLoggedIn()) return {};
    auto token = sanitizeToken(context->IAMToken());
    if (token.empty()) return {};

    // The token's "exp" may be anywhere in 64 bits: the margin is held at the limit.
    const auto expiry = platform::time::to_unix(kit::core_config::NewIAMTokenInfo(token).Expiry);
    // With an expiry of 1000 and the margin of 30, the token is used as it is up to the time 970
    // and refreshed from 971 on. An ordinary subtraction could overflow for an extreme expiry.
    if (platform::time::saturating_sub(expiry, kRefreshMarginSeconds) >= core::GetCurrentTime())
        return {token, nullptr};

    auto refreshed = context->RefreshIAMToken();
    if (!refreshed) {
        core::LogWarnSanitized("The access token of the host login could not be refreshed: " +
                               refreshed.error()->message());
        return {{}, refreshed.error()};
    }
    return {sanitizeToken(refreshed.value()), nullptr};
}

platform::ErrorPtr hostTokenRefusal(const std::string& serviceURL) {
    auto parsed = platform::url::Parse(serviceURL);
    // Only the host name is quoted, so a user name, password or query in the URL stays out of the
    // message. A URL that can't be parsed leaves the host empty.
    std::string host = parsed ? parsed->Hostname() : std::string();
    return platform::make_error(
        "The access token of your zuzodororu login is sent only over https or to this machine "
        "(127.0.0.1, ::1 or localhost), and the service URL is plain http to the host '" + host +
        "'. Nothing was sent. Use an https service URL, or give the service its own credentials, "
        "for example VANDREL_AUTH_TYPE=basic with VANDREL_USERNAME and VANDREL_PASSWORD, in the "
        "environment or in a credentials file.");
}

}  // namespace

std::string OriginalUserAgent() {
    return std::string(VANDREL_REPOSITORY_ID) + "/" + GetPluginVersion().String();
}

// Removes one leading "Bearer ", matched with exact case: "Bearer abc" gives "abc", while "bearer
// abc" stays unchanged. Without this, a token that already has the prefix could end up with it
// twice in a header.
std::string sanitizeToken(std::string_view token) {
    constexpr std::string_view prefix = "Bearer ";
    if (token.size() >= prefix.size() && token.substr(0, prefix.size()) == prefix) {
        token.remove_prefix(prefix.size());
    }
    return std::string(token);
}

// Drops the refresh error, so an empty result can mean either no login or a failed refresh.
std::string getActiveIAMToken() { return activeIAMToken().token; }

// Allows https to any host and other schemes only to this machine; a URL that can't be parsed is
// refused.
bool HostTokenMayGoTo(std::string_view serviceURL) {
    auto parsed = platform::url::Parse(serviceURL);
    if (!parsed) return false;
    if (parsed->scheme == "https") return true;
    // The transport sends what this counts as this machine past any proxy.
    return platform::url::IsLoopbackHost(parsed->Hostname());
}

// Each failing step reports through HandleError() and returns, which leaves ServiceInstance as it
// was. The new service is stored only at the end, so a half-configured one is never visible there.
void ServiceCommandHelper::InitializeServiceInstance() {
    auto authenticator = utils->GetAuthenticator(SERVICE_NAME);
    if (!authenticator) {
        utils->HandleError(authenticator.error(), i18n::T("credentials-error"));
        return;
    }

    dbclient::vandrelv1::VandrelV1Options options;
    options.Authenticator = authenticator.value();
    auto [service, err] = dbclient::vandrelv1::NewVandrelV1UsingExternalConfig(options);
    if (err || !service) {
        // A missing service without an error still needs something to report, hence the substitute
        // error.
        utils->HandleError(err ? err : platform::make_error("no service object"), i18n::T("config-error"));
        return;
    }

    // This step can replace the service URL, so the check of the token's destination has to come
    // after it.
    if (auto postErr = utils->PostProcessServiceConfiguration(*service->Service, SERVICE_NAME)) {
        utils->HandleError(postErr, i18n::T("config-error"));
        return;
    }

    // The host login's token is good for the whole platform: it must not
    // cross the network in clear.
    auto hostToken = hostTokenAuthenticator.lock();
    // Compares object identity, not the kind of authenticator: a bearer token named by the service
    // configuration is a different object and passes without this check. The weak pointer locks to
    // null when no host authenticator is alive.
    if (hostToken && hostToken == service->Service->Options->Authenticator &&
        !HostTokenMayGoTo(service->GetServiceURL())) {
        utils->HandleError(hostTokenRefusal(service->GetServiceURL()), i18n::T("credentials-error"));
        return;
    }

    auto headers = std::make_shared<core::HeaderMap>();
    (*headers)["X-Original-User-Agent"] = {OriginalUserAgent()};
    service->SetDefaultHeaders(std::move(headers));

    ServiceInstance = std::move(service);
}

// Credentials from the service configuration come first, then the token of the host login. A
// configuration that fails to load is logged and does not stop the search; its error is returned
// only if the login gives no token either.
platform::Result<core::AuthenticatorPtr> Utils::GetAuthenticator(const std::string& serviceName) {
    auto configured = core::GetAuthenticatorFromEnvironment(serviceName);
    // The lookup can also succeed with a null authenticator, which means that nothing is
    // configured, so both the result and its value are tested.
    if (configured && configured.value()) return configured.value();

    platform::ErrorPtr factoryError = configured ? nullptr : configured.error();
    if (factoryError) {
        core::LogWarnSanitized("The authenticator of the service configuration '" + serviceName +
                               "' is not used: " + factoryError->message());
    }

    auto active = activeIAMToken();
    if (!active.token.empty()) {
        auto bearer = core::NewBearerTokenAuthenticator(active.token);
        if (!bearer) return bearer.error();
        // Remembered for the destination check in InitializeServiceInstance(). Being weak, it does
        // not keep the authenticator and its token alive.
        hostTokenAuthenticator = bearer.value();
        return core::AuthenticatorPtr(bearer.value());
    }

    // The configuration error is the more specific reason and wins over the general message; a
    // refresh failure is added to either one on a line of its own.
    auto err = factoryError ? factoryError : platform::make_error(i18n::T("no-credentials"));
    if (active.refreshError) {
        // The host's token service URL in the text may hold a password.
        err = platform::make_error(err->message() + "\nThe access token of the zuzodororu login could not be refreshed: " +
                                   core::SanitizeSecrets(active.refreshError->message()));
    }
    return err;
}

// Gives an empty string when there is no host context.
std::string Utils::GetRegionFromContext() {
    auto context = Context();
    return context ? context->CurrentRegion().Name : std::string();
}

platform::ErrorPtr Utils::PostProcessServiceConfiguration(core::BaseService& service,
                                                          const std::string& serviceName) {
    auto properties = core::getServiceProperties(serviceName);
    if (!properties) return properties.error();
    // Points into properties, so it may be used only while that result is alive. Null means that
    // the service has no properties.
    const core::ServicePropertyMap* props = properties.value() ? &*properties.value() : nullptr;

    // A non-empty URL property replaces the service's current URL; a missing or empty one leaves
    // it alone.
    if (auto url = core::PropertyValue(props, "URL"); url && !url->empty()) {
        if (auto set = service.SetServiceURL(*url); !set) return set.error();
    }

    auto context = Context();
    bool hostSkipsVerification = context && context->IsSSLDisabled();
    // The mere presence of DISABLE_SSL, whatever its value, keeps the host's setting out, so a
    // service configuration that says false is not overruled by the host.
    if (!core::PropertyValue(props, "DISABLE_SSL") && hostSkipsVerification) {
        // The core keeps a retrying client retrying when verification goes.
        service.DisableSSLVerification();
        // These two kinds of authenticator carry a switch of their own, which the call on the
        // service above does not visibly cover, so it is set here as well. The type name is tested
        // first and the cast then confirms the class; other kinds are left as they are.
        const auto& authenticator = service.Options->Authenticator;
        if (authenticator && authenticator->AuthenticationType() == core::AUTHTYPE_IAM) {
            if (auto* iam = dynamic_cast<core::IamAuthenticator*>(authenticator.get())) {
                iam->DisableSSLVerification = true;
            }
        } else if (authenticator && authenticator->AuthenticationType() == core::AUTHTYPE_FNWD) {
            if (auto* fnwd = dynamic_cast<core::FenwoldAuthenticator*>(authenticator.get())) {
                fnwd->DisableSSLVerification = true;
            }
        }
    }
    return nullptr;
}

}  // namespace plugin::utils
