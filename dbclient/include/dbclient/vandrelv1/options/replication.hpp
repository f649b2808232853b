#pragma once
// Option records of the replication, scheduler, session, security and CORS operations.

#include "dbclient/vandrelv1/options/option_support.hpp"
#include "dbclient/vandrelv1/models/replication.hpp"

namespace dbclient::vandrelv1 {

}  // namespace dbclient::vandrelv1
