#include "kit/ostrel/configuration/core_config/repository.hpp"

#include <memory>
#include <string>

#include "ostrel/configuration/core_config/cf_config_holder.hpp"
#include "kit/ostrel/configuration/config_helpers/config_helpers.hpp"
#include "kit/ostrel/configuration/core_config/token_info.hpp"
#include "ostrel/configuration/core_config/qx_config_holder.hpp"

namespace kit::core_config {

namespace {

// The Cloud Foundry holder as the repository hands it out: its UnsetAPI
// also clears the main record's DNMR target.
class cfConfigWrapper final : public CFConfig {
public:
    cfConfigWrapper(std::unique_ptr<cfConfig> cf, qxConfig& qx) : cf_(std::move(cf)), qx_(qx) {}

    std::string APIEndpoint() override { return cf_->APIEndpoint(); }
    std::string APIVersion() override { return cf_->APIVersion(); }
    std::string AuthenticationEndpoint() override { return cf_->AuthenticationEndpoint(); }
    void ClearSession() override { cf_->ClearSession(); }
    models::OrganizationFields CurrentOrganization() override { return cf_->CurrentOrganization(); }
    models::SpaceFields CurrentSpace() override { return cf_->CurrentSpace(); }
    std::string DopplerEndpoint() override { return cf_->DopplerEndpoint(); }
    bool HasAPIEndpoint() override { return cf_->HasAPIEndpoint(); }
    bool HasTargetedOrganization() override { return cf_->HasTargetedOrganization(); }
    bool HasTargetedSpace() override { return cf_->HasTargetedSpace(); }
    bool IsLoggedIn() override { return cf_->IsLoggedIn(); }
    Timestamp LoginAt() override { return cf_->LoginAt(); }
    std::string MinCFCLIVersion() override { return cf_->MinCFCLIVersion(); }
    std::string MinRecommendedCFCLIVersion() override { return cf_->MinRecommendedCFCLIVersion(); }
    std::string RoutingAPIEndpoint() override { return cf_->RoutingAPIEndpoint(); }
    std::string SSHOAuthClient() override { return cf_->SSHOAuthClient(); }
    void SetAPIEndpoint(const std::string& v) override { cf_->SetAPIEndpoint(v); }
    void SetAPIVersion(const std::string& v) override { cf_->SetAPIVersion(v); }
    void SetAuthenticationEndpoint(const std::string& v) override { cf_->SetAuthenticationEndpoint(v); }
    void SetDopplerEndpoint(const std::string& v) override { cf_->SetDopplerEndpoint(v); }
    void SetLoginAt(const Timestamp& v) override { cf_->SetLoginAt(v); }
    void SetMinCFCLIVersion(const std::string& v) override { cf_->SetMinCFCLIVersion(v); }
    void SetMinRecommendedCFCLIVersion(const std::string& v) override { cf_->SetMinRecommendedCFCLIVersion(v); }
    void SetOrganization(const models::OrganizationFields& v) override { cf_->SetOrganization(v); }
    void SetRoutingAPIEndpoint(const std::string& v) override { cf_->SetRoutingAPIEndpoint(v); }
    void SetSSHOAuthClient(const std::string& v) override { cf_->SetSSHOAuthClient(v); }
    void SetSpace(const models::SpaceFields& v) override { cf_->SetSpace(v); }
    void SetUAAEndpoint(const std::string& v) override { cf_->SetUAAEndpoint(v); }
    void SetUAARefreshToken(const std::string& v) override { cf_->SetUAARefreshToken(v); }
    void SetUAAToken(const std::string& v) override { cf_->SetUAAToken(v); }
    void SetUAATokens(const std::string& token, const std::string& refreshToken) override {
        cf_->SetUAATokens(token, refreshToken);
    }
    std::string UAAEndpoint() override { return cf_->UAAEndpoint(); }
    std::string UAARefreshToken() override { return cf_->UAARefreshToken(); }
    std::string UAAToken() override { return cf_->UAAToken(); }
    std::string UserEmail() override { return cf_->UserEmail(); }
    std::string UserGUID() override { return cf_->UserGUID(); }
    std::string Username() override { return cf_->Username(); }

    void UnsetAPI() override;

    // The record itself, for the repository's own operations.
    cfConfig& record() { return *cf_; }

private:
    std::unique_ptr<cfConfig> cf_;
    qxConfig& qx_;
};

// The main holder with the operations that also reach the Cloud Foundry
// record. Such an operation calls one holder after the other and never holds
// both locks at once.
class repository final : public qxConfig, public std::enable_shared_from_this<repository> {
public:
    repository(std::shared_ptr<configuration::Persistor> qxPersistor, std::unique_ptr<cfConfig> cf,
               ErrorHandler onError)
        : qxConfig(std::move(qxPersistor), std::move(onError)), cfConfig_(std::move(cf), *this) {}

    std::shared_ptr<core_config::CFConfig> CFConfig() override {
        return std::shared_ptr<core_config::CFConfig>(shared_from_this(), &cfConfig_);
    }

    bool IsLoggedIn() override { return qxConfig::IsLoggedIn() || cf().IsLoggedIn(); }

    bool IsLoggedInWithServiceID() override {
        if (!qxConfig::IsLoggedIn()) return false;
        return NewIAMTokenInfo(qxConfig::IAMToken()).SubjectType == "ServiceId";
    }

    std::string UserEmail() override {
        std::string email = qxConfig::UserEmail();
        return email.empty() ? cf().UserEmail() : email;
    }

    bool HasTargetedCF() override { return cf().HasAPIEndpoint(); }
    bool HasTargetedDNMR() override { return cf().HasAPIEndpoint() && qxConfig::HasTargetedDNMR(); }
    bool HasTargetedPublicCF() override { return cf().HasAPIEndpoint() && !qxConfig::HasTargetedDNMR(); }

    void SetSSLDisabled(bool disabled) override {
        qxConfig::SetSSLDisabled(disabled);
        cf().SetSSLDisabled(disabled);
    }
    void SetColorEnabled(const std::string& enabled) override {
        qxConfig::SetColorEnabled(enabled);
        cf().SetColorEnabled(enabled);
    }
    void SetTrace(const std::string& trace) override {
        qxConfig::SetTrace(trace);
        cf().SetTrace(trace);
    }
    void SetLocale(const std::string& locale) override {
        qxConfig::SetLocale(locale);
        cf().SetLocale(locale);
    }

    void UnsetAPI() override {
        qxConfig::UnsetAPI();
        qxConfig::SetDNMRTargeted(false);
        qxConfig::SetDNMREnvID("");
        cfConfig_.UnsetAPI();
    }

    void ClearSession() override {
        qxConfig::ClearSession();
        cf().ClearSession();
    }

private:
    cfConfig& cf() { return cfConfig_.record(); }

    cfConfigWrapper cfConfig_;
};

}  // namespace

void cfConfigWrapper::UnsetAPI() {
    cf_->UnsetAPI();
    qx_.qxConfig::SetDNMREnvID("");
    qx_.qxConfig::SetDNMRTargeted(false);
}

std::shared_ptr<ReadWriter> NewCoreConfig(ErrorHandler onError) {
    return NewCoreConfigFromPath(config_helpers::CFConfigFilePath(), config_helpers::ConfigFilePath(),
                                 std::move(onError));
}

std::shared_ptr<ReadWriter> NewCoreConfigFromPath(const std::string& cfConfigPath,
                                                  const std::string& configPath,
                                                  ErrorHandler onError) {
    return NewCoreConfigFromPersistor(configuration::NewDiskPersistor(cfConfigPath),
                                      configuration::NewDiskPersistor(configPath), std::move(onError));
}

std::shared_ptr<ReadWriter> NewCoreConfigFromPersistor(
    std::shared_ptr<configuration::Persistor> cfPersistor,
    std::shared_ptr<configuration::Persistor> persistor, ErrorHandler onError) {
    auto cf = createCFConfigFromPersistor(std::move(cfPersistor), onError);
    return std::make_shared<repository>(std::move(persistor), std::move(cf), std::move(onError));
}

}  // namespace kit::core_config
