/*
 * Defines the decoders that turn document, listing, bulk, revision and shard answers into models,
 * and the builders for four request or nested models. Each builder fills a fresh model from its
 * arguments and passes it through detail::Checked last, so the check sees every argument in place.
 */
#include "dbclient/vandrelv1/models/document.hpp"

#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "vandrelv1/detail/checked_model.hpp"

namespace dbclient::vandrelv1 {

VANDREL_DEFINE_DECODER(Attachment)
VANDREL_DEFINE_DECODER(Revisions)
VANDREL_DEFINE_DECODER(DocumentRevisionStatus)
VANDREL_DEFINE_DECODER(Document)
VANDREL_DEFINE_DECODER(DocumentResult)
VANDREL_DEFINE_DECODER(AllDocsResult)
VANDREL_DEFINE_DECODER(AllDocsQueriesResult)
VANDREL_DEFINE_DECODER(DocsResultRow)
VANDREL_DEFINE_DECODER(DocsResultRowValue)
VANDREL_DEFINE_DECODER(BulkGetResult)
VANDREL_DEFINE_DECODER(BulkGetResultItem)
VANDREL_DEFINE_DECODER(BulkGetResultDocument)
VANDREL_DEFINE_DECODER(MissingRevsResult)
VANDREL_DEFINE_DECODER(RevsDiff)
VANDREL_DEFINE_DECODER(ShardsInformation)
VANDREL_DEFINE_DECODER(DocumentShardInfo)

ModelAndError<BulkDocs> VandrelV1::NewBulkDocs(std::shared_ptr<std::vector<Document>> docs) const {
    auto model = std::make_shared<BulkDocs>();
    // Only the pointer moves: the list is shared with any other holder of it, and a change made
    // through that holder shows in the model too.
    model->Docs = std::move(docs);
    return detail::Checked(std::move(model));
}

ModelAndError<BulkGetQueryDocument> VandrelV1::NewBulkGetQueryDocument(std::string id) const {
    auto model = std::make_shared<BulkGetQueryDocument>();
    model->ID = std::move(id);
    return detail::Checked(std::move(model));
}

ModelAndError<DocumentRevisionStatus> VandrelV1::NewDocumentRevisionStatus(std::string rev,
                                                                           std::string status) const {
    auto model = std::make_shared<DocumentRevisionStatus>();
    model->Rev = std::move(rev);
    model->Status = std::move(status);
    return detail::Checked(std::move(model));
}

ModelAndError<Revisions> VandrelV1::NewRevisions(std::shared_ptr<std::vector<std::string>> ids,
                                                 std::int64_t start) const {
    auto model = std::make_shared<Revisions>();
    model->Ids = std::move(ids);
    // start is a plain integer, so this builder has no way to leave Start out; 0 is assigned like
    // any other number.
    model->Start = start;
    return detail::Checked(std::move(model));
}

}  // namespace dbclient::vandrelv1
