#pragma once
// Server, database, change-feed and monitoring models.

#include "dbclient/vandrelv1/models/model_support.hpp"
#include "dbclient/vandrelv1/models/document.hpp"

namespace dbclient::vandrelv1 {

// Every model of this header, for the generic round-trip test.
using ServerModels = std::tuple<>;

}  // namespace dbclient::vandrelv1
