#pragma once
// The service object every request sender uses, built by the first step of a
// command runner, and the choice of its credentials: the service
// configuration's authenticator when it is valid, else the host login's
// access token.

#include <memory>
#include <string>
#include <string_view>

#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "platform/result.hpp"
#include "plugin/utils/utilities.hpp"

namespace plugin::utils {

struct ServiceCommandHelper {
    UtilitiesPtr utils;

    void InitializeService(UtilitiesPtr u) { utils = std::move(u); }
    // Sets ServiceInstance, or reports the failure and ends the process.
    void InitializeServiceInstance();
};

extern ServiceCommandHelper Service;
extern std::shared_ptr<dbclient::vandrelv1::VandrelV1> ServiceInstance;

// The name the service configuration is looked up under.
inline constexpr const char* SERVICE_NAME = "vandrel";

// "<repository identifier>/<plug-in version>", the value of the
// X-Original-User-Agent header of every request.
std::string OriginalUserAgent();

// The host login's access token without its "Bearer " prefix, refreshed
// first when it expires within 30 seconds; empty without a usable token.
std::string getActiveIAMToken();
// The token without one leading "Bearer " (exactly that spelling).
std::string sanitizeToken(std::string_view token);

// Whether the host login's token may travel to this service URL: only over
// https or to this machine by platform::url::IsLoopbackHost, which the
// transport also sends past any proxy.
bool HostTokenMayGoTo(std::string_view serviceURL);

}  // namespace plugin::utils
