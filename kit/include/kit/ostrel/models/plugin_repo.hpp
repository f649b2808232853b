#pragma once
// One plug-in repository known to the host CLI.

#include <string>
#include <tuple>

#include "platform/json/record.hpp"

namespace kit::models {

struct PluginRepo {
    std::string Name;
    std::string URL;

    friend bool operator==(const PluginRepo&, const PluginRepo&) = default;

    static constexpr auto json_fields() {
        using platform::json::field;
        return std::tuple{field("Name", &PluginRepo::Name), field("URL", &PluginRepo::URL)};
    }
};

}  // namespace kit::models
