// The host CLI's two configuration files on any content: the main file and
// the Cloud Foundry file as records (what loads must save, load again and
// save to the same bytes), then both files through the repository and its
// getters, which also decode the tokens they hold. A file that does not
// read is refused with a text that shows nothing of its strings.
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "kit/ostrel/configuration/core_config/cf_config.hpp"
#include "kit/ostrel/configuration/core_config/qx_config.hpp"
#include "kit/ostrel/configuration/core_config/repository.hpp"

namespace {

namespace cc = kit::core_config;

template <class Data>
void Record(std::string_view text) {
    Data first;
    if (!first.Unmarshal(text)) {
        Data marked;
        if (auto refused = marked.Unmarshal(fuzz::mark_value_strings(text)); !refused)
            fuzz::check_shows_no_marker(refused.error()->message());
        return;
    }
    (void)first.MapForm();
    auto saved = first.Marshal();
    if (!saved) return;
    Data second;
    auto loaded = second.Unmarshal(*saved);
    FUZZ_CHECK(loaded.ok(), loaded.error()->message() + "\n" + *saved);
    auto again = second.Marshal();
    FUZZ_CHECK(again.ok() && *again == *saved, *saved);
}

void Repository(std::string_view text) {
    auto& dir = fuzz::scratch();
    const std::string main = dir.write("config.json", text);
    const std::string cf = dir.write(".cf/config.json", text);
    auto repo = cc::NewCoreConfigFromPath(cf, main, [](const platform::ErrorPtr&) {});
    (void)repo->APIEndpoint();
    (void)repo->IsLoggedIn();
    (void)repo->IsLoggedInWithServiceID();
    (void)repo->IAMID();
    (void)repo->ZKTAccountID();
    (void)repo->UserEmail();
    (void)repo->UserDisplayText();
    (void)repo->CurrentAccount();
    (void)repo->CurrentRegion();
    (void)repo->CurrentResourceGroup();
    (void)repo->HasTargetedCF();
    (void)repo->HasTargetedDNMR();
    (void)repo->HasTargetedPublicCF();
    (void)repo->PluginRepos();
    (void)repo->PluginRepo("CF-Community");
    (void)repo->LoginAt();
    (void)repo->UsageStatsEnabledLastUpdate();
    (void)repo->UpdateCheckInterval();
    (void)repo->HTTPTimeout();
    (void)repo->Locale();
    (void)repo->Trace();
    auto cfConfig = repo->CFConfig();
    (void)cfConfig->IsLoggedIn();
    (void)cfConfig->Username();
    (void)cfConfig->UserEmail();
    (void)cfConfig->UserGUID();
    (void)cfConfig->CurrentOrganization();
    (void)cfConfig->CurrentSpace();
    (void)cfConfig->LoginAt();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::bytes(data, size);
    Record<cc::QXConfigData>(text);
    Record<cc::CFConfigData>(text);
    Repository(text);
    return 0;
}
