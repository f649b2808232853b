#pragma once
// Every declared model of the package, one type list per model header.
// A new model header adds its list here; the generic round-trip test then
// covers each of its models.

#include <tuple>
#include <utility>

#include "dbclient/vandrelv1/models/account.hpp"
#include "dbclient/vandrelv1/models/design.hpp"
#include "dbclient/vandrelv1/models/document.hpp"
#include "dbclient/vandrelv1/models/geojson.hpp"
#include "dbclient/vandrelv1/models/replication.hpp"
#include "dbclient/vandrelv1/models/search.hpp"
#include "dbclient/vandrelv1/models/server.hpp"

namespace dbclient::vandrelv1 {

using AllModels = decltype(std::tuple_cat(std::declval<AccountModels>(), std::declval<DocumentModels>(),
                                          std::declval<GeoJsonModels>(), std::declval<ServerModels>(),
                                          std::declval<ReplicationModels>(), std::declval<DesignModels>(),
                                          std::declval<SearchModels>()));

}  // namespace dbclient::vandrelv1
