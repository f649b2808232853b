/*
 * Holds an organization with its quota nested as a record of its own, the form CFConfigData keeps
 * under "OrganizationFields".
 */
#pragma once
// The Cloud Foundry organization that the host CLI targets.

#include <string>
#include <tuple>

#include "kit/ostrel/models/quota_fields.hpp"
#include "platform/json/record.hpp"

namespace kit::models {

struct OrganizationFields {
    std::string GUID;
    std::string Name;
    QuotaFields QuotaDefinition;

    // Memberwise, quota included: if QuotaFields lost its own equality, this operator would become
    // deleted.
    friend bool operator==(const OrganizationFields&, const OrganizationFields&) = default;

    static constexpr auto json_fields() {
        using platform::json::field;
        return std::tuple{field("GUID", &OrganizationFields::GUID),
                          field("Name", &OrganizationFields::Name),
                          field("QuotaDefinition", &OrganizationFields::QuotaDefinition)};
    }
};

}  // namespace kit::models
