#pragma once
// The host configuration repository: the one object through which the kit
// and the plug-in see the host CLI's main file and its Cloud Foundry file.
//
// Each file is loaded once, on the first operation that needs it. Getters
// report nothing; a failure to load or save either file goes, once per
// failure, to the error handler given at construction, called while the
// record's lock is held (it must not call back into the repository).
// A file that could not be loaded is never overwritten: later changes stay
// in memory and each refused save is reported to the handler as well.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ostrel/configuration/core_config/timestamp.hpp"
#include "kit/ostrel/configuration/persistor.hpp"
#include "kit/ostrel/models/account.hpp"
#include "kit/ostrel/models/organization_fields.hpp"
#include "kit/ostrel/models/plugin_repo.hpp"
#include "kit/ostrel/models/region.hpp"
#include "kit/ostrel/models/resource_group.hpp"
#include "kit/ostrel/models/space_fields.hpp"
#include "platform/result.hpp"

namespace kit::core_config {

using ErrorHandler = std::function<void(const platform::ErrorPtr&)>;

// The Cloud Foundry side of the repository.
class CFConfig {
public:
    virtual ~CFConfig() = default;

    virtual std::string APIEndpoint() = 0;
    virtual std::string APIVersion() = 0;
    virtual std::string AuthenticationEndpoint() = 0;
    virtual void ClearSession() = 0;
    virtual models::OrganizationFields CurrentOrganization() = 0;
    virtual models::SpaceFields CurrentSpace() = 0;
    virtual std::string DopplerEndpoint() = 0;
    virtual bool HasAPIEndpoint() = 0;
    virtual bool HasTargetedOrganization() = 0;
    virtual bool HasTargetedSpace() = 0;
    virtual bool IsLoggedIn() = 0;
    virtual Timestamp LoginAt() = 0;
    virtual std::string MinCFCLIVersion() = 0;
    virtual std::string MinRecommendedCFCLIVersion() = 0;
    virtual std::string RoutingAPIEndpoint() = 0;
    virtual std::string SSHOAuthClient() = 0;
    virtual void SetAPIEndpoint(const std::string& endpoint) = 0;
    virtual void SetAPIVersion(const std::string& version) = 0;
    virtual void SetAuthenticationEndpoint(const std::string& endpoint) = 0;
    virtual void SetDopplerEndpoint(const std::string& endpoint) = 0;
    virtual void SetLoginAt(const Timestamp& loginAt) = 0;
    virtual void SetMinCFCLIVersion(const std::string& version) = 0;
    virtual void SetMinRecommendedCFCLIVersion(const std::string& version) = 0;
    virtual void SetOrganization(const models::OrganizationFields& org) = 0;
    virtual void SetRoutingAPIEndpoint(const std::string& endpoint) = 0;
    virtual void SetSSHOAuthClient(const std::string& client) = 0;
    virtual void SetSpace(const models::SpaceFields& space) = 0;
    virtual void SetUAAEndpoint(const std::string& endpoint) = 0;
    virtual void SetUAARefreshToken(const std::string& token) = 0;
    virtual void SetUAAToken(const std::string& token) = 0;
    // Both tokens in one token write (one save of the file).
    virtual void SetUAATokens(const std::string& token, const std::string& refreshToken) = 0;
    virtual std::string UAAEndpoint() = 0;
    virtual std::string UAARefreshToken() = 0;
    virtual std::string UAAToken() = 0;
    // Also clears the main record's DNMR target.
    virtual void UnsetAPI() = 0;
    virtual std::string UserEmail() = 0;
    virtual std::string UserGUID() = 0;
    virtual std::string Username() = 0;
};

class ReadWriter {
public:
    virtual ~ReadWriter() = default;

    virtual std::string APIEndpoint() = 0;
    // Lives as long as the repository (the pointer keeps it alive).
    virtual std::shared_ptr<core_config::CFConfig> CFConfig() = 0;
    virtual std::string DNMREnvID() = 0;
    virtual std::string CLIInfoEndpoint() = 0;
    virtual bool CheckCLIVersionDisabled() = 0;
    virtual void ClearSession() = 0;
    virtual std::string CloudName() = 0;
    virtual std::string CloudType() = 0;
    virtual std::string ColorEnabled() = 0;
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
    virtual std::string IAMID() = 0;
    virtual std::string IAMRefreshToken() = 0;
    virtual std::string IAMToken() = 0;
    virtual std::string ZKTAccountID() = 0;
    virtual bool IsLoggedIn() = 0;
    virtual bool IsLoggedInWithServiceID() = 0;
    virtual bool IsSSLDisabled() = 0;
    virtual std::string Locale() = 0;
    virtual Timestamp LoginAt() = 0;
    // The first repository whose name matches under Unicode case folding.
    virtual std::optional<models::PluginRepo> PluginRepo(const std::string& name) = 0;
    virtual std::vector<models::PluginRepo> PluginRepos() = 0;
    virtual std::string SDKVersion() = 0;
    virtual void SetAPIEndpoint(const std::string& endpoint) = 0;
    virtual void SetAccount(const models::Account& account) = 0;
    virtual void SetDNMREnvID(const std::string& envID) = 0;
    virtual void SetDNMRTargeted(bool targeted) = 0;
    virtual void SetCLIInfoEndpoint(const std::string& endpoint) = 0;
    virtual void SetCheckCLIVersionDisabled(bool disabled) = 0;
    virtual void SetCloudName(const std::string& cname) = 0;
    virtual void SetCloudType(const std::string& ctype) = 0;
    virtual void SetColorEnabled(const std::string& enabled) = 0;
    virtual void SetConsoleEndpoint(const std::string& endpoint) = 0;
    virtual void SetHTTPTimeout(int timeout) = 0;
    virtual void SetIAMEndpoint(const std::string& endpoint) = 0;
    virtual void SetIAMRefreshToken(const std::string& token) = 0;
    virtual void SetIAMToken(const std::string& token) = 0;
    // Both tokens in one token write (one save of the file).
    virtual void SetIAMTokens(const std::string& token, const std::string& refreshToken) = 0;
    virtual void SetLocale(const std::string& locale) = 0;
    virtual void SetLoginAt(const Timestamp& loginAt) = 0;
    virtual void SetPluginRepo(const models::PluginRepo& pluginRepo) = 0;
    virtual void SetRegion(const models::Region& region) = 0;
    virtual void SetResourceGroup(const models::ResourceGroup& group) = 0;
    virtual void SetSSLDisabled(bool disabled) = 0;
    virtual void SetTrace(const std::string& trace) = 0;
    virtual void SetUpdateCheckInterval(Duration interval) = 0;
    virtual void SetUpdateNotificationInterval(Duration interval) = 0;
    virtual void SetUpdateRetryCheckInterval(Duration interval) = 0;
    virtual void SetUsageStatsDisabled(bool disabled) = 0;
    virtual void SetUsageStatsEnabled(bool enabled) = 0;
    virtual std::string Trace() = 0;
    virtual void UnsetAPI() = 0;
    virtual void UnsetPluginRepo(const std::string& repoName) = 0;
    virtual Duration UpdateCheckInterval() = 0;
    virtual Duration UpdateNotificationInterval() = 0;
    virtual Duration UpdateRetryCheckInterval() = 0;
    virtual bool UsageStatsDisabled() = 0;
    virtual bool UsageStatsEnabled() = 0;
    virtual Timestamp UsageStatsEnabledLastUpdate() = 0;
    virtual std::string UserDisplayText() = 0;
    virtual std::string UserEmail() = 0;
};

using Repository = ReadWriter;

// Over the host's two files in its configuration folder.
std::shared_ptr<ReadWriter> NewCoreConfig(ErrorHandler onError);
std::shared_ptr<ReadWriter> NewCoreConfigFromPath(const std::string& cfConfigPath,
                                                  const std::string& configPath,
                                                  ErrorHandler onError);
// Reads no file; asks the Cloud Foundry persistor only whether its file exists.
std::shared_ptr<ReadWriter> NewCoreConfigFromPersistor(
    std::shared_ptr<configuration::Persistor> cfPersistor,
    std::shared_ptr<configuration::Persistor> persistor, ErrorHandler onError);

}  // namespace kit::core_config
