#pragma once
// Option records of the attachment, partition, search and geospatial operations.

#include "dbclient/vandrelv1/options/option_support.hpp"
#include "dbclient/vandrelv1/models/search.hpp"

namespace dbclient::vandrelv1 {

}  // namespace dbclient::vandrelv1
