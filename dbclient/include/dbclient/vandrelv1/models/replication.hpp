/*
 * Describes, as plain data, the JSON bodies exchanged about replications, user sessions and
 * database security. Each struct pairs its members with a table in `Fields()` that gives the JSON
 * key of each member and marks the required ones; the generic engine works from that table, so
 * these structs hold no parsing code. Models nest through shared pointers: a replication document
 * leads to its source and target, then to their credentials, and a scheduler page leads to its
 * entries and their progress info. `UserContext` and `SchedulerInfo` each serve two parents, so a
 * change to either reaches both.
 */
#pragma once
// Replication, scheduler, session and security models: the replication
// document with its databases and their credentials, the result of a
// one-off replication, the scheduler's view of documents and jobs, the
// caller's session and a database's security object.

#include "dbclient/vandrelv1/models/model_support.hpp"
#include "dbclient/vandrelv1/models/document.hpp"

namespace dbclient::vandrelv1 {

// --- replication document -------------------------------------------------

// The API key of the "iam" credentials of a replication database. Debug
// dumps mask every "api_key" member.
struct ReplicationDatabaseAuthIam {
    CORE_RECORD(vandrelv1, ReplicationDatabaseAuthIam)
    std::optional<std::string> ApiKey;

    // The masking in debug dumps goes by the key "api_key", so the spelling here matters for more
    // than the wire format.
    CORE_FIELDS { return std::tuple{CORE_FIELD(ApiKey, "api_key", core::Required)}; }
};

// The credentials of a replication database.
struct ReplicationDatabaseAuth {
    CORE_RECORD(vandrelv1, ReplicationDatabaseAuth)
    std::shared_ptr<ReplicationDatabaseAuthIam> Iam;

    // "iam" is not marked required, but the key inside it is: `{}` fits this table, while `{"iam":
    // {}}` lacks its "api_key".
    CORE_FIELDS { return std::tuple{CORE_FIELD(Iam, "iam")}; }
};

// The source or target of a replication: URL, headers and credentials.
struct ReplicationDatabase {
    CORE_RECORD(vandrelv1, ReplicationDatabase)
    std::shared_ptr<ReplicationDatabaseAuth> Auth;
    // The JSON key is "headers", not the member's name. As a map, it holds one value per header
    // name, so a header cannot be repeated.
    std::shared_ptr<std::map<std::string, std::string>> HeadersVar;
    std::optional<std::string> URL;

    // Just the URL is marked required, so `{"url": "..."}` is a complete source or target. `Auth`
    // and `HeadersVar` are null pointers when unset; test them before following them.
    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Auth, "auth"),
            CORE_FIELD(HeadersVar, "headers"),
            CORE_FIELD(URL, "url", core::Required),
        };
    }
};

// How a target database that the replication creates is made.
struct ReplicationCreateTargetParameters {
    // No setting here is marked required, so a parameters object may carry any subset of them.
    CORE_RECORD(vandrelv1, ReplicationCreateTargetParameters)
    std::optional<std::int64_t> N;
    // An unset optional is not the same as false: unset means the caller stated nothing, false is
    // an explicit choice.
    std::optional<bool> Partitioned;
    std::optional<std::int64_t> Q;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(N, "n"),
            CORE_FIELD(Partitioned, "partitioned"),
            CORE_FIELD(Q, "q"),
        };
    }
};

// A user: name, roles and, optionally, the database of the context.
struct UserContext {
    CORE_RECORD(vandrelv1, UserContext)
    std::optional<std::string> Db;
    std::optional<std::string> Name;
    // A null pointer means no list was given, while a pointer to an empty vector means a user
    // without roles. The member is marked required, so use the empty vector for such a user.
    std::shared_ptr<std::vector<std::string>> Roles;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "db"),
            CORE_FIELD(Name, "name", core::Required),
            CORE_FIELD(Roles, "roles", core::Required),
        };
    }
};

// One replication, stored in the replicator database or sent for a one-off
// run: the document fields of `Document`, then the replication's settings;
// every other member is an extra.
struct ReplicationDocument : core::OpenModel<ReplicationDocument, core::JsonValue> {
    // The nine underscore members repeat those of `Document` instead of being inherited, so a
    // change to them there has to be made here too, in both the members and the table. The base
    // takes this struct as its own template argument and `core::JsonValue` as the type of the
    // extras.
    CORE_RECORD(vandrelv1, ReplicationDocument)
    std::shared_ptr<std::map<std::string, Attachment>> Attachments;
    std::shared_ptr<std::vector<std::string>> Conflicts;
    std::optional<bool> Deleted;
    std::shared_ptr<std::vector<std::string>> DeletedConflicts;
    std::optional<std::string> ID;
    std::optional<std::string> LocalSeq;
    std::optional<std::string> Rev;
    // The member has the same name as its type, which it hides inside this struct. The fully
    // qualified name keeps the declaration valid; plain `Revisions` would clash with the member.
    std::shared_ptr<::dbclient::vandrelv1::Revisions> Revisions;
    std::shared_ptr<std::vector<DocumentRevisionStatus>> RevsInfo;
    std::optional<bool> Cancel;
    // A bare integer: the type carries no unit, and nothing in this struct checks its range. The
    // same goes for the other numeric settings below.
    std::optional<std::int64_t> CheckpointInterval;
    std::optional<std::int64_t> ConnectionTimeout;
    std::optional<bool> Continuous;
    std::optional<bool> CreateTarget;
    // The table does not tie this to `CreateTarget`: setting the parameters does not set the flag.
    // A caller that wants both sets both, as in `{"create_target": true, "create_target_params":
    // {"partitioned": true}}`.
    std::shared_ptr<ReplicationCreateTargetParameters> CreateTargetParams;
    // `DocIds`, `Filter` and `Selector` are separate members with no rule between them in this
    // struct, so setting one neither clears nor replaces another.
    std::shared_ptr<std::vector<std::string>> DocIds;
    std::optional<std::string> Filter;
    std::optional<std::int64_t> HTTPConnections;
    // Values are strings, so a numeric parameter is given as text: `"10"`, not `10`.
    std::shared_ptr<std::map<std::string, std::string>> QueryParams;
    std::optional<std::int64_t> RetriesPerRequest;
    // The values are generic JSON, so nested objects and arrays pass through without a model of
    // their own. The outermost level must still be an object, since it is held as a map.
    std::shared_ptr<std::map<std::string, core::JsonValue>> Selector;
    // Sequences are kept as text throughout these models. Pass them on unchanged; do not do
    // arithmetic on them or order them as numbers.
    std::optional<std::string> SinceSeq;
    std::optional<std::string> SocketOptions;
    // Both ends are full objects with URL, headers and credentials. The scheduler models below
    // also have `Source` and `Target`, but as plain strings, so the two forms cannot be assigned
    // to each other.
    std::shared_ptr<ReplicationDatabase> Source;
    std::optional<std::string> SourceProxy;
    std::shared_ptr<ReplicationDatabase> Target;
    std::optional<std::string> TargetProxy;
    // Three states: unset, true and false. Test `has_value()` before reading it, because a bare
    // `if (UseCheckpoints)` is also true for an explicit false.
    std::optional<bool> UseCheckpoints;
    std::shared_ptr<UserContext> UserCtx;
    std::optional<std::int64_t> WorkerBatchSize;
    std::optional<std::int64_t> WorkerProcesses;

    // Of all these members, just "source" and "target" are marked required. The smallest document
    // that fits is `{"source": {"url": "..."}, "target": {"url": "..."}}`. A key not listed here
    // counts as an extra, so giving it an entry moves it out of the extras, and code that looked
    // for it there must change too.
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
            CORE_FIELD(Cancel, "cancel"),
            CORE_FIELD(CheckpointInterval, "checkpoint_interval"),
            CORE_FIELD(ConnectionTimeout, "connection_timeout"),
            CORE_FIELD(Continuous, "continuous"),
            CORE_FIELD(CreateTarget, "create_target"),
            CORE_FIELD(CreateTargetParams, "create_target_params"),
            CORE_FIELD(DocIds, "doc_ids"),
            CORE_FIELD(Filter, "filter"),
            CORE_FIELD(HTTPConnections, "http_connections"),
            CORE_FIELD(QueryParams, "query_params"),
            CORE_FIELD(RetriesPerRequest, "retries_per_request"),
            CORE_FIELD(Selector, "selector"),
            CORE_FIELD(SinceSeq, "since_seq"),
            CORE_FIELD(SocketOptions, "socket_options"),
            CORE_FIELD(Source, "source", core::Required),
            CORE_FIELD(SourceProxy, "source_proxy"),
            CORE_FIELD(Target, "target", core::Required),
            CORE_FIELD(TargetProxy, "target_proxy"),
            CORE_FIELD(UseCheckpoints, "use_checkpoints"),
            CORE_FIELD(UserCtx, "user_ctx"),
            CORE_FIELD(WorkerBatchSize, "worker_batch_size"),
            CORE_FIELD(WorkerProcesses, "worker_processes"),
        };
    }
};

// --- one-off replication result ---------------------------------------------

// One replication session: counters, sequences and times (plain text).
struct ReplicationHistory {
    // Every member is marked required, so a counter of zero is stated as 0; an empty optional
    // means that no value was given.
    CORE_RECORD(vandrelv1, ReplicationHistory)
    std::optional<std::int64_t> DocWriteFailures;
    std::optional<std::int64_t> DocsRead;
    std::optional<std::int64_t> DocsWritten;
    std::optional<std::string> EndLastSeq;
    // Times here stay unparsed strings, unlike the `core::DateTime` members of the scheduler
    // models. Convert them before comparing the two.
    std::optional<std::string> EndTime;
    std::optional<std::int64_t> MissingChecked;
    std::optional<std::int64_t> MissingFound;
    std::optional<std::string> RecordedSeq;
    std::optional<std::string> SessionID;
    std::optional<std::string> StartLastSeq;
    std::optional<std::string> StartTime;

    // The keys "missing_checked" and "missing_found" belong to this model; `SchedulerInfo` uses
    // "revisions_checked" and "missing_revisions_found", so the two tables are not
    // interchangeable.
    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(DocWriteFailures, "doc_write_failures", core::Required),
            CORE_FIELD(DocsRead, "docs_read", core::Required),
            CORE_FIELD(DocsWritten, "docs_written", core::Required),
            CORE_FIELD(EndLastSeq, "end_last_seq", core::Required),
            CORE_FIELD(EndTime, "end_time", core::Required),
            CORE_FIELD(MissingChecked, "missing_checked", core::Required),
            CORE_FIELD(MissingFound, "missing_found", core::Required),
            CORE_FIELD(RecordedSeq, "recorded_seq", core::Required),
            CORE_FIELD(SessionID, "session_id", core::Required),
            CORE_FIELD(StartLastSeq, "start_last_seq", core::Required),
            CORE_FIELD(StartTime, "start_time", core::Required),
        };
    }
};

// The answer to a one-off replication.
struct ReplicationResult {
    CORE_RECORD(vandrelv1, ReplicationResult)
    std::shared_ptr<std::vector<ReplicationHistory>> History;
    std::optional<bool> Ok;
    std::optional<std::int64_t> ReplicationIDVersion;
    // Each entry of `History` has a "session_id" of its own beside this one on the result itself.
    std::optional<std::string> SessionID;
    std::optional<std::string> SourceLastSeq;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(History, "history", core::Required),
            CORE_FIELD(Ok, "ok", core::Required),
            CORE_FIELD(ReplicationIDVersion, "replication_id_version", core::Required),
            CORE_FIELD(SessionID, "session_id", core::Required),
            CORE_FIELD(SourceLastSeq, "source_last_seq", core::Required),
        };
    }
};

// --- replication scheduler --------------------------------------------------

// Progress counters, sequences and an error text of a replication.
struct SchedulerInfo {
    // Used for both scheduler documents and scheduler jobs. Nothing is marked required, so an
    // object with just an error, `{"error": "..."}`, fits as well as one full of counters. Check
    // each member before reading it.
    CORE_RECORD(vandrelv1, SchedulerInfo)
    std::optional<std::int64_t> ChangesPending;
    std::optional<std::string> CheckpointedSourceSeq;
    // Optional here, though `ReplicationHistory` marks the same key as required. An empty value
    // means the count was not reported, which is not the same as zero.
    std::optional<std::int64_t> DocWriteFailures;
    std::optional<std::int64_t> DocsRead;
    std::optional<std::int64_t> DocsWritten;
    std::optional<std::string> Error;
    std::optional<std::int64_t> MissingRevisionsFound;
    std::optional<std::int64_t> RevisionsChecked;
    std::optional<std::string> SourceSeq;
    std::optional<std::string> ThroughSeq;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(ChangesPending, "changes_pending"),
            CORE_FIELD(CheckpointedSourceSeq, "checkpointed_source_seq"),
            CORE_FIELD(DocWriteFailures, "doc_write_failures"),
            CORE_FIELD(DocsRead, "docs_read"),
            CORE_FIELD(DocsWritten, "docs_written"),
            CORE_FIELD(Error, "error"),
            CORE_FIELD(MissingRevisionsFound, "missing_revisions_found"),
            CORE_FIELD(RevisionsChecked, "revisions_checked"),
            CORE_FIELD(SourceSeq, "source_seq"),
            CORE_FIELD(ThroughSeq, "through_seq"),
        };
    }
};

// The scheduler's state of one replication document.
struct SchedulerDocument {
    CORE_RECORD(vandrelv1, SchedulerDocument)
    std::optional<std::string> Database;
    std::optional<std::string> DocID;
    std::optional<std::int64_t> ErrorCount;
    std::optional<std::string> ID;
    // "info" itself is marked required while its contents are not, so `"info": {}` satisfies both
    // tables.
    std::shared_ptr<SchedulerInfo> Info;
    std::optional<core::DateTime> LastUpdated;
    std::optional<std::string> Node;
    // Plain text, and not marked required; `SchedulerJob` marks its own "source" and "target" as
    // required. Code that handles both models has to allow for the absence here.
    std::optional<std::string> Source;
    std::optional<std::string> SourceProxy;
    std::optional<core::DateTime> StartTime;
    // Free text, not an enumeration, so a state unknown to the caller still fits. Code that
    // branches on it needs a default case.
    std::optional<std::string> State;
    std::optional<std::string> Target;
    std::optional<std::string> TargetProxy;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Database, "database", core::Required),
            CORE_FIELD(DocID, "doc_id", core::Required),
            CORE_FIELD(ErrorCount, "error_count", core::Required),
            CORE_FIELD(ID, "id", core::Required),
            CORE_FIELD(Info, "info", core::Required),
            CORE_FIELD(LastUpdated, "last_updated", core::Required),
            CORE_FIELD(Node, "node"),
            CORE_FIELD(Source, "source"),
            CORE_FIELD(SourceProxy, "source_proxy"),
            CORE_FIELD(StartTime, "start_time", core::Required),
            CORE_FIELD(State, "state", core::Required),
            CORE_FIELD(Target, "target"),
            CORE_FIELD(TargetProxy, "target_proxy"),
        };
    }
};

// A page of replication documents as the scheduler sees them.
struct SchedulerDocsResult {
    // The total is a field of the answer and is not computed from `Docs`. As the result is one
    // page, the two can differ: a page of 2 documents may come with a total of 50. Loop over
    // `Docs`, not up to `TotalRows`.
    CORE_RECORD(vandrelv1, SchedulerDocsResult)
    std::optional<std::int64_t> TotalRows;
    std::shared_ptr<std::vector<SchedulerDocument>> Docs;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(TotalRows, "total_rows", core::Required),
            CORE_FIELD(Docs, "docs", core::Required),
        };
    }
};

// One event in a job's history.
struct SchedulerJobEvent {
    CORE_RECORD(vandrelv1, SchedulerJobEvent)
    std::optional<core::DateTime> Timestamp;
    // An open string, like the state of a scheduler document, so a new kind of event needs no
    // change to this model.
    std::optional<std::string> Type;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Timestamp, "timestamp", core::Required),
            CORE_FIELD(Type, "type", core::Required),
        };
    }
};

// One replication job: where it runs, what it replicates, for whom.
struct SchedulerJob {
    CORE_RECORD(vandrelv1, SchedulerJob)
    std::optional<std::string> Database;
    std::optional<std::string> DocID;
    // The key "history" is also used by `ReplicationResult`, but with different elements: events
    // with a time and a type here, whole sessions with counters there.
    std::shared_ptr<std::vector<SchedulerJobEvent>> History;
    std::optional<std::string> ID;
    std::shared_ptr<SchedulerInfo> Info;
    std::optional<std::string> Node;
    // Text, so it need not be a number and must not be parsed as one.
    std::optional<std::string> Pid;
    std::optional<std::string> Source;
    std::optional<core::DateTime> StartTime;
    std::optional<std::string> Target;
    std::optional<std::string> User;

    // Every key is marked required, in contrast to `SchedulerDocument`, which leaves the node,
    // source, target and proxies optional. There is no state member here; what happened to a job
    // is told by the events in `History`.
    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Database, "database", core::Required),
            CORE_FIELD(DocID, "doc_id", core::Required),
            CORE_FIELD(History, "history", core::Required),
            CORE_FIELD(ID, "id", core::Required),
            CORE_FIELD(Info, "info", core::Required),
            CORE_FIELD(Node, "node", core::Required),
            CORE_FIELD(Pid, "pid", core::Required),
            CORE_FIELD(Source, "source", core::Required),
            CORE_FIELD(StartTime, "start_time", core::Required),
            CORE_FIELD(Target, "target", core::Required),
            CORE_FIELD(User, "user", core::Required),
        };
    }
};

// A page of running replication jobs.
struct SchedulerJobsResult {
    CORE_RECORD(vandrelv1, SchedulerJobsResult)
    std::optional<std::int64_t> TotalRows;
    // The list is separate from `TotalRows`, as in `SchedulerDocsResult`, but under the key "jobs"
    // instead of "docs".
    std::shared_ptr<std::vector<SchedulerJob>> Jobs;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(TotalRows, "total_rows", core::Required),
            CORE_FIELD(Jobs, "jobs", core::Required),
        };
    }
};

// --- session ----------------------------------------------------------------

// How the session was authenticated.
struct SessionAuthentication {
    // `Authenticated` is text and not a flag, so testing the optional tells just whether a value
    // was given, not what it says.
    CORE_RECORD(vandrelv1, SessionAuthentication)
    std::optional<std::string> Authenticated;
    std::optional<std::string> AuthenticationDb;
    // The one key marked required in this model: the other two may be absent, so code that reads
    // them has to handle an empty optional.
    std::shared_ptr<std::vector<std::string>> AuthenticationHandlers;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Authenticated, "authenticated"),
            CORE_FIELD(AuthenticationDb, "authentication_db"),
            CORE_FIELD(AuthenticationHandlers, "authentication_handlers", core::Required),
        };
    }
};

// The session of the requesting user ("userCtx", with its capital C).
struct SessionInformation {
    CORE_RECORD(vandrelv1, SessionInformation)
    std::optional<bool> Ok;
    std::shared_ptr<SessionAuthentication> Info;
    // The same type as `ReplicationDocument::UserCtx`, but that one is under "user_ctx". The
    // spelling belongs to each parent's table, so do not unify the two.
    std::shared_ptr<UserContext> UserCtx;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Ok, "ok", core::Required),
            CORE_FIELD(Info, "info", core::Required),
            CORE_FIELD(UserCtx, "userCtx", core::Required),
        };
    }
};

// --- security ---------------------------------------------------------------

// User names and roles of one group; an empty list is left out when written.
struct SecurityObject {
    // The two lists are independent. With one name and an empty list of roles, the object is
    // written as `{"names": ["a"]}`. A reader therefore cannot tell an empty list from one that
    // was never set.
    CORE_RECORD(vandrelv1, SecurityObject)
    std::shared_ptr<std::vector<std::string>> Names;
    std::shared_ptr<std::vector<std::string>> Roles;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Names, "names"),
            CORE_FIELD(Roles, "roles"),
        };
    }
};

// The security object of one database.
struct Security {
    CORE_RECORD(vandrelv1, Security)
    std::shared_ptr<SecurityObject> Admins;
    // Shares its type with `Admins`; just the key in the parent tells the groups apart, so take
    // care not to swap them when filling in the object.
    std::shared_ptr<SecurityObject> Members;
    // Maps a string to a list of strings, one list per key. Reading with `operator[]` would insert
    // an empty list for an unknown key; use `find` for lookups.
    std::shared_ptr<std::map<std::string, std::vector<std::string>>> Vandrel;
    std::optional<bool> CouchdbAuthOnly;

    // Nothing is marked required, so `{}` fits. Null group pointers are therefore a normal case
    // for callers to handle.
    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Admins, "admins"),
            CORE_FIELD(Members, "members"),
            CORE_FIELD(Vandrel, "vandrel"),
            CORE_FIELD(CouchdbAuthOnly, "couchdb_auth_only"),
        };
    }
};

// Each line declares a free function, such as `UnmarshalUserContext`, that takes a property map
// and a shared pointer to fill. The macro supplies its own semicolon, so none follows here. The
// lines must stay inside the namespace and after the structs they name. Each needs a matching
// VANDREL_DEFINE_DECODER in a .cpp file, or calls to the decoder fail at link time.
VANDREL_DECLARE_DECODER(ReplicationDatabaseAuthIam)
VANDREL_DECLARE_DECODER(ReplicationDatabaseAuth)
VANDREL_DECLARE_DECODER(ReplicationDatabase)
VANDREL_DECLARE_DECODER(ReplicationCreateTargetParameters)
VANDREL_DECLARE_DECODER(UserContext)
VANDREL_DECLARE_DECODER(ReplicationDocument)
VANDREL_DECLARE_DECODER(ReplicationHistory)
VANDREL_DECLARE_DECODER(ReplicationResult)
VANDREL_DECLARE_DECODER(SchedulerInfo)
VANDREL_DECLARE_DECODER(SchedulerDocument)
VANDREL_DECLARE_DECODER(SchedulerDocsResult)
VANDREL_DECLARE_DECODER(SchedulerJobEvent)
VANDREL_DECLARE_DECODER(SchedulerJob)
VANDREL_DECLARE_DECODER(SchedulerJobsResult)
VANDREL_DECLARE_DECODER(SessionAuthentication)
VANDREL_DECLARE_DECODER(SessionInformation)
VANDREL_DECLARE_DECODER(SecurityObject)
VANDREL_DECLARE_DECODER(Security)

// Every model of this header, for the generic round-trip test.
using ReplicationModels =
    std::tuple<ReplicationDatabaseAuthIam, ReplicationDatabaseAuth, ReplicationDatabase,
               ReplicationCreateTargetParameters, UserContext, ReplicationDocument, ReplicationHistory,
               ReplicationResult, SchedulerInfo, SchedulerDocument, SchedulerDocsResult, SchedulerJobEvent,
               SchedulerJob, SchedulerJobsResult, SessionAuthentication, SessionInformation, SecurityObject,
               Security>;

}  // namespace dbclient::vandrelv1
