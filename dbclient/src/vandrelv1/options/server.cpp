/*
 * Supplies request records for server status, database listings and single databases. Factories
 * with no parameters return a default record, and those that take a database name pass it through
 * WithDb. The name is stored as given, so an empty one is not caught here. No factory reads the
 * client's fields, which lets them run on a client without a service.
 */
#include "dbclient/vandrelv1/options/server.hpp"

#include "dbclient/vandrelv1/vandrelv1.hpp"

namespace dbclient::vandrelv1 {

namespace {

// A record whose one required field is the database name.
template <class O>
std::shared_ptr<O> WithDb(std::string db) {
    // Nothing in the argument list mentions O, so callers must spell the record type out, and it
    // must have a Db member that takes a string.
    auto options = std::make_shared<O>();
    options->Db = std::move(db);
    return options;
}

}  // namespace

std::shared_ptr<GetServerInformationOptions> VandrelV1::NewGetServerInformationOptions() const {
    return std::make_shared<GetServerInformationOptions>();
}

std::shared_ptr<GetMembershipInformationOptions> VandrelV1::NewGetMembershipInformationOptions() const {
    return std::make_shared<GetMembershipInformationOptions>();
}

std::shared_ptr<GetUuidsOptions> VandrelV1::NewGetUuidsOptions() const { return std::make_shared<GetUuidsOptions>(); }

std::shared_ptr<GetDbUpdatesOptions> VandrelV1::NewGetDbUpdatesOptions() const {
    return std::make_shared<GetDbUpdatesOptions>();
}

// Scoped to one database, whereas NewGetDbUpdatesOptions takes no name because it covers updates
// across databases.
std::shared_ptr<PostChangesOptions> VandrelV1::NewPostChangesOptions(std::string db) const {
    return WithDb<PostChangesOptions>(std::move(db));
}

std::shared_ptr<HeadUpInformationOptions> VandrelV1::NewHeadUpInformationOptions() const {
    return std::make_shared<HeadUpInformationOptions>();
}

std::shared_ptr<GetActiveTasksOptions> VandrelV1::NewGetActiveTasksOptions() const {
    return std::make_shared<GetActiveTasksOptions>();
}

std::shared_ptr<GetUpInformationOptions> VandrelV1::NewGetUpInformationOptions() const {
    return std::make_shared<GetUpInformationOptions>();
}

std::shared_ptr<HeadDatabaseOptions> VandrelV1::NewHeadDatabaseOptions(std::string db) const {
    return WithDb<HeadDatabaseOptions>(std::move(db));
}

std::shared_ptr<GetAllDbsOptions> VandrelV1::NewGetAllDbsOptions() const {
    return std::make_shared<GetAllDbsOptions>();
}

// Here keys is a list and not a single name, so WithDb does not fit and the record is filled by
// hand. The list stays shared with the caller.
std::shared_ptr<PostDbsInfoOptions> VandrelV1::NewPostDbsInfoOptions(
    std::shared_ptr<std::vector<std::string>> keys) const {
    auto options = std::make_shared<PostDbsInfoOptions>();
    options->Keys = std::move(keys);
    return options;
}

// Differs from NewPutDatabaseOptions and NewHeadDatabaseOptions in the record type only; building
// this record deletes nothing by itself.
std::shared_ptr<DeleteDatabaseOptions> VandrelV1::NewDeleteDatabaseOptions(std::string db) const {
    return WithDb<DeleteDatabaseOptions>(std::move(db));
}

std::shared_ptr<GetDatabaseInformationOptions> VandrelV1::NewGetDatabaseInformationOptions(std::string db) const {
    return WithDb<GetDatabaseInformationOptions>(std::move(db));
}

std::shared_ptr<PutDatabaseOptions> VandrelV1::NewPutDatabaseOptions(std::string db) const {
    return WithDb<PutDatabaseOptions>(std::move(db));
}

}  // namespace dbclient::vandrelv1
