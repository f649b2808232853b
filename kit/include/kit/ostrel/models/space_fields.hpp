#pragma once
// The Cloud Foundry space that the host CLI targets.

#include <string>
#include <tuple>

#include "platform/json/record.hpp"

namespace kit::models {

struct SpaceFields {
    std::string GUID;
    std::string Name;
    bool AllowSSH = false;

    friend bool operator==(const SpaceFields&, const SpaceFields&) = default;

    static constexpr auto json_fields() {
        using platform::json::field;
        return std::tuple{field("GUID", &SpaceFields::GUID), field("Name", &SpaceFields::Name),
                          field("AllowSSH", &SpaceFields::AllowSSH)};
    }
};

}  // namespace kit::models
