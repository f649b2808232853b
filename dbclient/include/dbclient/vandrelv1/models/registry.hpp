#pragma once
// Every declared model of the package, one type list per model header.
// A new model header adds its list here; the generic round-trip test then
// covers each of its models.

#include <tuple>
#include <utility>

#include "dbclient/vandrelv1/models/account.hpp"

namespace dbclient::vandrelv1 {

using AllModels = decltype(std::tuple_cat(std::declval<AccountModels>()));

}  // namespace dbclient::vandrelv1
