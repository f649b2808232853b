/*
 * Holds an organization's quota as a plain value and converts it to and from JSON. json_fields
 * pairs the members with their keys, while the Codec specialization adds the special case for the
 * GUID. The key names stand twice, in json_fields and spelled out in write, so a new or renamed
 * field must change in both, or the written text and the field table drift apart.
 */
#pragma once
// The quota of a Cloud Foundry organization. Unlike the other records it has
// JSON keys of its own, and "guid" is left out while the GUID is empty.

#include <cstdint>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "platform/json/record.hpp"

namespace kit::models {

struct QuotaFields {
    std::string GUID;
    std::string Name;
    std::int64_t MemoryLimitInMB = 0;
    std::int64_t InstanceMemoryLimitInMB = 0;
    std::int32_t RoutesLimit = 0;
    std::int32_t ServicesLimit = 0;
    bool NonBasicServicesAllowed = false;
    std::int32_t AppInstanceLimit = 0;

    friend bool operator==(const QuotaFields&, const QuotaFields&) = default;

    static constexpr auto json_fields() {
        using platform::json::field;
        // Keys differ from member names in more than case: RoutesLimit goes under total_routes,
        // ServicesLimit under total_services.
        return std::tuple{field("guid", &QuotaFields::GUID),
                          field("name", &QuotaFields::Name),
                          field("memory_limit", &QuotaFields::MemoryLimitInMB),
                          field("instance_memory_limit", &QuotaFields::InstanceMemoryLimitInMB),
                          field("total_routes", &QuotaFields::RoutesLimit),
                          field("total_services", &QuotaFields::ServicesLimit),
                          field("non_basic_services_allowed", &QuotaFields::NonBasicServicesAllowed),
                          field("app_instance_limit", &QuotaFields::AppInstanceLimit)};
    }
};

}  // namespace kit::models

namespace platform::json {

// Reads like any record; writes and maps without "guid" while it is empty.
template <>
struct Codec<kit::models::QuotaFields> {
    using Q = kit::models::QuotaFields;

    static void write(Writer& w, const Q& q) {
        w.begin_object();
        // Only the GUID is conditional: zero limits and a false flag are still written, so a
        // default quota starts with an empty name and a memory_limit of 0.
        if (!q.GUID.empty()) {
            w.key("guid");
            w.string(q.GUID);
        }
        w.key("name");
        w.string(q.Name);
        w.key("memory_limit");
        w.integer(q.MemoryLimitInMB);
        w.key("instance_memory_limit");
        w.integer(q.InstanceMemoryLimitInMB);
        w.key("total_routes");
        w.integer(q.RoutesLimit);
        w.key("total_services");
        w.integer(q.ServicesLimit);
        w.key("non_basic_services_allowed");
        w.boolean(q.NonBasicServicesAllowed);
        w.key("app_instance_limit");
        w.integer(q.AppInstanceLimit);
        w.end_object();
    }
    static ErrorPtr read(const nlohmann::json& j, Q& out, const std::string& path) {
        return read_record_at(j, out, path);
    }
    static nlohmann::json to_generic(const Q& q) {
        nlohmann::json map = json::to_generic(q);
        // json_fields lists guid unconditionally, so the key is taken out afterwards; erasing an
        // absent key does nothing.
        if (q.GUID.empty()) map.erase("guid");
        return map;
    }
};

}  // namespace platform::json
