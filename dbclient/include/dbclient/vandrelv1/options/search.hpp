/*
 * Gives callers plain structs to fill in before a request. A name in such a struct appears three
 * times: as a member, in a setter, and in a tuple that lists the members with their presence
 * marks, so a new option has to be added in all three places. An empty optional or a null
 * shared_ptr means the option was not given, which keeps false, zero and an empty list distinct
 * from silence. The member types do not tell a required option from a free one; only the marks in
 * the tuple do.
 */
#pragma once
// Option records of the attachment, partition, search and geospatial
// operations.

#include "dbclient/vandrelv1/options/option_support.hpp"
#include "dbclient/vandrelv1/models/search.hpp"
#include "platform/http/body.hpp"

namespace dbclient::vandrelv1 {

// --- attachments -------------------------------------------------------------

struct HeadAttachmentOptions {
    // CORE_RECORD is handed the namespace and the struct name as written here, so renaming or
    // copying a struct means changing this line too.
    CORE_RECORD(vandrelv1, HeadAttachmentOptions)
    std::optional<std::string> Db;
    // Optional in type although the table below marks it RequiredNotEmpty: a record without a
    // document ID can be built and compiles, so its absence has to be found at run time through
    // the table.
    std::optional<std::string> DocID;
    std::optional<std::string> AttachmentName;
    // Independent of IfNoneMatch. The record has no rule that ties two options together, so both
    // can be set at once.
    std::optional<std::string> IfMatch;
    std::optional<std::string> IfNoneMatch;
    // Carries no mark in the table, so leaving it unset is allowed. An empty text still counts as
    // a set value, because the optional then holds something.
    std::optional<std::string> Rev;
    // Null until headers are given. Copying a shared_ptr copies the pointer and not the map, so
    // two records given the same pointer see each other's later changes to it.
    std::shared_ptr<HeaderMap> Headers;

    // The first argument is the member and the second the setter's parameter name. Headers is the
    // odd one out in these records, with `param` instead of a name made from the member.
    CORE_SETTER(Db, db)
    CORE_SETTER(DocID, docID)
    CORE_SETTER(AttachmentName, attachmentName)
    CORE_SETTER(IfMatch, ifMatch)
    CORE_SETTER(IfNoneMatch, ifNoneMatch)
    CORE_SETTER(Rev, rev)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // A tuple, because the entries describe members of different types, such as texts and the
        // header map. The three names that locate the attachment carry RequiredNotEmpty; the
        // entries without a third argument may stay unset.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(DocID, "", core::RequiredNotEmpty),
            CORE_FIELD(AttachmentName, "", core::RequiredNotEmpty),
            CORE_FIELD(IfMatch, ""),
            CORE_FIELD(IfNoneMatch, ""),
            CORE_FIELD(Rev, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// Addresses the attachment by the same three names as HeadAttachmentOptions and adds Accept and
// Range, which matter only when content comes back.
struct GetAttachmentOptions {
    CORE_RECORD(vandrelv1, GetAttachmentOptions)
    std::optional<std::string> Db;
    std::optional<std::string> DocID;
    std::optional<std::string> AttachmentName;
    // Free text with no default in the record; unset and empty are different states here.
    std::optional<std::string> Accept;
    std::optional<std::string> IfMatch;
    std::optional<std::string> IfNoneMatch;
    // Kept as text and not parsed or checked here, so its syntax is up to the caller. In HTTP's
    // byte-range form both ends are included: bytes=0-99 asks for the first 100 bytes, not 99.
    std::optional<std::string> Range;
    std::optional<std::string> Rev;
    std::shared_ptr<HeaderMap> Headers;

    // The setter for Range names its parameter `rangeVar`, so it does not follow the lower-cased
    // member name used by its neighbours.
    CORE_SETTER(Db, db)
    CORE_SETTER(DocID, docID)
    CORE_SETTER(AttachmentName, attachmentName)
    CORE_SETTER(Accept, accept)
    CORE_SETTER(IfMatch, ifMatch)
    CORE_SETTER(IfNoneMatch, ifNoneMatch)
    CORE_SETTER(Range, rangeVar)
    CORE_SETTER(Rev, rev)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // Accept and Range are unmarked like the two match conditions, so a record holding just
        // the database, document and attachment names meets the marks in this table.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(DocID, "", core::RequiredNotEmpty),
            CORE_FIELD(AttachmentName, "", core::RequiredNotEmpty),
            CORE_FIELD(Accept, ""),
            CORE_FIELD(IfMatch, ""),
            CORE_FIELD(IfNoneMatch, ""),
            CORE_FIELD(Range, ""),
            CORE_FIELD(Rev, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// The attachment's content comes only as a stream, the caller's own; it is
// read to its end while the request is sent.
struct PutAttachmentOptions {
    CORE_RECORD(vandrelv1, PutAttachmentOptions)
    std::optional<std::string> Db;
    std::optional<std::string> DocID;
    std::optional<std::string> AttachmentName;
    // A stream handle and not an optional, so a null handle is what stands for missing content.
    // Since sending reads the stream to its end, using the record for a second request needs a new
    // stream or one set back to its start.
    platform::http::BodyStreamPtr Attachment;
    // Marked Required in the table, so an upload has to state its media type. That mark is the
    // plain one, not RequiredNotEmpty, unlike the marks on the three names.
    std::optional<std::string> ContentType;
    std::optional<std::string> IfMatch;
    // Unmarked, so the table accepts an upload that names no revision.
    std::optional<std::string> Rev;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(DocID, docID)
    CORE_SETTER(AttachmentName, attachmentName)
    CORE_SETTER(Attachment, attachment)
    CORE_SETTER(ContentType, contentType)
    CORE_SETTER(IfMatch, ifMatch)
    CORE_SETTER(Rev, rev)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // Two marks are used. The names carry RequiredNotEmpty, while the stream and the content
        // type carry Required, so the table makes no demand on the stream's length and zero bytes
        // of content are not ruled out here.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(DocID, "", core::RequiredNotEmpty),
            CORE_FIELD(AttachmentName, "", core::RequiredNotEmpty),
            CORE_FIELD(Attachment, "", core::Required),
            CORE_FIELD(ContentType, "", core::Required),
            CORE_FIELD(IfMatch, ""),
            CORE_FIELD(Rev, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// Differs from the read records in having no IfNoneMatch and in adding Batch.
struct DeleteAttachmentOptions {
    CORE_RECORD(vandrelv1, DeleteAttachmentOptions)
    std::optional<std::string> Db;
    std::optional<std::string> DocID;
    std::optional<std::string> AttachmentName;
    std::optional<std::string> IfMatch;
    std::optional<std::string> Rev;
    // A text and not a flag, so the caller chooses the value as well as whether it is given.
    std::optional<std::string> Batch;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(DocID, docID)
    CORE_SETTER(AttachmentName, attachmentName)
    CORE_SETTER(IfMatch, ifMatch)
    CORE_SETTER(Rev, rev)
    CORE_SETTER(Batch, batch)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // Rev and IfMatch are both unmarked: the table does not insist on either before a delete.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(DocID, "", core::RequiredNotEmpty),
            CORE_FIELD(AttachmentName, "", core::RequiredNotEmpty),
            CORE_FIELD(IfMatch, ""),
            CORE_FIELD(Rev, ""),
            CORE_FIELD(Batch, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// --- partitions ----------------------------------------------------------------

struct GetPartitionInformationOptions {
    CORE_RECORD(vandrelv1, GetPartitionInformationOptions)
    std::optional<std::string> Db;
    // Marked RequiredNotEmpty in each partition record below as well, always next to Db. A
    // partition is therefore never addressed by its key alone.
    std::optional<std::string> PartitionKey;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(PartitionKey, partitionKey)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // Both names are needed to locate the partition; Headers is the one free entry.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(PartitionKey, "", core::RequiredNotEmpty),
            CORE_FIELD(Headers, ""),
        };
    }
};

// Keys and key bounds are plain texts in this record, whereas PostPartitionViewOptions holds JSON
// values for the same member names. Code that fills one cannot simply be reused for the other.
struct PostPartitionAllDocsOptions {
    CORE_RECORD(vandrelv1, PostPartitionAllDocsOptions)
    std::optional<std::string> Db;
    std::optional<std::string> PartitionKey;
    // Three states, as for the other flags here: unset, false and true. Testing the optional
    // itself asks whether it was given, not whether it is true.
    std::optional<bool> AttEncodingInfo;
    std::optional<bool> Attachments;
    std::optional<bool> Conflicts;
    std::optional<bool> Descending;
    std::optional<bool> IncludeDocs;
    // An explicit false has to survive as a given value, so turning this into a plain bool would
    // lose the difference between "exclude the end" and "nothing said".
    std::optional<bool> InclusiveEnd;
    // The record sets no bounds: zero and negative numbers fit the type, and a limit of 0 is a
    // given value, not the same as no limit.
    std::optional<std::int64_t> Limit;
    std::optional<std::int64_t> Skip;
    std::optional<bool> UpdateSeq;
    std::optional<std::string> Endkey;
    std::optional<std::string> Key;
    // A null pointer means no key list, while a pointer to an empty vector is a list with nothing
    // in it. Key, Keys and the two bounds can also be set together, as nothing here makes them
    // exclusive.
    std::shared_ptr<std::vector<std::string>> Keys;
    std::optional<std::string> Startkey;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(PartitionKey, partitionKey)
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
        // Only the database and the partition key are marked, so a listing with no keys, bounds or
        // limit is a complete record.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(PartitionKey, "", core::RequiredNotEmpty),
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

// The partition form of PostSearchOptions: it adds PartitionKey and leaves out the counting,
// drilldown, grouping and range members.
struct PostPartitionSearchOptions {
    CORE_RECORD(vandrelv1, PostPartitionSearchOptions)
    std::optional<std::string> Db;
    std::optional<std::string> PartitionKey;
    std::optional<std::string> Ddoc;
    std::optional<std::string> Index;
    // Marked Required and not RequiredNotEmpty, unlike the four names before it, so the table does
    // not demand a non-empty query.
    std::optional<std::string> Query;
    // Together with Limit this is the means of paging here; the search records have no Skip
    // member, in contrast to the view and find records.
    std::optional<std::string> Bookmark;
    // The other Highlight members do not depend on this one within the record: a tag or a size can
    // be set while this list is null.
    std::shared_ptr<std::vector<std::string>> HighlightFields;
    std::optional<std::int64_t> HighlightNumber;
    std::optional<std::string> HighlightPostTag;
    std::optional<std::string> HighlightPreTag;
    std::optional<std::int64_t> HighlightSize;
    std::optional<bool> IncludeDocs;
    std::shared_ptr<std::vector<std::string>> IncludeFields;
    std::optional<std::int64_t> Limit;
    // A list of texts whose order is kept by the vector. The member of the same name in
    // PostPartitionFindOptions is a list of maps, so the two are not interchangeable.
    std::shared_ptr<std::vector<std::string>> Sort;
    std::optional<std::string> Stale;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(PartitionKey, partitionKey)
    CORE_SETTER(Ddoc, ddoc)
    CORE_SETTER(Index, index)
    CORE_SETTER(Query, query)
    CORE_SETTER(Bookmark, bookmark)
    CORE_SETTER(HighlightFields, highlightFields)
    CORE_SETTER(HighlightNumber, highlightNumber)
    CORE_SETTER(HighlightPostTag, highlightPostTag)
    CORE_SETTER(HighlightPreTag, highlightPreTag)
    CORE_SETTER(HighlightSize, highlightSize)
    CORE_SETTER(IncludeDocs, includeDocs)
    CORE_SETTER(IncludeFields, includeFields)
    CORE_SETTER(Limit, limit)
    CORE_SETTER(Sort, sort)
    CORE_SETTER(Stale, stale)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // Ddoc and Index are marked as strictly as Db and PartitionKey, because all four are
        // needed to say which index of which partition is searched.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(PartitionKey, "", core::RequiredNotEmpty),
            CORE_FIELD(Ddoc, "", core::RequiredNotEmpty),
            CORE_FIELD(Index, "", core::RequiredNotEmpty),
            CORE_FIELD(Query, "", core::Required),
            CORE_FIELD(Bookmark, ""),
            CORE_FIELD(HighlightFields, ""),
            CORE_FIELD(HighlightNumber, ""),
            CORE_FIELD(HighlightPostTag, ""),
            CORE_FIELD(HighlightPreTag, ""),
            CORE_FIELD(HighlightSize, ""),
            CORE_FIELD(IncludeDocs, ""),
            CORE_FIELD(IncludeFields, ""),
            CORE_FIELD(Limit, ""),
            CORE_FIELD(Sort, ""),
            CORE_FIELD(Stale, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// Keys and key bounds take any JSON value, sent as the caller gave it.
struct PostPartitionViewOptions {
    CORE_RECORD(vandrelv1, PostPartitionViewOptions)
    std::optional<std::string> Db;
    std::optional<std::string> PartitionKey;
    std::optional<std::string> Ddoc;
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
    // Two kinds of nothing exist here. A null pointer means no bound was given, while a pointer to
    // a JSON null is a bound whose value is null. Code that tests the bound must look at the
    // pointer first.
    std::shared_ptr<core::JsonValue> Endkey;
    // A separate text next to the JSON bound. It can be set without Endkey, and the record does
    // not object.
    std::optional<std::string> EndkeyDocid;
    std::optional<bool> Group;
    // Setting a level does not set Group, since they are separate members with no link between
    // them here.
    std::optional<std::int64_t> GroupLevel;
    std::shared_ptr<core::JsonValue> Key;
    // The elements are JSON values, so one list can mix kinds, for example the number 1, the text
    // "a" and an array.
    std::shared_ptr<std::vector<core::JsonValue>> Keys;
    // False and unset are different requests, so a caller who wants unreduced rows should set
    // false and not rely on leaving this out.
    std::optional<bool> Reduce;
    std::optional<bool> Stable;
    std::shared_ptr<core::JsonValue> Startkey;
    std::optional<std::string> StartkeyDocid;
    std::optional<std::string> Update;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(PartitionKey, partitionKey)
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
        // Four names are marked, the view's among them. The remaining entries, including the keys
        // and the grouping options, are free and unchecked against one another.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(PartitionKey, "", core::RequiredNotEmpty),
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

// Its member `Fields` names the table `FieldTable()`.
struct PostPartitionFindOptions {
    CORE_RECORD(vandrelv1, PostPartitionFindOptions)
    std::optional<std::string> Db;
    std::optional<std::string> PartitionKey;
    // Maps a name to any JSON value, so conditions can be nested inside the values. Required is
    // the plain mark, so a map without entries is not excluded by the table.
    std::shared_ptr<std::map<std::string, core::JsonValue>> Selector;
    std::optional<std::string> Bookmark;
    std::optional<bool> Conflicts;
    std::optional<bool> ExecutionStats;
    // This name is why the struct uses CORE_FIELD_TABLE: C++ does not allow a data member and a
    // member function of one class to share a name.
    std::shared_ptr<std::vector<std::string>> Fields;
    std::optional<std::int64_t> Limit;
    std::optional<std::int64_t> Skip;
    // The vector keeps the caller's order, but each inner std::map sorts its own keys. One map
    // holding "b" and "a" is walked as "a", "b"; two maps, first {"b"} and then {"a"}, keep "b" in
    // front. Use one field per map where order matters.
    std::shared_ptr<std::vector<std::map<std::string, std::string>>> Sort;
    std::optional<bool> Stable;
    std::optional<std::string> Update;
    // A list even when a single name is meant, so one name goes in as a vector of one element.
    std::shared_ptr<std::vector<std::string>> UseIndex;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(PartitionKey, partitionKey)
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
    CORE_SETTER(Headers, param)

    CORE_FIELD_TABLE {
        // Has the same form as the CORE_FIELDS tables but goes by another function name, so code
        // that walks the tables must cope with both names.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(PartitionKey, "", core::RequiredNotEmpty),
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
            CORE_FIELD(Headers, ""),
        };
    }
};

// --- search ----------------------------------------------------------------------

struct PostSearchAnalyzeOptions {
    // The one record in this header without a Db member, so code shared between the records cannot
    // assume that a database name exists.
    CORE_RECORD(vandrelv1, PostSearchAnalyzeOptions)
    std::optional<std::string> Analyzer;
    std::optional<std::string> Text;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Analyzer, analyzer)
    CORE_SETTER(Text, text)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // Both texts carry plain Required, so an empty text to analyse is not turned away by its
        // mark.
        return std::tuple{
            CORE_FIELD(Analyzer, "", core::Required),
            CORE_FIELD(Text, "", core::Required),
            CORE_FIELD(Headers, ""),
        };
    }
};

// Per range field, per range name, the range's bounds as texts.
using SearchRanges = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;

// Has the members of PostPartitionSearchOptions except PartitionKey, plus six more from Counts to
// Ranges. The two structs share no base, so a change to a common option has to be made in both.
struct PostSearchOptions {
    CORE_RECORD(vandrelv1, PostSearchOptions)
    std::optional<std::string> Db;
    std::optional<std::string> Ddoc;
    std::optional<std::string> Index;
    std::optional<std::string> Query;
    std::optional<std::string> Bookmark;
    std::shared_ptr<std::vector<std::string>> HighlightFields;
    std::optional<std::int64_t> HighlightNumber;
    std::optional<std::string> HighlightPostTag;
    std::optional<std::string> HighlightPreTag;
    std::optional<std::int64_t> HighlightSize;
    std::optional<bool> IncludeDocs;
    std::shared_ptr<std::vector<std::string>> IncludeFields;
    std::optional<std::int64_t> Limit;
    std::shared_ptr<std::vector<std::string>> Sort;
    std::optional<std::string> Stale;
    std::shared_ptr<std::vector<std::string>> Counts;
    // A list of lists, with no fixed length for the inner ones. {{"colour", "red"}, {"size", "s",
    // "m"}} holds two entries, one of two texts and one of three.
    std::shared_ptr<std::vector<std::vector<std::string>>> Drilldown;
    std::optional<std::string> GroupField;
    // Separate from Limit: setting one leaves the other untouched. GroupSort stands beside Sort in
    // the same way.
    std::optional<std::int64_t> GroupLimit;
    std::shared_ptr<std::vector<std::string>> GroupSort;
    // Three levels of maps behind one pointer. To store one bound, index by field, then by range
    // name, then by bound name. Assigning a second value to the same three keys replaces the
    // first, and each level is walked in key order, not insertion order.
    std::shared_ptr<SearchRanges> Ranges;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Ddoc, ddoc)
    CORE_SETTER(Index, index)
    CORE_SETTER(Query, query)
    CORE_SETTER(Bookmark, bookmark)
    CORE_SETTER(HighlightFields, highlightFields)
    CORE_SETTER(HighlightNumber, highlightNumber)
    CORE_SETTER(HighlightPostTag, highlightPostTag)
    CORE_SETTER(HighlightPreTag, highlightPreTag)
    CORE_SETTER(HighlightSize, highlightSize)
    CORE_SETTER(IncludeDocs, includeDocs)
    CORE_SETTER(IncludeFields, includeFields)
    CORE_SETTER(Limit, limit)
    CORE_SETTER(Sort, sort)
    CORE_SETTER(Stale, stale)
    CORE_SETTER(Counts, counts)
    CORE_SETTER(Drilldown, drilldown)
    CORE_SETTER(GroupField, groupField)
    CORE_SETTER(GroupLimit, groupLimit)
    CORE_SETTER(GroupSort, groupSort)
    CORE_SETTER(Ranges, ranges)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // GroupLimit and GroupSort are unmarked and not tied to GroupField, so the table accepts
        // them without it.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Ddoc, "", core::RequiredNotEmpty),
            CORE_FIELD(Index, "", core::RequiredNotEmpty),
            CORE_FIELD(Query, "", core::Required),
            CORE_FIELD(Bookmark, ""),
            CORE_FIELD(HighlightFields, ""),
            CORE_FIELD(HighlightNumber, ""),
            CORE_FIELD(HighlightPostTag, ""),
            CORE_FIELD(HighlightPreTag, ""),
            CORE_FIELD(HighlightSize, ""),
            CORE_FIELD(IncludeDocs, ""),
            CORE_FIELD(IncludeFields, ""),
            CORE_FIELD(Limit, ""),
            CORE_FIELD(Sort, ""),
            CORE_FIELD(Stale, ""),
            CORE_FIELD(Counts, ""),
            CORE_FIELD(Drilldown, ""),
            CORE_FIELD(GroupField, ""),
            CORE_FIELD(GroupLimit, ""),
            CORE_FIELD(GroupSort, ""),
            CORE_FIELD(Ranges, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// Has the same members as GetGeoIndexInformationOptions but is a type of its own, so a record for
// one index kind cannot be passed for the other by mistake.
struct GetSearchInfoOptions {
    CORE_RECORD(vandrelv1, GetSearchInfoOptions)
    std::optional<std::string> Db;
    std::optional<std::string> Ddoc;
    std::optional<std::string> Index;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Ddoc, ddoc)
    CORE_SETTER(Index, index)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // All three names carry RequiredNotEmpty, as the index is found through its database and
        // design document.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Ddoc, "", core::RequiredNotEmpty),
            CORE_FIELD(Index, "", core::RequiredNotEmpty),
            CORE_FIELD(Headers, ""),
        };
    }
};

// --- geospatial ----------------------------------------------------------------

// Geometries, relations and formats are the server's business; the five
// numbers go into the query in their shortest form.
struct GetGeoOptions {
    CORE_RECORD(vandrelv1, GetGeoOptions)
    std::optional<std::string> Db;
    std::optional<std::string> Ddoc;
    std::optional<std::string> Index;
    // The box is a single text and not four numbers, so the caller writes the coordinates out and
    // their order is not checked here.
    std::optional<std::string> Bbox;
    std::optional<std::string> Bookmark;
    std::optional<std::string> Format;
    std::optional<std::string> G;
    std::optional<bool> IncludeDocs;
    // Zero is a real latitude, so the optional is needed to tell the equator from a value that was
    // not given. Shortest form means that 0.1 is written as 0.1, without the extra digits of its
    // binary value.
    std::optional<double> Lat;
    // An integer, like Skip, and so not one of the five numbers meant above, which are Lat, Lon,
    // Radius, Rangex and Rangey.
    std::optional<std::int64_t> Limit;
    // Not tied to Lat: one coordinate can be set without the other, and the table will not notice.
    std::optional<double> Lon;
    std::optional<bool> Nearest;
    std::optional<double> Radius;
    std::optional<double> Rangex;
    std::optional<double> Rangey;
    std::optional<std::string> Relation;
    std::optional<std::int64_t> Skip;
    std::optional<std::string> Stale;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Ddoc, ddoc)
    CORE_SETTER(Index, index)
    CORE_SETTER(Bbox, bbox)
    CORE_SETTER(Bookmark, bookmark)
    CORE_SETTER(Format, format)
    CORE_SETTER(G, g)
    CORE_SETTER(IncludeDocs, includeDocs)
    CORE_SETTER(Lat, lat)
    CORE_SETTER(Limit, limit)
    CORE_SETTER(Lon, lon)
    CORE_SETTER(Nearest, nearest)
    CORE_SETTER(Radius, radius)
    CORE_SETTER(Rangex, rangex)
    CORE_SETTER(Rangey, rangey)
    CORE_SETTER(Relation, relation)
    CORE_SETTER(Skip, skip)
    CORE_SETTER(Stale, stale)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // Only the three names that find the index are marked. No geometry is demanded, so a
        // record without a box, point or radius still meets the marks.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Ddoc, "", core::RequiredNotEmpty),
            CORE_FIELD(Index, "", core::RequiredNotEmpty),
            CORE_FIELD(Bbox, ""),
            CORE_FIELD(Bookmark, ""),
            CORE_FIELD(Format, ""),
            CORE_FIELD(G, ""),
            CORE_FIELD(IncludeDocs, ""),
            CORE_FIELD(Lat, ""),
            CORE_FIELD(Limit, ""),
            CORE_FIELD(Lon, ""),
            CORE_FIELD(Nearest, ""),
            CORE_FIELD(Radius, ""),
            CORE_FIELD(Rangex, ""),
            CORE_FIELD(Rangey, ""),
            CORE_FIELD(Relation, ""),
            CORE_FIELD(Skip, ""),
            CORE_FIELD(Stale, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// Cleanup is addressed to a whole database, so there is no design document or index name to narrow
// it.
struct PostGeoCleanupOptions {
    CORE_RECORD(vandrelv1, PostGeoCleanupOptions)
    std::optional<std::string> Db;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // An unset or empty Db is the only thing the marks rule out here.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Headers, ""),
        };
    }
};

struct GetGeoIndexInformationOptions {
    CORE_RECORD(vandrelv1, GetGeoIndexInformationOptions)
    std::optional<std::string> Db;
    std::optional<std::string> Ddoc;
    std::optional<std::string> Index;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Ddoc, ddoc)
    CORE_SETTER(Index, index)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // The marks match those of GetSearchInfoOptions; keep the two tables in step if the way an
        // index is addressed changes.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Ddoc, "", core::RequiredNotEmpty),
            CORE_FIELD(Index, "", core::RequiredNotEmpty),
            CORE_FIELD(Headers, ""),
        };
    }
};

}  // namespace dbclient::vandrelv1
