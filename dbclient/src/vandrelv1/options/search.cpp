/*
 * Assembles request records for attachments, partitions, text search and geo indexes. The
 * factories share no helper: each one creates its record and moves its arguments in one by one, so
 * a new required value means changing both the signature and the assignments. Parameters run from
 * the outer scope to the inner, with the database ahead of a document or design document and that
 * ahead of an attachment, index or view. Values are stored unchecked and no client state is read.
 */
#include "dbclient/vandrelv1/options/search.hpp"

#include "dbclient/vandrelv1/vandrelv1.hpp"

namespace dbclient::vandrelv1 {

// An attachment is addressed by three names together. For "shop", "item-7" and "photo.png" the
// record gets Db "shop", DocID "item-7" and AttachmentName "photo.png"; swapping two arguments
// would still compile.
std::shared_ptr<HeadAttachmentOptions> VandrelV1::NewHeadAttachmentOptions(std::string db, std::string docID,
                                                                           std::string attachmentName) const {
    auto options = std::make_shared<HeadAttachmentOptions>();
    options->Db = std::move(db);
    options->DocID = std::move(docID);
    options->AttachmentName = std::move(attachmentName);
    return options;
}

std::shared_ptr<GetAttachmentOptions> VandrelV1::NewGetAttachmentOptions(std::string db, std::string docID,
                                                                         std::string attachmentName) const {
    auto options = std::make_shared<GetAttachmentOptions>();
    options->Db = std::move(db);
    options->DocID = std::move(docID);
    options->AttachmentName = std::move(attachmentName);
    return options;
}

// Besides the three names this needs the content and its type, with the stream placed before
// contentType. The content type is the caller's to state; it is not worked out from the attachment
// name or the data.
std::shared_ptr<PutAttachmentOptions> VandrelV1::NewPutAttachmentOptions(std::string db, std::string docID,
                                                                         std::string attachmentName,
                                                                         platform::http::BodyStreamPtr attachment,
                                                                         std::string contentType) const {
    auto options = std::make_shared<PutAttachmentOptions>();
    options->Db = std::move(db);
    options->DocID = std::move(docID);
    options->AttachmentName = std::move(attachmentName);
    // Hands over the stream pointer without reading from it, so the size and content of the body
    // are still unknown at this point. The parameter is spent after this line.
    options->Attachment = std::move(attachment);
    options->ContentType = std::move(contentType);
    return options;
}

// Takes no revision, so a caller that wants to name one must add it to the returned record.
std::shared_ptr<DeleteAttachmentOptions> VandrelV1::NewDeleteAttachmentOptions(std::string db, std::string docID,
                                                                               std::string attachmentName) const {
    auto options = std::make_shared<DeleteAttachmentOptions>();
    options->Db = std::move(db);
    options->DocID = std::move(docID);
    options->AttachmentName = std::move(attachmentName);
    return options;
}

// partitionKey is kept apart from the database name and is not joined to it or to a document id
// here.
std::shared_ptr<GetPartitionInformationOptions> VandrelV1::NewGetPartitionInformationOptions(
    std::string db, std::string partitionKey) const {
    auto options = std::make_shared<GetPartitionInformationOptions>();
    options->Db = std::move(db);
    options->PartitionKey = std::move(partitionKey);
    return options;
}

std::shared_ptr<PostPartitionAllDocsOptions> VandrelV1::NewPostPartitionAllDocsOptions(
    std::string db, std::string partitionKey) const {
    auto options = std::make_shared<PostPartitionAllDocsOptions>();
    options->Db = std::move(db);
    options->PartitionKey = std::move(partitionKey);
    return options;
}

// Five strings in a row make the order easy to get wrong. "shop", "eu", "find", "byName",
// "name:a*" become Db, PartitionKey, Ddoc, Index and Query in that order. Compared with
// NewPostSearchOptions the partition key is slotted in second, so moving a call from one to the
// other means inserting an argument, not appending it.
std::shared_ptr<PostPartitionSearchOptions> VandrelV1::NewPostPartitionSearchOptions(std::string db,
                                                                                     std::string partitionKey,
                                                                                     std::string ddoc,
                                                                                     std::string index,
                                                                                     std::string query) const {
    auto options = std::make_shared<PostPartitionSearchOptions>();
    options->Db = std::move(db);
    options->PartitionKey = std::move(partitionKey);
    options->Ddoc = std::move(ddoc);
    // Index is the name of the search index inside the design document, while Query below is the
    // search text; both are strings, so the compiler cannot tell them apart.
    options->Index = std::move(index);
    options->Query = std::move(query);
    return options;
}

// Ends in a view name where the partition search above ends in an index and a query, since a view
// is read without query text.
std::shared_ptr<PostPartitionViewOptions> VandrelV1::NewPostPartitionViewOptions(std::string db,
                                                                                 std::string partitionKey,
                                                                                 std::string ddoc,
                                                                                 std::string view) const {
    auto options = std::make_shared<PostPartitionViewOptions>();
    options->Db = std::move(db);
    options->PartitionKey = std::move(partitionKey);
    options->Ddoc = std::move(ddoc);
    options->View = std::move(view);
    return options;
}

// The selector map is shared with the caller, unlike the two names, which the record owns.
// Changing the map before the record is used therefore changes the query.
std::shared_ptr<PostPartitionFindOptions> VandrelV1::NewPostPartitionFindOptions(
    std::string db, std::string partitionKey, std::shared_ptr<std::map<std::string, core::JsonValue>> selector) const {
    auto options = std::make_shared<PostPartitionFindOptions>();
    options->Db = std::move(db);
    options->PartitionKey = std::move(partitionKey);
    options->Selector = std::move(selector);
    return options;
}

// Has no database parameter: the analyzer is applied to the given text alone, so no index or
// document needs to be named.
std::shared_ptr<PostSearchAnalyzeOptions> VandrelV1::NewPostSearchAnalyzeOptions(std::string analyzer,
                                                                                 std::string text) const {
    auto options = std::make_shared<PostSearchAnalyzeOptions>();
    options->Analyzer = std::move(analyzer);
    options->Text = std::move(text);
    return options;
}

// query is neither parsed nor escaped here, so special characters in it are the caller's concern,
// and an empty query is stored as an empty string.
std::shared_ptr<PostSearchOptions> VandrelV1::NewPostSearchOptions(std::string db, std::string ddoc,
                                                                   std::string index, std::string query) const {
    auto options = std::make_shared<PostSearchOptions>();
    options->Db = std::move(db);
    options->Ddoc = std::move(ddoc);
    options->Index = std::move(index);
    options->Query = std::move(query);
    return options;
}

// Drops the query of NewPostSearchOptions because it asks about the index itself and not about its
// contents.
std::shared_ptr<GetSearchInfoOptions> VandrelV1::NewGetSearchInfoOptions(std::string db, std::string ddoc,
                                                                         std::string index) const {
    auto options = std::make_shared<GetSearchInfoOptions>();
    options->Db = std::move(db);
    options->Ddoc = std::move(ddoc);
    options->Index = std::move(index);
    return options;
}

// Takes the three names but no geometry, so whatever shape or area the search should use has to be
// set on the record afterwards.
std::shared_ptr<GetGeoOptions> VandrelV1::NewGetGeoOptions(std::string db, std::string ddoc,
                                                           std::string index) const {
    auto options = std::make_shared<GetGeoOptions>();
    options->Db = std::move(db);
    options->Ddoc = std::move(ddoc);
    options->Index = std::move(index);
    return options;
}

// Works on a whole database, so unlike the other geo factories it names no design document or
// index.
std::shared_ptr<PostGeoCleanupOptions> VandrelV1::NewPostGeoCleanupOptions(std::string db) const {
    auto options = std::make_shared<PostGeoCleanupOptions>();
    options->Db = std::move(db);
    return options;
}

// Its arguments match NewGetGeoOptions one for one; the difference lies wholly in the record type
// returned, so the two must not be merged.
std::shared_ptr<GetGeoIndexInformationOptions> VandrelV1::NewGetGeoIndexInformationOptions(std::string db,
                                                                                           std::string ddoc,
                                                                                           std::string index) const {
    auto options = std::make_shared<GetGeoIndexInformationOptions>();
    options->Db = std::move(db);
    options->Ddoc = std::move(ddoc);
    options->Index = std::move(index);
    return options;
}

}  // namespace dbclient::vandrelv1
