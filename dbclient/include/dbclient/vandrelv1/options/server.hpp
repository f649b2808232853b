/*
 * Lets callers describe a request to the server or to one database by filling in a struct. A
 * setter and a tuple entry go with each member, and the tuple carries the presence marks for the
 * code that walks it. Many of the records hold nothing but Headers or a database name, yet each
 * operation keeps its own type, so options for one cannot be passed to another by accident. Unset
 * members stay empty or null, and no default value is filled in here.
 */
#pragma once
// Option records of the server, monitoring, change-feed and database operations.

#include "dbclient/vandrelv1/options/option_support.hpp"
#include "dbclient/vandrelv1/models/server.hpp"

namespace dbclient::vandrelv1 {

// --- server and monitoring

struct GetServerInformationOptions {
    CORE_RECORD(vandrelv1, GetServerInformationOptions)
    std::shared_ptr<HeaderMap> Headers;

    // Headers is the sole option, and it is unmarked, so a record with nothing set is complete.
    CORE_SETTER(Headers, param)

    CORE_FIELDS { return std::tuple{CORE_FIELD(Headers, "")}; }
};

struct GetMembershipInformationOptions {
    CORE_RECORD(vandrelv1, GetMembershipInformationOptions)
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Headers, param)

    CORE_FIELDS { return std::tuple{CORE_FIELD(Headers, "")}; }
};

// Count has no default and no range here. Unset leaves the number open, while 0 is an explicit
// request.
struct GetUuidsOptions {
    CORE_RECORD(vandrelv1, GetUuidsOptions)
    std::optional<std::int64_t> Count;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Count, count)
    CORE_SETTER(Headers, param)

    CORE_FIELDS { return std::tuple{CORE_FIELD(Count, ""), CORE_FIELD(Headers, "")}; }
};

struct GetDbUpdatesOptions {
    CORE_RECORD(vandrelv1, GetDbUpdatesOptions)
    std::optional<std::string> Feed;
    // A bare integer, like Timeout below: neither the type nor the record says which unit it
    // counts in.
    std::optional<std::int64_t> Heartbeat;
    std::optional<std::int64_t> Timeout;
    // A text and not a number, so a position in the feed need not be numeric and should not be
    // compared or incremented as one.
    std::optional<std::string> Since;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Feed, feed)
    CORE_SETTER(Heartbeat, heartbeat)
    CORE_SETTER(Timeout, timeout)
    CORE_SETTER(Since, since)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // None of the five entries is marked; a record with nothing set is valid as far as this
        // table goes.
        return std::tuple{CORE_FIELD(Feed, ""), CORE_FIELD(Heartbeat, ""), CORE_FIELD(Timeout, ""),
                          CORE_FIELD(Since, ""), CORE_FIELD(Headers, "")};
    }
};

// Also taken by PostChangesAsStream. Its member `Fields` names the table
// `FieldTable()`.
struct PostChangesOptions {
    CORE_RECORD(vandrelv1, PostChangesOptions)
    std::optional<std::string> Db;
    // DocIds, Selector and Filter are three separate members with no rule between them, so the
    // record accepts them together.
    std::shared_ptr<std::vector<std::string>> DocIds;
    // Takes the name that the table function would otherwise have, hence CORE_FIELD_TABLE below.
    // Renaming this member alone would not change the table's name.
    std::shared_ptr<std::vector<std::string>> Fields;
    std::shared_ptr<std::map<std::string, core::JsonValue>> Selector;
    // Separate from Since. Both can hold a position at once, and the record does not say which one
    // counts.
    std::optional<std::string> LastEventID;
    std::optional<bool> AttEncodingInfo;
    std::optional<bool> Attachments;
    std::optional<bool> Conflicts;
    std::optional<bool> Descending;
    // Shared by both calls that take this record, so a value set for one is still there if the
    // same record is passed to the other.
    std::optional<std::string> Feed;
    std::optional<std::string> Filter;
    std::optional<std::int64_t> Heartbeat;
    std::optional<bool> IncludeDocs;
    std::optional<std::int64_t> Limit;
    // No bounds are set, so zero and negative intervals can be stored.
    std::optional<std::int64_t> SeqInterval;
    std::optional<std::string> Since;
    std::optional<std::string> Style;
    std::optional<std::int64_t> Timeout;
    std::optional<std::string> View;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(DocIds, docIds)
    CORE_SETTER(Fields, fields)
    CORE_SETTER(Selector, selector)
    CORE_SETTER(LastEventID, lastEventID)
    CORE_SETTER(AttEncodingInfo, attEncodingInfo)
    CORE_SETTER(Attachments, attachments)
    CORE_SETTER(Conflicts, conflicts)
    CORE_SETTER(Descending, descending)
    CORE_SETTER(Feed, feed)
    CORE_SETTER(Filter, filter)
    CORE_SETTER(Heartbeat, heartbeat)
    CORE_SETTER(IncludeDocs, includeDocs)
    CORE_SETTER(Limit, limit)
    CORE_SETTER(SeqInterval, seqInterval)
    CORE_SETTER(Since, since)
    CORE_SETTER(Style, style)
    CORE_SETTER(Timeout, timeout)
    CORE_SETTER(View, view)
    CORE_SETTER(Headers, param)

    CORE_FIELD_TABLE {
        // Db is the only marked entry among twenty.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(DocIds, ""),
            CORE_FIELD(Fields, ""),
            CORE_FIELD(Selector, ""),
            CORE_FIELD(LastEventID, ""),
            CORE_FIELD(AttEncodingInfo, ""),
            CORE_FIELD(Attachments, ""),
            CORE_FIELD(Conflicts, ""),
            CORE_FIELD(Descending, ""),
            CORE_FIELD(Feed, ""),
            CORE_FIELD(Filter, ""),
            CORE_FIELD(Heartbeat, ""),
            CORE_FIELD(IncludeDocs, ""),
            CORE_FIELD(Limit, ""),
            CORE_FIELD(SeqInterval, ""),
            CORE_FIELD(Since, ""),
            CORE_FIELD(Style, ""),
            CORE_FIELD(Timeout, ""),
            CORE_FIELD(View, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// Has the same single member as GetUpInformationOptions, but the two types do not convert into
// each other.
struct HeadUpInformationOptions {
    CORE_RECORD(vandrelv1, HeadUpInformationOptions)
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Headers, param)

    CORE_FIELDS { return std::tuple{CORE_FIELD(Headers, "")}; }
};

struct GetActiveTasksOptions {
    CORE_RECORD(vandrelv1, GetActiveTasksOptions)
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Headers, param)

    CORE_FIELDS { return std::tuple{CORE_FIELD(Headers, "")}; }
};

struct GetUpInformationOptions {
    CORE_RECORD(vandrelv1, GetUpInformationOptions)
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Headers, param)

    CORE_FIELDS { return std::tuple{CORE_FIELD(Headers, "")}; }
};

// --- databases

struct HeadDatabaseOptions {
    CORE_RECORD(vandrelv1, HeadDatabaseOptions)
    std::optional<std::string> Db;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // An empty database name fails the mark just as a missing one does.
        return std::tuple{CORE_FIELD(Db, "", core::RequiredNotEmpty), CORE_FIELD(Headers, "")};
    }
};

// Startkey and Endkey go out as given: a caller who wants JSON keys passes
// them quoted ("\"a\"").
struct GetAllDbsOptions {
    CORE_RECORD(vandrelv1, GetAllDbsOptions)
    std::optional<bool> Descending;
    std::optional<std::string> Endkey;
    // Limit and Skip are independent, so either can be set alone; 0 is a given value for both.
    std::optional<std::int64_t> Limit;
    std::optional<std::int64_t> Skip;
    std::optional<std::string> Startkey;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Descending, descending)
    CORE_SETTER(Endkey, endkey)
    CORE_SETTER(Limit, limit)
    CORE_SETTER(Skip, skip)
    CORE_SETTER(Startkey, startkey)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // No entry is marked, since the listing is not addressed to one database.
        return std::tuple{CORE_FIELD(Descending, ""), CORE_FIELD(Endkey, ""),   CORE_FIELD(Limit, ""),
                          CORE_FIELD(Skip, ""),       CORE_FIELD(Startkey, ""), CORE_FIELD(Headers, "")};
    }
};

struct PostDbsInfoOptions {
    // Names its databases through a list, so there is no Db member.
    CORE_RECORD(vandrelv1, PostDbsInfoOptions)
    std::shared_ptr<std::vector<std::string>> Keys;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Keys, keys)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // Required asks for the list to be given. It is not RequiredNotEmpty, so a non-null
        // pointer to an empty list is not excluded by the mark.
        return std::tuple{CORE_FIELD(Keys, "", core::Required), CORE_FIELD(Headers, "")};
    }
};

struct DeleteDatabaseOptions {
    CORE_RECORD(vandrelv1, DeleteDatabaseOptions)
    std::optional<std::string> Db;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // The name alone selects what is deleted, so its mark should stay the strict one: neither
        // unset nor empty is acceptable.
        return std::tuple{CORE_FIELD(Db, "", core::RequiredNotEmpty), CORE_FIELD(Headers, "")};
    }
};

struct GetDatabaseInformationOptions {
    CORE_RECORD(vandrelv1, GetDatabaseInformationOptions)
    std::optional<std::string> Db;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{CORE_FIELD(Db, "", core::RequiredNotEmpty), CORE_FIELD(Headers, "")};
    }
};

struct PutDatabaseOptions {
    CORE_RECORD(vandrelv1, PutDatabaseOptions)
    std::optional<std::string> Db;
    // Unset is distinct from an explicit false, so the caller can leave the choice open.
    std::optional<bool> Partitioned;
    std::optional<std::int64_t> Q;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Partitioned, partitioned)
    CORE_SETTER(Q, q)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // Creating a database needs just its name; the other entries have no mark.
        return std::tuple{CORE_FIELD(Db, "", core::RequiredNotEmpty), CORE_FIELD(Partitioned, ""),
                          CORE_FIELD(Q, ""), CORE_FIELD(Headers, "")};
    }
};

}  // namespace dbclient::vandrelv1
