// The plug-in configuration store on any file content: every typed getter
// on every key the file holds; then one change, which saves the store, and
// a second store over the saved file that must read the same values. A
// file that does not read is refused with a text that shows nothing of its
// strings.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "kit/plugin/plugin_config.hpp"
#include "platform/json/parse.hpp"

namespace {

using kit::plugin::PluginConfig;

void Getters(PluginConfig& store, const std::string& key) {
    (void)store.Exists(key);
    (void)store.Get(key);
    (void)store.GetBool(key);
    (void)store.GetBoolWithDefault(key, true);
    (void)store.GetFloat(key);
    (void)store.GetFloatSlice(key);
    (void)store.GetFloatWithDefault(key, 1.5);
    (void)store.GetInt(key);
    (void)store.GetIntSlice(key);
    (void)store.GetIntWithDefault(key, 7);
    (void)store.GetString(key);
    (void)store.GetStringMap(key);
    (void)store.GetStringMapString(key);
    (void)store.GetStringSlice(key);
    (void)store.GetStringWithDefault(key, "default");
    (void)store.GetWithDefault(key, nlohmann::json::array());
}

// The folder's own name is random: it is taken out before the check.
void RefusalShowsNoString(std::string_view text) {
    const std::string path = fuzz::scratch().write("marked/config.json", fuzz::mark_value_strings(text));
    (void)kit::plugin::loadPluginConfigFromPath(path, [&](const platform::ErrorPtr& error) {
        std::string message = error->message();
        for (std::size_t at; (at = message.find(path)) != std::string::npos;) message.erase(at, path.size());
        fuzz::check_shows_no_marker(message);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::bytes(data, size);
    const std::string path = fuzz::scratch().write("plugin/config.json", text);

    // The keys to ask for: those of the file when it is an object, and one
    // that no file holds.
    std::vector<std::string> keys{"absent"};
    if (auto parsed = platform::json::parse(text); parsed && parsed->is_object()) {
        for (const auto& [key, value] : parsed->items()) {
            if (keys.size() > 32) break;
            keys.push_back(key);
        }
    }

    bool loadFailed = false;
    auto store = kit::plugin::loadPluginConfigFromPath(path, [&](const platform::ErrorPtr&) { loadFailed = true; });
    for (const auto& key : keys) Getters(*store, key);
    auto set = store->Set("fuzz", nlohmann::json::array({1, "two", nullptr}));
    if (loadFailed) {
        FUZZ_CHECK(!set.ok(), "a store that failed to load replaced its file");
        RefusalShowsNoString(text);
        return 0;
    }
    FUZZ_CHECK(set.ok(), set.error()->message());

    bool reloadFailed = false;
    auto reloaded =
        kit::plugin::loadPluginConfigFromPath(path, [&](const platform::ErrorPtr&) { reloadFailed = true; });
    keys.push_back("fuzz");
    for (const auto& key : keys) {
        const auto before = store->Get(key);
        const auto after = reloaded->Get(key);
        FUZZ_CHECK(!reloadFailed, "the saved file does not load");
        FUZZ_CHECK(before == after, key);
    }
    return 0;
}
