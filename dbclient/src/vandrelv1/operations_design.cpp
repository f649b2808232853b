// The design-document and view operations: test for, read and write one
// design document and the state of its view index, and query one view
// with one query or several.

#include "vandrelv1/detail/operation.hpp"

namespace dbclient::vandrelv1 {

namespace {

using namespace detail::rows;

using HeadOptions = HeadDesignDocumentOptions;
using DeleteOptions = DeleteDesignDocumentOptions;
using GetOptions = GetDesignDocumentOptions;
using PutOptions = PutDesignDocumentOptions;
using InfoOptions = GetDesignDocumentInformationOptions;
using DocsOptions = PostDesignDocsOptions;
using DocsQueriesOptions = PostDesignDocsQueriesOptions;
using ViewOptions = PostViewOptions;
using QueriesOptions = PostViewQueriesOptions;

// HEAD: no Accept, no body read.
constexpr auto kHeadDesignDocument = Operation<HeadOptions>(
    "HeadDesignDocument", "HEAD", "/{db}/_design/{ddoc}", "", Path("db", &HeadOptions::Db),
    Path("ddoc", &HeadOptions::Ddoc), Header("If-None-Match", &HeadOptions::IfNoneMatch));

// The template holds the _design/ part already, so Ddoc is the bare name: Db "orders" and Ddoc
// "app" give /orders/_design/app. The revision to delete can go out as the If-Match header or as
// the rev query; each row reads its own field, and the table has no prepare step that picks one
// when both are set.
constexpr auto kDeleteDesignDocument = Operation<DeleteOptions>(
    "DeleteDesignDocument", "DELETE", "/{db}/_design/{ddoc}", kJson, Path("db", &DeleteOptions::Db),
    Path("ddoc", &DeleteOptions::Ddoc), Header("If-Match", &DeleteOptions::IfMatch),
    Query("batch", &DeleteOptions::Batch), Query("rev", &DeleteOptions::Rev));

// The If-None-Match row makes the read conditional: under HTTP a server may answer 304 without a
// body when the caller's copy is current. The ten query rows carry the same wire names as those of
// kGetDocument in the document operations, so a query added to one table may be wanted in the
// other. Wire names are spelled out by hand, as in revs_info for RevsInfo; nothing ties them to
// the field names, so a misspelling still compiles.
constexpr auto kGetDesignDocument = Operation<GetOptions>(
    "GetDesignDocument", "GET", "/{db}/_design/{ddoc}", kJson, Path("db", &GetOptions::Db),
    Path("ddoc", &GetOptions::Ddoc), Header("If-None-Match", &GetOptions::IfNoneMatch),
    Query("attachments", &GetOptions::Attachments), Query("att_encoding_info", &GetOptions::AttEncodingInfo),
    Query("conflicts", &GetOptions::Conflicts), Query("deleted_conflicts", &GetOptions::DeletedConflicts),
    Query("latest", &GetOptions::Latest), Query("local_seq", &GetOptions::LocalSeq),
    Query("meta", &GetOptions::Meta), Query("rev", &GetOptions::Rev), Query("revs", &GetOptions::Revs),
    Query("revs_info", &GetOptions::RevsInfo));

// The design document is the whole body, in its own sorted encoding.
constexpr auto kPutDesignDocument = Operation<PutOptions>(
    "PutDesignDocument", "PUT", "/{db}/_design/{ddoc}", kJson, Path("db", &PutOptions::Db),
    Path("ddoc", &PutOptions::Ddoc), Header("If-Match", &PutOptions::IfMatch), Query("batch", &PutOptions::Batch),
    Query("new_edits", &PutOptions::NewEdits), Query("rev", &PutOptions::Rev),
    WholeBody(&PutOptions::DesignDocument));

// The fixed _info suffix follows the name segment, so Db "orders" and Ddoc "app" give
// /orders/_design/app/_info. There is no query or conditional header row: the two path values are
// all the table takes from the record. The answer is decoded as DesignDocumentInformation, not as
// the design document.
constexpr auto kGetDesignDocumentInformation =
    Operation<InfoOptions>("GetDesignDocumentInformation", "GET", "/{db}/_design/{ddoc}/_info", kJson,
                           Path("db", &InfoOptions::Db), Path("ddoc", &InfoOptions::Ddoc));

// A set Accept, a header field, replaces the fixed one. The keys are texts.
constexpr auto kPostDesignDocs = Operation<DocsOptions>(
    "PostDesignDocs", "POST", "/{db}/_design_docs", kJson, Path("db", &DocsOptions::Db),
    Header("Accept", &DocsOptions::Accept), Body("att_encoding_info", &DocsOptions::AttEncodingInfo),
    Body("attachments", &DocsOptions::Attachments), Body("conflicts", &DocsOptions::Conflicts),
    Body("descending", &DocsOptions::Descending), Body("include_docs", &DocsOptions::IncludeDocs),
    Body("inclusive_end", &DocsOptions::InclusiveEnd), Body("limit", &DocsOptions::Limit),
    Body("skip", &DocsOptions::Skip), Body("update_seq", &DocsOptions::UpdateSeq),
    Body("endkey", &DocsOptions::Endkey), Body("key", &DocsOptions::Key), Body("keys", &DocsOptions::Keys),
    Body("startkey", &DocsOptions::Startkey));

// The single body field is the list, so paging and key choices belong to the entries of Queries
// and have no row here, unlike in kPostDesignDocs. As there, a set Accept takes the place of the
// fixed kJson; the answer still goes to the model decoder UnmarshalAllDocsQueriesResult, so ask
// for a type whose body is JSON.
constexpr auto kPostDesignDocsQueries = Operation<DocsQueriesOptions>(
    "PostDesignDocsQueries", "POST", "/{db}/_design_docs/queries", kJson, Path("db", &DocsQueriesOptions::Db),
    Header("Accept", &DocsQueriesOptions::Accept), Body("queries", &DocsQueriesOptions::Queries));

// Keys go out in their own JSON form; a set null or empty list is sent.
constexpr auto kPostView = Operation<ViewOptions>(
    "PostView", "POST", "/{db}/_design/{ddoc}/_view/{view}", kJson, Path("db", &ViewOptions::Db),
    Path("ddoc", &ViewOptions::Ddoc), Path("view", &ViewOptions::View),
    Body("att_encoding_info", &ViewOptions::AttEncodingInfo), Body("attachments", &ViewOptions::Attachments),
    Body("conflicts", &ViewOptions::Conflicts), Body("descending", &ViewOptions::Descending),
    Body("include_docs", &ViewOptions::IncludeDocs), Body("inclusive_end", &ViewOptions::InclusiveEnd),
    Body("limit", &ViewOptions::Limit), Body("skip", &ViewOptions::Skip),
    Body("update_seq", &ViewOptions::UpdateSeq), Body("endkey", &ViewOptions::Endkey),
    Body("endkey_docid", &ViewOptions::EndkeyDocid), Body("group", &ViewOptions::Group),
    Body("group_level", &ViewOptions::GroupLevel), Body("key", &ViewOptions::Key), Body("keys", &ViewOptions::Keys),
    Body("reduce", &ViewOptions::Reduce), Body("stable", &ViewOptions::Stable),
    Body("startkey", &ViewOptions::Startkey), Body("startkey_docid", &ViewOptions::StartkeyDocid),
    Body("update", &ViewOptions::Update));

// Three path values are needed: Db "orders", Ddoc "app" and View "by_day" give
// /orders/_design/app/_view/by_day/queries. Options such as reduce, group and limit, which are
// body fields of their own in kPostView, go inside the entries of Queries here. There is no Accept
// row, so the media type is the one fixed in the table.
constexpr auto kPostViewQueries = Operation<QueriesOptions>(
    "PostViewQueries", "POST", "/{db}/_design/{ddoc}/_view/{view}/queries", kJson,
    Path("db", &QueriesOptions::Db), Path("ddoc", &QueriesOptions::Ddoc), Path("view", &QueriesOptions::View),
    Body("queries", &QueriesOptions::Queries));

}  // namespace

// The response reader decides what the caller gets: NoResult for HEAD, a decoded model for most,
// and the body as a stream for the two AsStream methods. Those two build their request by Variant
// from the table of the decoded method, with a new operation name and the same kJson, so a row
// added to kPostView or kPostViewQueries serves both forms. The design-document listings reuse the
// AllDocsResult and AllDocsQueriesResult decoders, so a change to either model also touches
// PostAllDocs or PostAllDocsQueries.
VANDREL_DEFINE_OPERATION(HeadResult, HeadDesignDocument, HeadDesignDocumentOptions, kHeadDesignDocument,
                         detail::NoResult())
VANDREL_DEFINE_OPERATION(OperationResult<DocumentResult>, DeleteDesignDocument, DeleteDesignDocumentOptions,
                         kDeleteDesignDocument, detail::ModelResult(UnmarshalDocumentResult))
VANDREL_DEFINE_OPERATION(OperationResult<DesignDocument>, GetDesignDocument, GetDesignDocumentOptions,
                         kGetDesignDocument, detail::ModelResult(UnmarshalDesignDocument))
VANDREL_DEFINE_OPERATION(OperationResult<DocumentResult>, PutDesignDocument, PutDesignDocumentOptions,
                         kPutDesignDocument, detail::ModelResult(UnmarshalDocumentResult))
VANDREL_DEFINE_OPERATION(OperationResult<DesignDocumentInformation>, GetDesignDocumentInformation,
                         GetDesignDocumentInformationOptions, kGetDesignDocumentInformation,
                         detail::ModelResult(UnmarshalDesignDocumentInformation))
VANDREL_DEFINE_OPERATION(OperationResult<AllDocsResult>, PostDesignDocs, PostDesignDocsOptions, kPostDesignDocs,
                         detail::ModelResult(UnmarshalAllDocsResult))
VANDREL_DEFINE_OPERATION(OperationResult<AllDocsQueriesResult>, PostDesignDocsQueries,
                         PostDesignDocsQueriesOptions, kPostDesignDocsQueries,
                         detail::ModelResult(UnmarshalAllDocsQueriesResult))
VANDREL_DEFINE_OPERATION(OperationResult<ViewResult>, PostView, PostViewOptions, kPostView,
                         detail::ModelResult(UnmarshalViewResult))
VANDREL_DEFINE_OPERATION(OperationResult<platform::http::BodyStream>, PostViewAsStream, PostViewOptions,
                         kPostView.Variant("PostViewAsStream", kJson), detail::StreamResult())
VANDREL_DEFINE_OPERATION(OperationResult<ViewQueriesResult>, PostViewQueries, PostViewQueriesOptions,
                         kPostViewQueries, detail::ModelResult(UnmarshalViewQueriesResult))
VANDREL_DEFINE_OPERATION(OperationResult<platform::http::BodyStream>, PostViewQueriesAsStream,
                         PostViewQueriesOptions, kPostViewQueries.Variant("PostViewQueriesAsStream", kJson),
                         detail::StreamResult())

}  // namespace dbclient::vandrelv1
