/*
 * Gives a plug-in its view of the host's configuration. Most getters pass straight to the shared
 * repository or to its Cloud Foundry part, and a few take an environment variable instead or
 * first. The two refresh methods trade the stored refresh token for a new pair, store the pair and
 * return the new access token with its type. InitPluginContext ties this together with the
 * plug-in's own settings file, and compareVersion decides which API endpoint applies.
 */
#include "kit/plugin/plugin_context.hpp"

#include <cstdlib>
#include <limits>
#include <vector>

#include "kit/common/rest/client.hpp"
#include "kit/ostrel/authentication/iam/client.hpp"
#include "kit/ostrel/authentication/uaa/client.hpp"
#include "kit/ostrel/configuration/config_helpers/config_helpers.hpp"
#include "kit/ostrel/env.hpp"
#include "kit/ostrel/terminal/color.hpp"
#include "kit/ostrel/terminal/standard_streams.hpp"

namespace kit::plugin {
namespace {

namespace iam = authentication::iam;
namespace uaa = authentication::uaa;

// The value of `variable` when set and not empty, else the configured one,
// which is read first either way (so the file is loaded).
std::string envOrConfig(const ostrel::Env& variable, const std::string& configured) {
    std::string fromEnv = variable.Get();
    return fromEnv.empty() ? configured : fromEnv;
}

// The parts are views into the caller's text, which must outlive them. Empty parts are kept: "1."
// gives "1" and "", and an empty text gives one empty part.
std::vector<std::string_view> splitVersion(std::string_view version) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = version.find('.', start);
        // Without another dot the count is npos, which takes the rest of the text.
        parts.push_back(version.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

// A signed decimal number; anything else is 0, and out-of-range numbers
// take the nearest 32-bit limit.
std::int64_t versionNumber(std::string_view part) {
    bool negative = false;
    if (!part.empty() && (part[0] == '+' || part[0] == '-')) {
        negative = part[0] == '-';
        part.remove_prefix(1);
    }
    if (part.empty()) return 0;
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    std::int64_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return 0;
        // Stops adding digits once the value is past the 32-bit range, so a long number cannot
        // overflow. The loop still looks at the remaining characters, because one that is not a
        // digit turns the whole part into 0, as in "99999999999x".
        if (value <= kMax + 1) value = value * 10 + (c - '0');
    }
    // "-3000000000" reaches 3000000000 and is returned as -2147483648.
    if (negative) return -value < kMin ? kMin : -value;
    return value > kMax ? kMax : value;
}

// For a reply that is no error yet has an empty access token. Both refresh methods return it
// before they store anything, so the old tokens stay in place.
platform::ErrorPtr noAccessToken() {
    return platform::make_error("the token service answered without an access token");
}

// Passes the reads on to the shared configuration object and keeps no copies, so tokens stored by
// a refresh go to the same object that the getters read.
class cfConfigWrapper final : public CFContext {
public:
    explicit cfConfigWrapper(std::shared_ptr<core_config::CFConfig> config)
        : config_(std::move(config)) {}

    std::string APIEndpoint() override { return config_->APIEndpoint(); }
    std::string APIVersion() override { return config_->APIVersion(); }
    models::OrganizationFields CurrentOrganization() override {
        return config_->CurrentOrganization();
    }
    models::SpaceFields CurrentSpace() override { return config_->CurrentSpace(); }
    std::string DopplerEndpoint() override { return config_->DopplerEndpoint(); }
    bool HasAPIEndpoint() override { return config_->HasAPIEndpoint(); }
    bool HasTargetedOrganization() override { return config_->HasTargetedOrganization(); }
    bool HasTargetedSpace() override { return config_->HasTargetedSpace(); }
    bool IsLoggedIn() override { return config_->IsLoggedIn(); }
    std::string UAAEndpoint() override { return config_->UAAEndpoint(); }
    std::string UAARefreshToken() override { return config_->UAARefreshToken(); }
    std::string UAAToken() override { return config_->UAAToken(); }
    std::string UserEmail() override { return config_->UserEmail(); }
    std::string UserGUID() override { return config_->UserGUID(); }
    std::string Username() override { return config_->Username(); }

    platform::Result<std::string> RefreshUAAToken() override {
        // Checked first, so that without an API endpoint no request is made.
        if (!config_->HasAPIEndpoint()) {
            return platform::make_error("CloudFoundry API endpoint is not set");
        }
        auto client = uaa::NewClient(uaa::DefaultConfig(config_->AuthenticationEndpoint()),
                                     rest::NewClient());
        // Held in a local so that the token sent is also the one written back when the reply
        // brings no new one.
        const std::string storedRefresh = config_->UAARefreshToken();
        auto token = client->GetToken(uaa::RefreshTokenRequest(storedRefresh));
        // A failed request leaves the stored tokens unchanged and is not repeated here.
        if (!token) return token.error();
        if (token->AccessToken.empty()) return noAccessToken();
        // The type and the token are stored and returned as one text: "bearer" and "abc" give
        // "bearer abc".
        std::string value = token->TokenType + " " + token->AccessToken;
        // An answer without a refresh token leaves the stored one in place.
        config_->SetUAATokens(value,
                              token->RefreshToken.empty() ? storedRefresh : token->RefreshToken);
        return value;
    }

private:
    std::shared_ptr<core_config::CFConfig> config_;
};

// Holds the repository, its Cloud Foundry wrapper and the plug-in's settings as shared pointers,
// so what CF() and PluginConfig() hand out stays usable after this object is gone.
class pluginContext final : public PluginContext {
public:
    pluginContext(std::shared_ptr<core_config::ReadWriter> repository,
                  std::shared_ptr<cfConfigWrapper> cfConfig,
                  std::shared_ptr<::kit::plugin::PluginConfig> pluginConfig, std::string pluginPath)
        : repo_(std::move(repository)),
          cfConfig_(std::move(cfConfig)),
          pluginConfig_(std::move(pluginConfig)),
          pluginPath_(std::move(pluginPath)) {}

    std::string APIEndpoint() override {
        // From version 0.1.1 on the endpoint comes from the repository itself, before that from
        // its Cloud Foundry part. "0.1.0" and an empty version, which counts as 0, take the older
        // way; "0.2" takes the newer one.
        if (compareVersion(repo_->SDKVersion(), "0.1.1") >= 0) return repo_->APIEndpoint();
        return repo_->CFConfig()->APIEndpoint();
    }
    std::shared_ptr<CFContext> CF() override { return cfConfig_; }
    std::string DNMREnvID() override { return repo_->DNMREnvID(); }
    // Read from the environment alone, with no configured value to fall back on; CommandNamespace
    // works the same way.
    std::string CLIName() override { return ostrel::EnvCLIName.Get(); }
    std::string CloudName() override { return repo_->CloudName(); }
    std::string CloudType() override { return repo_->CloudType(); }
    std::string ColorEnabled() override {
        return envOrConfig(ostrel::EnvColor, repo_->ColorEnabled());
    }
    std::string CommandNamespace() override { return ostrel::EnvPluginNamespace.Get(); }
    std::string ConsoleEndpoint() override { return repo_->ConsoleEndpoint(); }
    models::Account CurrentAccount() override { return repo_->CurrentAccount(); }
    models::Region CurrentRegion() override { return repo_->CurrentRegion(); }
    models::ResourceGroup CurrentResourceGroup() override {
        return repo_->CurrentResourceGroup();
    }
    int HTTPTimeout() override { return repo_->HTTPTimeout(); }
    // Asks the method above and not the repository, so that both follow the same version rule.
    bool HasAPIEndpoint() override { return !APIEndpoint().empty(); }
    bool HasTargetedAccount() override { return repo_->HasTargetedAccount(); }
    bool HasTargetedCF() override { return repo_->HasTargetedCF(); }
    bool HasTargetedDNMR() override { return repo_->HasTargetedDNMR(); }
    bool HasTargetedPublicCF() override { return repo_->HasTargetedPublicCF(); }
    bool HasTargetedRegion() override { return repo_->HasTargetedRegion(); }
    bool HasTargetedResourceGroup() override { return repo_->HasTargetedResourceGroup(); }
    std::string IAMEndpoint() override { return repo_->IAMEndpoint(); }
    std::string IAMRefreshToken() override { return repo_->IAMRefreshToken(); }
    std::string IAMToken() override { return repo_->IAMToken(); }
    std::string ZKTAccountID() override { return repo_->ZKTAccountID(); }
    bool IsLoggedIn() override { return repo_->IsLoggedIn(); }
    bool IsLoggedInWithServiceID() override { return repo_->IsLoggedInWithServiceID(); }
    bool IsSSLDisabled() override { return repo_->IsSSLDisabled(); }
    std::string Locale() override { return repo_->Locale(); }
    std::shared_ptr<::kit::plugin::PluginConfig> PluginConfig() override { return pluginConfig_; }
    std::string PluginDirectory() override { return pluginPath_; }
    std::string Trace() override { return envOrConfig(ostrel::EnvTrace, repo_->Trace()); }
    std::string UserEmail() override { return repo_->UserEmail(); }
    // The repository stores the opposite, whether the check is disabled, hence the negation.
    bool VersionCheckEnabled() override { return !repo_->CheckCLIVersionDisabled(); }

    platform::Result<std::string> RefreshIAMToken() override {
        // The variable wins over the configured endpoint for this request; IAMEndpoint() goes
        // straight to the repository and does not look at it here. An empty variable counts as
        // unset.
        std::string endpoint = ostrel::Getenv("IAM_ENDPOINT");
        if (endpoint.empty()) endpoint = repo_->IAMEndpoint();
        if (endpoint.empty()) return platform::make_error("IAM endpoint is not set");

        // The certificate setting of the host configuration is not applied here.
        auto client = iam::NewClient(iam::DefaultConfig(endpoint), rest::NewClient());
        const std::string storedRefresh = repo_->IAMRefreshToken();
        auto token = client->GetToken(iam::RefreshTokenRequest(storedRefresh));
        // Both this return and the next one come before SetIAMTokens, so a failed refresh keeps
        // the stored pair.
        if (!token) return token.error();
        if (token->AccessToken.empty()) return noAccessToken();
        std::string value = token->TokenType + " " + token->AccessToken;
        // One write for the pair; an answer without a refresh token keeps the stored one.
        repo_->SetIAMTokens(value,
                            token->RefreshToken.empty() ? storedRefresh : token->RefreshToken);
        return value;
    }

private:
    std::shared_ptr<core_config::ReadWriter> repo_;
    std::shared_ptr<cfConfigWrapper> cfConfig_;
    std::shared_ptr<::kit::plugin::PluginConfig> pluginConfig_;
    std::string pluginPath_;
};

}  // namespace

// Ends the process with status 2 and does not return, so code that reports an error here does not
// go on with a broken configuration. A null error leaves just the prefix on the line.
void ConfigurationErrorHandler(const platform::ErrorPtr& error) {
    const std::string text =
        "configuration error: " + (error ? error->message() : std::string()) + "\n";
    terminal::FlushStdout();  // _Exit flushes nothing: what the run wrote goes out first
    terminal::ErrOutput().Write(text);
    // Leave at once: the caller may hold a record's lock or load guard.
    std::_Exit(2);
}

// A configuration error reported to this handler ends the process instead of reaching the caller.
// Use createPluginContext to supply a repository with other error handling.
std::shared_ptr<PluginContext> InitPluginContext(const std::string& pluginName) {
    auto repository = core_config::NewCoreConfig(ConfigurationErrorHandler);
    return createPluginContext(config_helpers::PluginDir(pluginName), std::move(repository));
}

std::shared_ptr<PluginContext> createPluginContext(
    std::string pluginPath, std::shared_ptr<core_config::ReadWriter> repository) {
    // The path and the repository are both used here and in the next statement, and moved only in
    // the last one, so that order has to stay.
    auto store = loadPluginConfigFromPath(config_helpers::JoinPath({pluginPath, "config.json"}));
    auto cf = std::make_shared<cfConfigWrapper>(repository->CFConfig());
    return std::make_shared<pluginContext>(std::move(repository), std::move(cf), std::move(store),
                                           std::move(pluginPath));
}

// Returns 1, 0 or -1. Parts are compared as numbers from the left, so "0.10" is above "0.9", and
// missing parts count as 0, so "1.2" equals "1.2.0". A part with other characters also counts as
// 0, which puts "1.0.3-rc" below "1.0.3".
int compareVersion(std::string_view a, std::string_view b) {
    const auto left = splitVersion(a);
    const auto right = splitVersion(b);
    const std::size_t count = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t x = i < left.size() ? versionNumber(left[i]) : 0;
        const std::int64_t y = i < right.size() ? versionNumber(right[i]) : 0;
        // The first part that differs decides; later parts are not looked at, so "2.0" is above
        // "1.9.9".
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

}  // namespace kit::plugin
