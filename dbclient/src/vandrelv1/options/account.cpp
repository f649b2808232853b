/*
 * Builds the request records for account-level calls, without reading the client's own state or
 * contacting the server, so a factory here can be called before any service is set up.
 */
#include "dbclient/vandrelv1/options/account.hpp"

#include "dbclient/vandrelv1/vandrelv1.hpp"

namespace dbclient::vandrelv1 {

std::shared_ptr<GetCapacityThroughputInformationOptions>
VandrelV1::NewGetCapacityThroughputInformationOptions() const {
    return std::make_shared<GetCapacityThroughputInformationOptions>();
}

// No range is applied to blocks: 0 or -5 goes into the record as passed.
std::shared_ptr<PutCapacityThroughputConfigurationOptions>
VandrelV1::NewPutCapacityThroughputConfigurationOptions(std::int64_t blocks) const {
    auto options = std::make_shared<PutCapacityThroughputConfigurationOptions>();
    options->Blocks = blocks;
    return options;
}

std::shared_ptr<GetCurrentThroughputInformationOptions>
VandrelV1::NewGetCurrentThroughputInformationOptions() const {
    return std::make_shared<GetCurrentThroughputInformationOptions>();
}

std::shared_ptr<GetAuvexEventsOptions> VandrelV1::NewGetAuvexEventsOptions() const {
    return std::make_shared<GetAuvexEventsOptions>();
}

std::shared_ptr<PostAuvexEventsOptions> VandrelV1::NewPostAuvexEventsOptions(
    std::shared_ptr<std::vector<std::string>> types) const {
    auto options = std::make_shared<PostAuvexEventsOptions>();
    // Moves the pointer, not the strings, so a caller that keeps a copy of it shares the list with
    // the record.
    options->Types = std::move(types);
    return options;
}

}  // namespace dbclient::vandrelv1
