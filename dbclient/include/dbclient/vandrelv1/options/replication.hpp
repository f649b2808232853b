/*
 * Holds the arguments for calls that mostly work on the server as a whole: only the security
 * records take a Db. The other records name their target by a required document or job ID, carry a
 * required model or list, or require nothing at all, in which case a freshly built record already
 * meets its rules. Each record pairs its members with setters and a field table, and the three
 * lists must stay in step. Several repeat a record from the document options without Db, so a
 * change to one of those usually concerns its twin too.
 */
#pragma once
// Option records of the replication, scheduler, session, security and CORS operations.

#include "dbclient/vandrelv1/options/option_support.hpp"
#include "dbclient/vandrelv1/models/replication.hpp"

namespace dbclient::vandrelv1 {

// --- replication documents and one-off replications ------------------------

struct HeadReplicationDocumentOptions {
    // There is no Db field, so the caller can't choose the database through this record; the
    // document ID alone identifies the target.
    CORE_RECORD(vandrelv1, HeadReplicationDocumentOptions)
    std::optional<std::string> DocID;
    std::optional<std::string> IfNoneMatch;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(DocID, docID)
    CORE_SETTER(IfNoneMatch, ifNoneMatch)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(DocID, "", core::RequiredNotEmpty),
            CORE_FIELD(IfNoneMatch, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// The same fields as DeleteDocumentOptions except Db. As there, neither IfMatch nor Rev is
// required, so a delete without a revision passes the table.
struct DeleteReplicationDocumentOptions {
    CORE_RECORD(vandrelv1, DeleteReplicationDocumentOptions)
    std::optional<std::string> DocID;
    std::optional<std::string> IfMatch;
    std::optional<std::string> Batch;
    std::optional<std::string> Rev;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(DocID, docID)
    CORE_SETTER(IfMatch, ifMatch)
    CORE_SETTER(Batch, batch)
    CORE_SETTER(Rev, rev)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(DocID, "", core::RequiredNotEmpty),
            CORE_FIELD(IfMatch, ""),
            CORE_FIELD(Batch, ""),
            CORE_FIELD(Rev, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// Mirrors GetDocumentOptions without Db. The two are unrelated types, so a read flag added to one
// does not appear in the other.
struct GetReplicationDocumentOptions {
    CORE_RECORD(vandrelv1, GetReplicationDocumentOptions)
    std::optional<std::string> DocID;
    std::optional<std::string> IfNoneMatch;
    std::optional<bool> Attachments;
    std::optional<bool> AttEncodingInfo;
    std::optional<bool> Conflicts;
    std::optional<bool> DeletedConflicts;
    std::optional<bool> Latest;
    std::optional<bool> LocalSeq;
    std::optional<bool> Meta;
    // A revision ID as text; the similarly named Revs and RevsInfo below are flags.
    std::optional<std::string> Rev;
    std::optional<bool> Revs;
    std::optional<bool> RevsInfo;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(DocID, docID)
    CORE_SETTER(IfNoneMatch, ifNoneMatch)
    CORE_SETTER(Attachments, attachments)
    CORE_SETTER(AttEncodingInfo, attEncodingInfo)
    CORE_SETTER(Conflicts, conflicts)
    CORE_SETTER(DeletedConflicts, deletedConflicts)
    CORE_SETTER(Latest, latest)
    CORE_SETTER(LocalSeq, localSeq)
    CORE_SETTER(Meta, meta)
    CORE_SETTER(Rev, rev)
    CORE_SETTER(Revs, revs)
    CORE_SETTER(RevsInfo, revsInfo)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(DocID, "", core::RequiredNotEmpty),
            CORE_FIELD(IfNoneMatch, ""),
            CORE_FIELD(Attachments, ""),
            CORE_FIELD(AttEncodingInfo, ""),
            CORE_FIELD(Conflicts, ""),
            CORE_FIELD(DeletedConflicts, ""),
            CORE_FIELD(Latest, ""),
            CORE_FIELD(LocalSeq, ""),
            CORE_FIELD(Meta, ""),
            CORE_FIELD(Rev, ""),
            CORE_FIELD(Revs, ""),
            CORE_FIELD(RevsInfo, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// The document's own required fields (and those of the models nested in
// it) count as the record's.
struct PutReplicationDocumentOptions {
    // Unlike PutDocumentOptions there is no stream form and no ContentType: the content can be
    // given only as a model, which is why it can be marked Required here.
    CORE_RECORD(vandrelv1, PutReplicationDocumentOptions)
    std::optional<std::string> DocID;
    // The leading qualification is needed because the member has the type's own name. The pointer
    // shares the model, so changes made after it is set are seen through the record.
    std::shared_ptr<::dbclient::vandrelv1::ReplicationDocument> ReplicationDocument;
    std::optional<std::string> IfMatch;
    std::optional<std::string> Batch;
    // An unset flag and an explicit false are different inputs; test for a value before reading
    // it.
    std::optional<bool> NewEdits;
    std::optional<std::string> Rev;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(DocID, docID)
    CORE_SETTER(ReplicationDocument, replicationDocument)
    CORE_SETTER(IfMatch, ifMatch)
    CORE_SETTER(Batch, batch)
    CORE_SETTER(NewEdits, newEdits)
    CORE_SETTER(Rev, rev)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // DocID and ReplicationDocument must both be given. The revision fields stay free because
        // a first write has no earlier revision to name.
        return std::tuple{
            CORE_FIELD(DocID, "", core::RequiredNotEmpty),
            CORE_FIELD(ReplicationDocument, "", core::Required),
            CORE_FIELD(IfMatch, ""),
            CORE_FIELD(Batch, ""),
            CORE_FIELD(NewEdits, ""),
            CORE_FIELD(Rev, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// Uses the same model as PutReplicationDocumentOptions but takes no ID, revision, Batch or
// NewEdits.
struct PostReplicateOptions {
    CORE_RECORD(vandrelv1, PostReplicateOptions)
    std::shared_ptr<::dbclient::vandrelv1::ReplicationDocument> ReplicationDocument;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(ReplicationDocument, replicationDocument)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // The model is the one thing the caller must supply, so a default-built record does not
        // meet these rules.
        return std::tuple{
            CORE_FIELD(ReplicationDocument, "", core::Required),
            CORE_FIELD(Headers, ""),
        };
    }
};

// --- scheduler --------------------------------------------------------------

struct HeadSchedulerDocumentOptions {
    // Has no conditional-request field, unlike HeadReplicationDocumentOptions, which can carry an
    // IfNoneMatch.
    CORE_RECORD(vandrelv1, HeadSchedulerDocumentOptions)
    std::optional<std::string> DocID;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(DocID, docID)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{CORE_FIELD(DocID, "", core::RequiredNotEmpty), CORE_FIELD(Headers, "")};
    }
};

// The same fields as the HEAD record above, but a type of its own, so the compiler tells the two
// calls apart.
struct GetSchedulerDocumentOptions {
    CORE_RECORD(vandrelv1, GetSchedulerDocumentOptions)
    std::optional<std::string> DocID;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(DocID, docID)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{CORE_FIELD(DocID, "", core::RequiredNotEmpty), CORE_FIELD(Headers, "")};
    }
};

// Identified by a job ID, not a document ID. Both are plain text, so the compiler won't notice if
// the value of one is stored in the other.
struct HeadSchedulerJobOptions {
    CORE_RECORD(vandrelv1, HeadSchedulerJobOptions)
    std::optional<std::string> JobID;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(JobID, jobID)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{CORE_FIELD(JobID, "", core::RequiredNotEmpty), CORE_FIELD(Headers, "")};
    }
};

struct GetSchedulerJobOptions {
    CORE_RECORD(vandrelv1, GetSchedulerJobOptions)
    std::optional<std::string> JobID;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(JobID, jobID)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // An empty JobID fails the rule just as a missing one does. Without that, a path ending in
        // the ID would be cut short and could address something other than a single job.
        return std::tuple{CORE_FIELD(JobID, "", core::RequiredNotEmpty), CORE_FIELD(Headers, "")};
    }
};

// Nothing is required, so a record with no field set is valid and leaves the listing unrestricted.
struct GetSchedulerDocsOptions {
    CORE_RECORD(vandrelv1, GetSchedulerDocsOptions)
    std::optional<std::int64_t> Limit;
    // Like Limit, signed and without a range rule, so a negative number is not caught by the
    // table.
    std::optional<std::int64_t> Skip;
    // The strings are not checked against a set of known states here, so a misspelt one passes the
    // table. Null means no state filter was given and differs from an empty list.
    std::shared_ptr<std::vector<std::string>> States;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Limit, limit)
    CORE_SETTER(Skip, skip)
    CORE_SETTER(States, states)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Limit, ""),
            CORE_FIELD(Skip, ""),
            CORE_FIELD(States, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// GetSchedulerDocsOptions without the States filter.
struct GetSchedulerJobsOptions {
    CORE_RECORD(vandrelv1, GetSchedulerJobsOptions)
    std::optional<std::int64_t> Limit;
    std::optional<std::int64_t> Skip;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Limit, limit)
    CORE_SETTER(Skip, skip)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{CORE_FIELD(Limit, ""), CORE_FIELD(Skip, ""), CORE_FIELD(Headers, "")};
    }
};

// --- session, security, API keys and CORS ----------------------------------

struct GetSessionInformationOptions {
    // Kept as a record although it holds only the extra headers, so that the call takes its
    // arguments in the same form as the others.
    CORE_RECORD(vandrelv1, GetSessionInformationOptions)
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Headers, param)

    CORE_FIELDS { return std::tuple{CORE_FIELD(Headers, "")}; }
};

// Reading needs only the database name; the security fields appear in the two records that write
// them.
struct GetSecurityOptions {
    CORE_RECORD(vandrelv1, GetSecurityOptions)
    std::optional<std::string> Db;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{CORE_FIELD(Db, "", core::RequiredNotEmpty), CORE_FIELD(Headers, "")};
    }
};

// Only Db is required, so leaving out Admins, Members or Vandrel is not reported by the table.
// Since these fields govern access, keep a null pointer distinct from an empty object when passing
// them on.
struct PutSecurityOptions {
    CORE_RECORD(vandrelv1, PutSecurityOptions)
    std::optional<std::string> Db;
    // Admins and Members have the same type, so swapping them compiles without complaint.
    std::shared_ptr<SecurityObject> Admins;
    std::shared_ptr<SecurityObject> Members;
    // Maps one name to a list of texts, for example {"user1": ["a", "b"]}. A name occurs once, so
    // more texts for it belong in its existing vector.
    std::shared_ptr<std::map<std::string, std::vector<std::string>>> Vandrel;
    // Unset leaves the choice open, while false is an explicit setting; reading the optional
    // without a check would lose that difference.
    std::optional<bool> CouchdbAuthOnly;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Admins, admins)
    CORE_SETTER(Members, members)
    CORE_SETTER(Vandrel, vandrel)
    CORE_SETTER(CouchdbAuthOnly, couchdbAuthOnly)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Admins, ""),
            CORE_FIELD(Members, ""),
            CORE_FIELD(Vandrel, ""),
            CORE_FIELD(CouchdbAuthOnly, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

struct PostApiKeysOptions {
    CORE_RECORD(vandrelv1, PostApiKeysOptions)
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Headers, param)

    CORE_FIELDS { return std::tuple{CORE_FIELD(Headers, "")}; }
};

// The same security fields as PutSecurityOptions; here `Vandrel` is required.
struct PutVandrelSecurityConfigurationOptions {
    // Vandrel moves up to follow Db because required fields are listed first. The order of members
    // therefore differs from PutSecurityOptions, which matters to code that addresses table
    // entries by position.
    CORE_RECORD(vandrelv1, PutVandrelSecurityConfigurationOptions)
    std::optional<std::string> Db;
    std::shared_ptr<std::map<std::string, std::vector<std::string>>> Vandrel;
    std::shared_ptr<SecurityObject> Admins;
    std::shared_ptr<SecurityObject> Members;
    std::optional<bool> CouchdbAuthOnly;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Vandrel, vandrel)
    CORE_SETTER(Admins, admins)
    CORE_SETTER(Members, members)
    CORE_SETTER(CouchdbAuthOnly, couchdbAuthOnly)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // Two conditions of different strength: Db must be a non-empty text, while Vandrel must be
        // present, with no stated demand that the map have entries.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Vandrel, "", core::Required),
            CORE_FIELD(Admins, ""),
            CORE_FIELD(Members, ""),
            CORE_FIELD(CouchdbAuthOnly, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

struct GetCorsInformationOptions {
    CORE_RECORD(vandrelv1, GetCorsInformationOptions)
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Headers, param)

    CORE_FIELDS { return std::tuple{CORE_FIELD(Headers, "")}; }
};

// Only Origins must be given; a record that leaves EnableCors unset still meets the rules.
struct PutCorsConfigurationOptions {
    CORE_RECORD(vandrelv1, PutCorsConfigurationOptions)
    std::shared_ptr<std::vector<std::string>> Origins;
    // Under the CORS standard browsers refuse a credentialed response whose allowed origin is the
    // wildcard "*". No rule here ties this flag to Origins, so the caller has to keep the two
    // compatible.
    std::optional<bool> AllowCredentials;
    std::optional<bool> EnableCors;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Origins, origins)
    CORE_SETTER(AllowCredentials, allowCredentials)
    CORE_SETTER(EnableCors, enableCors)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // Origins is Required but not RequiredNotEmpty, which keeps a missing list apart from a
        // list that was deliberately left empty.
        return std::tuple{
            CORE_FIELD(Origins, "", core::Required),
            CORE_FIELD(AllowCredentials, ""),
            CORE_FIELD(EnableCors, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

}  // namespace dbclient::vandrelv1
