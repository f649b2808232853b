/*
 * Carries the caller's input for five account operations, one record for each. Every record has
 * nullable members, a setter for each member and a table that lists the members and marks the
 * required ones. The three reading records take only extra headers, while the two that send data
 * also require a value of their own.
 */
#pragma once
// Option records of the account operations.

#include "dbclient/vandrelv1/options/option_support.hpp"

namespace dbclient::vandrelv1 {

struct GetCapacityThroughputInformationOptions {
    CORE_RECORD(vandrelv1, GetCapacityThroughputInformationOptions)
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Headers, param)

    CORE_FIELDS { return std::tuple{CORE_FIELD(Headers, "")}; }
};

struct PutCapacityThroughputConfigurationOptions {
    CORE_RECORD(vandrelv1, PutCapacityThroughputConfigurationOptions)
    std::optional<std::int64_t> Blocks;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Blocks, blocks)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // An optional holding 0 differs from an empty one, so zero blocks is a given value and not
        // a missing one.
        return std::tuple{CORE_FIELD(Blocks, "", core::Required), CORE_FIELD(Headers, "")};
    }
};

struct GetCurrentThroughputInformationOptions {
    CORE_RECORD(vandrelv1, GetCurrentThroughputInformationOptions)
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Headers, param)

    CORE_FIELDS { return std::tuple{CORE_FIELD(Headers, "")}; }
};

struct GetAuvexEventsOptions {
    CORE_RECORD(vandrelv1, GetAuvexEventsOptions)
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Headers, param)

    CORE_FIELDS { return std::tuple{CORE_FIELD(Headers, "")}; }
};

struct PostAuvexEventsOptions {
    CORE_RECORD(vandrelv1, PostAuvexEventsOptions)
    std::shared_ptr<std::vector<std::string>> Types;
    // Null until set, like Types above it, but only Types is marked as required.
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Types, types)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{CORE_FIELD(Types, "", core::Required), CORE_FIELD(Headers, "")};
    }
};

}  // namespace dbclient::vandrelv1
