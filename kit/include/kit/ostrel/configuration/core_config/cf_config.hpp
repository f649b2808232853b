#pragma once
// The host CLI's Cloud Foundry configuration file (".cf/config.json").
// Versions 3 and 4 of its format are understood; any other version reads as
// the empty record.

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
#include "kit/ostrel/models/organization_fields.hpp"
#include "kit/ostrel/models/plugin_repo.hpp"
#include "kit/ostrel/models/space_fields.hpp"
#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "platform/secrets/registry.hpp"

namespace kit::core_config {

// The repository entry that a new Cloud Foundry file starts with.
inline constexpr std::string_view kCFCommunityRepoName = "CF-Community";
inline constexpr std::string_view kCFCommunityRepoURL = "https://plugins.cloudfoundry.org";

struct CFConfigData : configuration::DataInterface {
    std::string AccessToken;
    std::string APIVersion;
    std::uint32_t AsyncTimeout = 0;
    std::string AuthorizationEndpoint;
    std::string ColorEnabled;
    std::int32_t ConfigVersion = 0;
    std::string DopplerEndpoint;
    std::string Locale;
    std::string LogCacheEndPoint;
    std::string MinCLIVersion;
    std::string MinRecommendedCLIVersion;
    models::OrganizationFields OrganizationFields;
    std::optional<std::vector<models::PluginRepo>> PluginRepos;
    std::string RefreshToken;
    std::string RoutingAPIEndpoint;
    models::SpaceFields SpaceFields;
    std::string SSHOAuthClient;
    bool SSLDisabled = false;
    std::string Target;
    std::string Trace;
    std::string UaaEndpoint;
    Timestamp LoginAt;
    std::string UAAGrantType;
    std::string UAAOAuthClient;
    std::string UAAOAuthClientSecret;

    RawMap raw;
    // The tokens read from the file, in the secrets registry: those of this
    // read and the one before (copies of the record share the line).
    platform::secrets::Renewals heldTokens;

    // A version other than 3 becomes 4, here and in the file.
    platform::Result<std::string> Marshal() const override;
    // Versions 3 and 4 are taken with their raw map; any other version
    // leaves the empty record (without defaults) and an empty raw map.
    platform::Result<void> Unmarshal(std::string_view bytes) override;

    // Every field under its name, the quota under its JSON keys, and the
    // version that the record's own save writes (3 stays 3, else 4).
    nlohmann::json MapForm() const;

    // The version that Marshal writes for this record.
    std::int32_t SavedVersion() const { return ConfigVersion == 3 ? 3 : 4; }

    static constexpr auto json_fields() {
        using platform::json::field;
        using D = CFConfigData;
        return std::tuple{
            field("AccessToken", &D::AccessToken),
            field("APIVersion", &D::APIVersion),
            field("AsyncTimeout", &D::AsyncTimeout),
            field("AuthorizationEndpoint", &D::AuthorizationEndpoint),
            field("ColorEnabled", &D::ColorEnabled),
            field("ConfigVersion", &D::ConfigVersion),
            field("DopplerEndpoint", &D::DopplerEndpoint),
            field("Locale", &D::Locale),
            field("LogCacheEndPoint", &D::LogCacheEndPoint),
            field("MinCLIVersion", &D::MinCLIVersion),
            field("MinRecommendedCLIVersion", &D::MinRecommendedCLIVersion),
            field("OrganizationFields", &D::OrganizationFields),
            field("PluginRepos", &D::PluginRepos),
            field("RefreshToken", &D::RefreshToken),
            field("RoutingAPIEndpoint", &D::RoutingAPIEndpoint),
            field("SpaceFields", &D::SpaceFields),
            field("SSHOAuthClient", &D::SSHOAuthClient),
            field("SSLDisabled", &D::SSLDisabled),
            field("Target", &D::Target),
            field("Trace", &D::Trace),
            field("UaaEndpoint", &D::UaaEndpoint),
            field("LoginAt", &D::LoginAt),
            field("UAAGrantType", &D::UAAGrantType),
            field("UAAOAuthClient", &D::UAAOAuthClient),
            field("UAAOAuthClientSecret", &D::UAAOAuthClientSecret)};
    }
};

}  // namespace kit::core_config
