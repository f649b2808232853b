/*
 * Keeps the cf configuration as a CFConfigData record and gives typed access to it through
 * cfConfig. Getters and setters go through a ConfigHolder, built from the defaults, the persistor
 * and the error handler; the get and set helpers serve accessors for a single field, and lambdas
 * serve those that need more. Marshal and Unmarshal convert the record to and from JSON and deal
 * with its version. Token setters also register the value with the secrets registry and update the
 * raw JSON map beside the typed field.
 */
#include "kit/ostrel/configuration/core_config/cf_config.hpp"

#include <string>

#include "ostrel/configuration/core_config/cf_config_holder.hpp"
#include "kit/ostrel/configuration/core_config/token_info.hpp"
#include "ostrel/configuration/core_config/detail/read_fields.hpp"
#include "platform/json/parse.hpp"
#include "platform/secrets/registry.hpp"

namespace kit::core_config {

namespace {

using Holder = detail::ConfigHolder<CFConfigData, CFConfigPolicy>;

// Copies one member out inside a holder read, so the caller gets a value and no reference into the
// record.
template <class M>
M get(Holder& holder, M CFConfigData::*field) {
    return holder.read([field](const CFConfigData& d) { return d.*field; });
}

template <class M, class V>
void set(Holder& holder, M CFConfigData::*field, const V& value) {
    holder.write([&](CFConfigData& d) { d.*field = value; });
}

}  // namespace

// ---- the record ---------------------------------------------------------------

platform::Result<std::string> CFConfigData::Marshal() const {
    // A record already at the saved version is encoded directly. Otherwise the version is stamped
    // on a copy, since this method is const and must leave the record as it is.
    if (ConfigVersion == SavedVersion()) return platform::json::encode_indented(*this, "  ");
    CFConfigData copy = *this;
    copy.ConfigVersion = SavedVersion();
    return platform::json::encode_indented(copy, "  ");
}

platform::Result<void> CFConfigData::Unmarshal(std::string_view bytes) {
    auto parsed = platform::json::parse(bytes);
    if (!parsed) return parsed.error();
    auto read = detail::read_fields(*parsed, *this);
    // The host login's tokens are secrets from the moment they are read.
    platform::secrets::Held held = platform::secrets::HoldToken(AccessToken);
    held.Add(platform::secrets::HoldToken(RefreshToken));
    heldTokens.Renew(std::move(held));
    // Checked after the tokens are registered, because a failed read may already have filled them.
    if (!read) return read.error();
    if (ConfigVersion == 3 || ConfigVersion == 4) {
        // The whole parsed object is kept, including keys that have no field here. Input that is
        // not an object gives an empty one, so the token setters can still add keys to it.
        raw.map = parsed->is_object() ? std::move(*parsed) : nlohmann::json::object();
        return {};
    }
    // A format we do not know: start from nothing, not even the defaults.
    *this = CFConfigData{};
    // An unknown version counts as success: the caller gets an empty record, not an error.
    return {};
}

// Gives the record as a generic JSON value with the same version that Marshal writes. An unset
// PluginRepos becomes an empty array, so readers of the map find a list there.
nlohmann::json CFConfigData::MapForm() const {
    nlohmann::json map = platform::json::to_generic(*this);
    map["ConfigVersion"] = SavedVersion();
    if (!PluginRepos) map["PluginRepos"] = nlohmann::json::array();
    return map;
}

// ---- the holder ---------------------------------------------------------------

std::unique_ptr<cfConfig> createCFConfigFromPersistor(std::shared_ptr<configuration::Persistor> persistor,
                                                      ErrorHandler onError) {
    CFConfigData defaults;
    defaults.UAAOAuthClient = "cf";
    defaults.UAAOAuthClientSecret = "";
    // The community repository is a default only while nothing has been saved, so it is not added
    // again for a user whose saved configuration lacks it. The check has to come before persistor
    // is moved into cfConfig.
    if (!persistor->Exists()) {
        defaults.PluginRepos = std::vector<models::PluginRepo>{
            {std::string(kCFCommunityRepoName), std::string(kCFCommunityRepoURL)}};
    }
    return std::make_unique<cfConfig>(std::move(defaults), std::move(persistor), std::move(onError));
}

cfConfig::cfConfig(CFConfigData defaults, std::shared_ptr<configuration::Persistor> persistor,
                   ErrorHandler onError)
    : holder_(std::move(defaults), std::move(persistor), std::move(onError)) {}

// One-field getters. Some names differ from the field they read: APIEndpoint reads Target,
// UAAToken reads AccessToken and AuthenticationEndpoint reads AuthorizationEndpoint.
std::string cfConfig::APIVersion() { return get(holder_, &CFConfigData::APIVersion); }
std::string cfConfig::APIEndpoint() { return get(holder_, &CFConfigData::Target); }
std::string cfConfig::AuthenticationEndpoint() { return get(holder_, &CFConfigData::AuthorizationEndpoint); }
std::string cfConfig::DopplerEndpoint() { return get(holder_, &CFConfigData::DopplerEndpoint); }
std::string cfConfig::UAAEndpoint() { return get(holder_, &CFConfigData::UaaEndpoint); }
std::string cfConfig::RoutingAPIEndpoint() { return get(holder_, &CFConfigData::RoutingAPIEndpoint); }
std::string cfConfig::SSHOAuthClient() { return get(holder_, &CFConfigData::SSHOAuthClient); }
std::string cfConfig::MinCFCLIVersion() { return get(holder_, &CFConfigData::MinCLIVersion); }
std::string cfConfig::MinRecommendedCFCLIVersion() { return get(holder_, &CFConfigData::MinRecommendedCLIVersion); }
std::string cfConfig::UAAToken() { return get(holder_, &CFConfigData::AccessToken); }
std::string cfConfig::UAARefreshToken() { return get(holder_, &CFConfigData::RefreshToken); }
models::OrganizationFields cfConfig::CurrentOrganization() { return get(holder_, &CFConfigData::OrganizationFields); }
models::SpaceFields cfConfig::CurrentSpace() { return get(holder_, &CFConfigData::SpaceFields); }
bool cfConfig::IsSSLDisabled() { return get(holder_, &CFConfigData::SSLDisabled); }
std::string cfConfig::Trace() { return get(holder_, &CFConfigData::Trace); }
std::string cfConfig::ColorEnabled() { return get(holder_, &CFConfigData::ColorEnabled); }
std::string cfConfig::Locale() { return get(holder_, &CFConfigData::Locale); }
Timestamp cfConfig::LoginAt() { return get(holder_, &CFConfigData::LoginAt); }

// Both fields are tested in one read, so they come from the same state of the record; a target
// without a version counts as no endpoint.
bool cfConfig::HasAPIEndpoint() {
    return holder_.read([](const CFConfigData& d) { return !d.APIVersion.empty() && !d.Target.empty(); });
}

// Decoded from the access token at each call, so it follows a token change with no stored copy to
// update. UserGUID and Username work the same way.
std::string cfConfig::UserEmail() {
    return holder_.read([](const CFConfigData& d) { return NewUAATokenInfo(d.AccessToken).Email; });
}

std::string cfConfig::UserGUID() {
    return holder_.read([](const CFConfigData& d) { return NewUAATokenInfo(d.AccessToken).UserGUID; });
}

std::string cfConfig::Username() {
    return holder_.read([](const CFConfigData& d) { return NewUAATokenInfo(d.AccessToken).Username; });
}

// Tests that a token is present, not whether it has expired.
bool cfConfig::IsLoggedIn() {
    return holder_.read([](const CFConfigData& d) { return !d.AccessToken.empty(); });
}

// Needs both GUID and name; they are taken from one copy, so they belong together.
bool cfConfig::HasTargetedOrganization() {
    auto org = CurrentOrganization();
    return !org.GUID.empty() && !org.Name.empty();
}

bool cfConfig::HasTargetedSpace() {
    auto space = CurrentSpace();
    return !space.GUID.empty() && !space.Name.empty();
}

// One-field setters, each with its own holder write. Fields that must change together belong in
// one write, as in UnsetAPI.
void cfConfig::SetAPIVersion(const std::string& v) { set(holder_, &CFConfigData::APIVersion, v); }
void cfConfig::SetAPIEndpoint(const std::string& v) { set(holder_, &CFConfigData::Target, v); }
void cfConfig::SetAuthenticationEndpoint(const std::string& v) { set(holder_, &CFConfigData::AuthorizationEndpoint, v); }
void cfConfig::SetDopplerEndpoint(const std::string& v) { set(holder_, &CFConfigData::DopplerEndpoint, v); }
void cfConfig::SetUAAEndpoint(const std::string& v) { set(holder_, &CFConfigData::UaaEndpoint, v); }
void cfConfig::SetRoutingAPIEndpoint(const std::string& v) { set(holder_, &CFConfigData::RoutingAPIEndpoint, v); }
void cfConfig::SetSSHOAuthClient(const std::string& v) { set(holder_, &CFConfigData::SSHOAuthClient, v); }
void cfConfig::SetMinCFCLIVersion(const std::string& v) { set(holder_, &CFConfigData::MinCLIVersion, v); }
void cfConfig::SetMinRecommendedCFCLIVersion(const std::string& v) { set(holder_, &CFConfigData::MinRecommendedCLIVersion, v); }
void cfConfig::SetOrganization(const models::OrganizationFields& v) { set(holder_, &CFConfigData::OrganizationFields, v); }
void cfConfig::SetSpace(const models::SpaceFields& v) { set(holder_, &CFConfigData::SpaceFields, v); }
void cfConfig::SetLocale(const std::string& v) { set(holder_, &CFConfigData::Locale, v); }
void cfConfig::SetSSLDisabled(bool v) { set(holder_, &CFConfigData::SSLDisabled, v); }
void cfConfig::SetTrace(const std::string& v) { set(holder_, &CFConfigData::Trace, v); }
void cfConfig::SetColorEnabled(const std::string& v) { set(holder_, &CFConfigData::ColorEnabled, v); }
void cfConfig::SetLoginAt(const Timestamp& v) { set(holder_, &CFConfigData::LoginAt, v); }

// Registers the token before the record gets it. The typed field and raw.map are set in the same
// writeRaw, since changing one alone would leave the two disagreeing.
void cfConfig::SetUAAToken(const std::string& token) {
    accessTokens_.Renew(platform::secrets::HoldToken(token));
    holder_.writeRaw([&](CFConfigData& d) {
        d.AccessToken = token;
        d.raw.map["AccessToken"] = token;
    });
}

// Refresh tokens have their own Renewals, so renewing one does not push out a held access token.
void cfConfig::SetUAARefreshToken(const std::string& token) {
    refreshTokens_.Renew(platform::secrets::HoldToken(token));
    holder_.writeRaw([&](CFConfigData& d) {
        d.RefreshToken = token;
        d.raw.map["RefreshToken"] = token;
    });
}

// Stores the pair in one writeRaw; calling the two setters above would make two, and a read in
// between could see the new access token with the old refresh token.
void cfConfig::SetUAATokens(const std::string& token, const std::string& refreshToken) {
    accessTokens_.Renew(platform::secrets::HoldToken(token));
    refreshTokens_.Renew(platform::secrets::HoldToken(refreshToken));
    holder_.writeRaw([&](CFConfigData& d) {
        d.AccessToken = token;
        d.raw.map["AccessToken"] = token;
        d.RefreshToken = refreshToken;
        d.raw.map["RefreshToken"] = refreshToken;
    });
}

// Empties both fields that HasAPIEndpoint tests, so it returns false afterwards. The session and
// settings such as SSLDisabled and Locale stay.
void cfConfig::UnsetAPI() {
    holder_.write([](CFConfigData& d) {
        d.APIVersion.clear();
        d.Target.clear();
        d.AuthorizationEndpoint.clear();
        d.UaaEndpoint.clear();
        d.RoutingAPIEndpoint.clear();
        d.DopplerEndpoint.clear();
    });
}

// Ends the session but keeps the API endpoints. The targeted organization and space go too, and
// IsLoggedIn returns false afterwards.
void cfConfig::ClearSession() {
    holder_.write([](CFConfigData& d) {
        d.AccessToken.clear();
        d.RefreshToken.clear();
        d.OrganizationFields = {};
        d.SpaceFields = {};
        d.LoginAt = Timestamp::Zero();
    });
}

}  // namespace kit::core_config
