#pragma once
// Document, bulk, revision and shard models: a database document with its
// attachments and revision history, the results of writing and reading
// documents one at a time and in bulk, revision comparisons and shards.

#include "dbclient/vandrelv1/models/model_support.hpp"

namespace dbclient::vandrelv1 {

// One attachment of a document, under its name in "_attachments".
struct Attachment {
    CORE_RECORD(vandrelv1, Attachment)
    std::optional<std::string> ContentType;
    std::optional<core::Bytes> Data;
    std::optional<std::string> Digest;
    std::optional<std::int64_t> EncodedLength;
    std::optional<std::string> Encoding;
    std::optional<bool> Follows;
    std::optional<std::int64_t> Length;
    std::optional<std::int64_t> Revpos;
    std::optional<bool> Stub;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(ContentType, "content_type"),
            CORE_FIELD(Data, "data"),
            CORE_FIELD(Digest, "digest"),
            CORE_FIELD(EncodedLength, "encoded_length"),
            CORE_FIELD(Encoding, "encoding"),
            CORE_FIELD(Follows, "follows"),
            CORE_FIELD(Length, "length"),
            CORE_FIELD(Revpos, "revpos"),
            CORE_FIELD(Stub, "stub"),
        };
    }
};

// A document's revision history: a start number and revision IDs.
struct Revisions {
    CORE_RECORD(vandrelv1, Revisions)
    std::shared_ptr<std::vector<std::string>> Ids;
    std::optional<std::int64_t> Start;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Ids, "ids", core::Required),
            CORE_FIELD(Start, "start", core::Required),
        };
    }
};

// One revision of a document and its state.
struct DocumentRevisionStatus {
    CORE_RECORD(vandrelv1, DocumentRevisionStatus)
    std::optional<std::string> Rev;
    std::optional<std::string> Status;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Rev, "rev", core::Required),
            CORE_FIELD(Status, "status", core::Required),
        };
    }
};

// A database document: the nine underscore members are declared, every
// other member is an extra.
struct Document : core::OpenModel<Document, core::JsonValue> {
    CORE_RECORD(vandrelv1, Document)
    std::shared_ptr<std::map<std::string, Attachment>> Attachments;
    std::shared_ptr<std::vector<std::string>> Conflicts;
    std::optional<bool> Deleted;
    std::shared_ptr<std::vector<std::string>> DeletedConflicts;
    std::optional<std::string> ID;
    std::optional<std::string> LocalSeq;
    std::optional<std::string> Rev;
    std::shared_ptr<::dbclient::vandrelv1::Revisions> Revisions;
    std::shared_ptr<std::vector<DocumentRevisionStatus>> RevsInfo;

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
        };
    }
};

// The outcome of writing one document: its ID and new revision, or the
// error with its reason.
struct DocumentResult {
    CORE_RECORD(vandrelv1, DocumentResult)
    std::optional<std::string> ID;
    std::optional<std::string> Rev;
    std::optional<bool> Ok;
    std::optional<std::string> CausedBy;
    std::optional<std::string> Error;
    std::optional<std::string> Reason;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(ID, "id", core::Required),
            CORE_FIELD(Rev, "rev"),
            CORE_FIELD(Ok, "ok"),
            CORE_FIELD(CausedBy, "caused_by"),
            CORE_FIELD(Error, "error"),
            CORE_FIELD(Reason, "reason"),
        };
    }
};

// The value of an all-documents row.
struct DocsResultRowValue {
    CORE_RECORD(vandrelv1, DocsResultRowValue)
    std::optional<std::string> Rev;

    CORE_FIELDS { return std::tuple{CORE_FIELD(Rev, "rev", core::Required)}; }
};

// One row of an all-documents result: key, ID, revision and, when asked
// for, the document; or an error with its reason.
struct DocsResultRow {
    CORE_RECORD(vandrelv1, DocsResultRow)
    std::optional<std::string> CausedBy;
    std::optional<std::string> Error;
    std::optional<std::string> Reason;
    std::shared_ptr<Document> Doc;
    std::optional<std::string> ID;
    std::optional<std::string> Key;
    std::shared_ptr<DocsResultRowValue> Value;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(CausedBy, "caused_by"),
            CORE_FIELD(Error, "error"),
            CORE_FIELD(Reason, "reason"),
            CORE_FIELD(Doc, "doc"),
            CORE_FIELD(ID, "id"),
            CORE_FIELD(Key, "key", core::Required),
            CORE_FIELD(Value, "value"),
        };
    }
};

// The result of one all-documents query.
struct AllDocsResult {
    CORE_RECORD(vandrelv1, AllDocsResult)
    std::optional<std::int64_t> TotalRows;
    std::shared_ptr<std::vector<DocsResultRow>> Rows;
    std::optional<std::string> UpdateSeq;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(TotalRows, "total_rows", core::Required),
            CORE_FIELD(Rows, "rows", core::Required),
            CORE_FIELD(UpdateSeq, "update_seq"),
        };
    }
};

// The results of several all-documents queries, in the order of the queries.
struct AllDocsQueriesResult {
    CORE_RECORD(vandrelv1, AllDocsQueriesResult)
    std::shared_ptr<std::vector<AllDocsResult>> Results;

    CORE_FIELDS { return std::tuple{CORE_FIELD(Results, "results", core::Required)}; }
};

// The body of a bulk write (only sent).
struct BulkDocs {
    CORE_RECORD(vandrelv1, BulkDocs)
    std::shared_ptr<std::vector<Document>> Docs;
    std::optional<bool> NewEdits;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Docs, "docs", core::Required),
            CORE_FIELD(NewEdits, "new_edits"),
        };
    }
};

// One document asked for in a bulk read (only sent).
struct BulkGetQueryDocument {
    CORE_RECORD(vandrelv1, BulkGetQueryDocument)
    std::shared_ptr<std::vector<std::string>> AttsSince;
    std::optional<std::string> ID;
    std::shared_ptr<std::vector<std::string>> OpenRevs;
    std::optional<std::string> Rev;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(AttsSince, "atts_since"),
            CORE_FIELD(ID, "id", core::Required),
            CORE_FIELD(OpenRevs, "open_revs"),
            CORE_FIELD(Rev, "rev"),
        };
    }
};

// One answer of a bulk read: the revision found, or the error for it.
struct BulkGetResultDocument {
    CORE_RECORD(vandrelv1, BulkGetResultDocument)
    std::shared_ptr<DocumentResult> Error;
    std::shared_ptr<Document> Ok;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Error, "error"),
            CORE_FIELD(Ok, "ok"),
        };
    }
};

// The answers of a bulk read for one document ID.
struct BulkGetResultItem {
    CORE_RECORD(vandrelv1, BulkGetResultItem)
    std::shared_ptr<std::vector<BulkGetResultDocument>> Docs;
    std::optional<std::string> ID;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Docs, "docs", core::Required),
            CORE_FIELD(ID, "id", core::Required),
        };
    }
};

// The result of a bulk read, one item per document asked for.
struct BulkGetResult {
    CORE_RECORD(vandrelv1, BulkGetResult)
    std::shared_ptr<std::vector<BulkGetResultItem>> Results;

    CORE_FIELDS { return std::tuple{CORE_FIELD(Results, "results", core::Required)}; }
};

// Per document ID, the revisions that the database lacks.
struct MissingRevsResult {
    CORE_RECORD(vandrelv1, MissingRevsResult)
    std::shared_ptr<std::map<std::string, std::vector<std::string>>> MissingRevs;

    CORE_FIELDS { return std::tuple{CORE_FIELD(MissingRevs, "missing_revs", core::Required)}; }
};

// For one document ID, the missing revisions and their possible ancestors.
struct RevsDiff {
    CORE_RECORD(vandrelv1, RevsDiff)
    std::shared_ptr<std::vector<std::string>> Missing;
    std::shared_ptr<std::vector<std::string>> PossibleAncestors;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Missing, "missing"),
            CORE_FIELD(PossibleAncestors, "possible_ancestors"),
        };
    }
};

// The shards of a database: each range and the nodes that hold it.
struct ShardsInformation {
    CORE_RECORD(vandrelv1, ShardsInformation)
    std::shared_ptr<std::map<std::string, std::vector<std::string>>> Shards;

    CORE_FIELDS { return std::tuple{CORE_FIELD(Shards, "shards", core::Required)}; }
};

// The shard that holds one document: its range and its nodes.
struct DocumentShardInfo {
    CORE_RECORD(vandrelv1, DocumentShardInfo)
    std::shared_ptr<std::vector<std::string>> Nodes;
    std::optional<std::string> Range;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Nodes, "nodes", core::Required),
            CORE_FIELD(Range, "range", core::Required),
        };
    }
};

// What the revision comparison returns: document ID to its result.
using RevsDiffMap = std::map<std::string, RevsDiff>;

VANDREL_DECLARE_DECODER(Attachment)
VANDREL_DECLARE_DECODER(Revisions)
VANDREL_DECLARE_DECODER(DocumentRevisionStatus)
VANDREL_DECLARE_DECODER(Document)
VANDREL_DECLARE_DECODER(DocumentResult)
VANDREL_DECLARE_DECODER(AllDocsResult)
VANDREL_DECLARE_DECODER(AllDocsQueriesResult)
VANDREL_DECLARE_DECODER(DocsResultRow)
VANDREL_DECLARE_DECODER(DocsResultRowValue)
VANDREL_DECLARE_DECODER(BulkGetResult)
VANDREL_DECLARE_DECODER(BulkGetResultItem)
VANDREL_DECLARE_DECODER(BulkGetResultDocument)
VANDREL_DECLARE_DECODER(MissingRevsResult)
VANDREL_DECLARE_DECODER(RevsDiff)
VANDREL_DECLARE_DECODER(ShardsInformation)
VANDREL_DECLARE_DECODER(DocumentShardInfo)

// Every model of this header, for the generic round-trip test (the two
// that are only sent have no named decoder; the engine still reads them).
using DocumentModels =
    std::tuple<Attachment, Revisions, DocumentRevisionStatus, Document, DocumentResult, DocsResultRowValue,
               DocsResultRow, AllDocsResult, AllDocsQueriesResult, BulkDocs, BulkGetQueryDocument,
               BulkGetResultDocument, BulkGetResultItem, BulkGetResult, MissingRevsResult, RevsDiff,
               ShardsInformation, DocumentShardInfo>;

}  // namespace dbclient::vandrelv1
