#include "kit/ostrel/configuration/core_config/qx_config.hpp"

#include <string>

#include "ostrel/configuration/core_config/detail/case_fold.hpp"
#include "kit/ostrel/configuration/core_config/token_info.hpp"
#include "kit/ostrel/version.hpp"
#include "ostrel/configuration/core_config/detail/read_fields.hpp"
#include "platform/json/parse.hpp"
#include "platform/secrets/registry.hpp"
#include "ostrel/configuration/core_config/qx_config_holder.hpp"

namespace kit::core_config {

namespace {

// The kit's version as the stamp text; empty for 0.0.0.
std::string version_stamp() {
    const auto& v = ostrel::Version;
    if (v.Major == 0 && v.Minor == 0 && v.Build == 0) return "";
    return std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Build);
}

using Holder = detail::ConfigHolder<QXConfigData, QXConfigPolicy>;

// A copy of one field, under the shared lock.
template <class M>
M get(Holder& holder, M QXConfigData::*field) {
    return holder.read([field](const QXConfigData& d) { return d.*field; });
}

// An ordinary write of one field.
template <class M, class V>
void set(Holder& holder, M QXConfigData::*field, const V& value) {
    holder.write([&](QXConfigData& d) { d.*field = value; });
}

}  // namespace

// ---- the record ---------------------------------------------------------------

platform::Result<std::string> QXConfigData::Marshal() const {
    return platform::json::encode_indented(*this, "  ");
}

platform::Result<void> QXConfigData::Unmarshal(std::string_view bytes) {
    auto parsed = platform::json::parse(bytes);
    if (!parsed) return parsed.error();
    auto read = detail::read_fields(*parsed, *this);
    // The host login's tokens, and its token service's password, are secrets
    // from the moment they are read.
    platform::secrets::Held held = platform::secrets::HoldToken(IAMToken);
    held.Add(platform::secrets::HoldToken(IAMRefreshToken));
    held.Add(platform::secrets::HoldUrlPassword(IAMEndpoint));
    heldTokens.Renew(std::move(held));
    if (!read) return read.error();
    raw.map = parsed->is_object() ? std::move(*parsed) : nlohmann::json::object();
    return {};
}

nlohmann::json QXConfigData::MapForm() const {
    nlohmann::json map = platform::json::to_generic(*this);
    if (!PluginRepos) map["PluginRepos"] = nlohmann::json::array();
    return map;
}

void QXConfigPolicy::PrepareSave(QXConfigData& data) { data.SDKVersion = version_stamp(); }

// ---- the holder ---------------------------------------------------------------

qxConfig::qxConfig(std::shared_ptr<configuration::Persistor> persistor, ErrorHandler onError)
    : holder_(QXConfigData{}, std::move(persistor), std::move(onError)) {}

std::string qxConfig::APIEndpoint() { return get(holder_, &QXConfigData::APIEndpoint); }
bool qxConfig::IsSSLDisabled() { return get(holder_, &QXConfigData::SSLDisabled); }
std::string qxConfig::ConsoleEndpoint() { return get(holder_, &QXConfigData::ConsoleEndpoint); }
std::string qxConfig::CloudName() { return get(holder_, &QXConfigData::CloudName); }
std::string qxConfig::CloudType() { return get(holder_, &QXConfigData::CloudType); }
std::string qxConfig::IAMEndpoint() { return get(holder_, &QXConfigData::IAMEndpoint); }
Timestamp qxConfig::LoginAt() { return get(holder_, &QXConfigData::LoginAt); }
std::string qxConfig::IAMToken() { return get(holder_, &QXConfigData::IAMToken); }
std::string qxConfig::IAMRefreshToken() { return get(holder_, &QXConfigData::IAMRefreshToken); }
models::Account qxConfig::CurrentAccount() { return get(holder_, &QXConfigData::Account); }
models::ResourceGroup qxConfig::CurrentResourceGroup() { return get(holder_, &QXConfigData::ResourceGroup); }
std::string qxConfig::Locale() { return get(holder_, &QXConfigData::Locale); }
std::string qxConfig::Trace() { return get(holder_, &QXConfigData::Trace); }
std::string qxConfig::ColorEnabled() { return get(holder_, &QXConfigData::ColorEnabled); }
int qxConfig::HTTPTimeout() { return get(holder_, &QXConfigData::HTTPTimeout); }
std::string qxConfig::CLIInfoEndpoint() { return get(holder_, &QXConfigData::CLIInfoEndpoint); }
bool qxConfig::CheckCLIVersionDisabled() { return get(holder_, &QXConfigData::CheckCLIVersionDisabled); }
Duration qxConfig::UpdateCheckInterval() { return get(holder_, &QXConfigData::UpdateCheckInterval); }
Duration qxConfig::UpdateRetryCheckInterval() { return get(holder_, &QXConfigData::UpdateRetryCheckInterval); }
Duration qxConfig::UpdateNotificationInterval() { return get(holder_, &QXConfigData::UpdateNotificationInterval); }
bool qxConfig::UsageStatsDisabled() { return get(holder_, &QXConfigData::UsageStatsDisabled); }
Timestamp qxConfig::UsageStatsEnabledLastUpdate() { return get(holder_, &QXConfigData::UsageStatsEnabledLastUpdate); }
std::string qxConfig::SDKVersion() { return get(holder_, &QXConfigData::SDKVersion); }
bool qxConfig::HasTargetedDNMR() { return get(holder_, &QXConfigData::DNMRTargeted); }
std::string qxConfig::DNMREnvID() { return get(holder_, &QXConfigData::DNMREnvID); }

void qxConfig::SetAPIEndpoint(const std::string& value) { set(holder_, &QXConfigData::APIEndpoint, value); }
void qxConfig::SetConsoleEndpoint(const std::string& value) { set(holder_, &QXConfigData::ConsoleEndpoint, value); }
void qxConfig::SetIAMEndpoint(const std::string& value) { set(holder_, &QXConfigData::IAMEndpoint, value); }
void qxConfig::SetAccount(const models::Account& value) { set(holder_, &QXConfigData::Account, value); }
void qxConfig::SetResourceGroup(const models::ResourceGroup& value) { set(holder_, &QXConfigData::ResourceGroup, value); }
void qxConfig::SetLoginAt(const Timestamp& value) { set(holder_, &QXConfigData::LoginAt, value); }
void qxConfig::SetSSLDisabled(bool value) { set(holder_, &QXConfigData::SSLDisabled, value); }
void qxConfig::SetHTTPTimeout(int value) { set(holder_, &QXConfigData::HTTPTimeout, value); }
void qxConfig::SetCheckCLIVersionDisabled(bool value) { set(holder_, &QXConfigData::CheckCLIVersionDisabled, value); }
void qxConfig::SetUpdateCheckInterval(Duration value) { set(holder_, &QXConfigData::UpdateCheckInterval, value); }
void qxConfig::SetUpdateRetryCheckInterval(Duration value) { set(holder_, &QXConfigData::UpdateRetryCheckInterval, value); }
void qxConfig::SetUpdateNotificationInterval(Duration value) { set(holder_, &QXConfigData::UpdateNotificationInterval, value); }
void qxConfig::SetCLIInfoEndpoint(const std::string& value) { set(holder_, &QXConfigData::CLIInfoEndpoint, value); }
void qxConfig::SetUsageStatsDisabled(bool value) { set(holder_, &QXConfigData::UsageStatsDisabled, value); }
void qxConfig::SetColorEnabled(const std::string& value) { set(holder_, &QXConfigData::ColorEnabled, value); }
void qxConfig::SetLocale(const std::string& value) { set(holder_, &QXConfigData::Locale, value); }
void qxConfig::SetTrace(const std::string& value) { set(holder_, &QXConfigData::Trace, value); }
void qxConfig::SetDNMRTargeted(bool value) { set(holder_, &QXConfigData::DNMRTargeted, value); }
void qxConfig::SetDNMREnvID(const std::string& value) { set(holder_, &QXConfigData::DNMREnvID, value); }
void qxConfig::SetCloudType(const std::string& value) { set(holder_, &QXConfigData::CloudType, value); }
void qxConfig::SetCloudName(const std::string& value) { set(holder_, &QXConfigData::CloudName, value); }

bool qxConfig::HasAPIEndpoint() { return !APIEndpoint().empty(); }

models::Region qxConfig::CurrentRegion() {
    return holder_.read([](const QXConfigData& d) { return models::Region{d.RegionID, d.Region}; });
}

bool qxConfig::HasTargetedRegion() { return !CurrentRegion().Name.empty(); }

std::string qxConfig::UserEmail() {
    return holder_.read([](const QXConfigData& d) { return NewIAMTokenInfo(d.IAMToken).UserEmail; });
}

std::string qxConfig::UserDisplayText() {
    return holder_.read([](const QXConfigData& d) {
        auto info = NewIAMTokenInfo(d.IAMToken);
        return info.UserEmail.empty() ? info.Subject : info.UserEmail;
    });
}

std::string qxConfig::IAMID() {
    return holder_.read([](const QXConfigData& d) { return NewIAMTokenInfo(d.IAMToken).IAMID; });
}

bool qxConfig::IsLoggedIn() {
    return holder_.read([](const QXConfigData& d) { return !d.IAMToken.empty(); });
}

bool qxConfig::HasTargetedAccount() { return !CurrentAccount().GUID.empty(); }

std::string qxConfig::ZKTAccountID() { return NewIAMTokenInfo(IAMToken()).Accounts.ZKTAccountID; }

bool qxConfig::HasTargetedResourceGroup() {
    auto group = CurrentResourceGroup();
    return !group.GUID.empty() && !group.Name.empty();
}

std::vector<models::PluginRepo> qxConfig::PluginRepos() {
    return holder_.read([](const QXConfigData& d) {
        return d.PluginRepos.value_or(std::vector<models::PluginRepo>{});
    });
}

std::optional<models::PluginRepo> qxConfig::PluginRepo(const std::string& name) {
    for (const auto& repo : PluginRepos())
        if (detail::EqualFold(repo.Name, name)) return repo;
    return std::nullopt;
}

bool qxConfig::UsageStatsEnabled() {
    return holder_.read([](const QXConfigData& d) {
        return !d.UsageStatsEnabledLastUpdate.IsZero() && d.UsageStatsEnabled;
    });
}

void qxConfig::SetRegion(const models::Region& region) {
    holder_.write([&](QXConfigData& d) {
        d.Region = region.Name;
        d.RegionID = region.PelkID;
    });
}

void qxConfig::SetIAMToken(const std::string& token) {
    accessTokens_.Renew(platform::secrets::HoldToken(token));
    holder_.writeRaw([&](QXConfigData& d) {
        d.IAMToken = token;
        d.raw.map["IAMToken"] = token;
    });
}

void qxConfig::SetIAMRefreshToken(const std::string& token) {
    refreshTokens_.Renew(platform::secrets::HoldToken(token));
    holder_.writeRaw([&](QXConfigData& d) {
        d.IAMRefreshToken = token;
        d.raw.map["IAMRefreshToken"] = token;
    });
}

void qxConfig::SetIAMTokens(const std::string& token, const std::string& refreshToken) {
    accessTokens_.Renew(platform::secrets::HoldToken(token));
    refreshTokens_.Renew(platform::secrets::HoldToken(refreshToken));
    holder_.writeRaw([&](QXConfigData& d) {
        d.IAMToken = token;
        d.raw.map["IAMToken"] = token;
        d.IAMRefreshToken = refreshToken;
        d.raw.map["IAMRefreshToken"] = refreshToken;
    });
}

void qxConfig::SetPluginRepo(const models::PluginRepo& pluginRepo) {
    holder_.write([&](QXConfigData& d) {
        if (!d.PluginRepos) d.PluginRepos.emplace();
        d.PluginRepos->push_back(pluginRepo);
    });
}

void qxConfig::UnsetPluginRepo(const std::string& repoName) {
    holder_.write([&](QXConfigData& d) {
        if (!d.PluginRepos) return;
        const std::string wanted = detail::ToLower(repoName);
        auto& repos = *d.PluginRepos;
        for (auto it = repos.begin(); it != repos.end(); ++it) {
            if (detail::ToLower(it->Name) == wanted) {
                repos.erase(it);
                return;
            }
        }
    });
}

void qxConfig::SetUsageStatsEnabled(bool enabled) {
    holder_.write([&](QXConfigData& d) {
        d.UsageStatsEnabled = enabled;
        d.UsageStatsEnabledLastUpdate = Timestamp::Now();
    });
}

void qxConfig::ClearSession() {
    holder_.write([](QXConfigData& d) {
        d.IAMToken.clear();
        d.IAMRefreshToken.clear();
        d.Account = {};
        d.ResourceGroup = {};
        d.LoginAt = Timestamp::Zero();
    });
}

void qxConfig::UnsetAPI() {
    holder_.write([](QXConfigData& d) {
        d.APIEndpoint.clear();
        d.Region.clear();
        d.RegionID.clear();
        d.ConsoleEndpoint.clear();
        d.IAMEndpoint.clear();
        d.CloudName.clear();
        d.CloudType.clear();
    });
}

}  // namespace kit::core_config
