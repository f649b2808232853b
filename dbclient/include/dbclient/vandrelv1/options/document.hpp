#pragma once
// Option records of the document, all-documents, bulk, local-document, revision and shard operations.

#include "dbclient/vandrelv1/options/option_support.hpp"
#include "dbclient/vandrelv1/models/document.hpp"

namespace dbclient::vandrelv1 {

}  // namespace dbclient::vandrelv1
