// The partition operations: a partition's information and the
// all-documents, search, view and selector queries inside one partition.
// Every input but the path travels in the JSON body.

#include "vandrelv1/detail/operation.hpp"

namespace dbclient::vandrelv1 {

namespace {

using namespace detail::rows;

// The one operation here without a Body row and without a stream counterpart. A Db of "sensors"
// and a PartitionKey of "a7" give /sensors/_partition/a7, the prefix that the other paths in this
// group extend.
constexpr auto kGetPartitionInformation = Operation<GetPartitionInformationOptions>(
    "GetPartitionInformation", "GET", "/{db}/_partition/{partition_key}", kJson,
    Path("db", &GetPartitionInformationOptions::Db),
    Path("partition_key", &GetPartitionInformationOptions::PartitionKey));

using AllDocs = PostPartitionAllDocsOptions;
// The partition is chosen by the path, so the key options narrow the result further within it. For
// example, with startkey "a7:1", endkey "a7:3" and inclusive_end false, the document "a7:3" itself
// is left out. With descending set the server walks the keys backwards, so startkey has to be the
// higher of the two. There are no reduce or group rows, since _all_docs has no reduce step.
constexpr auto kPostPartitionAllDocs = Operation<AllDocs>(
    "PostPartitionAllDocs", "POST", "/{db}/_partition/{partition_key}/_all_docs", kJson, Path("db", &AllDocs::Db),
    Path("partition_key", &AllDocs::PartitionKey), Body("att_encoding_info", &AllDocs::AttEncodingInfo),
    Body("attachments", &AllDocs::Attachments), Body("conflicts", &AllDocs::Conflicts),
    Body("descending", &AllDocs::Descending), Body("include_docs", &AllDocs::IncludeDocs),
    Body("inclusive_end", &AllDocs::InclusiveEnd), Body("limit", &AllDocs::Limit), Body("skip", &AllDocs::Skip),
    Body("update_seq", &AllDocs::UpdateSeq), Body("endkey", &AllDocs::Endkey), Body("key", &AllDocs::Key),
    Body("keys", &AllDocs::Keys), Body("startkey", &AllDocs::Startkey));
// Built from the table above, so both send the same path and body. It has to be declared after
// that table, and rows are added there, not here.
constexpr auto kPostPartitionAllDocsAsStream = kPostPartitionAllDocs.Variant("PostPartitionAllDocsAsStream", kJson);

// The search body without the grouping, counting, drill-down and range keys.
using Search = PostPartitionSearchOptions;
// Four placeholders need four Path rows, and the partition key comes before the design document:
// key "a7", Ddoc "books" and Index "title" give /{db}/_partition/a7/_design/books/_search/title.
// The Body rows repeat keys of kPostSearch but are a separate list, so a new key that both
// searches accept has to be added in both files.
constexpr auto kPostPartitionSearch = Operation<Search>(
    "PostPartitionSearch", "POST", "/{db}/_partition/{partition_key}/_design/{ddoc}/_search/{index}", kJson,
    Path("db", &Search::Db), Path("partition_key", &Search::PartitionKey), Path("ddoc", &Search::Ddoc),
    Path("index", &Search::Index), Body("query", &Search::Query), Body("bookmark", &Search::Bookmark),
    Body("highlight_fields", &Search::HighlightFields), Body("highlight_number", &Search::HighlightNumber),
    Body("highlight_post_tag", &Search::HighlightPostTag), Body("highlight_pre_tag", &Search::HighlightPreTag),
    Body("highlight_size", &Search::HighlightSize), Body("include_docs", &Search::IncludeDocs),
    Body("include_fields", &Search::IncludeFields), Body("limit", &Search::Limit), Body("sort", &Search::Sort),
    Body("stale", &Search::Stale));
// The name passed to Variant is the one thing that tells this operation apart from its base in the
// table itself, since the Accept value is kJson for both. Streaming changes how the answer is
// handed over, not what is asked for.
constexpr auto kPostPartitionSearchAsStream = kPostPartitionSearch.Variant("PostPartitionSearchAsStream", kJson);

using View = PostPartitionViewOptions;
// Has the body keys of the all-documents table plus those for views. group_level cuts array keys
// short when reducing: at level 2, rows with keys [2024,5,1] and [2024,5,9] fall into one group,
// [2024,5]. startkey_docid and endkey_docid settle where a range begins or ends among rows with
// equal keys, which a view can have. In View::View the left name is the alias for the options type
// and the right one its field holding the view's name.
constexpr auto kPostPartitionView = Operation<View>(
    "PostPartitionView", "POST", "/{db}/_partition/{partition_key}/_design/{ddoc}/_view/{view}", kJson,
    Path("db", &View::Db), Path("partition_key", &View::PartitionKey), Path("ddoc", &View::Ddoc),
    Path("view", &View::View), Body("att_encoding_info", &View::AttEncodingInfo),
    Body("attachments", &View::Attachments), Body("conflicts", &View::Conflicts),
    Body("descending", &View::Descending), Body("include_docs", &View::IncludeDocs),
    Body("inclusive_end", &View::InclusiveEnd), Body("limit", &View::Limit), Body("skip", &View::Skip),
    Body("update_seq", &View::UpdateSeq), Body("endkey", &View::Endkey), Body("endkey_docid", &View::EndkeyDocid),
    Body("group", &View::Group), Body("group_level", &View::GroupLevel), Body("key", &View::Key),
    Body("keys", &View::Keys), Body("reduce", &View::Reduce), Body("stable", &View::Stable),
    Body("startkey", &View::Startkey), Body("startkey_docid", &View::StartkeyDocid), Body("update", &View::Update));
// Useful where a view returns many rows: the caller can work through the body as it arrives
// instead of waiting for a complete ViewResult.
constexpr auto kPostPartitionViewAsStream = kPostPartitionView.Variant("PostPartitionViewAsStream", kJson);

// The selector-query body without "r".
using Find = PostPartitionFindOptions;
// The path names no design document, because the server picks the index from the selector;
// use_index lets the caller suggest one. A selector such as {"year": {"$gt": 2010}} goes into the
// body under "selector" beside the other options, not as the body itself, which is why this is a
// Body row and not a WholeBody. Paging works by bookmark or by skip.
constexpr auto kPostPartitionFind = Operation<Find>(
    "PostPartitionFind", "POST", "/{db}/_partition/{partition_key}/_find", kJson, Path("db", &Find::Db),
    Path("partition_key", &Find::PartitionKey), Body("selector", &Find::Selector), Body("bookmark", &Find::Bookmark),
    Body("conflicts", &Find::Conflicts), Body("execution_stats", &Find::ExecutionStats),
    Body("fields", &Find::Fields), Body("limit", &Find::Limit), Body("skip", &Find::Skip), Body("sort", &Find::Sort),
    Body("stable", &Find::Stable), Body("update", &Find::Update), Body("use_index", &Find::UseIndex));
// Takes the same PostPartitionFindOptions as its base, so callers can switch between the parsed
// and the streamed form without rebuilding their options.
constexpr auto kPostPartitionFindAsStream = kPostPartitionFind.Variant("PostPartitionFindAsStream", kJson);

}  // namespace

// The query operations come in pairs over one options type, the first decoding into a model and
// the second giving out the BodyStream. UnmarshalSearchResult also serves the search over a whole
// database, so a change to that decoder affects both kinds of search. A caller of a stream entry
// gets the JSON text and has to parse it.
VANDREL_DEFINE_OPERATION(OperationResult<PartitionInformation>, GetPartitionInformation,
                         GetPartitionInformationOptions, kGetPartitionInformation,
                         detail::ModelResult(UnmarshalPartitionInformation))
VANDREL_DEFINE_OPERATION(OperationResult<AllDocsResult>, PostPartitionAllDocs, PostPartitionAllDocsOptions,
                         kPostPartitionAllDocs, detail::ModelResult(UnmarshalAllDocsResult))
VANDREL_DEFINE_OPERATION(OperationResult<platform::http::BodyStream>, PostPartitionAllDocsAsStream,
                         PostPartitionAllDocsOptions, kPostPartitionAllDocsAsStream, detail::StreamResult())
VANDREL_DEFINE_OPERATION(OperationResult<SearchResult>, PostPartitionSearch, PostPartitionSearchOptions,
                         kPostPartitionSearch, detail::ModelResult(UnmarshalSearchResult))
VANDREL_DEFINE_OPERATION(OperationResult<platform::http::BodyStream>, PostPartitionSearchAsStream,
                         PostPartitionSearchOptions, kPostPartitionSearchAsStream, detail::StreamResult())
VANDREL_DEFINE_OPERATION(OperationResult<ViewResult>, PostPartitionView, PostPartitionViewOptions,
                         kPostPartitionView, detail::ModelResult(UnmarshalViewResult))
VANDREL_DEFINE_OPERATION(OperationResult<platform::http::BodyStream>, PostPartitionViewAsStream,
                         PostPartitionViewOptions, kPostPartitionViewAsStream, detail::StreamResult())
VANDREL_DEFINE_OPERATION(OperationResult<FindResult>, PostPartitionFind, PostPartitionFindOptions,
                         kPostPartitionFind, detail::ModelResult(UnmarshalFindResult))
VANDREL_DEFINE_OPERATION(OperationResult<platform::http::BodyStream>, PostPartitionFindAsStream,
                         PostPartitionFindOptions, kPostPartitionFindAsStream, detail::StreamResult())

}  // namespace dbclient::vandrelv1
