// The replication and scheduler operations, and the session, security,
// API-key and CORS operations.

#include "vandrelv1/detail/operation.hpp"

namespace dbclient::vandrelv1 {

namespace {

using namespace detail::rows;

// --- replication documents and one-off replications ------------------------

constexpr auto kHeadReplicationDocument = Operation<HeadReplicationDocumentOptions>(
    "HeadReplicationDocument", "HEAD", "/_replicator/{doc_id}", kNoAccept,
    Path("doc_id", &HeadReplicationDocumentOptions::DocID),
    Header("If-None-Match", &HeadReplicationDocumentOptions::IfNoneMatch));

// A replication document's source and target may hold a URL with a
// password, an API key or basic credentials.
constexpr auto kPostReplicate =
    Operation<PostReplicateOptions>("PostReplicate", "POST", "/_replicate", kJson,
                                    WholeBody(&PostReplicateOptions::ReplicationDocument))
        .WithCredentialsInBody();

// A deletion can name the revision in two places, the "rev" query value or the If-Match header,
// and the table has a row for both. The server answers with JSON, so this asks for kJson where the
// HEAD on the same path uses kNoAccept, and the answer is read by UnmarshalDocumentResult as it is
// for a put.
constexpr auto kDeleteReplicationDocument = Operation<DeleteReplicationDocumentOptions>(
    "DeleteReplicationDocument", "DELETE", "/_replicator/{doc_id}", kJson,
    Path("doc_id", &DeleteReplicationDocumentOptions::DocID),
    Query("batch", &DeleteReplicationDocumentOptions::Batch), Query("rev", &DeleteReplicationDocumentOptions::Rev),
    Header("If-Match", &DeleteReplicationDocumentOptions::IfMatch));

using GetRepl = GetReplicationDocumentOptions;
// Apart from the document id and If-None-Match, the options here all travel in the query. The
// alias keeps the member pointers short, and because they are pointers into GetRepl, a row naming
// a field that the options type lacks does not compile. The quoted text has no such check: a
// misspelt "revs_info" would compile and reach the server as an unknown name.
constexpr auto kGetReplicationDocument = Operation<GetRepl>(
    "GetReplicationDocument", "GET", "/_replicator/{doc_id}", kJson, Path("doc_id", &GetRepl::DocID),
    Query("attachments", &GetRepl::Attachments), Query("att_encoding_info", &GetRepl::AttEncodingInfo),
    Query("conflicts", &GetRepl::Conflicts), Query("deleted_conflicts", &GetRepl::DeletedConflicts),
    Query("latest", &GetRepl::Latest), Query("local_seq", &GetRepl::LocalSeq), Query("meta", &GetRepl::Meta),
    Query("rev", &GetRepl::Rev), Query("revs", &GetRepl::Revs), Query("revs_info", &GetRepl::RevsInfo),
    Header("If-None-Match", &GetRepl::IfNoneMatch));

// Its document may hold credentials, as PostReplicate's may.
using PutRepl = PutReplicationDocumentOptions;
// WholeBody makes the replication document itself the JSON body, where Body rows would place
// separate values under keys of their own. The trailing WithCredentialsInBody() is part of the
// constant's value and has to stay chained to it: other operations here are built without it, so
// dropping the call would still compile and would just leave this one unmarked.
constexpr auto kPutReplicationDocument =
    Operation<PutRepl>("PutReplicationDocument", "PUT", "/_replicator/{doc_id}", kJson,
                       Path("doc_id", &PutRepl::DocID), Query("batch", &PutRepl::Batch),
                       Query("new_edits", &PutRepl::NewEdits), Query("rev", &PutRepl::Rev),
                       Header("If-Match", &PutRepl::IfMatch), WholeBody(&PutRepl::ReplicationDocument))
        .WithCredentialsInBody();

// --- scheduler (its "_replicator" is fixed text, not a parameter) -----------

constexpr auto kHeadSchedulerDocument = Operation<HeadSchedulerDocumentOptions>(
    "HeadSchedulerDocument", "HEAD", "/_scheduler/docs/_replicator/{doc_id}", kNoAccept,
    Path("doc_id", &HeadSchedulerDocumentOptions::DocID));

// Jobs are looked up by job id, not by the id of the replication document, so this path has no
// "_replicator" segment. A JobID of "j1" gives /_scheduler/jobs/j1. A HEAD response has no body,
// which is why the definition below pairs it with NoResult.
constexpr auto kHeadSchedulerJob = Operation<HeadSchedulerJobOptions>(
    "HeadSchedulerJob", "HEAD", "/_scheduler/jobs/{job_id}", kNoAccept,
    Path("job_id", &HeadSchedulerJobOptions::JobID));

// Lists documents in pages: with limit 10 and skip 20 the server passes over the first 20 entries
// and returns the next 10 at most. "states" narrows the list by replication state. The path has no
// placeholder, so there is no Path row.
constexpr auto kGetSchedulerDocs = Operation<GetSchedulerDocsOptions>(
    "GetSchedulerDocs", "GET", "/_scheduler/docs", kJson, Query("limit", &GetSchedulerDocsOptions::Limit),
    Query("skip", &GetSchedulerDocsOptions::Skip), Query("states", &GetSchedulerDocsOptions::States));

// Uses the same path text as kHeadSchedulerDocument, written out a second time, so a change to one
// belongs in both. A DocID of "nightly" gives /_scheduler/docs/_replicator/nightly. In contrast to
// the HEAD, the answer has a body, which becomes a SchedulerDocument.
constexpr auto kGetSchedulerDocument = Operation<GetSchedulerDocumentOptions>(
    "GetSchedulerDocument", "GET", "/_scheduler/docs/_replicator/{doc_id}", kJson,
    Path("doc_id", &GetSchedulerDocumentOptions::DocID));

// Pages with limit and skip like kGetSchedulerDocs, but has no "states" row: that filter belongs
// to the document list alone.
constexpr auto kGetSchedulerJobs = Operation<GetSchedulerJobsOptions>(
    "GetSchedulerJobs", "GET", "/_scheduler/jobs", kJson, Query("limit", &GetSchedulerJobsOptions::Limit),
    Query("skip", &GetSchedulerJobsOptions::Skip));

// Shares its path text with kHeadSchedulerJob. The method and the Accept value set the two apart:
// this one asks for JSON and gets the job's description, the other learns from the response's
// status and headers alone.
constexpr auto kGetSchedulerJob = Operation<GetSchedulerJobOptions>(
    "GetSchedulerJob", "GET", "/_scheduler/jobs/{job_id}", kJson, Path("job_id", &GetSchedulerJobOptions::JobID));

// --- session, security and CORS ---------------------------------------------

constexpr auto kGetSessionInformation =
    Operation<GetSessionInformationOptions>("GetSessionInformation", "GET", "/_session", kJson);

// Reads the security object at the path that kPutSecurity writes. The
// kPutVandrelSecurityConfiguration operation writes to a different path, under /_api/v2.
constexpr auto kGetSecurity =
    Operation<GetSecurityOptions>("GetSecurity", "GET", "/{db}/_security", kJson, Path("db", &GetSecurityOptions::Db));

// The Body rows become top-level keys of one JSON object. In CouchDB's protocol a PUT to _security
// replaces the stored object instead of merging into it, so a caller who wants to alter just the
// members should read the current object with GetSecurity first and send the other parts back
// along with the change.
constexpr auto kPutSecurity = Operation<PutSecurityOptions>(
    "PutSecurity", "PUT", "/{db}/_security", kJson, Path("db", &PutSecurityOptions::Db),
    Body("admins", &PutSecurityOptions::Admins), Body("members", &PutSecurityOptions::Members),
    Body("vandrel", &PutSecurityOptions::Vandrel), Body("couchdb_auth_only", &PutSecurityOptions::CouchdbAuthOnly));

using PutVandrelSec = PutVandrelSecurityConfigurationOptions;
// There are no rows at all: the method and the path are the whole request, and the options type is
// named because Operation and the definition below both take one. The alias just above does not
// concern this constant but the next.
constexpr auto kPostApiKeys = Operation<PostApiKeysOptions>("PostApiKeys", "POST", "/_api/v2/api_keys", kJson);

// Sends the same four keys as kPutSecurity, with "vandrel" listed first, to a path where the
// database name sits in the middle: a Db of "shop" gives /_api/v2/db/shop/_security. The keys are
// matched by name, and JSON gives no meaning to the order of an object's members. A key added to
// one of the two tables is not picked up by the other.
constexpr auto kPutVandrelSecurityConfiguration = Operation<PutVandrelSec>(
    "PutVandrelSecurityConfiguration", "PUT", "/_api/v2/db/{db}/_security", kJson, Path("db", &PutVandrelSec::Db),
    Body("vandrel", &PutVandrelSec::Vandrel), Body("admins", &PutVandrelSec::Admins),
    Body("members", &PutVandrelSec::Members), Body("couchdb_auth_only", &PutVandrelSec::CouchdbAuthOnly));

// The path names no database, so there is nothing to fill in: the CORS settings belong to the
// user's configuration and not to a single database.
constexpr auto kGetCorsInformation =
    Operation<GetCorsInformationOptions>("GetCorsInformation", "GET", "/_api/v2/user/config/cors", kJson);

// Writes to the path kGetCorsInformation reads. The answer is a plain Ok, not the resulting
// settings, so a caller who wants to see what is now in force has to follow up with
// GetCorsInformation.
constexpr auto kPutCorsConfiguration = Operation<PutCorsConfigurationOptions>(
    "PutCorsConfiguration", "PUT", "/_api/v2/user/config/cors", kJson,
    Body("origins", &PutCorsConfigurationOptions::Origins),
    Body("allow_credentials", &PutCorsConfigurationOptions::AllowCredentials),
    Body("enable_cors", &PutCorsConfigurationOptions::EnableCors));

}  // namespace

// These definitions stand outside the unnamed namespace because the operations are called from
// other source files, while the tables above stay private to this one. They must also come after
// the tables they name. An entry ties together a result type, the operation's name, its options
// type, its table and the reader for the response. The result type and the reader have to agree:
// HeadResult goes with NoResult, and OperationResult<Security> with
// ModelResult(UnmarshalSecurity). The operation's name is also spelt as text in the table, so a
// rename has to touch both places.
VANDREL_DEFINE_OPERATION(HeadResult, HeadReplicationDocument, HeadReplicationDocumentOptions,
                         kHeadReplicationDocument, detail::NoResult())
VANDREL_DEFINE_OPERATION(HeadResult, HeadSchedulerDocument, HeadSchedulerDocumentOptions, kHeadSchedulerDocument,
                         detail::NoResult())
VANDREL_DEFINE_OPERATION(HeadResult, HeadSchedulerJob, HeadSchedulerJobOptions, kHeadSchedulerJob,
                         detail::NoResult())
VANDREL_DEFINE_OPERATION(OperationResult<ReplicationResult>, PostReplicate, PostReplicateOptions, kPostReplicate,
                         detail::ModelResult(UnmarshalReplicationResult))
VANDREL_DEFINE_OPERATION(OperationResult<DocumentResult>, DeleteReplicationDocument,
                         DeleteReplicationDocumentOptions, kDeleteReplicationDocument,
                         detail::ModelResult(UnmarshalDocumentResult))
VANDREL_DEFINE_OPERATION(OperationResult<DocumentResult>, PutReplicationDocument, PutReplicationDocumentOptions,
                         kPutReplicationDocument, detail::ModelResult(UnmarshalDocumentResult))
VANDREL_DEFINE_OPERATION(OperationResult<ReplicationDocument>, GetReplicationDocument, GetReplicationDocumentOptions,
                         kGetReplicationDocument, detail::ModelResult(UnmarshalReplicationDocument))
VANDREL_DEFINE_OPERATION(OperationResult<SchedulerDocsResult>, GetSchedulerDocs, GetSchedulerDocsOptions,
                         kGetSchedulerDocs, detail::ModelResult(UnmarshalSchedulerDocsResult))
VANDREL_DEFINE_OPERATION(OperationResult<SchedulerDocument>, GetSchedulerDocument, GetSchedulerDocumentOptions,
                         kGetSchedulerDocument, detail::ModelResult(UnmarshalSchedulerDocument))
VANDREL_DEFINE_OPERATION(OperationResult<SchedulerJobsResult>, GetSchedulerJobs, GetSchedulerJobsOptions,
                         kGetSchedulerJobs, detail::ModelResult(UnmarshalSchedulerJobsResult))
VANDREL_DEFINE_OPERATION(OperationResult<SchedulerJob>, GetSchedulerJob, GetSchedulerJobOptions, kGetSchedulerJob,
                         detail::ModelResult(UnmarshalSchedulerJob))

VANDREL_DEFINE_OPERATION(OperationResult<SessionInformation>, GetSessionInformation, GetSessionInformationOptions,
                         kGetSessionInformation, detail::ModelResult(UnmarshalSessionInformation))
VANDREL_DEFINE_OPERATION(OperationResult<Security>, GetSecurity, GetSecurityOptions, kGetSecurity,
                         detail::ModelResult(UnmarshalSecurity))
VANDREL_DEFINE_OPERATION(OperationResult<Ok>, PutSecurity, PutSecurityOptions, kPutSecurity,
                         detail::ModelResult(UnmarshalOk))
VANDREL_DEFINE_OPERATION(OperationResult<ApiKeysResult>, PostApiKeys, PostApiKeysOptions, kPostApiKeys,
                         detail::ModelResult(UnmarshalApiKeysResult))
VANDREL_DEFINE_OPERATION(OperationResult<Ok>, PutVandrelSecurityConfiguration, PutVandrelSecurityConfigurationOptions,
                         kPutVandrelSecurityConfiguration, detail::ModelResult(UnmarshalOk))
VANDREL_DEFINE_OPERATION(OperationResult<CorsInformation>, GetCorsInformation, GetCorsInformationOptions,
                         kGetCorsInformation, detail::ModelResult(UnmarshalCorsInformation))
VANDREL_DEFINE_OPERATION(OperationResult<Ok>, PutCorsConfiguration, PutCorsConfigurationOptions,
                         kPutCorsConfiguration, detail::ModelResult(UnmarshalOk))

}  // namespace dbclient::vandrelv1
