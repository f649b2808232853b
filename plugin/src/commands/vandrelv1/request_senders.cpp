// The request senders: each calls its one account operation on the process's
// service object, with a background context that is never cancelled.
#include "plugin/commands/vandrelv1/request_senders.hpp"

#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "platform/http/context.hpp"
#include "plugin/utils/service_setup.hpp"

namespace plugin::commands::vandrelv1 {

namespace dbv1 = dbclient::vandrelv1;

namespace {

// The runners always pass their own record; anything else is a programming
// fault, reported as an error instead of a crash.
template <class Options, class Call>
SendResult sendWith(const std::any& optionsModel, Call call) {
    // The pointer form of any_cast gives null on a mismatch instead of throwing. The match is
    // exact: the std::any must hold std::shared_ptr<Options> itself, which is what runCommand puts
    // in with make_shared.
    const auto* options = std::any_cast<std::shared_ptr<Options>>(&optionsModel);
    if (!options) return {{}, nullptr, platform::make_error("request sender got an option record of another kind")};
    // The instance is null until InitializeServiceInstance has set it; runCommand calls that
    // before Send. Both early returns leave the response null and carry only an error.
    if (!utils::ServiceInstance) return {{}, nullptr, platform::make_error("the service is not set up")};
    // The options pass through as the caller's shared pointer, so fields left unset by the runner
    // reach the operation unset.
    auto [result, response, err] = call(*utils::ServiceInstance, platform::http::Context::Background(), *options);
    // The result is wrapped even when err is set, so a null result pointer still makes a non-empty
    // std::any. Readers need utils::IsEmptyResult or err to tell, not has_value().
    return {std::any(result), std::move(response), std::move(err)};
}

}  // namespace

// The lambda is generic only in the context and the options; the template argument of sendWith
// fixes which record is accepted, so it has to agree with the record type the runner builds.
SendResult GetCapacityThroughputInformationRequestSender::Send(const std::any& optionsModel) {
    return sendWith<dbv1::GetCapacityThroughputInformationOptions>(
        optionsModel, [](const dbv1::VandrelV1& service, auto ctx, const auto& options) {
            return service.GetCapacityThroughputInformationWithContext(std::move(ctx), options);
        });
}

// Blocks in this record is set only when the user gave --blocks.
SendResult PutCapacityThroughputConfigurationRequestSender::Send(const std::any& optionsModel) {
    return sendWith<dbv1::PutCapacityThroughputConfigurationOptions>(
        optionsModel, [](const dbv1::VandrelV1& service, auto ctx, const auto& options) {
            return service.PutCapacityThroughputConfigurationWithContext(std::move(ctx), options);
        });
}

SendResult GetAuvexEventsRequestSender::Send(const std::any& optionsModel) {
    return sendWith<dbv1::GetAuvexEventsOptions>(
        optionsModel, [](const dbv1::VandrelV1& service, auto ctx, const auto& options) {
            return service.GetAuvexEventsWithContext(std::move(ctx), options);
        });
}

// Types in this record is a fresh copy of the runner's list, so the request does not share storage
// with the parsed option.
SendResult PostAuvexEventsRequestSender::Send(const std::any& optionsModel) {
    return sendWith<dbv1::PostAuvexEventsOptions>(
        optionsModel, [](const dbv1::VandrelV1& service, auto ctx, const auto& options) {
            return service.PostAuvexEventsWithContext(std::move(ctx), options);
        });
}

SendResult GetCurrentThroughputInformationRequestSender::Send(const std::any& optionsModel) {
    return sendWith<dbv1::GetCurrentThroughputInformationOptions>(
        optionsModel, [](const dbv1::VandrelV1& service, auto ctx, const auto& options) {
            return service.GetCurrentThroughputInformationWithContext(std::move(ctx), options);
        });
}

}  // namespace plugin::commands::vandrelv1
