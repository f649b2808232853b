// The server, monitoring, change-feed and database operations: who the
// server is, whether it is up and what it runs, the events on its
// databases, a database's change feed, and making, checking, describing,
// listing and deleting databases.

#include "vandrelv1/detail/operation.hpp"

namespace dbclient::vandrelv1 {

namespace {

using namespace detail::rows;

// --- server, monitoring and change feed

constexpr auto kGetServerInformation =
    Operation<GetServerInformationOptions>("GetServerInformation", "GET", "/", kJson);

// The fixed path is the whole request, with no options to place. The answer is a JSON object, read
// by UnmarshalMembershipInformation.
constexpr auto kGetMembershipInformation =
    Operation<GetMembershipInformationOptions>("GetMembershipInformation", "GET", "/_membership", kJson);

// A Count of 3 asks for /_uuids?count=3. The ids come back inside an object, so the reader is
// ModelResult with UnmarshalUuidsResult and not the TextListResult that a bare array of strings
// needs.
constexpr auto kGetUuids =
    Operation<GetUuidsOptions>("GetUuids", "GET", "/_uuids", kJson, Query("count", &GetUuidsOptions::Count));

// To carry on from an earlier call, a caller passes the last sequence it saw as "since". heartbeat
// and timeout concern requests that the server holds open while it waits for events. The answer is
// decoded as one DbUpdates value, and this feed has no stream form here, in contrast to the change
// feed below.
constexpr auto kGetDbUpdates = Operation<GetDbUpdatesOptions>(
    "GetDbUpdates", "GET", "/_db_updates", kJson, Query("feed", &GetDbUpdatesOptions::Feed),
    Query("heartbeat", &GetDbUpdatesOptions::Heartbeat), Query("timeout", &GetDbUpdatesOptions::Timeout),
    Query("since", &GetDbUpdatesOptions::Since));

// The body is always an object: {} when none of its fields is set.
constexpr auto kPostChanges = Operation<PostChangesOptions>(
    "PostChanges", "POST", "/{db}/_changes", kJson, Path("db", &PostChangesOptions::Db),
    Query("att_encoding_info", &PostChangesOptions::AttEncodingInfo),
    Query("attachments", &PostChangesOptions::Attachments), Query("conflicts", &PostChangesOptions::Conflicts),
    Query("descending", &PostChangesOptions::Descending), Query("feed", &PostChangesOptions::Feed),
    Query("filter", &PostChangesOptions::Filter), Query("heartbeat", &PostChangesOptions::Heartbeat),
    Query("include_docs", &PostChangesOptions::IncludeDocs), Query("limit", &PostChangesOptions::Limit),
    Query("seq_interval", &PostChangesOptions::SeqInterval), Query("since", &PostChangesOptions::Since),
    Query("style", &PostChangesOptions::Style), Query("timeout", &PostChangesOptions::Timeout),
    Query("view", &PostChangesOptions::View), Header("Last-Event-ID", &PostChangesOptions::LastEventID),
    Body("doc_ids", &PostChangesOptions::DocIds), Body("fields", &PostChangesOptions::Fields),
    Body("selector", &PostChangesOptions::Selector));

// Carries over all the rows of kPostChanges: the path, the query, the Last-Event-ID header and the
// body. The stream form matters most for a continuous feed, where the server sends one JSON object
// per line as changes happen. Such a response is not a single JSON document and may stay open, so
// it has to be read piece by piece.
constexpr auto kPostChangesAsStream = kPostChanges.Variant("PostChangesAsStream", kJson);

// Asks whether the server is up without fetching a description. The status of the response carries
// the answer, so there is no body to accept and the definition below uses NoResult.
constexpr auto kHeadUpInformation =
    Operation<HeadUpInformationOptions>("HeadUpInformation", "HEAD", "/_up", kNoAccept);

// The server answers with a JSON array at the top level, not an object holding one. That is why
// the definition below uses ModelListResult, which applies UnmarshalActiveTask to the elements and
// yields a vector.
constexpr auto kGetActiveTasks = Operation<GetActiveTasksOptions>("GetActiveTasks", "GET", "/_active_tasks", kJson);

// The same path as kHeadUpInformation, but with a JSON body that is decoded into an UpInformation.
constexpr auto kGetUpInformation = Operation<GetUpInformationOptions>("GetUpInformation", "GET", "/_up", kJson);

// --- databases

constexpr auto kHeadDatabase =
    Operation<HeadDatabaseOptions>("HeadDatabase", "HEAD", "/{db}", kNoAccept, Path("db", &HeadDatabaseOptions::Db));

// startkey and endkey bound the range of database names, and skip and limit page within it: skip
// 20 with limit 10 gives the 21st to the 30th name. The answer is a bare array of strings, so it
// is read by TextListResult and needs no Unmarshal function.
constexpr auto kGetAllDbs = Operation<GetAllDbsOptions>(
    "GetAllDbs", "GET", "/_all_dbs", kJson, Query("descending", &GetAllDbsOptions::Descending),
    Query("endkey", &GetAllDbsOptions::Endkey), Query("limit", &GetAllDbsOptions::Limit),
    Query("skip", &GetAllDbsOptions::Skip), Query("startkey", &GetAllDbsOptions::Startkey));

// A POST that reads: the database names travel in the body under "keys", so one request can
// describe several databases. The answer is an array, decoded into a vector of DbsInfoResult.
constexpr auto kPostDbsInfo = Operation<PostDbsInfoOptions>("PostDbsInfo", "POST", "/_dbs_info", kJson,
                                                            Body("keys", &PostDbsInfoOptions::Keys));

// Four operations share the path "/{db}": HEAD checks for the database, GET describes it, PUT
// creates it and DELETE removes it with all its documents. The method text is thus what decides
// between a harmless read and the loss of the data. Deleting a document can be tied to a revision,
// but this table has no "rev" or If-Match row.
constexpr auto kDeleteDatabase = Operation<DeleteDatabaseOptions>("DeleteDatabase", "DELETE", "/{db}", kJson,
                                                                  Path("db", &DeleteDatabaseOptions::Db));

// Describes one database named in the path, where kPostDbsInfo takes a list of names. The two
// answers go through different decoders, UnmarshalDatabaseInformation here and
// UnmarshalDbsInfoResult there, so a change to one does not carry over to the other.
constexpr auto kGetDatabaseInformation = Operation<GetDatabaseInformationOptions>(
    "GetDatabaseInformation", "GET", "/{db}", kJson, Path("db", &GetDatabaseInformationOptions::Db));

// No body and no Content-Type: both options travel in the query.
constexpr auto kPutDatabase = Operation<PutDatabaseOptions>(
    "PutDatabase", "PUT", "/{db}", kJson, Path("db", &PutDatabaseOptions::Db),
    Query("partitioned", &PutDatabaseOptions::Partitioned), Query("q", &PutDatabaseOptions::Q));

}  // namespace

// Choose the reader by the shape of the response: ModelResult for one JSON object, ModelListResult
// for an array of objects, TextListResult for an array of strings, StreamResult for a body the
// caller reads, and NoResult for a HEAD. The result type in the same entry has to follow: a list
// reader goes with OperationResult<std::vector<...>>. PostChanges and PostChangesAsStream share
// PostChangesOptions, so the table and the reader are what keep them apart.
VANDREL_DEFINE_OPERATION(OperationResult<ServerInformation>, GetServerInformation, GetServerInformationOptions,
                         kGetServerInformation, detail::ModelResult(UnmarshalServerInformation))
VANDREL_DEFINE_OPERATION(OperationResult<MembershipInformation>, GetMembershipInformation,
                         GetMembershipInformationOptions, kGetMembershipInformation,
                         detail::ModelResult(UnmarshalMembershipInformation))
VANDREL_DEFINE_OPERATION(OperationResult<UuidsResult>, GetUuids, GetUuidsOptions, kGetUuids,
                         detail::ModelResult(UnmarshalUuidsResult))
VANDREL_DEFINE_OPERATION(OperationResult<DbUpdates>, GetDbUpdates, GetDbUpdatesOptions, kGetDbUpdates,
                         detail::ModelResult(UnmarshalDbUpdates))
VANDREL_DEFINE_OPERATION(OperationResult<ChangesResult>, PostChanges, PostChangesOptions, kPostChanges,
                         detail::ModelResult(UnmarshalChangesResult))
VANDREL_DEFINE_OPERATION(OperationResult<platform::http::BodyStream>, PostChangesAsStream, PostChangesOptions,
                         kPostChangesAsStream, detail::StreamResult())
VANDREL_DEFINE_OPERATION(HeadResult, HeadUpInformation, HeadUpInformationOptions, kHeadUpInformation,
                         detail::NoResult())
VANDREL_DEFINE_OPERATION(OperationResult<std::vector<ActiveTask>>, GetActiveTasks, GetActiveTasksOptions,
                         kGetActiveTasks, detail::ModelListResult(UnmarshalActiveTask))
VANDREL_DEFINE_OPERATION(OperationResult<UpInformation>, GetUpInformation, GetUpInformationOptions, kGetUpInformation,
                         detail::ModelResult(UnmarshalUpInformation))

VANDREL_DEFINE_OPERATION(HeadResult, HeadDatabase, HeadDatabaseOptions, kHeadDatabase, detail::NoResult())
VANDREL_DEFINE_OPERATION(OperationResult<std::vector<std::string>>, GetAllDbs, GetAllDbsOptions, kGetAllDbs,
                         detail::TextListResult())
VANDREL_DEFINE_OPERATION(OperationResult<std::vector<DbsInfoResult>>, PostDbsInfo, PostDbsInfoOptions, kPostDbsInfo,
                         detail::ModelListResult(UnmarshalDbsInfoResult))
VANDREL_DEFINE_OPERATION(OperationResult<Ok>, DeleteDatabase, DeleteDatabaseOptions, kDeleteDatabase,
                         detail::ModelResult(UnmarshalOk))
VANDREL_DEFINE_OPERATION(OperationResult<DatabaseInformation>, GetDatabaseInformation, GetDatabaseInformationOptions,
                         kGetDatabaseInformation, detail::ModelResult(UnmarshalDatabaseInformation))
VANDREL_DEFINE_OPERATION(OperationResult<Ok>, PutDatabase, PutDatabaseOptions, kPutDatabase,
                         detail::ModelResult(UnmarshalOk))

}  // namespace dbclient::vandrelv1
