#pragma once
// Search, geospatial and partition models.

#include "dbclient/vandrelv1/models/model_support.hpp"
#include "dbclient/vandrelv1/models/document.hpp"
#include "dbclient/vandrelv1/models/geojson.hpp"

namespace dbclient::vandrelv1 {

// Every model of this header, for the generic round-trip test.
using SearchModels = std::tuple<>;

}  // namespace dbclient::vandrelv1
