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

    static constexpr auto Fields() {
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

    static constexpr auto Fields() {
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

    static constexpr auto Fields() {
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

    static constexpr auto Fields() {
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

VANDREL_DECLARE_DECODER(Attachment)
VANDREL_DECLARE_DECODER(Revisions)
VANDREL_DECLARE_DECODER(DocumentRevisionStatus)
VANDREL_DECLARE_DECODER(Document)

// Every model of this header, for the generic round-trip test.
using DocumentModels = std::tuple<Attachment, Revisions, DocumentRevisionStatus, Document>;

}  // namespace dbclient::vandrelv1
