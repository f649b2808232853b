#include "dbclient/vandrelv1/models/account.hpp"

#include "core/validation.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"

namespace dbclient::vandrelv1 {

VANDREL_DEFINE_DECODER(ThroughputInformation)
VANDREL_DEFINE_DECODER(CapacityThroughputInformationCurrent)
VANDREL_DEFINE_DECODER(CapacityThroughputInformationTarget)
VANDREL_DEFINE_DECODER(CapacityThroughputInformation)
VANDREL_DEFINE_DECODER(CurrentThroughputInformationThroughput)
VANDREL_DEFINE_DECODER(CurrentThroughputInformation)
VANDREL_DEFINE_DECODER(AuvexEvents)
VANDREL_DEFINE_DECODER(Ok)

ModelAndError<AuvexEvents> VandrelV1::NewAuvexEvents(std::shared_ptr<std::vector<std::string>> types) const {
    auto model = std::make_shared<AuvexEvents>();
    model->Types = std::move(types);
    auto err = core::ValidateStruct(model, "required parameters");
    return {std::move(model), std::move(err)};
}

}  // namespace dbclient::vandrelv1
