// The selector-query and index operations: run or explain a selector
// query, and list, make and delete the indexes behind them. Every input
// that is not a path value travels in the JSON body.

#include "vandrelv1/detail/operation.hpp"

namespace dbclient::vandrelv1 {

namespace {

using namespace detail::rows;

// The selector-query body, the same for both records.
template <class O>
constexpr auto SelectorQuery(std::string_view id, std::string_view path) {
    return Operation<O>(id, "POST", path, kJson, Path("db", &O::Db), Body("selector", &O::Selector),
                        Body("bookmark", &O::Bookmark), Body("conflicts", &O::Conflicts),
                        Body("execution_stats", &O::ExecutionStats), Body("fields", &O::Fields),
                        Body("limit", &O::Limit), Body("skip", &O::Skip), Body("sort", &O::Sort),
                        Body("stable", &O::Stable), Body("update", &O::Update), Body("use_index", &O::UseIndex),
                        Body("r", &O::R));
}

constexpr auto kPostExplain = SelectorQuery<PostExplainOptions>("PostExplain", "/{db}/_explain");
constexpr auto kPostFind = SelectorQuery<PostFindOptions>("PostFind", "/{db}/_find");

constexpr auto kGetIndexesInformation = Operation<GetIndexesInformationOptions>(
    "GetIndexesInformation", "GET", "/{db}/_index", kJson, Path("db", &GetIndexesInformationOptions::Db));

constexpr auto kPostIndex = Operation<PostIndexOptions>(
    "PostIndex", "POST", "/{db}/_index", kJson, Path("db", &PostIndexOptions::Db),
    Body("index", &PostIndexOptions::Index), Body("ddoc", &PostIndexOptions::Ddoc),
    Body("def", &PostIndexOptions::Def), Body("name", &PostIndexOptions::Name),
    Body("partitioned", &PostIndexOptions::Partitioned), Body("type", &PostIndexOptions::Type));

// Each name is one escaped segment: a "_design/" prefix in Ddoc stays inside it.
constexpr auto kDeleteIndex = Operation<DeleteIndexOptions>(
    "DeleteIndex", "DELETE", "/{db}/_index/_design/{ddoc}/{type}/{index}", kJson,
    Path("db", &DeleteIndexOptions::Db), Path("ddoc", &DeleteIndexOptions::Ddoc),
    Path("type", &DeleteIndexOptions::Type), Path("index", &DeleteIndexOptions::Index));

}  // namespace

VANDREL_DEFINE_OPERATION(OperationResult<ExplainResult>, PostExplain, PostExplainOptions, kPostExplain,
                         detail::ModelResult(UnmarshalExplainResult))
VANDREL_DEFINE_OPERATION(OperationResult<FindResult>, PostFind, PostFindOptions, kPostFind,
                         detail::ModelResult(UnmarshalFindResult))
VANDREL_DEFINE_OPERATION(OperationResult<platform::http::BodyStream>, PostFindAsStream, PostFindOptions,
                         kPostFind.Variant("PostFindAsStream", kJson), detail::StreamResult())
VANDREL_DEFINE_OPERATION(OperationResult<IndexesInformation>, GetIndexesInformation, GetIndexesInformationOptions,
                         kGetIndexesInformation, detail::ModelResult(UnmarshalIndexesInformation))
VANDREL_DEFINE_OPERATION(OperationResult<IndexResult>, PostIndex, PostIndexOptions, kPostIndex,
                         detail::ModelResult(UnmarshalIndexResult))
VANDREL_DEFINE_OPERATION(OperationResult<Ok>, DeleteIndex, DeleteIndexOptions, kDeleteIndex,
                         detail::ModelResult(UnmarshalOk))

}  // namespace dbclient::vandrelv1
