// The account operations: provisioned and current throughput, and the
// audit-event types the instance sends.

#include "vandrelv1/detail/operation.hpp"

namespace dbclient::vandrelv1 {

namespace {

using namespace detail::rows;

// No rows follow the Accept type, so the table puts nothing from the options record into the path,
// query or body.
constexpr auto kGetCapacityThroughputInformation = Operation<GetCapacityThroughputInformationOptions>(
    "GetCapacityThroughputInformation", "GET", "/_api/v2/user/capacity/throughput", kJson);

// Same path as the read above; PUT alone makes it a change. Blocks is the one body field, so a
// value of 5 goes out as {"blocks":5}.
constexpr auto kPutCapacityThroughputConfiguration = Operation<PutCapacityThroughputConfigurationOptions>(
    "PutCapacityThroughputConfiguration", "PUT", "/_api/v2/user/capacity/throughput", kJson,
    Body("blocks", &PutCapacityThroughputConfigurationOptions::Blocks));

constexpr auto kGetAuvexEvents =
    Operation<GetAuvexEventsOptions>("GetAuvexEvents", "GET", "/_api/v2/user/auvex/events", kJson);

// Types becomes the "types" member of the body. The answer is decoded as Ok and not as the list,
// so a caller who wants the stored types calls GetAuvexEvents.
constexpr auto kPostAuvexEvents = Operation<PostAuvexEventsOptions>(
    "PostAuvexEvents", "POST", "/_api/v2/user/auvex/events", kJson, Body("types", &PostAuvexEventsOptions::Types));

// A path of its own, apart from capacity: the answer has its own model,
// CurrentThroughputInformation.
constexpr auto kGetCurrentThroughputInformation = Operation<GetCurrentThroughputInformationOptions>(
    "GetCurrentThroughputInformation", "GET", "/_api/v2/user/current/throughput", kJson);

}  // namespace

// Each definition ties a method name and its options record to a request table and a decoder.
// Reading and changing the capacity share one decoder, so a PUT gives back the same model as a
// GET.
VANDREL_DEFINE_OPERATION(OperationResult<CapacityThroughputInformation>, GetCapacityThroughputInformation,
                         GetCapacityThroughputInformationOptions, kGetCapacityThroughputInformation,
                         detail::ModelResult(UnmarshalCapacityThroughputInformation))
VANDREL_DEFINE_OPERATION(OperationResult<CapacityThroughputInformation>, PutCapacityThroughputConfiguration,
                         PutCapacityThroughputConfigurationOptions, kPutCapacityThroughputConfiguration,
                         detail::ModelResult(UnmarshalCapacityThroughputInformation))
VANDREL_DEFINE_OPERATION(OperationResult<AuvexEvents>, GetAuvexEvents,
                         GetAuvexEventsOptions, kGetAuvexEvents,
                         detail::ModelResult(UnmarshalAuvexEvents))
VANDREL_DEFINE_OPERATION(OperationResult<Ok>, PostAuvexEvents,
                         PostAuvexEventsOptions, kPostAuvexEvents,
                         detail::ModelResult(UnmarshalOk))
VANDREL_DEFINE_OPERATION(OperationResult<CurrentThroughputInformation>, GetCurrentThroughputInformation,
                         GetCurrentThroughputInformationOptions, kGetCurrentThroughputInformation,
                         detail::ModelResult(UnmarshalCurrentThroughputInformation))

}  // namespace dbclient::vandrelv1
