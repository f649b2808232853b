/*
 * Defines the decoder for the ContentInformationSizes model.
 */
#include "dbclient/vandrelv1/models/server.hpp"

namespace dbclient::vandrelv1 {

VANDREL_DEFINE_DECODER(ContentInformationSizes)

}  // namespace dbclient::vandrelv1
