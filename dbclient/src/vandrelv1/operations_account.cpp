// The account operations: provisioned and current throughput, and the
// audit-event types the instance sends.

#include "vandrelv1/detail/operation.hpp"

namespace dbclient::vandrelv1 {

namespace {

using detail::Body;
using detail::Operation;

constexpr const char* kJson = "application/json";

constexpr auto kGetCapacityThroughputInformation = Operation<GetCapacityThroughputInformationOptions>(
    "GetCapacityThroughputInformation", "GET", "/_api/v2/user/capacity/throughput", kJson);

constexpr auto kPutCapacityThroughputConfiguration = Operation<PutCapacityThroughputConfigurationOptions>(
    "PutCapacityThroughputConfiguration", "PUT", "/_api/v2/user/capacity/throughput", kJson,
    Body("blocks", &PutCapacityThroughputConfigurationOptions::Blocks));

constexpr auto kGetAuvexEvents =
    Operation<GetAuvexEventsOptions>("GetAuvexEvents", "GET", "/_api/v2/user/auvex/events", kJson);

constexpr auto kPostAuvexEvents = Operation<PostAuvexEventsOptions>(
    "PostAuvexEvents", "POST", "/_api/v2/user/auvex/events", kJson, Body("types", &PostAuvexEventsOptions::Types));

constexpr auto kGetCurrentThroughputInformation = Operation<GetCurrentThroughputInformationOptions>(
    "GetCurrentThroughputInformation", "GET", "/_api/v2/user/current/throughput", kJson);

platform::http::ContextPtr Background() { return platform::http::Context::Background(); }

}  // namespace

OperationResult<CapacityThroughputInformation> VandrelV1::GetCapacityThroughputInformation(
    const std::shared_ptr<GetCapacityThroughputInformationOptions>& options) const {
    return GetCapacityThroughputInformationWithContext(Background(), options);
}

OperationResult<CapacityThroughputInformation> VandrelV1::GetCapacityThroughputInformationWithContext(
    platform::http::ContextPtr ctx, const std::shared_ptr<GetCapacityThroughputInformationOptions>& options) const {
    return detail::Invoke(*this, ctx, kGetCapacityThroughputInformation, options,
                          detail::ModelResult(UnmarshalCapacityThroughputInformation));
}

OperationResult<CapacityThroughputInformation> VandrelV1::PutCapacityThroughputConfiguration(
    const std::shared_ptr<PutCapacityThroughputConfigurationOptions>& options) const {
    return PutCapacityThroughputConfigurationWithContext(Background(), options);
}

OperationResult<CapacityThroughputInformation> VandrelV1::PutCapacityThroughputConfigurationWithContext(
    platform::http::ContextPtr ctx, const std::shared_ptr<PutCapacityThroughputConfigurationOptions>& options) const {
    return detail::Invoke(*this, ctx, kPutCapacityThroughputConfiguration, options,
                          detail::ModelResult(UnmarshalCapacityThroughputInformation));
}

OperationResult<AuvexEvents> VandrelV1::GetAuvexEvents(const std::shared_ptr<GetAuvexEventsOptions>& options) const {
    return GetAuvexEventsWithContext(Background(), options);
}

OperationResult<AuvexEvents> VandrelV1::GetAuvexEventsWithContext(
    platform::http::ContextPtr ctx, const std::shared_ptr<GetAuvexEventsOptions>& options) const {
    return detail::Invoke(*this, ctx, kGetAuvexEvents, options, detail::ModelResult(UnmarshalAuvexEvents));
}

OperationResult<Ok> VandrelV1::PostAuvexEvents(const std::shared_ptr<PostAuvexEventsOptions>& options) const {
    return PostAuvexEventsWithContext(Background(), options);
}

OperationResult<Ok> VandrelV1::PostAuvexEventsWithContext(platform::http::ContextPtr ctx,
                                                          const std::shared_ptr<PostAuvexEventsOptions>& options) const {
    return detail::Invoke(*this, ctx, kPostAuvexEvents, options, detail::ModelResult(UnmarshalOk));
}

OperationResult<CurrentThroughputInformation> VandrelV1::GetCurrentThroughputInformation(
    const std::shared_ptr<GetCurrentThroughputInformationOptions>& options) const {
    return GetCurrentThroughputInformationWithContext(Background(), options);
}

OperationResult<CurrentThroughputInformation> VandrelV1::GetCurrentThroughputInformationWithContext(
    platform::http::ContextPtr ctx, const std::shared_ptr<GetCurrentThroughputInformationOptions>& options) const {
    return detail::Invoke(*this, ctx, kGetCurrentThroughputInformation, options,
                          detail::ModelResult(UnmarshalCurrentThroughputInformation));
}

}  // namespace dbclient::vandrelv1
