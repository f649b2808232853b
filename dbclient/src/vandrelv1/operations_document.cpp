// The document operations: single documents, all-documents listings, bulk
// writes and reads, local documents, revision comparisons and shards.

#include "vandrelv1/detail/document_kinds.hpp"
#include "vandrelv1/detail/operation.hpp"

namespace dbclient::vandrelv1 {

namespace {

using detail::Body;
using detail::ContentBody;
using detail::DefaultContentType;
using detail::FixedHeader;
using detail::Header;
using detail::Operation;
using detail::Path;
using detail::Query;
using detail::WholeBody;

// Used in three roles: as the Accept of ordinary calls, as the Accept of the AsStream variants,
// and as the fixed Content-Type of PostBulkDocs.
constexpr const char* kJson = "application/json";
// A body of this type is a run of parts split by a boundary, not one JSON value, so the tables
// that ask for it are paired with StreamResult and never with a model decoder.
constexpr const char* kMixed = "multipart/mixed";
// Also a multipart type, for parts that belong together as one whole; its tables return the stream
// undecoded too.
constexpr const char* kRelated = "multipart/related";

// --- documents

using HeadDoc = HeadDocumentOptions;
// The empty Accept argument and the NoResult reader go together: a HEAD answer has headers and no
// body to decode.
constexpr auto kHeadDocument = Operation<HeadDoc>(
    "HeadDocument", "HEAD", "/{db}/{doc_id}", "", Path("db", &HeadDoc::Db), Path("doc_id", &HeadDoc::DocID),
    Query("latest", &HeadDoc::Latest), Query("rev", &HeadDoc::Rev), Header("If-None-Match", &HeadDoc::IfNoneMatch));

using PostDoc = PostDocumentOptions;
// ContentBody gets two sources for the body, the Document model and the caller's Body. The
// Content-Type row reads the ContentType field, and the prepare step is bound to that same field
// and to Document, so keep it in step with the fields named in the rows. No doc_id is in the path:
// the POST goes to the database itself, while kPutDocument names the document.
constexpr auto kPostDocument =
    Operation<PostDoc>("PostDocument", "POST", "/{db}", kJson, Path("db", &PostDoc::Db),
                       Query("batch", &PostDoc::Batch), Header("Content-Type", &PostDoc::ContentType),
                       ContentBody(&PostDoc::Document, &PostDoc::Body))
        .WithPrepare(&DefaultContentType<&PostDoc::Document, &PostDoc::ContentType>);

using DeleteDoc = DeleteDocumentOptions;
// A Rev of "2-a" goes out as rev=2-a and an IfMatch as a header; the two rows are independent, and
// the table itself neither copies one to the other nor compares them.
constexpr auto kDeleteDocument = Operation<DeleteDoc>(
    "DeleteDocument", "DELETE", "/{db}/{doc_id}", kJson, Path("db", &DeleteDoc::Db),
    Path("doc_id", &DeleteDoc::DocID), Query("batch", &DeleteDoc::Batch), Query("rev", &DeleteDoc::Rev),
    Header("If-Match", &DeleteDoc::IfMatch));

using GetDoc = GetDocumentOptions;
// Base table for four methods: GetDocument uses it as it is, and the three variants below take
// over its path, query and header rows. A query added here therefore reaches the multipart and
// stream forms as well. The id is one escaped segment, so with Db "orders" a DocID of "a/b" gives
// /orders/a%2Fb and does not become two segments.
constexpr auto kGetDocument = Operation<GetDoc>(
    "GetDocument", "GET", "/{db}/{doc_id}", kJson, Path("db", &GetDoc::Db), Path("doc_id", &GetDoc::DocID),
    Query("attachments", &GetDoc::Attachments), Query("att_encoding_info", &GetDoc::AttEncodingInfo),
    Query("conflicts", &GetDoc::Conflicts), Query("deleted_conflicts", &GetDoc::DeletedConflicts),
    Query("latest", &GetDoc::Latest), Query("local_seq", &GetDoc::LocalSeq), Query("meta", &GetDoc::Meta),
    Query("rev", &GetDoc::Rev), Query("revs", &GetDoc::Revs), Query("revs_info", &GetDoc::RevsInfo),
    Header("If-None-Match", &GetDoc::IfNoneMatch));
// Asks for the document as separate parts; the operation name and the Accept are what Variant
// replaces.
constexpr auto kGetDocumentAsMixed = kGetDocument.Variant("GetDocumentAsMixed", kMixed);
constexpr auto kGetDocumentAsRelated = kGetDocument.Variant("GetDocumentAsRelated", kRelated);
// Accept is the same as in kGetDocument; what differs is the operation name here and StreamResult
// in the definition, which hands over the JSON undecoded.
constexpr auto kGetDocumentAsStream = kGetDocument.Variant("GetDocumentAsStream", kJson);

using PutDoc = PutDocumentOptions;
// Here the caller chooses the id, and there are rows for new_edits, rev and If-Match, which
// kPostDocument does not have. The body and its type use the same pairing of ContentBody and
// DefaultContentType as kPostDocument and kPutLocalDocument, so a change to that pairing concerns
// all three tables.
constexpr auto kPutDocument =
    Operation<PutDoc>("PutDocument", "PUT", "/{db}/{doc_id}", kJson, Path("db", &PutDoc::Db),
                      Path("doc_id", &PutDoc::DocID), Query("batch", &PutDoc::Batch),
                      Query("new_edits", &PutDoc::NewEdits), Query("rev", &PutDoc::Rev),
                      Header("Content-Type", &PutDoc::ContentType), Header("If-Match", &PutDoc::IfMatch),
                      ContentBody(&PutDoc::Document, &PutDoc::Body))
        .WithPrepare(&DefaultContentType<&PutDoc::Document, &PutDoc::ContentType>);

// --- all documents and bulk requests

using AllDocs = PostAllDocsOptions;
// The listing options travel in the JSON body, not in the query: a Limit of 10 and a Skip of 20
// give "limit":10 and "skip":20. The thirteen body rows are the same as those of kPostDesignDocs,
// which adds an Accept header row.
constexpr auto kPostAllDocs = Operation<AllDocs>(
    "PostAllDocs", "POST", "/{db}/_all_docs", kJson, Path("db", &AllDocs::Db),
    Body("att_encoding_info", &AllDocs::AttEncodingInfo), Body("attachments", &AllDocs::Attachments),
    Body("conflicts", &AllDocs::Conflicts), Body("descending", &AllDocs::Descending),
    Body("include_docs", &AllDocs::IncludeDocs), Body("inclusive_end", &AllDocs::InclusiveEnd),
    Body("limit", &AllDocs::Limit), Body("skip", &AllDocs::Skip), Body("update_seq", &AllDocs::UpdateSeq),
    Body("endkey", &AllDocs::Endkey), Body("key", &AllDocs::Key), Body("keys", &AllDocs::Keys),
    Body("startkey", &AllDocs::Startkey));
// Lets a caller read a long listing piece by piece in place of holding it as one AllDocsResult.
constexpr auto kPostAllDocsAsStream = kPostAllDocs.Variant("PostAllDocsAsStream", kJson);

using AllDocsQueries = PostAllDocsQueriesOptions;
// The listing options belong to the entries of Queries; the whole list goes out in one request and
// comes back as one AllDocsQueriesResult.
constexpr auto kPostAllDocsQueries =
    Operation<AllDocsQueries>("PostAllDocsQueries", "POST", "/{db}/_all_docs/queries", kJson,
                              Path("db", &AllDocsQueries::Db), Body("queries", &AllDocsQueries::Queries));
constexpr auto kPostAllDocsQueriesAsStream = kPostAllDocsQueries.Variant("PostAllDocsQueriesAsStream", kJson);

using BulkDocsOpts = PostBulkDocsOptions;
// No Content-Type field is read here: the type is fixed to JSON whichever body source is used, so
// there is no prepare step, and a caller who passes Body must supply JSON. The answer is a list at
// its top level, which is why the definition reads it with ModelListResult into a vector of
// DocumentResult and not with ModelResult.
constexpr auto kPostBulkDocs = Operation<BulkDocsOpts>(
    "PostBulkDocs", "POST", "/{db}/_bulk_docs", kJson, Path("db", &BulkDocsOpts::Db),
    FixedHeader("Content-Type", kJson), ContentBody(&BulkDocsOpts::BulkDocs, &BulkDocsOpts::Body));

using BulkGet = PostBulkGetOptions;
// The inputs are split: the four flags go in the query and only docs goes in the body. Turning a
// flag into a Body row would change the request on the wire, for this method and for the three
// variants below, which take over these rows.
constexpr auto kPostBulkGet = Operation<BulkGet>(
    "PostBulkGet", "POST", "/{db}/_bulk_get", kJson, Path("db", &BulkGet::Db),
    Query("attachments", &BulkGet::Attachments), Query("att_encoding_info", &BulkGet::AttEncodingInfo),
    Query("latest", &BulkGet::Latest), Query("revs", &BulkGet::Revs), Body("docs", &BulkGet::Docs));
// BulkGetResult is decoded from the JSON form alone; this variant and the next ask for multipart
// and return the stream.
constexpr auto kPostBulkGetAsMixed = kPostBulkGet.Variant("PostBulkGetAsMixed", kMixed);
constexpr auto kPostBulkGetAsRelated = kPostBulkGet.Variant("PostBulkGetAsRelated", kRelated);
constexpr auto kPostBulkGetAsStream = kPostBulkGet.Variant("PostBulkGetAsStream", kJson);

// --- local documents, revisions and shards

using HeadLocal = HeadLocalDocumentOptions;
// The fixed _local/ part is in the template, so DocID is the bare name: "setup" in "orders" gives
// /orders/_local/setup. The latest and rev queries of kHeadDocument have no row here.
constexpr auto kHeadLocalDocument =
    Operation<HeadLocal>("HeadLocalDocument", "HEAD", "/{db}/_local/{doc_id}", "", Path("db", &HeadLocal::Db),
                         Path("doc_id", &HeadLocal::DocID), Header("If-None-Match", &HeadLocal::IfNoneMatch));

using DeleteLocal = DeleteLocalDocumentOptions;
// Only batch is taken besides the path; unlike kDeleteDocument, this table has no row for rev or
// If-Match.
constexpr auto kDeleteLocalDocument =
    Operation<DeleteLocal>("DeleteLocalDocument", "DELETE", "/{db}/_local/{doc_id}", kJson,
                           Path("db", &DeleteLocal::Db), Path("doc_id", &DeleteLocal::DocID),
                           Query("batch", &DeleteLocal::Batch));

// A set `Accept` replaces the fixed one: its header row follows it.
using GetLocal = GetLocalDocumentOptions;
// Takes three of the ten queries of kGetDocument, rev not among them, yet the answer is decoded
// into the same Document model.
constexpr auto kGetLocalDocument = Operation<GetLocal>(
    "GetLocalDocument", "GET", "/{db}/_local/{doc_id}", kJson, Path("db", &GetLocal::Db),
    Path("doc_id", &GetLocal::DocID), Query("attachments", &GetLocal::Attachments),
    Query("att_encoding_info", &GetLocal::AttEncodingInfo), Query("local_seq", &GetLocal::LocalSeq),
    Header("Accept", &GetLocal::Accept), Header("If-None-Match", &GetLocal::IfNoneMatch));

using PutLocal = PutLocalDocumentOptions;
// The prepare step is again bound to the Document and ContentType fields that the rows read. The
// new_edits, rev and If-Match rows of kPutDocument are absent.
constexpr auto kPutLocalDocument =
    Operation<PutLocal>("PutLocalDocument", "PUT", "/{db}/_local/{doc_id}", kJson, Path("db", &PutLocal::Db),
                        Path("doc_id", &PutLocal::DocID), Query("batch", &PutLocal::Batch),
                        Header("Content-Type", &PutLocal::ContentType),
                        ContentBody(&PutLocal::Document, &PutLocal::Body))
        .WithPrepare(&DefaultContentType<&PutLocal::Document, &PutLocal::ContentType>);

using MissingRevs = PostMissingRevsOptions;
// WholeBody makes DocumentRevisions itself the JSON body, with no outer member around it as a Body
// row would add.
constexpr auto kPostMissingRevs =
    Operation<MissingRevs>("PostMissingRevs", "POST", "/{db}/_missing_revs", kJson, Path("db", &MissingRevs::Db),
                           WholeBody(&MissingRevs::DocumentRevisions));

using RevsDiffOpts = PostRevsDiffOptions;
// Same body form as kPostMissingRevs, but the answer is keyed at its top level, so ModelMapResult
// decodes the values with UnmarshalRevsDiff and gives a RevsDiffMap.
constexpr auto kPostRevsDiff =
    Operation<RevsDiffOpts>("PostRevsDiff", "POST", "/{db}/_revs_diff", kJson, Path("db", &RevsDiffOpts::Db),
                            WholeBody(&RevsDiffOpts::DocumentRevisions));

using Shards = GetShardsInformationOptions;
constexpr auto kGetShardsInformation =
    Operation<Shards>("GetShardsInformation", "GET", "/{db}/_shards", kJson, Path("db", &Shards::Db));

using DocShards = GetDocumentShardsInfoOptions;
// Extends the path above by one escaped segment: Db "orders" and DocID "a/b" give
// /orders/_shards/a%2Fb. The answer has its own model, DocumentShardInfo, and not
// ShardsInformation.
constexpr auto kGetDocumentShardsInfo =
    Operation<DocShards>("GetDocumentShardsInfo", "GET", "/{db}/_shards/{doc_id}", kJson,
                         Path("db", &DocShards::Db), Path("doc_id", &DocShards::DocID));

using Stream = OperationResult<platform::http::BodyStream>;

}  // namespace

// --- documents
VANDREL_DEFINE_OPERATION(HeadResult, HeadDocument, HeadDocumentOptions, kHeadDocument, detail::NoResult())
VANDREL_DEFINE_OPERATION(OperationResult<DocumentResult>, PostDocument, PostDocumentOptions, kPostDocument,
                         detail::ModelResult(UnmarshalDocumentResult))
VANDREL_DEFINE_OPERATION(OperationResult<DocumentResult>, DeleteDocument, DeleteDocumentOptions, kDeleteDocument,
                         detail::ModelResult(UnmarshalDocumentResult))
VANDREL_DEFINE_OPERATION(OperationResult<Document>, GetDocument, GetDocumentOptions, kGetDocument,
                         detail::ModelResult(UnmarshalDocument))
VANDREL_DEFINE_OPERATION(Stream, GetDocumentAsMixed, GetDocumentOptions, kGetDocumentAsMixed, detail::StreamResult())
VANDREL_DEFINE_OPERATION(Stream, GetDocumentAsRelated, GetDocumentOptions, kGetDocumentAsRelated,
                         detail::StreamResult())
VANDREL_DEFINE_OPERATION(Stream, GetDocumentAsStream, GetDocumentOptions, kGetDocumentAsStream,
                         detail::StreamResult())
VANDREL_DEFINE_OPERATION(OperationResult<DocumentResult>, PutDocument, PutDocumentOptions, kPutDocument,
                         detail::ModelResult(UnmarshalDocumentResult))

// --- all documents and bulk requests
VANDREL_DEFINE_OPERATION(OperationResult<AllDocsResult>, PostAllDocs, PostAllDocsOptions, kPostAllDocs,
                         detail::ModelResult(UnmarshalAllDocsResult))
VANDREL_DEFINE_OPERATION(Stream, PostAllDocsAsStream, PostAllDocsOptions, kPostAllDocsAsStream,
                         detail::StreamResult())
VANDREL_DEFINE_OPERATION(OperationResult<AllDocsQueriesResult>, PostAllDocsQueries, PostAllDocsQueriesOptions,
                         kPostAllDocsQueries, detail::ModelResult(UnmarshalAllDocsQueriesResult))
VANDREL_DEFINE_OPERATION(Stream, PostAllDocsQueriesAsStream, PostAllDocsQueriesOptions, kPostAllDocsQueriesAsStream,
                         detail::StreamResult())
VANDREL_DEFINE_OPERATION(OperationResult<std::vector<DocumentResult>>, PostBulkDocs, PostBulkDocsOptions,
                         kPostBulkDocs, detail::ModelListResult(UnmarshalDocumentResult))
VANDREL_DEFINE_OPERATION(OperationResult<BulkGetResult>, PostBulkGet, PostBulkGetOptions, kPostBulkGet,
                         detail::ModelResult(UnmarshalBulkGetResult))
VANDREL_DEFINE_OPERATION(Stream, PostBulkGetAsMixed, PostBulkGetOptions, kPostBulkGetAsMixed, detail::StreamResult())
VANDREL_DEFINE_OPERATION(Stream, PostBulkGetAsRelated, PostBulkGetOptions, kPostBulkGetAsRelated,
                         detail::StreamResult())
VANDREL_DEFINE_OPERATION(Stream, PostBulkGetAsStream, PostBulkGetOptions, kPostBulkGetAsStream,
                         detail::StreamResult())

// --- local documents, revisions and shards
VANDREL_DEFINE_OPERATION(HeadResult, HeadLocalDocument, HeadLocalDocumentOptions, kHeadLocalDocument,
                         detail::NoResult())
VANDREL_DEFINE_OPERATION(OperationResult<DocumentResult>, DeleteLocalDocument, DeleteLocalDocumentOptions,
                         kDeleteLocalDocument, detail::ModelResult(UnmarshalDocumentResult))
VANDREL_DEFINE_OPERATION(OperationResult<Document>, GetLocalDocument, GetLocalDocumentOptions, kGetLocalDocument,
                         detail::ModelResult(UnmarshalDocument))
VANDREL_DEFINE_OPERATION(OperationResult<DocumentResult>, PutLocalDocument, PutLocalDocumentOptions,
                         kPutLocalDocument, detail::ModelResult(UnmarshalDocumentResult))
VANDREL_DEFINE_OPERATION(OperationResult<MissingRevsResult>, PostMissingRevs, PostMissingRevsOptions,
                         kPostMissingRevs, detail::ModelResult(UnmarshalMissingRevsResult))
VANDREL_DEFINE_OPERATION(OperationResult<RevsDiffMap>, PostRevsDiff, PostRevsDiffOptions, kPostRevsDiff,
                         detail::ModelMapResult(UnmarshalRevsDiff))
VANDREL_DEFINE_OPERATION(OperationResult<ShardsInformation>, GetShardsInformation, GetShardsInformationOptions,
                         kGetShardsInformation, detail::ModelResult(UnmarshalShardsInformation))
VANDREL_DEFINE_OPERATION(OperationResult<DocumentShardInfo>, GetDocumentShardsInfo, GetDocumentShardsInfoOptions,
                         kGetDocumentShardsInfo, detail::ModelResult(UnmarshalDocumentShardInfo))

}  // namespace dbclient::vandrelv1
