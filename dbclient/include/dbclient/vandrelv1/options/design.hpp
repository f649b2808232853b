#pragma once
// Option records of the design-document, view, selector-query and index operations.

#include "dbclient/vandrelv1/options/option_support.hpp"
#include "dbclient/vandrelv1/models/design.hpp"

namespace dbclient::vandrelv1 {

}  // namespace dbclient::vandrelv1
