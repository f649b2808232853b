#pragma once
// The host CLI's main configuration file ("config.json" in its folder).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/ostrel/configuration/core_config/raw_map.hpp"
#include "kit/ostrel/configuration/core_config/timestamp.hpp"
#include "kit/ostrel/configuration/persistor.hpp"
#include "kit/ostrel/models/account.hpp"
#include "kit/ostrel/models/plugin_repo.hpp"
#include "kit/ostrel/models/resource_group.hpp"
#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "platform/secrets/registry.hpp"

namespace kit::core_config {

struct QXConfigData : configuration::DataInterface {
    std::string APIEndpoint;
    std::string ConsoleEndpoint;
    std::string CloudType;
    std::string CloudName;
    std::string Region;
    std::string RegionID;
    std::string IAMEndpoint;
    // The token type, one blank, the token.
    std::string IAMToken;
    std::string IAMRefreshToken;
    models::Account Account;
    models::ResourceGroup ResourceGroup;
    Timestamp LoginAt;
    bool DNMRTargeted = false;
    std::string DNMREnvID;
    // nullopt while the file holds no list at all (written null).
    std::optional<std::vector<models::PluginRepo>> PluginRepos;
    bool SSLDisabled = false;
    std::string Locale;
    std::string Trace;
    std::string ColorEnabled;
    std::int32_t HTTPTimeout = 0;
    std::string CLIInfoEndpoint;
    bool CheckCLIVersionDisabled = false;
    bool UsageStatsDisabled = false;
    bool UsageStatsEnabled = false;
    Timestamp UsageStatsEnabledLastUpdate;
    std::string SDKVersion;
    Duration UpdateCheckInterval{0};
    Duration UpdateRetryCheckInterval{0};
    Duration UpdateNotificationInterval{0};

    // Every key of the file as loaded, or the map form of the last ordinary
    // write; never written as a field.
    RawMap raw;
    // The tokens read from the file, in the secrets registry: those of this
    // read and the one before (copies of the record share the line).
    platform::secrets::Renewals heldTokens;

    // The record's fields in file order, `raw` left out.
    platform::Result<std::string> Marshal() const override;
    // Fills the record from the file and keeps the whole file in `raw`.
    platform::Result<void> Unmarshal(std::string_view bytes) override;

    // Every field under its name, nested records as maps, PluginRepos as a
    // list (empty when there are none).
    nlohmann::json MapForm() const;

    static constexpr auto json_fields() {
        using platform::json::field;
        using D = QXConfigData;
        return std::tuple{
            field("APIEndpoint", &D::APIEndpoint),
            field("ConsoleEndpoint", &D::ConsoleEndpoint),
            field("CloudType", &D::CloudType),
            field("CloudName", &D::CloudName),
            field("Region", &D::Region),
            field("RegionID", &D::RegionID),
            field("IAMEndpoint", &D::IAMEndpoint),
            field("IAMToken", &D::IAMToken),
            field("IAMRefreshToken", &D::IAMRefreshToken),
            field("Account", &D::Account),
            field("ResourceGroup", &D::ResourceGroup),
            field("LoginAt", &D::LoginAt),
            field("DNMRTargeted", &D::DNMRTargeted),
            field("DNMREnvID", &D::DNMREnvID),
            field("PluginRepos", &D::PluginRepos),
            field("SSLDisabled", &D::SSLDisabled),
            field("Locale", &D::Locale),
            field("Trace", &D::Trace),
            field("ColorEnabled", &D::ColorEnabled),
            field("HTTPTimeout", &D::HTTPTimeout),
            field("CLIInfoEndpoint", &D::CLIInfoEndpoint),
            field("CheckCLIVersionDisabled", &D::CheckCLIVersionDisabled),
            field("UsageStatsDisabled", &D::UsageStatsDisabled),
            field("UsageStatsEnabled", &D::UsageStatsEnabled),
            field("UsageStatsEnabledLastUpdate", &D::UsageStatsEnabledLastUpdate),
            field("SDKVersion", &D::SDKVersion),
            field("UpdateCheckInterval", &D::UpdateCheckInterval),
            field("UpdateRetryCheckInterval", &D::UpdateRetryCheckInterval),
            field("UpdateNotificationInterval", &D::UpdateNotificationInterval)};
    }
};

}  // namespace kit::core_config
