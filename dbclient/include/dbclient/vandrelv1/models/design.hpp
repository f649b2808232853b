#pragma once
// Design-document, view, query and index models: a design document and the
// view, search and geospatial definitions it holds, the state of its view
// index, the queries of multi-query requests, view results, selector-query
// results and plans, and selector-query indexes.

#include "dbclient/vandrelv1/models/model_support.hpp"
#include "dbclient/vandrelv1/models/document.hpp"
#include "dbclient/vandrelv1/models/server.hpp"

namespace dbclient::vandrelv1 {

// The options of a design document (a nested model, not an option record).
struct DesignDocumentOptions {
    CORE_RECORD(vandrelv1, DesignDocumentOptions)
    std::optional<bool> Partitioned;

    CORE_FIELDS { return std::tuple{CORE_FIELD(Partitioned, "partitioned")}; }
};

// One view: its map function and, optionally, its reduce function.
struct DesignDocumentViewsMapReduce {
    CORE_RECORD(vandrelv1, DesignDocumentViewsMapReduce)
    std::optional<std::string> Map;
    std::optional<std::string> Reduce;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Map, "map", core::Required),
            CORE_FIELD(Reduce, "reduce"),
        };
    }
};

// An analyzer by name with its stop words.
struct Analyzer {
    CORE_RECORD(vandrelv1, Analyzer)
    std::optional<std::string> Name;
    std::shared_ptr<std::vector<std::string>> Stopwords;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Name, "name"),
            CORE_FIELD(Stopwords, "stopwords"),
        };
    }
};

// An analyzer with analyzers of their own for single fields. Its member
// `Fields` names the table `FieldTable()`.
struct AnalyzerConfiguration {
    CORE_RECORD(vandrelv1, AnalyzerConfiguration)
    std::optional<std::string> Name;
    std::shared_ptr<std::vector<std::string>> Stopwords;
    std::shared_ptr<std::map<std::string, Analyzer>> Fields;

    CORE_FIELD_TABLE {
        return std::tuple{
            CORE_FIELD(Name, "name"),
            CORE_FIELD(Stopwords, "stopwords"),
            CORE_FIELD(Fields, "fields"),
        };
    }
};

// One search index: its index function and analyzer configuration.
struct SearchIndexDefinition {
    CORE_RECORD(vandrelv1, SearchIndexDefinition)
    std::shared_ptr<AnalyzerConfiguration> Analyzer;
    std::optional<std::string> Index;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Analyzer, "analyzer"),
            CORE_FIELD(Index, "index", core::Required),
        };
    }
};

// One geospatial index: its index function.
struct GeoIndexDefinition {
    CORE_RECORD(vandrelv1, GeoIndexDefinition)
    std::optional<std::string> Index;

    CORE_FIELDS { return std::tuple{CORE_FIELD(Index, "index", core::Required)}; }
};

// A design document: the nine underscore members of a document, then what
// it defines; every other member is an extra.
struct DesignDocument : core::OpenModel<DesignDocument, core::JsonValue> {
    CORE_RECORD(vandrelv1, DesignDocument)
    std::shared_ptr<std::map<std::string, Attachment>> Attachments;
    std::shared_ptr<std::vector<std::string>> Conflicts;
    std::optional<bool> Deleted;
    std::shared_ptr<std::vector<std::string>> DeletedConflicts;
    std::optional<std::string> ID;
    std::optional<std::string> LocalSeq;
    std::optional<std::string> Rev;
    std::shared_ptr<::dbclient::vandrelv1::Revisions> Revisions;
    std::shared_ptr<std::vector<DocumentRevisionStatus>> RevsInfo;
    std::optional<bool> Autoupdate;
    std::shared_ptr<std::map<std::string, std::string>> Filters;
    std::shared_ptr<std::map<std::string, SearchIndexDefinition>> Indexes;
    std::optional<std::string> Language;
    std::shared_ptr<DesignDocumentOptions> Options;
    std::shared_ptr<std::map<std::string, std::string>> Updates;
    // A map of text to text, not a single function text.
    std::shared_ptr<std::map<std::string, std::string>> ValidateDocUpdate;
    std::shared_ptr<std::map<std::string, DesignDocumentViewsMapReduce>> Views;
    std::shared_ptr<std::map<std::string, GeoIndexDefinition>> StIndexes;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Attachments, "_attachments"),
            CORE_FIELD(Conflicts, "_conflicts"),
            CORE_FIELD(Deleted, "_deleted"),
            CORE_FIELD(DeletedConflicts, "_deleted_conflicts"),
            CORE_FIELD(ID, "_id"),
            CORE_FIELD(LocalSeq, "_local_seq"),
            CORE_FIELD(Rev, "_rev"),
            CORE_FIELD(Revisions, "_revisions"),
            CORE_FIELD(RevsInfo, "_revs_info"),
            CORE_FIELD(Autoupdate, "autoupdate"),
            CORE_FIELD(Filters, "filters"),
            CORE_FIELD(Indexes, "indexes"),
            CORE_FIELD(Language, "language"),
            CORE_FIELD(Options, "options"),
            CORE_FIELD(Updates, "updates"),
            CORE_FIELD(ValidateDocUpdate, "validate_doc_update"),
            CORE_FIELD(Views, "views"),
            CORE_FIELD(StIndexes, "st_indexes"),
        };
    }
};

// The state of a design document's view index.
struct DesignDocumentViewIndex {
    CORE_RECORD(vandrelv1, DesignDocumentViewIndex)
    std::optional<bool> CompactRunning;
    std::optional<std::string> Language;
    std::optional<std::string> Signature;
    std::shared_ptr<ContentInformationSizes> Sizes;
    std::optional<std::string> UpdateSeq;
    std::optional<bool> UpdaterRunning;
    std::optional<std::int64_t> WaitingClients;
    std::optional<bool> WaitingCommit;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(CompactRunning, "compact_running", core::Required),
            CORE_FIELD(Language, "language", core::Required),
            CORE_FIELD(Signature, "signature", core::Required),
            CORE_FIELD(Sizes, "sizes", core::Required),
            CORE_FIELD(UpdateSeq, "update_seq", core::Required),
            CORE_FIELD(UpdaterRunning, "updater_running", core::Required),
            CORE_FIELD(WaitingClients, "waiting_clients", core::Required),
            CORE_FIELD(WaitingCommit, "waiting_commit", core::Required),
        };
    }
};

// A design document's name and the state of its view index.
struct DesignDocumentInformation {
    CORE_RECORD(vandrelv1, DesignDocumentInformation)
    std::optional<std::string> Name;
    std::shared_ptr<DesignDocumentViewIndex> ViewIndex;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Name, "name", core::Required),
            CORE_FIELD(ViewIndex, "view_index", core::Required),
        };
    }
};

// One all-documents query of a multi-query request; its keys are texts.
// Only sent. A set `Keys` is written even when empty: left out, "no keys"
// would ask for every row.
struct AllDocsQuery {
    CORE_RECORD(vandrelv1, AllDocsQuery)
    std::optional<bool> AttEncodingInfo;
    std::optional<bool> Attachments;
    std::optional<bool> Conflicts;
    std::optional<bool> Descending;
    std::optional<bool> IncludeDocs;
    std::optional<bool> InclusiveEnd;
    std::optional<std::int64_t> Limit;
    std::optional<std::int64_t> Skip;
    std::optional<bool> UpdateSeq;
    std::optional<std::string> Endkey;
    std::optional<std::string> Key;
    std::shared_ptr<std::vector<std::string>> Keys;
    std::optional<std::string> Startkey;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(AttEncodingInfo, "att_encoding_info"),
            CORE_FIELD(Attachments, "attachments"),
            CORE_FIELD(Conflicts, "conflicts"),
            CORE_FIELD(Descending, "descending"),
            CORE_FIELD(IncludeDocs, "include_docs"),
            CORE_FIELD(InclusiveEnd, "inclusive_end"),
            CORE_FIELD(Limit, "limit"),
            CORE_FIELD(Skip, "skip"),
            CORE_FIELD(UpdateSeq, "update_seq"),
            CORE_FIELD(Endkey, "endkey"),
            CORE_FIELD(Key, "key"),
            CORE_FIELD(Keys, "keys").WrittenWhenSet(),
            CORE_FIELD(Startkey, "startkey"),
        };
    }
};

// One view query of a multi-query request; its keys are any JSON values (a
// JSON null the caller set is sent as null). Only sent; a set `Keys` is
// written even when empty, as in AllDocsQuery.
struct ViewQuery {
    CORE_RECORD(vandrelv1, ViewQuery)
    std::optional<bool> AttEncodingInfo;
    std::optional<bool> Attachments;
    std::optional<bool> Conflicts;
    std::optional<bool> Descending;
    std::optional<bool> IncludeDocs;
    std::optional<bool> InclusiveEnd;
    std::optional<std::int64_t> Limit;
    std::optional<std::int64_t> Skip;
    std::optional<bool> UpdateSeq;
    std::shared_ptr<core::JsonValue> Endkey;
    std::optional<std::string> EndkeyDocid;
    std::optional<bool> Group;
    std::optional<std::int64_t> GroupLevel;
    std::shared_ptr<core::JsonValue> Key;
    std::shared_ptr<std::vector<core::JsonValue>> Keys;
    std::optional<bool> Reduce;
    std::optional<bool> Stable;
    std::shared_ptr<core::JsonValue> Startkey;
    std::optional<std::string> StartkeyDocid;
    std::optional<std::string> Update;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(AttEncodingInfo, "att_encoding_info"),
            CORE_FIELD(Attachments, "attachments"),
            CORE_FIELD(Conflicts, "conflicts"),
            CORE_FIELD(Descending, "descending"),
            CORE_FIELD(IncludeDocs, "include_docs"),
            CORE_FIELD(InclusiveEnd, "inclusive_end"),
            CORE_FIELD(Limit, "limit"),
            CORE_FIELD(Skip, "skip"),
            CORE_FIELD(UpdateSeq, "update_seq"),
            CORE_FIELD(Endkey, "endkey"),
            CORE_FIELD(EndkeyDocid, "endkey_docid"),
            CORE_FIELD(Group, "group"),
            CORE_FIELD(GroupLevel, "group_level"),
            CORE_FIELD(Key, "key"),
            CORE_FIELD(Keys, "keys").WrittenWhenSet(),
            CORE_FIELD(Reduce, "reduce"),
            CORE_FIELD(Stable, "stable"),
            CORE_FIELD(Startkey, "startkey"),
            CORE_FIELD(StartkeyDocid, "startkey_docid"),
            CORE_FIELD(Update, "update"),
        };
    }
};

// One row of a view result, or an error with its reason.
struct ViewResultRow {
    CORE_RECORD(vandrelv1, ViewResultRow)
    std::optional<std::string> CausedBy;
    std::optional<std::string> Error;
    std::optional<std::string> Reason;
    std::shared_ptr<Document> Doc;
    std::optional<std::string> ID;
    std::shared_ptr<core::JsonValue> Key;
    std::shared_ptr<core::JsonValue> Value;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(CausedBy, "caused_by"),
            CORE_FIELD(Error, "error"),
            CORE_FIELD(Reason, "reason"),
            CORE_FIELD(Doc, "doc"),
            CORE_FIELD(ID, "id"),
            CORE_FIELD(Key, "key", core::Required),
            CORE_FIELD(Value, "value", core::Required),
        };
    }
};

// The result of one view query.
struct ViewResult {
    CORE_RECORD(vandrelv1, ViewResult)
    std::optional<std::int64_t> TotalRows;
    std::optional<std::string> UpdateSeq;
    std::shared_ptr<std::vector<ViewResultRow>> Rows;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(TotalRows, "total_rows"),
            CORE_FIELD(UpdateSeq, "update_seq"),
            CORE_FIELD(Rows, "rows", core::Required),
        };
    }
};

// The results of several view queries, in the order of the queries.
struct ViewQueriesResult {
    CORE_RECORD(vandrelv1, ViewQueriesResult)
    std::shared_ptr<std::vector<ViewResult>> Results;

    CORE_FIELDS { return std::tuple{CORE_FIELD(Results, "results", core::Required)}; }
};

// Execution statistics of a selector query (the time in milliseconds).
struct ExecutionStats {
    CORE_RECORD(vandrelv1, ExecutionStats)
    std::optional<double> ExecutionTimeMs;
    std::optional<std::int64_t> ResultsReturned;
    std::optional<std::int64_t> TotalDocsExamined;
    std::optional<std::int64_t> TotalKeysExamined;
    std::optional<std::int64_t> TotalQuorumDocsExamined;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(ExecutionTimeMs, "execution_time_ms", core::Required),
            CORE_FIELD(ResultsReturned, "results_returned", core::Required),
            CORE_FIELD(TotalDocsExamined, "total_docs_examined", core::Required),
            CORE_FIELD(TotalKeysExamined, "total_keys_examined", core::Required),
            CORE_FIELD(TotalQuorumDocsExamined, "total_quorum_docs_examined", core::Required),
        };
    }
};

// The documents a selector query found and the next page's bookmark.
struct FindResult {
    CORE_RECORD(vandrelv1, FindResult)
    std::optional<std::string> Bookmark;
    std::shared_ptr<std::vector<Document>> Docs;
    std::shared_ptr<::dbclient::vandrelv1::ExecutionStats> ExecutionStats;
    std::optional<std::string> Warning;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Bookmark, "bookmark", core::Required),
            CORE_FIELD(Docs, "docs", core::Required),
            CORE_FIELD(ExecutionStats, "execution_stats"),
            CORE_FIELD(Warning, "warning"),
        };
    }
};

// The default field of a text index.
struct IndexTextOperatorDefaultField {
    CORE_RECORD(vandrelv1, IndexTextOperatorDefaultField)
    std::shared_ptr<::dbclient::vandrelv1::Analyzer> Analyzer;
    std::optional<bool> Enabled;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Analyzer, "analyzer"),
            CORE_FIELD(Enabled, "enabled"),
        };
    }
};

// One field of an index definition; every undeclared member is an extra
// whose value must be text (a field name and its sort direction).
struct IndexField : core::OpenModel<IndexField, std::string> {
    CORE_RECORD(vandrelv1, IndexField)
    std::optional<std::string> Name;
    std::optional<std::string> Type;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Name, "name"),
            CORE_FIELD(Type, "type"),
        };
    }
};

// The definition of a selector-query index. Its member `Fields` names the
// table `FieldTable()`.
struct IndexDefinition {
    CORE_RECORD(vandrelv1, IndexDefinition)
    std::shared_ptr<Analyzer> DefaultAnalyzer;
    std::shared_ptr<IndexTextOperatorDefaultField> DefaultField;
    std::shared_ptr<std::vector<IndexField>> Fields;
    std::optional<bool> IndexArrayLengths;
    std::shared_ptr<std::map<std::string, core::JsonValue>> PartialFilterSelector;

    CORE_FIELD_TABLE {
        return std::tuple{
            CORE_FIELD(DefaultAnalyzer, "default_analyzer"),
            CORE_FIELD(DefaultField, "default_field"),
            CORE_FIELD(Fields, "fields"),
            CORE_FIELD(IndexArrayLengths, "index_array_lengths"),
            CORE_FIELD(PartialFilterSelector, "partial_filter_selector"),
        };
    }
};

// One index of a database.
struct IndexInformation {
    CORE_RECORD(vandrelv1, IndexInformation)
    std::optional<std::string> Ddoc;
    std::shared_ptr<IndexDefinition> Def;
    std::optional<std::string> Name;
    std::optional<std::string> Type;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Ddoc, "ddoc", core::Required),
            CORE_FIELD(Def, "def", core::Required),
            CORE_FIELD(Name, "name", core::Required),
            CORE_FIELD(Type, "type", core::Required),
        };
    }
};

// The indexes of a database and their number.
struct IndexesInformation {
    CORE_RECORD(vandrelv1, IndexesInformation)
    std::optional<std::int64_t> TotalRows;
    std::shared_ptr<std::vector<IndexInformation>> Indexes;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(TotalRows, "total_rows", core::Required),
            CORE_FIELD(Indexes, "indexes", core::Required),
        };
    }
};

// The answer to an index creation.
struct IndexResult {
    CORE_RECORD(vandrelv1, IndexResult)
    std::optional<std::string> ID;
    std::optional<std::string> Name;
    std::optional<std::string> Result;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(ID, "id", core::Required),
            CORE_FIELD(Name, "name", core::Required),
            CORE_FIELD(Result, "result", core::Required),
        };
    }
};

// The start and end keys of an index range.
struct ExplainResultRange {
    CORE_RECORD(vandrelv1, ExplainResultRange)
    std::shared_ptr<std::vector<core::JsonValue>> EndKey;
    std::shared_ptr<std::vector<core::JsonValue>> StartKey;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(EndKey, "end_key"),
            CORE_FIELD(StartKey, "start_key"),
        };
    }
};

// The plan of a selector query. Its member `Fields` names the table
// `FieldTable()`.
struct ExplainResult {
    CORE_RECORD(vandrelv1, ExplainResult)
    std::optional<std::string> Dbname;
    std::shared_ptr<std::vector<std::string>> Fields;
    std::shared_ptr<IndexInformation> Index;
    std::optional<std::int64_t> Limit;
    std::shared_ptr<std::map<std::string, core::JsonValue>> Opts;
    std::shared_ptr<ExplainResultRange> Range;
    std::shared_ptr<std::map<std::string, core::JsonValue>> Selector;
    std::optional<std::int64_t> Skip;

    CORE_FIELD_TABLE {
        return std::tuple{
            CORE_FIELD(Dbname, "dbname", core::Required),
            CORE_FIELD(Fields, "fields", core::Required),
            CORE_FIELD(Index, "index", core::Required),
            CORE_FIELD(Limit, "limit", core::Required),
            CORE_FIELD(Opts, "opts", core::Required),
            CORE_FIELD(Range, "range"),
            CORE_FIELD(Selector, "selector", core::Required),
            CORE_FIELD(Skip, "skip", core::Required),
        };
    }
};

VANDREL_DECLARE_DECODER(DesignDocumentOptions)
VANDREL_DECLARE_DECODER(DesignDocumentViewsMapReduce)
VANDREL_DECLARE_DECODER(Analyzer)
VANDREL_DECLARE_DECODER(AnalyzerConfiguration)
VANDREL_DECLARE_DECODER(SearchIndexDefinition)
VANDREL_DECLARE_DECODER(GeoIndexDefinition)
VANDREL_DECLARE_DECODER(DesignDocument)
VANDREL_DECLARE_DECODER(DesignDocumentViewIndex)
VANDREL_DECLARE_DECODER(DesignDocumentInformation)
VANDREL_DECLARE_DECODER(ViewResultRow)
VANDREL_DECLARE_DECODER(ViewResult)
VANDREL_DECLARE_DECODER(ViewQueriesResult)
VANDREL_DECLARE_DECODER(ExecutionStats)
VANDREL_DECLARE_DECODER(FindResult)
VANDREL_DECLARE_DECODER(IndexTextOperatorDefaultField)
VANDREL_DECLARE_DECODER(IndexField)
VANDREL_DECLARE_DECODER(IndexDefinition)
VANDREL_DECLARE_DECODER(IndexInformation)
VANDREL_DECLARE_DECODER(IndexesInformation)
VANDREL_DECLARE_DECODER(IndexResult)
VANDREL_DECLARE_DECODER(ExplainResultRange)
VANDREL_DECLARE_DECODER(ExplainResult)

// Every model of this header, for the generic round-trip test.
using DesignModels =
    std::tuple<DesignDocumentOptions, DesignDocumentViewsMapReduce, Analyzer, AnalyzerConfiguration,
               SearchIndexDefinition, GeoIndexDefinition, DesignDocument, DesignDocumentViewIndex,
               DesignDocumentInformation, AllDocsQuery, ViewQuery, ViewResultRow, ViewResult, ViewQueriesResult,
               ExecutionStats, FindResult, IndexTextOperatorDefaultField, IndexField, IndexDefinition,
               IndexInformation, IndexesInformation, IndexResult, ExplainResultRange, ExplainResult>;

}  // namespace dbclient::vandrelv1
