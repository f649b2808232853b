#pragma once
// What the service object's construction, configuration and operations
// name: construction options, the results of an operation call and the
// fixed values of the client.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/authenticator.hpp"
#include "core/base_service.hpp"
#include "core/detailed_response.hpp"
#include "platform/http/body.hpp"
#include "platform/http/context.hpp"
#include "platform/result.hpp"

namespace dbclient::vandrelv1 {

class VandrelV1;

inline constexpr const char* DEFAULT_SERVICE_NAME = "vandrel";
// Plain HTTP to this machine; the URL comes from options or configuration.
inline constexpr const char* DEFAULT_SERVICE_URL = "http://127.0.0.1:5984";

// The caller's construction options (NewVandrelV1UsingExternalConfig writes
// the service name and the authenticator it chose into them).
struct VandrelV1Options {
    std::string ServiceName;
    std::string URL;
    core::AuthenticatorPtr Authenticator;
};

// What an operation with a result gives: the result (a model, a list or map
// of models, a list of texts, or the answer's unread body stream), the
// detailed response when an answer arrived, and the error.
//   auto [result, response, err] = service->GetAuvexEvents(options);
template <class T>
struct [[nodiscard]] OperationResult {
    std::shared_ptr<T> result;
    core::DetailedResponsePtr response;
    platform::ErrorPtr err;
};

// Declares an operation's two methods inside `VandrelV1`: one with a
// cancellation context (a null one counts as a background context) and one
// that runs with a background context. Variants share their base
// operation's option record.
#define VANDREL_DECLARE_OPERATION(Result, Name, Options)                                                   \
    Result Name(const std::shared_ptr<Options>& options) const;                                            \
    Result Name##WithContext(platform::http::ContextPtr ctx, const std::shared_ptr<Options>& options) const;

// What a HEAD operation gives.
struct [[nodiscard]] HeadResult {
    core::DetailedResponsePtr response;
    platform::ErrorPtr err;
};

// Construction from external configuration may fail after the service
// object is made (a refused URL property): both come back together.
struct [[nodiscard]] ServiceAndError {
    std::shared_ptr<VandrelV1> service;
    platform::ErrorPtr err;
};

// `options` is required.
[[nodiscard]] platform::Result<std::shared_ptr<VandrelV1>> NewVandrelV1(const VandrelV1Options* options);
inline platform::Result<std::shared_ptr<VandrelV1>> NewVandrelV1(const VandrelV1Options& options) {
    return NewVandrelV1(&options);
}

// `options` is required and is changed: an empty ServiceName becomes
// "vandrel", a missing Authenticator the one the configuration names.
[[nodiscard]] ServiceAndError NewVandrelV1UsingExternalConfig(VandrelV1Options* options);
inline ServiceAndError NewVandrelV1UsingExternalConfig(VandrelV1Options& options) {
    return NewVandrelV1UsingExternalConfig(&options);
}

// The service has no regional endpoints: always an error.
platform::Result<std::string> GetServiceURLForRegion(std::string_view region);

}  // namespace dbclient::vandrelv1
