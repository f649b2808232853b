#pragma once
// One request sender per account operation: Send takes the operation's option
// record (std::shared_ptr<...Options> inside the std::any) and calls the
// operation on ServiceInstance with a background context.

#include <any>
#include <memory>

#include "core/detailed_response.hpp"
#include "platform/result.hpp"

namespace plugin::commands::vandrelv1 {

struct SendResult {
    std::any result;  // the operation's model (std::shared_ptr<Model>, null stays null)
    core::DetailedResponsePtr response;
    platform::ErrorPtr err;
};

class RequestSender {
public:
    virtual ~RequestSender() = default;
    virtual SendResult Send(const std::any& optionsModel) = 0;
};

using RequestSenderPtr = std::shared_ptr<RequestSender>;

struct GetCapacityThroughputInformationRequestSender : RequestSender {
    SendResult Send(const std::any& optionsModel) override;
};
struct PutCapacityThroughputConfigurationRequestSender : RequestSender {
    SendResult Send(const std::any& optionsModel) override;
};
struct GetAuvexEventsRequestSender : RequestSender {
    SendResult Send(const std::any& optionsModel) override;
};
struct PostAuvexEventsRequestSender : RequestSender {
    SendResult Send(const std::any& optionsModel) override;
};
struct GetCurrentThroughputInformationRequestSender : RequestSender {
    SendResult Send(const std::any& optionsModel) override;
};

}  // namespace plugin::commands::vandrelv1
