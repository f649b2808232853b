#pragma once
// The guarded holder of the main configuration record. The repository
// derives from it, so every main operation is a repository operation unless
// the repository defines its own (the few that also reach the Cloud Foundry
// record).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/configuration/core_config/detail/config_holder.hpp"
#include "kit/ostrel/configuration/core_config/qx_config.hpp"
#include "kit/ostrel/configuration/core_config/repository.hpp"

namespace kit::core_config {

// What the main record's ordinary write adds: the kit's version stamp.
struct QXConfigPolicy {
    static void PrepareSave(QXConfigData& data);
    static void AfterLoad(QXConfigData&) {}
};

class qxConfig : public ReadWriter {
public:
    qxConfig(std::shared_ptr<configuration::Persistor> persistor, ErrorHandler onError);

    std::string APIEndpoint() override;
    std::string DNMREnvID() override;
    std::string CLIInfoEndpoint() override;
    bool CheckCLIVersionDisabled() override;
    void ClearSession() override;
    std::string CloudName() override;
    std::string CloudType() override;
    std::string ColorEnabled() override;
    std::string ConsoleEndpoint() override;
    models::Account CurrentAccount() override;
    models::Region CurrentRegion() override;
    models::ResourceGroup CurrentResourceGroup() override;
    int HTTPTimeout() override;
    bool HasAPIEndpoint() override;
    bool HasTargetedAccount() override;
    bool HasTargetedDNMR() override;
    bool HasTargetedRegion() override;
    bool HasTargetedResourceGroup() override;
    std::string IAMEndpoint() override;
    std::string IAMID() override;
    std::string IAMRefreshToken() override;
    std::string IAMToken() override;
    std::string ZKTAccountID() override;
    bool IsLoggedIn() override;
    bool IsSSLDisabled() override;
    std::string Locale() override;
    Timestamp LoginAt() override;
    std::optional<models::PluginRepo> PluginRepo(const std::string& name) override;
    std::vector<models::PluginRepo> PluginRepos() override;
    std::string SDKVersion() override;
    void SetAPIEndpoint(const std::string& endpoint) override;
    void SetAccount(const models::Account& account) override;
    void SetDNMREnvID(const std::string& envID) override;
    void SetDNMRTargeted(bool targeted) override;
    void SetCLIInfoEndpoint(const std::string& endpoint) override;
    void SetCheckCLIVersionDisabled(bool disabled) override;
    void SetCloudName(const std::string& cname) override;
    void SetCloudType(const std::string& ctype) override;
    void SetColorEnabled(const std::string& enabled) override;
    void SetConsoleEndpoint(const std::string& endpoint) override;
    void SetHTTPTimeout(int timeout) override;
    void SetIAMEndpoint(const std::string& endpoint) override;
    void SetIAMRefreshToken(const std::string& token) override;
    void SetIAMToken(const std::string& token) override;
    void SetIAMTokens(const std::string& token, const std::string& refreshToken) override;
    void SetLocale(const std::string& locale) override;
    void SetLoginAt(const Timestamp& loginAt) override;
    void SetPluginRepo(const models::PluginRepo& pluginRepo) override;
    void SetRegion(const models::Region& region) override;
    void SetResourceGroup(const models::ResourceGroup& group) override;
    void SetSSLDisabled(bool disabled) override;
    void SetTrace(const std::string& trace) override;
    void SetUpdateCheckInterval(Duration interval) override;
    void SetUpdateNotificationInterval(Duration interval) override;
    void SetUpdateRetryCheckInterval(Duration interval) override;
    void SetUsageStatsDisabled(bool disabled) override;
    void SetUsageStatsEnabled(bool enabled) override;
    std::string Trace() override;
    void UnsetAPI() override;
    void UnsetPluginRepo(const std::string& repoName) override;
    Duration UpdateCheckInterval() override;
    Duration UpdateNotificationInterval() override;
    Duration UpdateRetryCheckInterval() override;
    bool UsageStatsDisabled() override;
    bool UsageStatsEnabled() override;
    Timestamp UsageStatsEnabledLastUpdate() override;
    std::string UserDisplayText() override;
    std::string UserEmail() override;

private:
    detail::ConfigHolder<QXConfigData, QXConfigPolicy> holder_;
    // The tokens set here, in the secrets registry: the newest of each kind
    // and the one before it.
    platform::secrets::Renewals accessTokens_;
    platform::secrets::Renewals refreshTokens_;
};

}  // namespace kit::core_config
