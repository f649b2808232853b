/*
 * Constructs the client and passes its settings calls on to the base service it holds.
 * NewVandrelV1 works from explicit options, while NewVandrelV1UsingExternalConfig first fills gaps
 * in them, then calls NewVandrelV1 and applies outside configuration. Most methods go straight
 * through Service, so it must be set before they are called; both constructors see to that.
 */
#include <utility>

#include "dbclient/auth/couchdb_session_authenticator.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"

namespace dbclient::vandrelv1 {

platform::Result<std::shared_ptr<VandrelV1>> NewVandrelV1(const VandrelV1Options* options) {
    if (options == nullptr) return platform::make_error("options cannot be nil");
    auto serviceOptions = std::make_shared<core::ServiceOptions>();
    serviceOptions->URL = DEFAULT_SERVICE_URL;
    serviceOptions->Authenticator = options->Authenticator;
    serviceOptions->EnableGzipCompression = true;

    auto base = core::NewBaseService(std::move(serviceOptions));
    if (!base) return base.error();
    // The default URL is already in place, so an empty one keeps it; a refused one ends
    // construction with the error.
    if (!options->URL.empty()) {
        if (auto set = base.value()->SetServiceURL(options->URL); !set) return set.error();
    }
    auto service = std::make_shared<VandrelV1>();
    service->Service = std::move(base.value());
    return service;
}

// Writes the default name and any authenticator it finds back into the caller's options. An error
// does not imply a null service: failures up to construction return null, later ones return the
// usable service beside the error.
ServiceAndError NewVandrelV1UsingExternalConfig(VandrelV1Options* options) {
    if (options == nullptr) return {nullptr, platform::make_error("options cannot be nil")};
    if (options->ServiceName.empty()) options->ServiceName = DEFAULT_SERVICE_NAME;
    // An authenticator given by the caller wins, and the environment is then not consulted for
    // one.
    if (!options->Authenticator) {
        auto authenticator = auth::GetAuthenticatorFromEnvironment(options->ServiceName);
        if (!authenticator) return {nullptr, authenticator.error()};
        options->Authenticator = std::move(authenticator.value());
    }
    auto made = NewVandrelV1(options);
    if (!made) return {nullptr, made.error()};
    std::shared_ptr<VandrelV1> service = std::move(made.value());
    // A refused configuration still hands back the service, which the
    // caller may use with its defaults.
    if (auto configured = service->Service->ConfigureService(options->ServiceName); !configured)
        return {service, configured.error()};
    // NewVandrelV1 has already applied this URL, but ConfigureService may have replaced it since,
    // so setting it again lets the explicit option win.
    if (!options->URL.empty()) {
        auto set = service->SetServiceURL(options->URL);
        return {service, set.ok() ? nullptr : set.error()};
    }
    return {service, nullptr};
}

// The region is ignored, so the result is an error for any input.
platform::Result<std::string> GetServiceURLForRegion(std::string_view) {
    return platform::make_error("service does not support regional URLs");
}

std::shared_ptr<VandrelV1> VandrelV1::Clone() const {
    auto clone = std::make_shared<VandrelV1>();
    // Without this test a client that has no service could not be cloned; its copy simply has none
    // either.
    if (Service) clone->Service = Service->Clone();
    return clone;
}

platform::Result<void> VandrelV1::SetServiceURL(std::string url) { return Service->SetServiceURL(std::move(url)); }

std::string VandrelV1::GetServiceURL() const { return Service->GetServiceURL(); }

void VandrelV1::SetDefaultHeaders(std::shared_ptr<core::HeaderMap> headers) {
    Service->SetDefaultHeaders(std::move(headers));
}

void VandrelV1::SetEnableGzipCompression(bool enable) { Service->SetEnableGzipCompression(enable); }

bool VandrelV1::GetEnableGzipCompression() const { return Service->GetEnableGzipCompression(); }

void VandrelV1::EnableRetries(int maxRetries, std::chrono::nanoseconds maxRetryInterval) {
    Service->EnableRetries(maxRetries, maxRetryInterval);
}

// A plain client again: certificates are verified once more.
void VandrelV1::DisableRetries() { Service->DisableRetries(); }

}  // namespace dbclient::vandrelv1
