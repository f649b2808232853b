#pragma once
// The guarded holder of the Cloud Foundry configuration record, and the
// wrapper that the repository hands out as its CFConfig.

#include <memory>
#include <string>

#include "ostrel/configuration/core_config/detail/config_holder.hpp"
#include "kit/ostrel/configuration/core_config/cf_config.hpp"
#include "kit/ostrel/configuration/core_config/repository.hpp"

namespace kit::core_config {

class qxConfig;

// No version stamp. A raw map that holds nothing after the load (the load
// created the file, or the file was of another version) is filled from the
// record, so that a token write saves a file that reads back.
struct CFConfigPolicy {
    static void PrepareSave(CFConfigData& data) { data.ConfigVersion = data.SavedVersion(); }
    static void AfterLoad(CFConfigData& data) {
        if (data.raw.empty()) data.raw.map = data.MapForm();
    }
};

class cfConfig : public CFConfig {
public:
    cfConfig(CFConfigData defaults, std::shared_ptr<configuration::Persistor> persistor,
             ErrorHandler onError);

    std::string APIEndpoint() override;
    std::string APIVersion() override;
    std::string AuthenticationEndpoint() override;
    void ClearSession() override;
    models::OrganizationFields CurrentOrganization() override;
    models::SpaceFields CurrentSpace() override;
    std::string DopplerEndpoint() override;
    bool HasAPIEndpoint() override;
    bool HasTargetedOrganization() override;
    bool HasTargetedSpace() override;
    bool IsLoggedIn() override;
    Timestamp LoginAt() override;
    std::string MinCFCLIVersion() override;
    std::string MinRecommendedCFCLIVersion() override;
    std::string RoutingAPIEndpoint() override;
    std::string SSHOAuthClient() override;
    void SetAPIEndpoint(const std::string& endpoint) override;
    void SetAPIVersion(const std::string& version) override;
    void SetAuthenticationEndpoint(const std::string& endpoint) override;
    void SetDopplerEndpoint(const std::string& endpoint) override;
    void SetLoginAt(const Timestamp& loginAt) override;
    void SetMinCFCLIVersion(const std::string& version) override;
    void SetMinRecommendedCFCLIVersion(const std::string& version) override;
    void SetOrganization(const models::OrganizationFields& org) override;
    void SetRoutingAPIEndpoint(const std::string& endpoint) override;
    void SetSSHOAuthClient(const std::string& client) override;
    void SetSpace(const models::SpaceFields& space) override;
    void SetUAAEndpoint(const std::string& endpoint) override;
    void SetUAARefreshToken(const std::string& token) override;
    void SetUAAToken(const std::string& token) override;
    void SetUAATokens(const std::string& token, const std::string& refreshToken) override;
    std::string UAAEndpoint() override;
    std::string UAARefreshToken() override;
    std::string UAAToken() override;
    void UnsetAPI() override;
    std::string UserEmail() override;
    std::string UserGUID() override;
    std::string Username() override;

    // Not offered through CFConfig; the repository's setters call them.
    bool IsSSLDisabled();
    std::string Trace();
    std::string ColorEnabled();
    std::string Locale();
    void SetLocale(const std::string& locale);
    void SetSSLDisabled(bool sslDisabled);
    void SetTrace(const std::string& trace);
    void SetColorEnabled(const std::string& colorEnabled);

private:
    detail::ConfigHolder<CFConfigData, CFConfigPolicy> holder_;
    // The tokens set here, in the secrets registry: the newest of each kind
    // and the one before it.
    platform::secrets::Renewals accessTokens_;
    platform::secrets::Renewals refreshTokens_;
};

// A new holder with the defaults of a new record; asks only whether the
// file exists.
std::unique_ptr<cfConfig> createCFConfigFromPersistor(std::shared_ptr<configuration::Persistor> persistor,
                                                      ErrorHandler onError);

}  // namespace kit::core_config
