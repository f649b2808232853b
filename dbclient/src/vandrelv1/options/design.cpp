/*
 * Fills request records for design documents, views, selector queries and indexes. Two templates
 * in the unnamed namespace do the common part: one sets the database name, the other the
 * design-document name as well, and a factory then adds whatever else its signature asks for. The
 * record goes back as a shared pointer, so the caller can still change it before handing it on.
 * Nothing here reads the client's fields or checks a value, so an empty name passes straight
 * through.
 */
#include "dbclient/vandrelv1/options/design.hpp"

#include "dbclient/vandrelv1/vandrelv1.hpp"

namespace dbclient::vandrelv1 {

namespace {

// A record with its database and design-document names set.
template <class O>
std::shared_ptr<O> InDesignDocument(std::string db, std::string ddoc) {
    // O appears only in the return type, so it cannot be deduced and callers name it in angle
    // brackets. It must have Db and Ddoc members that accept a string; a record type lacking
    // either one fails to compile.
    auto options = std::make_shared<O>();
    options->Db = std::move(db);
    options->Ddoc = std::move(ddoc);
    return options;
}

// Counterpart of InDesignDocument for records addressed by database alone; it needs only a Db
// member, so it also suits types that have no Ddoc.
template <class O>
std::shared_ptr<O> InDatabase(std::string db) {
    auto options = std::make_shared<O>();
    options->Db = std::move(db);
    return options;
}

}  // namespace

std::shared_ptr<HeadDesignDocumentOptions> VandrelV1::NewHeadDesignDocumentOptions(std::string db,
                                                                                   std::string ddoc) const {
    return InDesignDocument<HeadDesignDocumentOptions>(std::move(db), std::move(ddoc));
}

std::shared_ptr<DeleteDesignDocumentOptions> VandrelV1::NewDeleteDesignDocumentOptions(std::string db,
                                                                                       std::string ddoc) const {
    return InDesignDocument<DeleteDesignDocumentOptions>(std::move(db), std::move(ddoc));
}

std::shared_ptr<GetDesignDocumentOptions> VandrelV1::NewGetDesignDocumentOptions(std::string db,
                                                                                 std::string ddoc) const {
    return InDesignDocument<GetDesignDocumentOptions>(std::move(db), std::move(ddoc));
}

// A null designDocument is stored like any other pointer. The body is not copied, so edits made
// through another pointer to it show up in the record until it is used.
std::shared_ptr<PutDesignDocumentOptions> VandrelV1::NewPutDesignDocumentOptions(
    std::string db, std::string ddoc, std::shared_ptr<DesignDocument> designDocument) const {
    auto options = InDesignDocument<PutDesignDocumentOptions>(std::move(db), std::move(ddoc));
    options->DesignDocument = std::move(designDocument);
    return options;
}

std::shared_ptr<GetDesignDocumentInformationOptions> VandrelV1::NewGetDesignDocumentInformationOptions(
    std::string db, std::string ddoc) const {
    return InDesignDocument<GetDesignDocumentInformationOptions>(std::move(db), std::move(ddoc));
}

std::shared_ptr<PostDesignDocsOptions> VandrelV1::NewPostDesignDocsOptions(std::string db) const {
    return InDatabase<PostDesignDocsOptions>(std::move(db));
}

std::shared_ptr<PostDesignDocsQueriesOptions> VandrelV1::NewPostDesignDocsQueriesOptions(
    std::string db, std::shared_ptr<std::vector<AllDocsQuery>> queries) const {
    auto options = InDatabase<PostDesignDocsQueriesOptions>(std::move(db));
    options->Queries = std::move(queries);
    return options;
}

// The view name is set after the helper returns because the helper knows only the two names that
// its callers have in common.
std::shared_ptr<PostViewOptions> VandrelV1::NewPostViewOptions(std::string db, std::string ddoc,
                                                               std::string view) const {
    auto options = InDesignDocument<PostViewOptions>(std::move(db), std::move(ddoc));
    options->View = std::move(view);
    return options;
}

// Takes the same three names as NewPostViewOptions, plus a shared list of queries that is passed
// on without a look at its length, so an empty list is kept as an empty list.
std::shared_ptr<PostViewQueriesOptions> VandrelV1::NewPostViewQueriesOptions(
    std::string db, std::string ddoc, std::string view, std::shared_ptr<std::vector<ViewQuery>> queries) const {
    auto options = InDesignDocument<PostViewQueriesOptions>(std::move(db), std::move(ddoc));
    options->View = std::move(view);
    options->Queries = std::move(queries);
    return options;
}

std::shared_ptr<PostExplainOptions> VandrelV1::NewPostExplainOptions(
    std::string db, std::shared_ptr<std::map<std::string, core::JsonValue>> selector) const {
    auto options = InDatabase<PostExplainOptions>(std::move(db));
    options->Selector = std::move(selector);
    return options;
}

// Takes the same arguments as NewPostExplainOptions, so one selector map can be given to both to
// explain a query and then run it; the two records then share that map.
std::shared_ptr<PostFindOptions> VandrelV1::NewPostFindOptions(
    std::string db, std::shared_ptr<std::map<std::string, core::JsonValue>> selector) const {
    auto options = InDatabase<PostFindOptions>(std::move(db));
    options->Selector = std::move(selector);
    return options;
}

std::shared_ptr<GetIndexesInformationOptions> VandrelV1::NewGetIndexesInformationOptions(std::string db) const {
    return InDatabase<GetIndexesInformationOptions>(std::move(db));
}

std::shared_ptr<PostIndexOptions> VandrelV1::NewPostIndexOptions(std::string db,
                                                                 std::shared_ptr<IndexDefinition> index) const {
    auto options = InDatabase<PostIndexOptions>(std::move(db));
    options->Index = std::move(index);
    return options;
}

// Four strings in a row mean a swapped pair still compiles. With "orders", "idx", "json",
// "by-date" the record gets Db "orders", Ddoc "idx", Type "json" and Index "by-date".
std::shared_ptr<DeleteIndexOptions> VandrelV1::NewDeleteIndexOptions(std::string db, std::string ddoc,
                                                                     std::string typeVar, std::string index) const {
    auto options = InDesignDocument<DeleteIndexOptions>(std::move(db), std::move(ddoc));
    options->Type = std::move(typeVar);
    options->Index = std::move(index);
    return options;
}

}  // namespace dbclient::vandrelv1
