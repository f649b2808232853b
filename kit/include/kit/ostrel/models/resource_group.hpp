/*
 * Holds a resource group as a plain value, compared member by member, with a table that ties its
 * members to JSON keys.
 */
#pragma once
// The resource group that the host CLI targets.

#include <string>
#include <tuple>

#include "platform/json/record.hpp"

namespace kit::models {

struct ResourceGroup {
    std::string GUID;
    std::string Name;
    std::string State;
    bool Default = false;
    std::string QuotaID;

    friend bool operator==(const ResourceGroup&, const ResourceGroup&) = default;

    static constexpr auto json_fields() {
        using platform::json::field;
        // The keys are string literals, so renaming a member leaves the JSON unchanged; a new
        // member needs its own entry here.
        return std::tuple{field("GUID", &ResourceGroup::GUID), field("Name", &ResourceGroup::Name),
                          field("State", &ResourceGroup::State),
                          field("Default", &ResourceGroup::Default),
                          field("QuotaID", &ResourceGroup::QuotaID)};
    }
};

}  // namespace kit::models
