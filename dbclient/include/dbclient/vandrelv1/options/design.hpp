/*
 * Collects the caller's input for work on design documents, views, selector queries and indexes,
 * one record for each kind of request. Each record pairs nullable members with one setter per
 * member and a table with one row per member, and the row also says whether a value is required.
 * An empty optional or a null pointer means that the caller gave nothing, which keeps an explicit
 * false or 0 apart from silence. A new option therefore takes three matching edits: the member,
 * its setter and its table row.
 */
#pragma once
// Option records of the design-document, view, selector-query and index
// operations. The view records' keys are any JSON values (a JSON null that
// the caller set is sent as null), the design-documents records' keys texts.

#include "dbclient/vandrelv1/options/option_support.hpp"
#include "dbclient/vandrelv1/models/design.hpp"

namespace dbclient::vandrelv1 {

// Addresses one design document by its database and its own name, with an optional condition on
// the request.
struct HeadDesignDocumentOptions {
    // The macro is given the struct's own name, so renaming a struct means changing this argument
    // as well.
    CORE_RECORD(vandrelv1, HeadDesignDocumentOptions)
    std::optional<std::string> Db;
    std::optional<std::string> Ddoc;
    std::optional<std::string> IfNoneMatch;
    // Null means no extra headers. Copying the pointer shares the map, so a later change to the
    // map is seen through each copy of the pointer.
    std::shared_ptr<HeaderMap> Headers;

    // The second argument need not echo the member: Headers goes with `param`, and the Type
    // members of the index records go with `typeVar`.
    CORE_SETTER(Db, db)
    CORE_SETTER(Ddoc, ddoc)
    CORE_SETTER(IfNoneMatch, ifNoneMatch)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // Rows without a third argument are optional. Marking IfNoneMatch as required would force
        // every caller to make the request conditional.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Ddoc, "", core::RequiredNotEmpty),
            CORE_FIELD(IfNoneMatch, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// IfMatch and Rev are both optional in the table, so a record with only Db and Ddoc set satisfies
// it. Naming the revision to delete is left to the caller.
struct DeleteDesignDocumentOptions {
    CORE_RECORD(vandrelv1, DeleteDesignDocumentOptions)
    std::optional<std::string> Db;
    std::optional<std::string> Ddoc;
    std::optional<std::string> IfMatch;
    // Held as text and not as a flag, so the caller passes a word; the table does not restrict
    // which one.
    std::optional<std::string> Batch;
    std::optional<std::string> Rev;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Ddoc, ddoc)
    CORE_SETTER(IfMatch, ifMatch)
    CORE_SETTER(Batch, batch)
    CORE_SETTER(Rev, rev)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Ddoc, "", core::RequiredNotEmpty),
            CORE_FIELD(IfMatch, ""),
            CORE_FIELD(Batch, ""),
            CORE_FIELD(Rev, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

struct GetDesignDocumentOptions {
    CORE_RECORD(vandrelv1, GetDesignDocumentOptions)
    std::optional<std::string> Db;
    std::optional<std::string> Ddoc;
    std::optional<std::string> IfNoneMatch;
    // This and the other boolean members have three states: unset, false and true. After Revs is
    // set to false the optional holds a value, so `if (options.Revs)` is taken; read
    // `*options.Revs` to get the false.
    std::optional<bool> Attachments;
    std::optional<bool> AttEncodingInfo;
    std::optional<bool> Conflicts;
    std::optional<bool> DeletedConflicts;
    std::optional<bool> Latest;
    std::optional<bool> LocalSeq;
    std::optional<bool> Meta;
    // One letter apart from Revs below, but a different kind of value: Rev is the text of a single
    // revision, Revs a flag.
    std::optional<std::string> Rev;
    std::optional<bool> Revs;
    std::optional<bool> RevsInfo;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Ddoc, ddoc)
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
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Ddoc, "", core::RequiredNotEmpty),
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

// Keeps the content to store apart from its address: Db and Ddoc say where it goes, DesignDocument
// is what is stored.
struct PutDesignDocumentOptions {
    CORE_RECORD(vandrelv1, PutDesignDocumentOptions)
    std::optional<std::string> Db;
    std::optional<std::string> Ddoc;
    // The type is written out from the global namespace because the member has the same name. With
    // the bare name, `DesignDocument` would mean the type and then the member within one class,
    // which C++ does not allow.
    std::shared_ptr<::dbclient::vandrelv1::DesignDocument> DesignDocument;
    std::optional<std::string> IfMatch;
    std::optional<std::string> Batch;
    std::optional<bool> NewEdits;
    std::optional<std::string> Rev;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Ddoc, ddoc)
    CORE_SETTER(DesignDocument, designDocument)
    CORE_SETTER(IfMatch, ifMatch)
    CORE_SETTER(Batch, batch)
    CORE_SETTER(NewEdits, newEdits)
    CORE_SETTER(Rev, rev)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // DesignDocument is marked Required and not RequiredNotEmpty like the two names: the mark
        // asks for an object to be present and says nothing about its content.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Ddoc, "", core::RequiredNotEmpty),
            CORE_FIELD(DesignDocument, "", core::Required),
            CORE_FIELD(IfMatch, ""),
            CORE_FIELD(Batch, ""),
            CORE_FIELD(NewEdits, ""),
            CORE_FIELD(Rev, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// Takes the same address as HeadDesignDocumentOptions but has no IfNoneMatch, so a condition
// cannot be given through a member of its own.
struct GetDesignDocumentInformationOptions {
    CORE_RECORD(vandrelv1, GetDesignDocumentInformationOptions)
    std::optional<std::string> Db;
    std::optional<std::string> Ddoc;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Ddoc, ddoc)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Ddoc, "", core::RequiredNotEmpty),
            CORE_FIELD(Headers, ""),
        };
    }
};

// `Accept`, when set, replaces the fixed Accept header.
struct PostDesignDocsOptions {
    CORE_RECORD(vandrelv1, PostDesignDocsOptions)
    std::optional<std::string> Db;
    std::optional<std::string> Accept;
    std::optional<bool> AttEncodingInfo;
    std::optional<bool> Attachments;
    std::optional<bool> Conflicts;
    std::optional<bool> Descending;
    std::optional<bool> IncludeDocs;
    std::optional<bool> InclusiveEnd;
    // A limit set to 0 is still a set value and must not be treated as if no limit had been given.
    std::optional<std::int64_t> Limit;
    std::optional<std::int64_t> Skip;
    std::optional<bool> UpdateSeq;
    std::optional<std::string> Endkey;
    std::optional<std::string> Key;
    // A null pointer means that no list was given, while a pointer to an empty vector is a list of
    // zero keys. Code that reads this member has to keep the two apart.
    std::shared_ptr<std::vector<std::string>> Keys;
    std::optional<std::string> Startkey;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Accept, accept)
    CORE_SETTER(AttEncodingInfo, attEncodingInfo)
    CORE_SETTER(Attachments, attachments)
    CORE_SETTER(Conflicts, conflicts)
    CORE_SETTER(Descending, descending)
    CORE_SETTER(IncludeDocs, includeDocs)
    CORE_SETTER(InclusiveEnd, inclusiveEnd)
    CORE_SETTER(Limit, limit)
    CORE_SETTER(Skip, skip)
    CORE_SETTER(UpdateSeq, updateSeq)
    CORE_SETTER(Endkey, endkey)
    CORE_SETTER(Key, key)
    CORE_SETTER(Keys, keys)
    CORE_SETTER(Startkey, startkey)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // Only Db is required. The table has no rule across rows, so Key, Keys and the Startkey to
        // Endkey range can all be set together, and the caller has to choose a sensible
        // combination.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Accept, ""),
            CORE_FIELD(AttEncodingInfo, ""),
            CORE_FIELD(Attachments, ""),
            CORE_FIELD(Conflicts, ""),
            CORE_FIELD(Descending, ""),
            CORE_FIELD(IncludeDocs, ""),
            CORE_FIELD(InclusiveEnd, ""),
            CORE_FIELD(Limit, ""),
            CORE_FIELD(Skip, ""),
            CORE_FIELD(UpdateSeq, ""),
            CORE_FIELD(Endkey, ""),
            CORE_FIELD(Key, ""),
            CORE_FIELD(Keys, ""),
            CORE_FIELD(Startkey, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

struct PostDesignDocsQueriesOptions {
    CORE_RECORD(vandrelv1, PostDesignDocsQueriesOptions)
    std::optional<std::string> Db;
    // Each element is a query of its own with its own settings, which is why the record has no
    // Limit, Skip or key members beside the list.
    std::shared_ptr<std::vector<AllDocsQuery>> Queries;
    std::optional<std::string> Accept;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Queries, queries)
    CORE_SETTER(Accept, accept)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Queries, "", core::Required),
            CORE_FIELD(Accept, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// Also taken by PostViewAsStream.
struct PostViewOptions {
    // Because the plain and the streaming call share this record, a member added or changed here
    // affects both.
    CORE_RECORD(vandrelv1, PostViewOptions)
    std::optional<std::string> Db;
    std::optional<std::string> Ddoc;
    // A view belongs to a design document, so its name identifies it only together with Ddoc; the
    // table requires both.
    std::optional<std::string> View;
    std::optional<bool> AttEncodingInfo;
    std::optional<bool> Attachments;
    std::optional<bool> Conflicts;
    std::optional<bool> Descending;
    std::optional<bool> IncludeDocs;
    std::optional<bool> InclusiveEnd;
    std::optional<std::int64_t> Limit;
    std::optional<std::int64_t> Skip;
    std::optional<bool> UpdateSeq;
    // A JSON value keeps types that plain text would lose: the number 5 and the text "5" are
    // different keys. The pointer adds the unset state, so null here is not the same as a pointer
    // to a JSON null.
    std::shared_ptr<core::JsonValue> Endkey;
    // Stays text although Endkey is JSON, since it holds a document identifier. It can separate
    // rows that have the same key, which Endkey alone cannot do.
    std::optional<std::string> EndkeyDocid;
    std::optional<bool> Group;
    // A depth, where Group is only a flag. In CouchDB views, level 2 puts the array keys ["a",1,7]
    // and ["a",1,9] into one group, ["a",1].
    std::optional<std::int64_t> GroupLevel;
    std::shared_ptr<core::JsonValue> Key;
    // The elements are values and not pointers as in Key: being in the list already makes a key
    // present, so a JSON null element needs no separate unset state.
    std::shared_ptr<std::vector<core::JsonValue>> Keys;
    // CouchDB runs a view's reduce function by default when it has one, so an explicit false has
    // to stay distinct from unset or the caller could not ask for the unreduced rows.
    std::optional<bool> Reduce;
    std::optional<bool> Stable;
    std::shared_ptr<core::JsonValue> Startkey;
    std::optional<std::string> StartkeyDocid;
    // Not to be confused with UpdateSeq above: this one is a text, that one a flag.
    std::optional<std::string> Update;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Ddoc, ddoc)
    CORE_SETTER(View, view)
    CORE_SETTER(AttEncodingInfo, attEncodingInfo)
    CORE_SETTER(Attachments, attachments)
    CORE_SETTER(Conflicts, conflicts)
    CORE_SETTER(Descending, descending)
    CORE_SETTER(IncludeDocs, includeDocs)
    CORE_SETTER(InclusiveEnd, inclusiveEnd)
    CORE_SETTER(Limit, limit)
    CORE_SETTER(Skip, skip)
    CORE_SETTER(UpdateSeq, updateSeq)
    CORE_SETTER(Endkey, endkey)
    CORE_SETTER(EndkeyDocid, endkeyDocid)
    CORE_SETTER(Group, group)
    CORE_SETTER(GroupLevel, groupLevel)
    CORE_SETTER(Key, key)
    CORE_SETTER(Keys, keys)
    CORE_SETTER(Reduce, reduce)
    CORE_SETTER(Stable, stable)
    CORE_SETTER(Startkey, startkey)
    CORE_SETTER(StartkeyDocid, startkeyDocid)
    CORE_SETTER(Update, update)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // The three names are the only required rows. The key members stay optional because a view
        // can be read without any key restriction.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Ddoc, "", core::RequiredNotEmpty),
            CORE_FIELD(View, "", core::RequiredNotEmpty),
            CORE_FIELD(AttEncodingInfo, ""),
            CORE_FIELD(Attachments, ""),
            CORE_FIELD(Conflicts, ""),
            CORE_FIELD(Descending, ""),
            CORE_FIELD(IncludeDocs, ""),
            CORE_FIELD(InclusiveEnd, ""),
            CORE_FIELD(Limit, ""),
            CORE_FIELD(Skip, ""),
            CORE_FIELD(UpdateSeq, ""),
            CORE_FIELD(Endkey, ""),
            CORE_FIELD(EndkeyDocid, ""),
            CORE_FIELD(Group, ""),
            CORE_FIELD(GroupLevel, ""),
            CORE_FIELD(Key, ""),
            CORE_FIELD(Keys, ""),
            CORE_FIELD(Reduce, ""),
            CORE_FIELD(Stable, ""),
            CORE_FIELD(Startkey, ""),
            CORE_FIELD(StartkeyDocid, ""),
            CORE_FIELD(Update, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// Also taken by PostViewQueriesAsStream.
struct PostViewQueriesOptions {
    CORE_RECORD(vandrelv1, PostViewQueriesOptions)
    std::optional<std::string> Db;
    std::optional<std::string> Ddoc;
    std::optional<std::string> View;
    // One database, design document and view apply to the whole list; only the settings inside
    // each ViewQuery vary. To query two different views, a caller needs two records.
    std::shared_ptr<std::vector<ViewQuery>> Queries;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Ddoc, ddoc)
    CORE_SETTER(View, view)
    CORE_SETTER(Queries, queries)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Ddoc, "", core::RequiredNotEmpty),
            CORE_FIELD(View, "", core::RequiredNotEmpty),
            CORE_FIELD(Queries, "", core::Required),
            CORE_FIELD(Headers, ""),
        };
    }
};

// The selector-query records; each has a member `Fields`, so its table is
// `FieldTable()`.
struct PostExplainOptions {
    // Has the same members, with the same types and marks, as PostFindOptions, so a query can be
    // explained with the values it will run with. An option added to one record belongs in the
    // other too.
    CORE_RECORD(vandrelv1, PostExplainOptions)
    std::optional<std::string> Db;
    // A map holds one value per top-level key, so two conditions on one field go into a single
    // value, such as {"$gt": 1, "$lt": 9} under "year". Entries are iterated in key order, not in
    // the order of insertion.
    std::shared_ptr<std::map<std::string, core::JsonValue>> Selector;
    std::optional<std::string> Bookmark;
    std::optional<bool> Conflicts;
    std::optional<bool> ExecutionStats;
    std::shared_ptr<std::vector<std::string>> Fields;
    std::optional<std::int64_t> Limit;
    std::optional<std::int64_t> Skip;
    // The vector keeps the sort priority, and each map pairs a field with a direction. Use one
    // field per map: [{"year": "desc"}, {"name": "asc"}] sorts by year first, whereas a single map
    // with both fields would iterate "name" before "year" and lose that order.
    std::shared_ptr<std::vector<std::map<std::string, std::string>>> Sort;
    std::optional<bool> Stable;
    std::optional<std::string> Update;
    // The order of the elements matters: CouchDB reads a pair as the design document followed by
    // the index name.
    std::shared_ptr<std::vector<std::string>> UseIndex;
    std::optional<std::int64_t> R;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Selector, selector)
    CORE_SETTER(Bookmark, bookmark)
    CORE_SETTER(Conflicts, conflicts)
    CORE_SETTER(ExecutionStats, executionStats)
    CORE_SETTER(Fields, fields)
    CORE_SETTER(Limit, limit)
    CORE_SETTER(Skip, skip)
    CORE_SETTER(Sort, sort)
    CORE_SETTER(Stable, stable)
    CORE_SETTER(Update, update)
    CORE_SETTER(UseIndex, useIndex)
    CORE_SETTER(R, r)
    CORE_SETTER(Headers, param)

    CORE_FIELD_TABLE {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Selector, "", core::Required),
            CORE_FIELD(Bookmark, ""),
            CORE_FIELD(Conflicts, ""),
            CORE_FIELD(ExecutionStats, ""),
            CORE_FIELD(Fields, ""),
            CORE_FIELD(Limit, ""),
            CORE_FIELD(Skip, ""),
            CORE_FIELD(Sort, ""),
            CORE_FIELD(Stable, ""),
            CORE_FIELD(Update, ""),
            CORE_FIELD(UseIndex, ""),
            CORE_FIELD(R, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// Also taken by PostFindAsStream.
struct PostFindOptions {
    // Shared by the plain and the streaming query, so neither can gain an option here without the
    // other.
    CORE_RECORD(vandrelv1, PostFindOptions)
    std::optional<std::string> Db;
    std::shared_ptr<std::map<std::string, core::JsonValue>> Selector;
    // Text from an earlier answer that lets the next request continue after it; leave it unset for
    // the first page.
    std::optional<std::string> Bookmark;
    std::optional<bool> Conflicts;
    std::optional<bool> ExecutionStats;
    // Null leaves the choice of fields open, while a pointer to an empty vector is a list that was
    // given but names none.
    std::shared_ptr<std::vector<std::string>> Fields;
    std::optional<std::int64_t> Limit;
    std::optional<std::int64_t> Skip;
    std::shared_ptr<std::vector<std::map<std::string, std::string>>> Sort;
    std::optional<bool> Stable;
    std::optional<std::string> Update;
    std::shared_ptr<std::vector<std::string>> UseIndex;
    std::optional<std::int64_t> R;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Selector, selector)
    CORE_SETTER(Bookmark, bookmark)
    CORE_SETTER(Conflicts, conflicts)
    CORE_SETTER(ExecutionStats, executionStats)
    CORE_SETTER(Fields, fields)
    CORE_SETTER(Limit, limit)
    CORE_SETTER(Skip, skip)
    CORE_SETTER(Sort, sort)
    CORE_SETTER(Stable, stable)
    CORE_SETTER(Update, update)
    CORE_SETTER(UseIndex, useIndex)
    CORE_SETTER(R, r)
    CORE_SETTER(Headers, param)

    CORE_FIELD_TABLE {
        // Selector is marked Required only, so the mark asks for a map to be present; a pointer to
        // an empty map is not null.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Selector, "", core::Required),
            CORE_FIELD(Bookmark, ""),
            CORE_FIELD(Conflicts, ""),
            CORE_FIELD(ExecutionStats, ""),
            CORE_FIELD(Fields, ""),
            CORE_FIELD(Limit, ""),
            CORE_FIELD(Skip, ""),
            CORE_FIELD(Sort, ""),
            CORE_FIELD(Stable, ""),
            CORE_FIELD(Update, ""),
            CORE_FIELD(UseIndex, ""),
            CORE_FIELD(R, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// Needs only the database, since the request covers its indexes as a whole and does not single one
// out.
struct GetIndexesInformationOptions {
    CORE_RECORD(vandrelv1, GetIndexesInformationOptions)
    std::optional<std::string> Db;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Headers, ""),
        };
    }
};

struct PostIndexOptions {
    CORE_RECORD(vandrelv1, PostIndexOptions)
    std::optional<std::string> Db;
    // Here Index is a whole definition, whereas in DeleteIndexOptions the member of the same name
    // is the index's name as text.
    std::shared_ptr<IndexDefinition> Index;
    std::optional<std::string> Ddoc;
    // Has the same type as Index but is optional; setting it does not fill the required Index row.
    std::shared_ptr<IndexDefinition> Def;
    std::optional<std::string> Name;
    std::optional<bool> Partitioned;
    std::optional<std::string> Type;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Index, index)
    CORE_SETTER(Ddoc, ddoc)
    CORE_SETTER(Def, def)
    CORE_SETTER(Name, name)
    CORE_SETTER(Partitioned, partitioned)
    CORE_SETTER(Type, typeVar)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // Ddoc, Name and Type may stay unset when an index is created, although deleting one
        // requires the design document, type and name.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Index, "", core::Required),
            CORE_FIELD(Ddoc, ""),
            CORE_FIELD(Def, ""),
            CORE_FIELD(Name, ""),
            CORE_FIELD(Partitioned, ""),
            CORE_FIELD(Type, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// The index type comes before the index name.
struct DeleteIndexOptions {
    CORE_RECORD(vandrelv1, DeleteIndexOptions)
    std::optional<std::string> Db;
    std::optional<std::string> Ddoc;
    std::optional<std::string> Type;
    // The name as text, matching Name and not Index of PostIndexOptions.
    std::optional<std::string> Index;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Ddoc, ddoc)
    CORE_SETTER(Type, typeVar)
    CORE_SETTER(Index, index)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // Four texts together pick out the one index to delete, so each is marked
        // RequiredNotEmpty, and Headers is the only optional row.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Ddoc, "", core::RequiredNotEmpty),
            CORE_FIELD(Type, "", core::RequiredNotEmpty),
            CORE_FIELD(Index, "", core::RequiredNotEmpty),
            CORE_FIELD(Headers, ""),
        };
    }
};

}  // namespace dbclient::vandrelv1
