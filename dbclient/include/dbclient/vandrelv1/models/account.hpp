#pragma once
// Models of the account operations: provisioned and current throughput,
// the audit-event types and the common one-key result.

#include "dbclient/vandrelv1/models/model_support.hpp"

namespace dbclient::vandrelv1 {

// One capacity: blocks of throughput units and what they provide per second.
struct ThroughputInformation {
    CORE_RECORD(vandrelv1, ThroughputInformation)
    std::optional<std::int64_t> Blocks;
    std::optional<std::int64_t> Query;
    std::optional<std::int64_t> Read;
    std::optional<std::int64_t> Write;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Blocks, "blocks", core::Required),
            CORE_FIELD(Query, "query", core::Required),
            CORE_FIELD(Read, "read", core::Required),
            CORE_FIELD(Write, "write", core::Required),
        };
    }
};

// The capacity now allocated.
struct CapacityThroughputInformationCurrent {
    CORE_RECORD(vandrelv1, CapacityThroughputInformationCurrent)
    std::shared_ptr<ThroughputInformation> Throughput;

    CORE_FIELDS {
        return std::tuple{CORE_FIELD(Throughput, "throughput", core::Required)};
    }
};

// The capacity asked for; the current one moves towards it.
struct CapacityThroughputInformationTarget {
    CORE_RECORD(vandrelv1, CapacityThroughputInformationTarget)
    std::shared_ptr<ThroughputInformation> Throughput;

    CORE_FIELDS {
        return std::tuple{CORE_FIELD(Throughput, "throughput", core::Required)};
    }
};

// The provisioned capacity, as it is and as it is to become.
struct CapacityThroughputInformation {
    CORE_RECORD(vandrelv1, CapacityThroughputInformation)
    std::shared_ptr<CapacityThroughputInformationCurrent> Current;
    std::shared_ptr<CapacityThroughputInformationTarget> Target;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Current, "current", core::Required),
            CORE_FIELD(Target, "target"),
        };
    }
};

// Queries, reads and writes conducted within one second.
struct CurrentThroughputInformationThroughput {
    CORE_RECORD(vandrelv1, CurrentThroughputInformationThroughput)
    std::optional<std::int64_t> Query;
    std::optional<std::int64_t> Read;
    std::optional<std::int64_t> Write;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Query, "query", core::Required),
            CORE_FIELD(Read, "read", core::Required),
            CORE_FIELD(Write, "write", core::Required),
        };
    }
};

// The capacity being consumed at present.
struct CurrentThroughputInformation {
    CORE_RECORD(vandrelv1, CurrentThroughputInformation)
    std::shared_ptr<CurrentThroughputInformationThroughput> Throughput;

    CORE_FIELDS {
        return std::tuple{CORE_FIELD(Throughput, "throughput", core::Required)};
    }
};

// The event types that the instance sends to the audit-event service.
struct AuvexEvents {
    CORE_RECORD(vandrelv1, AuvexEvents)
    std::shared_ptr<std::vector<std::string>> Types;

    CORE_FIELDS {
        return std::tuple{CORE_FIELD(Types, "types", core::Required)};
    }
};

// The common result of an operation that only succeeds or fails.
struct Ok {
    CORE_RECORD(vandrelv1, Ok)
    std::optional<bool> Ok;

    CORE_FIELDS { return std::tuple{CORE_FIELD(Ok, "ok")}; }
};

VANDREL_DECLARE_DECODER(ThroughputInformation)
VANDREL_DECLARE_DECODER(CapacityThroughputInformationCurrent)
VANDREL_DECLARE_DECODER(CapacityThroughputInformationTarget)
VANDREL_DECLARE_DECODER(CapacityThroughputInformation)
VANDREL_DECLARE_DECODER(CurrentThroughputInformationThroughput)
VANDREL_DECLARE_DECODER(CurrentThroughputInformation)
VANDREL_DECLARE_DECODER(AuvexEvents)
VANDREL_DECLARE_DECODER(Ok)

// Every model of this header, for the generic round-trip test.
using AccountModels =
    std::tuple<ThroughputInformation, CapacityThroughputInformationCurrent,
               CapacityThroughputInformationTarget, CapacityThroughputInformation,
               CurrentThroughputInformationThroughput, CurrentThroughputInformation, AuvexEvents, Ok>;

}  // namespace dbclient::vandrelv1
