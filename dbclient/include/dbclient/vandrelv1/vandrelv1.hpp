#pragma once
// The database client's service object. This header declares it with the
// constructors of option records and models, which never read the object:
// they work the same on a `VandrelV1` whose `Service` is empty. The object's
// construction, configuration and operations join the class below.
//
// It is the one header a caller includes: with it come the authenticators a
// caller makes for the object, contexts and body streams. They are light
// next to the models.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/basic_authenticator.hpp"
#include "core/bearer_token_authenticator.hpp"
#include "core/iam_authenticator.hpp"
#include "core/noauth_authenticator.hpp"
#include "dbclient/auth/couchdb_session_authenticator.hpp"
#include "dbclient/vandrelv1/models/account.hpp"
#include "dbclient/vandrelv1/models/design.hpp"
#include "dbclient/vandrelv1/models/document.hpp"
#include "dbclient/vandrelv1/models/geojson.hpp"
#include "dbclient/vandrelv1/models/replication.hpp"
#include "dbclient/vandrelv1/models/search.hpp"
#include "dbclient/vandrelv1/models/server.hpp"
#include "dbclient/vandrelv1/options/account.hpp"
#include "dbclient/vandrelv1/options/design.hpp"
#include "dbclient/vandrelv1/options/document.hpp"
#include "dbclient/vandrelv1/options/replication.hpp"
#include "dbclient/vandrelv1/options/search.hpp"
#include "dbclient/vandrelv1/options/server.hpp"
#include "dbclient/vandrelv1/service_types.hpp"
#include "platform/http/body.hpp"
#include "platform/http/context.hpp"
#include "platform/result.hpp"

namespace core {
class BaseService;
}

namespace dbclient::vandrelv1 {

// What a model constructor gives: the model, also when its check failed,
// and the check's error.
template <class M>
struct ModelAndError {
    std::shared_ptr<M> model;
    platform::ErrorPtr err;
};

class VandrelV1 {
public:
    // The base service through which every operation sends its request.
    std::shared_ptr<core::BaseService> Service;

    // Option records: required fields as arguments, everything else unset.
    std::shared_ptr<GetCapacityThroughputInformationOptions> NewGetCapacityThroughputInformationOptions() const;
    std::shared_ptr<PutCapacityThroughputConfigurationOptions> NewPutCapacityThroughputConfigurationOptions(
        std::int64_t blocks) const;
    std::shared_ptr<GetCurrentThroughputInformationOptions> NewGetCurrentThroughputInformationOptions() const;
    std::shared_ptr<GetAuvexEventsOptions> NewGetAuvexEventsOptions() const;
    std::shared_ptr<PostAuvexEventsOptions> NewPostAuvexEventsOptions(
        std::shared_ptr<std::vector<std::string>> types) const;

    // Models: the arguments are shared with the caller, then checked with
    // the name "required parameters".
    ModelAndError<AuvexEvents> NewAuvexEvents(std::shared_ptr<std::vector<std::string>> types) const;

    // Construction, configuration and operations.
#include "dbclient/vandrelv1/service_members.inc"

    // The families: their option-record and model constructors, and operations.
#include "dbclient/vandrelv1/members/server.inc"
#include "dbclient/vandrelv1/members/replication.inc"
#include "dbclient/vandrelv1/members/document.inc"
#include "dbclient/vandrelv1/members/design.inc"
#include "dbclient/vandrelv1/members/search.inc"
};

}  // namespace dbclient::vandrelv1
