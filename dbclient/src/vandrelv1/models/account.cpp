/*
 * Builds the AuvexEvents model from the caller's list of types, and defines the decoders for the
 * throughput, event-type and Ok answers, which the account operations use as their Unmarshal
 * functions.
 */
#include "dbclient/vandrelv1/models/account.hpp"

#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "vandrelv1/detail/checked_model.hpp"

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
    // Moves the pointer, so the strings themselves are not copied.
    model->Types = std::move(types);
    return detail::Checked(std::move(model));
}

}  // namespace dbclient::vandrelv1
