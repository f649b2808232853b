#pragma once
// Server, database, change-feed and monitoring models: who the server is,
// its nodes and identifiers, whether it is up and what it runs, the events
// on its databases, a database's change feed and a database's description;
// also the CORS and API-key results.

#include "dbclient/vandrelv1/models/model_support.hpp"
#include "dbclient/vandrelv1/models/document.hpp"

namespace dbclient::vandrelv1 {

// --- server

// Who provides the server.
struct ServerVendor {
    CORE_RECORD(vandrelv1, ServerVendor)
    std::optional<std::string> Name;
    std::optional<std::string> Variant;
    std::optional<std::string> Version;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Name, "name", core::Required),
            CORE_FIELD(Variant, "variant"),
            CORE_FIELD(Version, "version"),
        };
    }
};

// The server's welcome object: its greeting, features, vendor and version.
struct ServerInformation {
    CORE_RECORD(vandrelv1, ServerInformation)
    std::optional<std::string> Couchdb;
    std::shared_ptr<std::vector<std::string>> Features;
    std::shared_ptr<ServerVendor> Vendor;
    std::optional<std::string> Version;
    std::shared_ptr<std::vector<std::string>> FeaturesFlags;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Couchdb, "couchdb", core::Required),
            CORE_FIELD(Features, "features", core::Required),
            CORE_FIELD(Vendor, "vendor", core::Required),
            CORE_FIELD(Version, "version", core::Required),
            CORE_FIELD(FeaturesFlags, "features_flags", core::Required),
        };
    }
};

// The names of all nodes and of the cluster's nodes.
struct MembershipInformation {
    CORE_RECORD(vandrelv1, MembershipInformation)
    std::shared_ptr<std::vector<std::string>> AllNodes;
    std::shared_ptr<std::vector<std::string>> ClusterNodes;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(AllNodes, "all_nodes", core::Required),
            CORE_FIELD(ClusterNodes, "cluster_nodes", core::Required),
        };
    }
};

// Identifiers handed out by the server.
struct UuidsResult {
    CORE_RECORD(vandrelv1, UuidsResult)
    std::shared_ptr<std::vector<std::string>> Uuids;

    CORE_FIELDS { return std::tuple{CORE_FIELD(Uuids, "uuids", core::Required)}; }
};

// --- monitoring

// Whether the server is up; "seeds" is kept as whatever JSON came.
struct UpInformation {
    CORE_RECORD(vandrelv1, UpInformation)
    std::shared_ptr<core::JsonValue> Seeds;
    std::optional<std::string> Status;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Seeds, "seeds", core::Required),
            CORE_FIELD(Status, "status", core::Required),
        };
    }
};

// One task running on a node; the time stamps are integers.
struct ActiveTask {
    CORE_RECORD(vandrelv1, ActiveTask)
    std::optional<std::int64_t> ChangesDone;
    std::optional<std::string> Database;
    std::optional<std::string> Node;
    std::optional<std::string> Pid;
    std::optional<std::int64_t> Progress;
    std::optional<std::int64_t> StartedOn;
    std::optional<std::string> Status;
    std::optional<std::string> Task;
    std::optional<std::int64_t> TotalChanges;
    std::optional<std::string> Type;
    std::optional<std::int64_t> UpdatedOn;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(ChangesDone, "changes_done"),
            CORE_FIELD(Database, "database", core::Required),
            CORE_FIELD(Node, "node", core::Required),
            CORE_FIELD(Pid, "pid", core::Required),
            CORE_FIELD(Progress, "progress"),
            CORE_FIELD(StartedOn, "started_on", core::Required),
            CORE_FIELD(Status, "status"),
            CORE_FIELD(Task, "task"),
            CORE_FIELD(TotalChanges, "total_changes"),
            CORE_FIELD(Type, "type", core::Required),
            CORE_FIELD(UpdatedOn, "updated_on", core::Required),
        };
    }
};

// --- database events

// One event on one database.
struct DbEvent {
    CORE_RECORD(vandrelv1, DbEvent)
    std::optional<std::string> Account;
    std::optional<std::string> DbName;
    std::optional<std::string> Seq;
    std::optional<std::string> Type;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Account, "account"),
            CORE_FIELD(DbName, "db_name", core::Required),
            CORE_FIELD(Seq, "seq", core::Required),
            CORE_FIELD(Type, "type", core::Required),
        };
    }
};

// The server's database events and the last sequence.
struct DbUpdates {
    CORE_RECORD(vandrelv1, DbUpdates)
    std::optional<std::string> LastSeq;
    std::shared_ptr<std::vector<DbEvent>> Results;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(LastSeq, "last_seq", core::Required),
            CORE_FIELD(Results, "results", core::Required),
        };
    }
};

// --- change feed

// One revision of a changed document.
struct Change {
    CORE_RECORD(vandrelv1, Change)
    std::optional<std::string> Rev;

    CORE_FIELDS { return std::tuple{CORE_FIELD(Rev, "rev", core::Required)}; }
};

// One changed document: its changed revisions, whether it is deleted, the
// document itself when asked for, its identifier and the change's sequence.
struct ChangesResultItem {
    CORE_RECORD(vandrelv1, ChangesResultItem)
    std::shared_ptr<std::vector<Change>> Changes;
    std::optional<bool> Deleted;
    std::shared_ptr<Document> Doc;
    std::optional<std::string> ID;
    std::optional<std::string> Seq;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Changes, "changes", core::Required),
            CORE_FIELD(Deleted, "deleted"),
            CORE_FIELD(Doc, "doc"),
            CORE_FIELD(ID, "id", core::Required),
            CORE_FIELD(Seq, "seq", core::Required),
        };
    }
};

// One answer of a database's change feed.
struct ChangesResult {
    CORE_RECORD(vandrelv1, ChangesResult)
    std::optional<std::string> LastSeq;
    std::optional<std::int64_t> Pending;
    std::shared_ptr<std::vector<ChangesResultItem>> Results;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(LastSeq, "last_seq", core::Required),
            CORE_FIELD(Pending, "pending", core::Required),
            CORE_FIELD(Results, "results", core::Required),
        };
    }
};

// --- databases

// Three sizes of stored content (also of a design document's view index).
struct ContentInformationSizes {
    CORE_RECORD(vandrelv1, ContentInformationSizes)
    std::optional<std::int64_t> Active;
    std::optional<std::int64_t> External;
    std::optional<std::int64_t> File;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Active, "active", core::Required),
            CORE_FIELD(External, "external", core::Required),
            CORE_FIELD(File, "file", core::Required),
        };
    }
};

// The cluster parameters of a database.
struct DatabaseInformationCluster {
    CORE_RECORD(vandrelv1, DatabaseInformationCluster)
    std::optional<std::int64_t> N;
    std::optional<std::int64_t> Q;
    std::optional<std::int64_t> R;
    std::optional<std::int64_t> W;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(N, "n", core::Required),
            CORE_FIELD(Q, "q", core::Required),
            CORE_FIELD(R, "r", core::Required),
            CORE_FIELD(W, "w", core::Required),
        };
    }
};

// Properties of a database.
struct DatabaseInformationProps {
    CORE_RECORD(vandrelv1, DatabaseInformationProps)
    std::optional<bool> Partitioned;

    CORE_FIELDS { return std::tuple{CORE_FIELD(Partitioned, "partitioned")}; }
};

// The description of one database.
struct DatabaseInformation {
    CORE_RECORD(vandrelv1, DatabaseInformation)
    std::shared_ptr<DatabaseInformationCluster> Cluster;
    std::optional<std::string> CommittedUpdateSeq;
    std::optional<bool> CompactRunning;
    std::optional<std::string> CompactedSeq;
    std::optional<std::string> DbName;
    std::optional<std::int64_t> DiskFormatVersion;
    std::optional<std::int64_t> DocCount;
    std::optional<std::int64_t> DocDelCount;
    std::optional<std::string> Engine;
    std::shared_ptr<DatabaseInformationProps> Props;
    std::shared_ptr<ContentInformationSizes> Sizes;
    std::optional<std::string> UpdateSeq;
    std::optional<std::string> UUID;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Cluster, "cluster", core::Required),
            CORE_FIELD(CommittedUpdateSeq, "committed_update_seq"),
            CORE_FIELD(CompactRunning, "compact_running", core::Required),
            CORE_FIELD(CompactedSeq, "compacted_seq"),
            CORE_FIELD(DbName, "db_name", core::Required),
            CORE_FIELD(DiskFormatVersion, "disk_format_version", core::Required),
            CORE_FIELD(DocCount, "doc_count", core::Required),
            CORE_FIELD(DocDelCount, "doc_del_count", core::Required),
            CORE_FIELD(Engine, "engine"),
            CORE_FIELD(Props, "props", core::Required),
            CORE_FIELD(Sizes, "sizes", core::Required),
            CORE_FIELD(UpdateSeq, "update_seq", core::Required),
            CORE_FIELD(UUID, "uuid"),
        };
    }
};

// The answer for one name of a request about several databases; a name
// the server does not know has no "info".
struct DbsInfoResult {
    CORE_RECORD(vandrelv1, DbsInfoResult)
    std::shared_ptr<DatabaseInformation> Info;
    std::optional<std::string> Key;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Info, "info"),
            CORE_FIELD(Key, "key", core::Required),
        };
    }
};

// --- account settings

// The cross-origin settings of the account.
struct CorsInformation {
    CORE_RECORD(vandrelv1, CorsInformation)
    std::optional<bool> AllowCredentials;
    std::optional<bool> EnableCors;
    std::shared_ptr<std::vector<std::string>> Origins;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(AllowCredentials, "allow_credentials", core::Required),
            CORE_FIELD(EnableCors, "enable_cors", core::Required),
            CORE_FIELD(Origins, "origins", core::Required),
        };
    }
};

// A new API key and its password (debug dumps mask "password").
struct ApiKeysResult {
    CORE_RECORD(vandrelv1, ApiKeysResult)
    std::optional<bool> Ok;
    std::optional<std::string> Key;
    std::optional<std::string> Password;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Ok, "ok", core::Required),
            CORE_FIELD(Key, "key", core::Required),
            CORE_FIELD(Password, "password", core::Required),
        };
    }
};

VANDREL_DECLARE_DECODER(ServerInformation)
VANDREL_DECLARE_DECODER(ServerVendor)
VANDREL_DECLARE_DECODER(MembershipInformation)
VANDREL_DECLARE_DECODER(UuidsResult)
VANDREL_DECLARE_DECODER(UpInformation)
VANDREL_DECLARE_DECODER(ActiveTask)
VANDREL_DECLARE_DECODER(DbUpdates)
VANDREL_DECLARE_DECODER(DbEvent)
VANDREL_DECLARE_DECODER(ChangesResult)
VANDREL_DECLARE_DECODER(ChangesResultItem)
VANDREL_DECLARE_DECODER(Change)
VANDREL_DECLARE_DECODER(DatabaseInformation)
VANDREL_DECLARE_DECODER(DatabaseInformationCluster)
VANDREL_DECLARE_DECODER(DatabaseInformationProps)
VANDREL_DECLARE_DECODER(ContentInformationSizes)
VANDREL_DECLARE_DECODER(DbsInfoResult)
VANDREL_DECLARE_DECODER(CorsInformation)
VANDREL_DECLARE_DECODER(ApiKeysResult)

// Every model of this header, for the generic round-trip test.
using ServerModels =
    std::tuple<ServerInformation, ServerVendor, MembershipInformation, UuidsResult, UpInformation, ActiveTask,
               DbUpdates, DbEvent, ChangesResult, ChangesResultItem, Change, DatabaseInformation,
               DatabaseInformationCluster, DatabaseInformationProps, ContentInformationSizes, DbsInfoResult,
               CorsInformation, ApiKeysResult>;

}  // namespace dbclient::vandrelv1
