#include "dbclient/vandrelv1/models/document.hpp"

#include "core/validation.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"

namespace dbclient::vandrelv1 {

VANDREL_DEFINE_DECODER(Attachment)
VANDREL_DEFINE_DECODER(Revisions)
VANDREL_DEFINE_DECODER(DocumentRevisionStatus)
VANDREL_DEFINE_DECODER(Document)

}  // namespace dbclient::vandrelv1
