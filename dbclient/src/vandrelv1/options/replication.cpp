/*
 * Prepares request records for replication, its scheduler, sessions, security and CORS settings.
 * Where a record has one required text, WithText creates it and writes that text through a pointer
 * to member, so the same helper serves DocID, JobID and Db. Factories with a further object or
 * list set it afterwards, and those with no required value return a default record. The client's
 * own fields are not touched.
 */
#include "dbclient/vandrelv1/options/replication.hpp"

#include "dbclient/vandrelv1/vandrelv1.hpp"

namespace dbclient::vandrelv1 {

namespace {

// A record whose one required path text is the argument.
template <class O, class T>
std::shared_ptr<O> WithText(std::optional<T> O::*member, std::string value) {
    // The member pointer supplies both O and T, so callers need no angle brackets. The shared
    // pointer is dereferenced first because std::shared_ptr has no ->* operator. Assigning the
    // string gives the optional a value even when the text is empty, so "" is present rather than
    // unset.
    auto options = std::make_shared<O>();
    (*options).*member = std::move(value);
    return options;
}

}  // namespace

// Passing &HeadReplicationDocumentOptions::DocID fixes the record type as well as the field. The
// member has to be declared in that very class: one inherited from a base would deduce the base as
// O, and the return would no longer match.
std::shared_ptr<HeadReplicationDocumentOptions> VandrelV1::NewHeadReplicationDocumentOptions(std::string docID) const {
    return WithText(&HeadReplicationDocumentOptions::DocID, std::move(docID));
}

std::shared_ptr<DeleteReplicationDocumentOptions> VandrelV1::NewDeleteReplicationDocumentOptions(
    std::string docID) const {
    return WithText(&DeleteReplicationDocumentOptions::DocID, std::move(docID));
}

std::shared_ptr<GetReplicationDocumentOptions> VandrelV1::NewGetReplicationDocumentOptions(std::string docID) const {
    return WithText(&GetReplicationDocumentOptions::DocID, std::move(docID));
}

// Only the id goes through WithText; the document is a shared object, possibly null, and is
// attached in a second step.
std::shared_ptr<PutReplicationDocumentOptions> VandrelV1::NewPutReplicationDocumentOptions(
    std::string docID, std::shared_ptr<ReplicationDocument> replicationDocument) const {
    auto options = WithText(&PutReplicationDocumentOptions::DocID, std::move(docID));
    options->ReplicationDocument = std::move(replicationDocument);
    return options;
}

// Has no id to set, so it bypasses WithText and creates the record itself.
std::shared_ptr<PostReplicateOptions> VandrelV1::NewPostReplicateOptions(
    std::shared_ptr<ReplicationDocument> replicationDocument) const {
    auto options = std::make_shared<PostReplicateOptions>();
    options->ReplicationDocument = std::move(replicationDocument);
    return options;
}

std::shared_ptr<HeadSchedulerDocumentOptions> VandrelV1::NewHeadSchedulerDocumentOptions(std::string docID) const {
    return WithText(&HeadSchedulerDocumentOptions::DocID, std::move(docID));
}

std::shared_ptr<GetSchedulerDocumentOptions> VandrelV1::NewGetSchedulerDocumentOptions(std::string docID) const {
    return WithText(&GetSchedulerDocumentOptions::DocID, std::move(docID));
}

// Scheduler jobs are addressed by JobID where scheduler documents use DocID. Both are plain
// strings, so passing one kind of id for the other compiles.
std::shared_ptr<HeadSchedulerJobOptions> VandrelV1::NewHeadSchedulerJobOptions(std::string jobID) const {
    return WithText(&HeadSchedulerJobOptions::JobID, std::move(jobID));
}

std::shared_ptr<GetSchedulerJobOptions> VandrelV1::NewGetSchedulerJobOptions(std::string jobID) const {
    return WithText(&GetSchedulerJobOptions::JobID, std::move(jobID));
}

std::shared_ptr<GetSchedulerDocsOptions> VandrelV1::NewGetSchedulerDocsOptions() const {
    return std::make_shared<GetSchedulerDocsOptions>();
}

std::shared_ptr<GetSchedulerJobsOptions> VandrelV1::NewGetSchedulerJobsOptions() const {
    return std::make_shared<GetSchedulerJobsOptions>();
}

std::shared_ptr<GetSessionInformationOptions> VandrelV1::NewGetSessionInformationOptions() const {
    return std::make_shared<GetSessionInformationOptions>();
}

std::shared_ptr<GetSecurityOptions> VandrelV1::NewGetSecurityOptions(std::string db) const {
    return WithText(&GetSecurityOptions::Db, std::move(db));
}

// Names just the database; member and admin lists, being no parameters, are left for the caller to
// deal with on the record.
std::shared_ptr<PutSecurityOptions> VandrelV1::NewPutSecurityOptions(std::string db) const {
    return WithText(&PutSecurityOptions::Db, std::move(db));
}

std::shared_ptr<PostApiKeysOptions> VandrelV1::NewPostApiKeysOptions() const {
    return std::make_shared<PostApiKeysOptions>();
}

// The map goes from a string to a list of strings and is handed over by pointer, so it stays
// shared with a caller that holds on to it.
std::shared_ptr<PutVandrelSecurityConfigurationOptions> VandrelV1::NewPutVandrelSecurityConfigurationOptions(
    std::string db, std::shared_ptr<std::map<std::string, std::vector<std::string>>> vandrel) const {
    auto options = WithText(&PutVandrelSecurityConfigurationOptions::Db, std::move(db));
    options->Vandrel = std::move(vandrel);
    return options;
}

std::shared_ptr<GetCorsInformationOptions> VandrelV1::NewGetCorsInformationOptions() const {
    return std::make_shared<GetCorsInformationOptions>();
}

// An empty origins list and a null pointer are different inputs, and both are passed on as they
// come.
std::shared_ptr<PutCorsConfigurationOptions> VandrelV1::NewPutCorsConfigurationOptions(
    std::shared_ptr<std::vector<std::string>> origins) const {
    auto options = std::make_shared<PutCorsConfigurationOptions>();
    options->Origins = std::move(origins);
    return options;
}

}  // namespace dbclient::vandrelv1
