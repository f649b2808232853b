/*
 * Creates request records for single documents, bulk reads and writes, local documents, revision
 * checks and shard lookups. A factory allocates a record, moves its arguments into the matching
 * fields and returns it, leaving other fields as the record's own constructor set them. The
 * required values are thus the parameters, and anything optional is for the caller to assign on
 * the returned pointer. No client state is read and no request is sent here.
 */
#include "dbclient/vandrelv1/options/document.hpp"

#include "dbclient/vandrelv1/vandrelv1.hpp"

namespace dbclient::vandrelv1 {

// Strings are taken by value and then moved: a caller passing a temporary pays no copy, and one
// passing a named string keeps its own. After the moves db and docID must not be read again.
std::shared_ptr<HeadDocumentOptions> VandrelV1::NewHeadDocumentOptions(std::string db, std::string docID) const {
    auto options = std::make_shared<HeadDocumentOptions>();
    options->Db = std::move(db);
    options->DocID = std::move(docID);
    return options;
}

std::shared_ptr<GetDocumentOptions> VandrelV1::NewGetDocumentOptions(std::string db, std::string docID) const {
    auto options = std::make_shared<GetDocumentOptions>();
    options->Db = std::move(db);
    options->DocID = std::move(docID);
    return options;
}

// Unlike the PUT factory this one asks for no docID, since in the CouchDB style of API a POST may
// leave the id to the server while a PUT names it in the path.
std::shared_ptr<PostDocumentOptions> VandrelV1::NewPostDocumentOptions(std::string db) const {
    auto options = std::make_shared<PostDocumentOptions>();
    options->Db = std::move(db);
    return options;
}

std::shared_ptr<PutDocumentOptions> VandrelV1::NewPutDocumentOptions(std::string db, std::string docID) const {
    auto options = std::make_shared<PutDocumentOptions>();
    options->Db = std::move(db);
    options->DocID = std::move(docID);
    return options;
}

// Only the names are set. A revision is not among the parameters, so a caller that needs to give
// one has to do so on the returned record.
std::shared_ptr<DeleteDocumentOptions> VandrelV1::NewDeleteDocumentOptions(std::string db, std::string docID) const {
    auto options = std::make_shared<DeleteDocumentOptions>();
    options->Db = std::move(db);
    options->DocID = std::move(docID);
    return options;
}

std::shared_ptr<PostAllDocsOptions> VandrelV1::NewPostAllDocsOptions(std::string db) const {
    auto options = std::make_shared<PostAllDocsOptions>();
    options->Db = std::move(db);
    return options;
}

// The query list is shared, not copied; adding to it through another pointer after this call also
// changes what the record holds.
std::shared_ptr<PostAllDocsQueriesOptions> VandrelV1::NewPostAllDocsQueriesOptions(
    std::string db, std::shared_ptr<std::vector<AllDocsQuery>> queries) const {
    auto options = std::make_shared<PostAllDocsQueriesOptions>();
    options->Db = std::move(db);
    options->Queries = std::move(queries);
    return options;
}

// Takes no document list, in contrast to NewPostBulkGetOptions, so a record fresh from here names
// a database and nothing to write to it.
std::shared_ptr<PostBulkDocsOptions> VandrelV1::NewPostBulkDocsOptions(std::string db) const {
    auto options = std::make_shared<PostBulkDocsOptions>();
    options->Db = std::move(db);
    return options;
}

// The list is a required argument here, yet a null pointer is accepted and moved in without
// complaint.
std::shared_ptr<PostBulkGetOptions> VandrelV1::NewPostBulkGetOptions(
    std::string db, std::shared_ptr<std::vector<BulkGetQueryDocument>> docs) const {
    auto options = std::make_shared<PostBulkGetOptions>();
    options->Db = std::move(db);
    options->Docs = std::move(docs);
    return options;
}

// The id is kept as given for the local-document records: no prefix is added or stripped in this
// factory or in the three that follow it.
std::shared_ptr<HeadLocalDocumentOptions> VandrelV1::NewHeadLocalDocumentOptions(std::string db,
                                                                                 std::string docID) const {
    auto options = std::make_shared<HeadLocalDocumentOptions>();
    options->Db = std::move(db);
    options->DocID = std::move(docID);
    return options;
}

std::shared_ptr<GetLocalDocumentOptions> VandrelV1::NewGetLocalDocumentOptions(std::string db,
                                                                               std::string docID) const {
    auto options = std::make_shared<GetLocalDocumentOptions>();
    options->Db = std::move(db);
    options->DocID = std::move(docID);
    return options;
}

// Same arguments as NewPutDocumentOptions; the record type alone tells the two apart, so choosing
// the wrong factory shows up only where the result is used as the other type.
std::shared_ptr<PutLocalDocumentOptions> VandrelV1::NewPutLocalDocumentOptions(std::string db,
                                                                               std::string docID) const {
    auto options = std::make_shared<PutLocalDocumentOptions>();
    options->Db = std::move(db);
    options->DocID = std::move(docID);
    return options;
}

std::shared_ptr<DeleteLocalDocumentOptions> VandrelV1::NewDeleteLocalDocumentOptions(std::string db,
                                                                                     std::string docID) const {
    auto options = std::make_shared<DeleteLocalDocumentOptions>();
    options->Db = std::move(db);
    options->DocID = std::move(docID);
    return options;
}

std::shared_ptr<PostMissingRevsOptions> VandrelV1::NewPostMissingRevsOptions(
    std::string db, std::shared_ptr<RevisionMap> documentRevisions) const {
    auto options = std::make_shared<PostMissingRevsOptions>();
    options->Db = std::move(db);
    options->DocumentRevisions = std::move(documentRevisions);
    return options;
}

// Accepts the same RevisionMap type as NewPostMissingRevsOptions, so one map can feed both
// records. They would then point at a single map, and a change for one is a change for the other.
std::shared_ptr<PostRevsDiffOptions> VandrelV1::NewPostRevsDiffOptions(
    std::string db, std::shared_ptr<RevisionMap> documentRevisions) const {
    auto options = std::make_shared<PostRevsDiffOptions>();
    options->Db = std::move(db);
    options->DocumentRevisions = std::move(documentRevisions);
    return options;
}

std::shared_ptr<GetShardsInformationOptions> VandrelV1::NewGetShardsInformationOptions(std::string db) const {
    auto options = std::make_shared<GetShardsInformationOptions>();
    options->Db = std::move(db);
    return options;
}

// Narrows NewGetShardsInformationOptions from a whole database to one document by adding docID.
std::shared_ptr<GetDocumentShardsInfoOptions> VandrelV1::NewGetDocumentShardsInfoOptions(std::string db,
                                                                                         std::string docID) const {
    auto options = std::make_shared<GetDocumentShardsInfoOptions>();
    options->Db = std::move(db);
    options->DocID = std::move(docID);
    return options;
}

}  // namespace dbclient::vandrelv1
