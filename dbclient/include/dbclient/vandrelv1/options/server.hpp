#pragma once
// Option records of the server, monitoring, change-feed and database operations.

#include "dbclient/vandrelv1/options/option_support.hpp"
#include "dbclient/vandrelv1/models/server.hpp"

namespace dbclient::vandrelv1 {

}  // namespace dbclient::vandrelv1
