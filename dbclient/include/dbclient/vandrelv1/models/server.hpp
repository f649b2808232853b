#pragma once
// Server, database, change-feed and monitoring models.

#include "dbclient/vandrelv1/models/model_support.hpp"
#include "dbclient/vandrelv1/models/document.hpp"

namespace dbclient::vandrelv1 {

// Three sizes of stored content (also of a design document's view index).
struct ContentInformationSizes {
    CORE_RECORD(vandrelv1, ContentInformationSizes)
    std::optional<std::int64_t> Active;
    std::optional<std::int64_t> External;
    std::optional<std::int64_t> File;

    static constexpr auto Fields() {
        return std::tuple{
            CORE_FIELD(Active, "active", core::Required),
            CORE_FIELD(External, "external", core::Required),
            CORE_FIELD(File, "file", core::Required),
        };
    }
};

VANDREL_DECLARE_DECODER(ContentInformationSizes)

// Every model of this header, for the generic round-trip test.
using ServerModels = std::tuple<ContentInformationSizes>;

}  // namespace dbclient::vandrelv1
