// The attachment operations, full-text search and the geospatial indexes.

#include "vandrelv1/detail/operation.hpp"
#include "vandrelv1/detail/search_kinds.hpp"

namespace dbclient::vandrelv1 {

namespace {

using namespace detail::rows;
using detail::RawContentBody;

// --- attachments -------------------------------------------------------------

using HeadA = HeadAttachmentOptions;
// The four attachment operations share this path text and differ in method, headers and body. With
// Db "shop", DocID "cat" and AttachmentName "front.png" the path is /shop/cat/front.png. Both
// conditional headers are offered, as for the GET, so a caller can check a cached copy without
// fetching the content.
constexpr auto kHeadAttachment = Operation<HeadA>(
    "HeadAttachment", "HEAD", "/{db}/{doc_id}/{attachment_name}", "", Path("db", &HeadA::Db),
    Path("doc_id", &HeadA::DocID), Path("attachment_name", &HeadA::AttachmentName), Query("rev", &HeadA::Rev),
    Header("If-Match", &HeadA::IfMatch), Header("If-None-Match", &HeadA::IfNoneMatch));

using DeleteA = DeleteAttachmentOptions;
// An attachment is part of its document, so removing one makes a new revision of that document.
// That is why the revision can be given, as "rev" or in If-Match, and why the answer is read as a
// DocumentResult. If-None-Match, which the two reading operations have, is absent here.
constexpr auto kDeleteAttachment = Operation<DeleteA>(
    "DeleteAttachment", "DELETE", "/{db}/{doc_id}/{attachment_name}", kJson, Path("db", &DeleteA::Db),
    Path("doc_id", &DeleteA::DocID), Path("attachment_name", &DeleteA::AttachmentName), Query("rev", &DeleteA::Rev),
    Query("batch", &DeleteA::Batch), Header("If-Match", &DeleteA::IfMatch));

// Any media type; a set Accept replaces "*/*".
using GetA = GetAttachmentOptions;
// The content can be of any size and type, so the definition below uses StreamResult and hands the
// caller a BodyStream where a model would need JSON. The Range header asks for part of the
// content: "bytes=0-99" means the first 100 bytes.
constexpr auto kGetAttachment = Operation<GetA>(
    "GetAttachment", "GET", "/{db}/{doc_id}/{attachment_name}", "*/*", Path("db", &GetA::Db),
    Path("doc_id", &GetA::DocID), Path("attachment_name", &GetA::AttachmentName), Query("rev", &GetA::Rev),
    Header("Accept", &GetA::Accept), Header("If-Match", &GetA::IfMatch), Header("If-None-Match", &GetA::IfNoneMatch),
    Header("Range", &GetA::Range));

// Content-Type from the record alone, right after the fixed Accept.
using PutA = PutAttachmentOptions;
// Two media types are at work here: kJson is what the client accepts back, the DocumentResult,
// while Content-Type describes the bytes being uploaded. The Content-Type row stands before
// If-Match to give the header order stated above, so keep it first among the Header rows.
// RawContentBody sends the attachment as it is, not as a JSON value, and comes from detail through
// its own using-declaration.
constexpr auto kPutAttachment = Operation<PutA>(
    "PutAttachment", "PUT", "/{db}/{doc_id}/{attachment_name}", kJson, Path("db", &PutA::Db),
    Path("doc_id", &PutA::DocID), Path("attachment_name", &PutA::AttachmentName), Query("rev", &PutA::Rev),
    Header("Content-Type", &PutA::ContentType), Header("If-Match", &PutA::IfMatch),
    RawContentBody(&PutA::Attachment));

// --- search --------------------------------------------------------------------

constexpr auto kPostSearchAnalyze = Operation<PostSearchAnalyzeOptions>(
    "PostSearchAnalyze", "POST", "/_search_analyze", kJson, Body("analyzer", &PostSearchAnalyzeOptions::Analyzer),
    Body("text", &PostSearchAnalyzeOptions::Text));

using Search = PostSearchOptions;
// The three Path rows fill the URL and the rest goes into the JSON body, so even a long query does
// not lengthen the URL. To page through results, a caller passes the bookmark of one answer into
// the next request. The rows from "counts" to "ranges" have no counterpart in the partition
// search, whose file uses the alias Search for a different options type, so rows copied between
// the files refer to other fields.
constexpr auto kPostSearch = Operation<Search>(
    "PostSearch", "POST", "/{db}/_design/{ddoc}/_search/{index}", kJson, Path("db", &Search::Db),
    Path("ddoc", &Search::Ddoc), Path("index", &Search::Index), Body("query", &Search::Query),
    Body("bookmark", &Search::Bookmark), Body("highlight_fields", &Search::HighlightFields),
    Body("highlight_number", &Search::HighlightNumber), Body("highlight_post_tag", &Search::HighlightPostTag),
    Body("highlight_pre_tag", &Search::HighlightPreTag), Body("highlight_size", &Search::HighlightSize),
    Body("include_docs", &Search::IncludeDocs), Body("include_fields", &Search::IncludeFields),
    Body("limit", &Search::Limit), Body("sort", &Search::Sort), Body("stale", &Search::Stale),
    Body("counts", &Search::Counts), Body("drilldown", &Search::Drilldown), Body("group_field", &Search::GroupField),
    Body("group_limit", &Search::GroupLimit), Body("group_sort", &Search::GroupSort),
    Body("ranges", &Search::Ranges));
// Variant derives a second operation from kPostSearch under a new name, so a row added there
// reaches this one too. It must stand after kPostSearch, whose value it is built from. What
// differs for the caller is the reader chosen below: a stream here, a SearchResult there.
constexpr auto kPostSearchAsStream = kPostSearch.Variant("PostSearchAsStream", kJson);

// "_design" is fixed text, so Ddoc supplies just the part after it: Ddoc "books" and Index "title"
// give /{db}/_design/books/_search_info/title. The segment is "_search_info", not "_search", which
// would address the query itself.
constexpr auto kGetSearchInfo = Operation<GetSearchInfoOptions>(
    "GetSearchInfo", "GET", "/{db}/_design/{ddoc}/_search_info/{index}", kJson, Path("db", &GetSearchInfoOptions::Db),
    Path("ddoc", &GetSearchInfoOptions::Ddoc), Path("index", &GetSearchInfoOptions::Index));

// --- geospatial ------------------------------------------------------------------

// The only query of the client with floating-point values.
using Geo = GetGeoOptions;
// As a GET this puts all its search options in the query, where kPostSearch uses a body. The table
// lists the geometry options, such as bbox, lat with lon and radius, or rangex with rangey, as
// independent rows and states no rule on which of them belong together. Results can be paged by
// bookmark or by skip and limit.
constexpr auto kGetGeo = Operation<Geo>(
    "GetGeo", "GET", "/{db}/_design/{ddoc}/_geo/{index}", kJson, Path("db", &Geo::Db), Path("ddoc", &Geo::Ddoc),
    Path("index", &Geo::Index), Query("bbox", &Geo::Bbox), Query("bookmark", &Geo::Bookmark),
    Query("format", &Geo::Format), Query("g", &Geo::G), Query("include_docs", &Geo::IncludeDocs),
    Query("lat", &Geo::Lat), Query("limit", &Geo::Limit), Query("lon", &Geo::Lon), Query("nearest", &Geo::Nearest),
    Query("radius", &Geo::Radius), Query("rangex", &Geo::Rangex), Query("rangey", &Geo::Rangey),
    Query("relation", &Geo::Relation), Query("skip", &Geo::Skip), Query("stale", &Geo::Stale));
// Reuses the rows of kGetGeo and its options type, so one GetGeoOptions value serves both calls.
// The difference is that this result is handed over unparsed.
constexpr auto kGetGeoAsStream = kGetGeo.Variant("GetGeoAsStream", kJson);

// A POST without body, so without Content-Type and Content-Encoding.
constexpr auto kPostGeoCleanup = Operation<PostGeoCleanupOptions>("PostGeoCleanup", "POST", "/{db}/_geo_cleanup",
                                                                  kJson, Path("db", &PostGeoCleanupOptions::Db));

// Describes the index instead of querying it, so the path has "_geo_info" in place of "_geo" and
// there are no Query rows. The names in the Path rows must match the placeholders in the path
// text, including "ddoc".
constexpr auto kGetGeoIndexInformation = Operation<GetGeoIndexInformationOptions>(
    "GetGeoIndexInformation", "GET", "/{db}/_design/{ddoc}/_geo_info/{index}", kJson,
    Path("db", &GetGeoIndexInformationOptions::Db), Path("ddoc", &GetGeoIndexInformationOptions::Ddoc),
    Path("index", &GetGeoIndexInformationOptions::Index));

}  // namespace

// PostSearch and PostSearchAsStream take the same options type, as do GetGeo and GetGeoAsStream.
// The options type therefore cannot reveal a mix-up within a pair: check that the stream entry
// names the AsStream table and StreamResult, and the other the base table and its ModelResult.
// Putting and deleting an attachment share UnmarshalDocumentResult, because both answer with the
// document's new state.
VANDREL_DEFINE_OPERATION(HeadResult, HeadAttachment, HeadAttachmentOptions, kHeadAttachment, detail::NoResult())
VANDREL_DEFINE_OPERATION(OperationResult<platform::http::BodyStream>, GetAttachment, GetAttachmentOptions,
                         kGetAttachment, detail::StreamResult())
VANDREL_DEFINE_OPERATION(OperationResult<DocumentResult>, PutAttachment, PutAttachmentOptions, kPutAttachment,
                         detail::ModelResult(UnmarshalDocumentResult))
VANDREL_DEFINE_OPERATION(OperationResult<DocumentResult>, DeleteAttachment, DeleteAttachmentOptions,
                         kDeleteAttachment, detail::ModelResult(UnmarshalDocumentResult))

VANDREL_DEFINE_OPERATION(OperationResult<SearchAnalyzeResult>, PostSearchAnalyze, PostSearchAnalyzeOptions,
                         kPostSearchAnalyze, detail::ModelResult(UnmarshalSearchAnalyzeResult))
VANDREL_DEFINE_OPERATION(OperationResult<SearchResult>, PostSearch, PostSearchOptions, kPostSearch,
                         detail::ModelResult(UnmarshalSearchResult))
VANDREL_DEFINE_OPERATION(OperationResult<platform::http::BodyStream>, PostSearchAsStream, PostSearchOptions,
                         kPostSearchAsStream, detail::StreamResult())
VANDREL_DEFINE_OPERATION(OperationResult<SearchInfoResult>, GetSearchInfo, GetSearchInfoOptions, kGetSearchInfo,
                         detail::ModelResult(UnmarshalSearchInfoResult))
VANDREL_DEFINE_OPERATION(OperationResult<GeoResult>, GetGeo, GetGeoOptions, kGetGeo,
                         detail::ModelResult(UnmarshalGeoResult))
VANDREL_DEFINE_OPERATION(OperationResult<platform::http::BodyStream>, GetGeoAsStream, GetGeoOptions,
                         kGetGeoAsStream, detail::StreamResult())
VANDREL_DEFINE_OPERATION(OperationResult<Ok>, PostGeoCleanup, PostGeoCleanupOptions, kPostGeoCleanup,
                         detail::ModelResult(UnmarshalOk))
VANDREL_DEFINE_OPERATION(OperationResult<GeoIndexInformation>, GetGeoIndexInformation,
                         GetGeoIndexInformationOptions, kGetGeoIndexInformation,
                         detail::ModelResult(UnmarshalGeoIndexInformation))

}  // namespace dbclient::vandrelv1
