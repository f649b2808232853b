/*
 * Carries the caller's arguments for each call as a plain record, which the matching operation
 * reads. Single values sit in std::optional, while maps, lists and models sit behind shared
 * pointers, so "not given" stays distinct from false, zero or empty. Every record repeats its
 * members twice more, as setters and as entries in the field table, and the three lists must be
 * changed together. Db is required in every record. Because it is still optional in type, leaving
 * it out compiles and only surfaces when the table's rules are applied. The records share no state
 * of their own, but copied pointers share what they point to.
 */
#pragma once
// Option records of the document, all-documents, bulk, local-document,
// revision and shard operations. Records whose body comes in two forms hold
// the document (or bulk body) as a model and as a ready-made stream; the
// operation decides which one it sends.

#include "dbclient/vandrelv1/options/option_support.hpp"
#include "dbclient/vandrelv1/models/design.hpp"
#include "dbclient/vandrelv1/models/document.hpp"
#include "platform/http/body.hpp"

namespace dbclient::vandrelv1 {

// Document ID to revision IDs, as the revision comparisons take them.
using RevisionMap = std::map<std::string, std::vector<std::string>>;

// --- document operations
struct HeadDocumentOptions {
    // A HEAD response has no body, so the flags by which GetDocumentOptions shapes the returned
    // document have no counterpart here; what remains selects the revision or makes the request
    // conditional.
    CORE_RECORD(vandrelv1, HeadDocumentOptions)
    std::optional<std::string> Db;
    // Optional only so that a record can exist before the ID is known. The table asks for a
    // non-empty text because the ID is part of the path: with Db "orders", an empty ID would leave
    // "/orders/", which no longer names a document.
    std::optional<std::string> DocID;
    // In HTTP, an If-None-Match tag that matches the current one turns the answer to a GET or HEAD
    // into 304, which has no body. Callers that set this must expect that outcome as well as a
    // normal answer.
    std::optional<std::string> IfNoneMatch;
    // Three states: unset, false and true. Test has_value() before reading the flag, since an
    // explicit false is a choice of the caller and unset is not.
    std::optional<bool> Latest;
    std::optional<std::string> Rev;
    // Copying this pointer shares the map, so a header added through one copy shows up in the
    // other. The map holds one value per name and compares names by case, so "Accept" and "accept"
    // are two entries although HTTP treats them as the same header.
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(DocID, docID)
    CORE_SETTER(IfNoneMatch, ifNoneMatch)
    CORE_SETTER(Latest, latest)
    CORE_SETTER(Rev, rev)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // The tuple's type is deduced from its entries, so adding, removing or reordering a field
        // changes the return type. Code that walks the table has to be generic over its size and
        // element types.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(DocID, "", core::RequiredNotEmpty),
            CORE_FIELD(IfNoneMatch, ""),
            CORE_FIELD(Latest, ""),
            CORE_FIELD(Rev, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// Everything in HeadDocumentOptions plus the flags that ask for more detail in the returned
// document. The flags are independent as far as the table goes: no rule ties one to another, so
// any combination passes, for example DeletedConflicts without Conflicts.
struct GetDocumentOptions {
    CORE_RECORD(vandrelv1, GetDocumentOptions)
    std::optional<std::string> Db;
    std::optional<std::string> DocID;
    std::optional<std::string> IfNoneMatch;
    std::optional<bool> Attachments;
    std::optional<bool> AttEncodingInfo;
    std::optional<bool> Conflicts;
    std::optional<bool> DeletedConflicts;
    std::optional<bool> Latest;
    std::optional<bool> LocalSeq;
    std::optional<bool> Meta;
    // Takes a revision ID as text, while Revs and RevsInfo are flags. Take care not to mix them
    // up: in C++ a string literal converts implicitly to bool, so the compiler need not object.
    std::optional<std::string> Rev;
    std::optional<bool> Revs;
    std::optional<bool> RevsInfo;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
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
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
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

// Unlike PutDocumentOptions, this record has no DocID, so it names only the database. It has no
// revision fields either.
struct PostDocumentOptions {
    CORE_RECORD(vandrelv1, PostDocumentOptions)
    std::optional<std::string> Db;
    // The type is fully qualified because the member has the same name. With a plain `Document` in
    // the template argument, the name would change its meaning within the class, which the
    // language forbids and compilers may reject.
    std::shared_ptr<::dbclient::vandrelv1::Document> Document;
    // Neither Document nor Body carries a rule, so all four combinations pass the table, including
    // both and none. A record with only Db set to "orders" meets every rule listed here; the
    // missing content is not reported by this table.
    platform::http::BodyStreamPtr Body;
    std::optional<std::string> ContentType;
    std::optional<std::string> Batch;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Document, document)
    CORE_SETTER(Body, body)
    CORE_SETTER(ContentType, contentType)
    CORE_SETTER(Batch, batch)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Document, ""),
            CORE_FIELD(Body, ""),
            CORE_FIELD(ContentType, ""),
            CORE_FIELD(Batch, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// PostDocumentOptions plus the document ID, the two revision fields and NewEdits. DocID is a path
// text and therefore required, even when the document model holds an ID of its own; no rule here
// compares the two.
struct PutDocumentOptions {
    CORE_RECORD(vandrelv1, PutDocumentOptions)
    std::optional<std::string> Db;
    std::optional<std::string> DocID;
    std::shared_ptr<::dbclient::vandrelv1::Document> Document;
    platform::http::BodyStreamPtr Body;
    std::optional<std::string> ContentType;
    // IfMatch and Rev can each name a revision. No rule requires either or keeps them equal, so a
    // record with neither, or with two different values, passes the table.
    std::optional<std::string> IfMatch;
    std::optional<std::string> Batch;
    // Keep unset apart from false when passing this on. If the server's default for a flag is
    // true, sending false for an unset value would reverse the behaviour the caller gets.
    std::optional<bool> NewEdits;
    std::optional<std::string> Rev;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(DocID, docID)
    CORE_SETTER(Document, document)
    CORE_SETTER(Body, body)
    CORE_SETTER(ContentType, contentType)
    CORE_SETTER(IfMatch, ifMatch)
    CORE_SETTER(Batch, batch)
    CORE_SETTER(NewEdits, newEdits)
    CORE_SETTER(Rev, rev)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(DocID, "", core::RequiredNotEmpty),
            CORE_FIELD(Document, ""),
            CORE_FIELD(Body, ""),
            CORE_FIELD(ContentType, ""),
            CORE_FIELD(IfMatch, ""),
            CORE_FIELD(Batch, ""),
            CORE_FIELD(NewEdits, ""),
            CORE_FIELD(Rev, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// PutDocumentOptions without the content fields and NewEdits. A delete that names no revision
// still meets the rules, so a missing revision shows only in the server's answer.
struct DeleteDocumentOptions {
    CORE_RECORD(vandrelv1, DeleteDocumentOptions)
    std::optional<std::string> Db;
    std::optional<std::string> DocID;
    std::optional<std::string> IfMatch;
    std::optional<std::string> Batch;
    std::optional<std::string> Rev;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(DocID, docID)
    CORE_SETTER(IfMatch, ifMatch)
    CORE_SETTER(Batch, batch)
    CORE_SETTER(Rev, rev)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(DocID, "", core::RequiredNotEmpty),
            CORE_FIELD(IfMatch, ""),
            CORE_FIELD(Batch, ""),
            CORE_FIELD(Rev, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// --- all-documents and bulk operations
struct PostAllDocsOptions {
    // Only Db is required; with nothing else set the record describes a listing without any
    // restriction from the caller.
    CORE_RECORD(vandrelv1, PostAllDocsOptions)
    std::optional<std::string> Db;
    std::optional<bool> AttEncodingInfo;
    std::optional<bool> Attachments;
    std::optional<bool> Conflicts;
    std::optional<bool> Descending;
    std::optional<bool> IncludeDocs;
    std::optional<bool> InclusiveEnd;
    // Signed, and without a range rule here or on Skip: 0 and -1 both pass the table. An explicit
    // 0 is also different from unset, so the two must not be merged.
    std::optional<std::int64_t> Limit;
    std::optional<std::int64_t> Skip;
    std::optional<bool> UpdateSeq;
    // No rule orders Endkey against Startkey or looks at Descending. The direction matters to the
    // caller: a walk over "a" to "f" in descending order begins at "f", not at "a".
    std::optional<std::string> Endkey;
    std::optional<std::string> Key;
    // Null means that no key list was given, whereas a pointer to an empty vector is a list of
    // zero keys. Key and Keys may both be set as far as the table is concerned.
    std::shared_ptr<std::vector<std::string>> Keys;
    std::optional<std::string> Startkey;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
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
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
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

// Has no paging, range or key fields of its own, unlike PostAllDocsOptions, so whatever narrows a
// listing has to be stated inside the individual AllDocsQuery elements.
struct PostAllDocsQueriesOptions {
    CORE_RECORD(vandrelv1, PostAllDocsQueriesOptions)
    std::optional<std::string> Db;
    std::shared_ptr<std::vector<AllDocsQuery>> Queries;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Queries, queries)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        // Queries is marked Required and not RequiredNotEmpty: the table asks for the list to be
        // present but does not state that it must have elements.
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Queries, "", core::Required),
            CORE_FIELD(Headers, ""),
        };
    }
};

struct PostBulkDocsOptions {
    CORE_RECORD(vandrelv1, PostBulkDocsOptions)
    std::optional<std::string> Db;
    // Qualified for the same reason as the Document members: the field shares its type's name.
    std::shared_ptr<::dbclient::vandrelv1::BulkDocs> BulkDocs;
    // The alternative to BulkDocs, again with no rule that one of them be set. There is no
    // ContentType field here, so a stream's media type cannot be stated through a field of its
    // own.
    platform::http::BodyStreamPtr Body;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(BulkDocs, bulkDocs)
    CORE_SETTER(Body, body)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(BulkDocs, ""),
            CORE_FIELD(Body, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// The flags are given once per record and so cannot differ between the entries of Docs. Documents
// that need different flags need separate records.
struct PostBulkGetOptions {
    CORE_RECORD(vandrelv1, PostBulkGetOptions)
    std::optional<std::string> Db;
    // A vector keeps the caller's order and any repeated entries; nothing in this record removes
    // duplicates.
    std::shared_ptr<std::vector<BulkGetQueryDocument>> Docs;
    std::optional<bool> Attachments;
    std::optional<bool> AttEncodingInfo;
    std::optional<bool> Latest;
    std::optional<bool> Revs;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(Docs, docs)
    CORE_SETTER(Attachments, attachments)
    CORE_SETTER(AttEncodingInfo, attEncodingInfo)
    CORE_SETTER(Latest, latest)
    CORE_SETTER(Revs, revs)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(Docs, "", core::Required),
            CORE_FIELD(Attachments, ""),
            CORE_FIELD(AttEncodingInfo, ""),
            CORE_FIELD(Latest, ""),
            CORE_FIELD(Revs, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// --- local-document, revision and shard operations
struct HeadLocalDocumentOptions {
    // HeadDocumentOptions without Latest and Rev: no revision can be selected through these
    // fields.
    CORE_RECORD(vandrelv1, HeadLocalDocumentOptions)
    std::optional<std::string> Db;
    std::optional<std::string> DocID;
    std::optional<std::string> IfNoneMatch;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(DocID, docID)
    CORE_SETTER(IfNoneMatch, ifNoneMatch)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(DocID, "", core::RequiredNotEmpty),
            CORE_FIELD(IfNoneMatch, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

struct GetLocalDocumentOptions {
    CORE_RECORD(vandrelv1, GetLocalDocumentOptions)
    std::optional<std::string> Db;
    std::optional<std::string> DocID;
    // The only record in this header with a field for the accepted media type. An Accept entry can
    // also be put in Headers, and no rule here settles which of the two wins.
    std::optional<std::string> Accept;
    std::optional<std::string> IfNoneMatch;
    std::optional<bool> Attachments;
    std::optional<bool> AttEncodingInfo;
    std::optional<bool> LocalSeq;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(DocID, docID)
    CORE_SETTER(Accept, accept)
    CORE_SETTER(IfNoneMatch, ifNoneMatch)
    CORE_SETTER(Attachments, attachments)
    CORE_SETTER(AttEncodingInfo, attEncodingInfo)
    CORE_SETTER(LocalSeq, localSeq)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(DocID, "", core::RequiredNotEmpty),
            CORE_FIELD(Accept, ""),
            CORE_FIELD(IfNoneMatch, ""),
            CORE_FIELD(Attachments, ""),
            CORE_FIELD(AttEncodingInfo, ""),
            CORE_FIELD(LocalSeq, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// PostDocumentOptions plus a required DocID. It lacks the IfMatch, Rev and NewEdits of
// PutDocumentOptions, so a revision can't be given through a named field.
struct PutLocalDocumentOptions {
    CORE_RECORD(vandrelv1, PutLocalDocumentOptions)
    std::optional<std::string> Db;
    std::optional<std::string> DocID;
    std::shared_ptr<::dbclient::vandrelv1::Document> Document;
    platform::http::BodyStreamPtr Body;
    std::optional<std::string> ContentType;
    std::optional<std::string> Batch;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(DocID, docID)
    CORE_SETTER(Document, document)
    CORE_SETTER(Body, body)
    CORE_SETTER(ContentType, contentType)
    CORE_SETTER(Batch, batch)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(DocID, "", core::RequiredNotEmpty),
            CORE_FIELD(Document, ""),
            CORE_FIELD(Body, ""),
            CORE_FIELD(ContentType, ""),
            CORE_FIELD(Batch, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

// Has no IfMatch or Rev, in contrast to DeleteDocumentOptions, so generic code over both kinds of
// delete can't rely on those members.
struct DeleteLocalDocumentOptions {
    CORE_RECORD(vandrelv1, DeleteLocalDocumentOptions)
    std::optional<std::string> Db;
    std::optional<std::string> DocID;
    std::optional<std::string> Batch;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(DocID, docID)
    CORE_SETTER(Batch, batch)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(DocID, "", core::RequiredNotEmpty),
            CORE_FIELD(Batch, ""),
            CORE_FIELD(Headers, ""),
        };
    }
};

struct PostMissingRevsOptions {
    CORE_RECORD(vandrelv1, PostMissingRevsOptions)
    std::optional<std::string> Db;
    // For example, {"doc1": ["1-a", "2-b"]} asks about two revisions of one document. A map holds
    // each document ID once, so further revisions must be appended to the existing vector; a
    // second insert under "doc1" would leave the map unchanged.
    std::shared_ptr<RevisionMap> DocumentRevisions;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(DocumentRevisions, documentRevisions)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(DocumentRevisions, "", core::Required),
            CORE_FIELD(Headers, ""),
        };
    }
};

// Field for field the same as PostMissingRevsOptions, yet a separate type, so a record built for
// one operation can't be passed to the other by mistake. A change to the shared fields has to be
// made in both.
struct PostRevsDiffOptions {
    CORE_RECORD(vandrelv1, PostRevsDiffOptions)
    std::optional<std::string> Db;
    std::shared_ptr<RevisionMap> DocumentRevisions;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(DocumentRevisions, documentRevisions)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(DocumentRevisions, "", core::Required),
            CORE_FIELD(Headers, ""),
        };
    }
};

struct GetShardsInformationOptions {
    CORE_RECORD(vandrelv1, GetShardsInformationOptions)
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

// Narrows GetShardsInformationOptions to a single document by adding the DocID, which is required
// here.
struct GetDocumentShardsInfoOptions {
    CORE_RECORD(vandrelv1, GetDocumentShardsInfoOptions)
    std::optional<std::string> Db;
    std::optional<std::string> DocID;
    std::shared_ptr<HeaderMap> Headers;

    CORE_SETTER(Db, db)
    CORE_SETTER(DocID, docID)
    CORE_SETTER(Headers, param)

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty),
            CORE_FIELD(DocID, "", core::RequiredNotEmpty),
            CORE_FIELD(Headers, ""),
        };
    }
};

}  // namespace dbclient::vandrelv1
