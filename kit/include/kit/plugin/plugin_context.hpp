#pragma once
// The plug-in's view of the host CLI while a command runs: endpoints, login
// state and tokens, region, account, locale, trace and colour settings, and
// the refresh of the login's tokens.

#include <memory>
#include <string>
#include <string_view>

#include "kit/ostrel/configuration/core_config/repository.hpp"
#include "kit/ostrel/models/account.hpp"
#include "kit/ostrel/models/organization_fields.hpp"
#include "kit/ostrel/models/region.hpp"
#include "kit/ostrel/models/resource_group.hpp"
#include "kit/ostrel/models/space_fields.hpp"
#include "kit/plugin/plugin_config.hpp"
#include "platform/result.hpp"

namespace kit::plugin {

// The Cloud Foundry side of the context; each answer is the Cloud Foundry
// record's own.
class CFContext {
public:
    virtual ~CFContext() = default;

    virtual std::string APIEndpoint() = 0;
    virtual std::string APIVersion() = 0;
    virtual models::OrganizationFields CurrentOrganization() = 0;
    virtual models::SpaceFields CurrentSpace() = 0;
    virtual std::string DopplerEndpoint() = 0;
    virtual bool HasAPIEndpoint() = 0;
    virtual bool HasTargetedOrganization() = 0;
    virtual bool HasTargetedSpace() = 0;
    virtual bool IsLoggedIn() = 0;
    // Refreshes the account service's token and stores the new pair; returns
    // the new stored value (token type, blank, token).
    virtual platform::Result<std::string> RefreshUAAToken() = 0;
    virtual std::string UAAEndpoint() = 0;
    virtual std::string UAARefreshToken() = 0;
    virtual std::string UAAToken() = 0;
    virtual std::string UserEmail() = 0;
    virtual std::string UserGUID() = 0;
    virtual std::string Username() = 0;
};

class PluginContext {
public:
    virtual ~PluginContext() = default;

    // The main record's endpoint when a kit of 0.1.1 or later saved the main
    // file, else the Cloud Foundry target.
    virtual std::string APIEndpoint() = 0;
    virtual std::shared_ptr<CFContext> CF() = 0;
    virtual std::string DNMREnvID() = 0;
    virtual std::string CLIName() = 0;
    virtual std::string CloudName() = 0;
    virtual std::string CloudType() = 0;
    virtual std::string ColorEnabled() = 0;
    virtual std::string CommandNamespace() = 0;
    virtual std::string ConsoleEndpoint() = 0;
    virtual models::Account CurrentAccount() = 0;
    virtual models::Region CurrentRegion() = 0;
    virtual models::ResourceGroup CurrentResourceGroup() = 0;
    virtual int HTTPTimeout() = 0;
    virtual bool HasAPIEndpoint() = 0;
    virtual bool HasTargetedAccount() = 0;
    virtual bool HasTargetedCF() = 0;
    virtual bool HasTargetedDNMR() = 0;
    virtual bool HasTargetedPublicCF() = 0;
    virtual bool HasTargetedRegion() = 0;
    virtual bool HasTargetedResourceGroup() = 0;
    virtual std::string IAMEndpoint() = 0;
    virtual std::string IAMRefreshToken() = 0;
    virtual std::string IAMToken() = 0;
    virtual std::string ZKTAccountID() = 0;
    virtual bool IsLoggedIn() = 0;
    virtual bool IsLoggedInWithServiceID() = 0;
    virtual bool IsSSLDisabled() = 0;
    virtual std::string Locale() = 0;
    virtual std::shared_ptr<::kit::plugin::PluginConfig> PluginConfig() = 0;
    virtual std::string PluginDirectory() = 0;
    // Refreshes the login's access token at the token service (IAM_ENDPOINT,
    // else the stored endpoint) and stores the new pair in one write.
    virtual platform::Result<std::string> RefreshIAMToken() = 0;
    virtual std::string Trace() = 0;
    virtual std::string UserEmail() = 0;
    virtual bool VersionCheckEnabled() = 0;
};

// Writes "configuration error: " and the error's text to standard error and
// ends the process with exit code 2 at once (locks may be held).
[[noreturn]] void ConfigurationErrorHandler(const platform::ErrorPtr& error);

// The context of the named plug-in over the host configuration; no file is
// read yet, and a broken configuration later stops the program.
std::shared_ptr<PluginContext> InitPluginContext(const std::string& pluginName);

// The context over a given repository, for the plug-in's folder.
std::shared_ptr<PluginContext> createPluginContext(
    std::string pluginPath, std::shared_ptr<core_config::ReadWriter> repository);

// -1, 0 or 1 as `a` is lower than, equal to or higher than `b`; parts are
// compared as numbers, missing or unreadable parts count as 0.
int compareVersion(std::string_view a, std::string_view b);

}  // namespace kit::plugin
