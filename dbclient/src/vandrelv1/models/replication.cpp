/*
 * Defines the decoders for replication documents, scheduler answers, sessions and security, and
 * the builders for four of the models a replication is described with. The builders nest:
 * NewReplicationDatabase makes an endpoint from its URL, and two such endpoints go into
 * NewReplicationDocument as source and target. Each result passes detail::Checked, so look at its
 * error before putting the model into a larger one.
 */
#include "dbclient/vandrelv1/models/replication.hpp"

#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "vandrelv1/detail/checked_model.hpp"

namespace dbclient::vandrelv1 {

VANDREL_DEFINE_DECODER(ReplicationDatabaseAuthIam)
VANDREL_DEFINE_DECODER(ReplicationDatabaseAuth)
VANDREL_DEFINE_DECODER(ReplicationDatabase)
VANDREL_DEFINE_DECODER(ReplicationCreateTargetParameters)
VANDREL_DEFINE_DECODER(UserContext)
VANDREL_DEFINE_DECODER(ReplicationDocument)
VANDREL_DEFINE_DECODER(ReplicationHistory)
VANDREL_DEFINE_DECODER(ReplicationResult)
VANDREL_DEFINE_DECODER(SchedulerInfo)
VANDREL_DEFINE_DECODER(SchedulerDocument)
VANDREL_DEFINE_DECODER(SchedulerDocsResult)
VANDREL_DEFINE_DECODER(SchedulerJobEvent)
VANDREL_DEFINE_DECODER(SchedulerJob)
VANDREL_DEFINE_DECODER(SchedulerJobsResult)
VANDREL_DEFINE_DECODER(SessionAuthentication)
VANDREL_DEFINE_DECODER(SessionInformation)
VANDREL_DEFINE_DECODER(SecurityObject)
VANDREL_DEFINE_DECODER(Security)

ModelAndError<ReplicationDatabase> VandrelV1::NewReplicationDatabase(std::string url) const {
    auto model = std::make_shared<ReplicationDatabase>();
    // Anything beyond the address stays as make_shared created it, for the caller to set on the
    // returned model.
    model->URL = std::move(url);
    return detail::Checked(std::move(model));
}

ModelAndError<ReplicationDatabaseAuthIam> VandrelV1::NewReplicationDatabaseAuthIam(std::string apiKey) const {
    auto model = std::make_shared<ReplicationDatabaseAuthIam>();
    model->ApiKey = std::move(apiKey);
    return detail::Checked(std::move(model));
}

ModelAndError<ReplicationDocument> VandrelV1::NewReplicationDocument(std::shared_ptr<ReplicationDatabase> source,
                                                                     std::shared_ptr<ReplicationDatabase> target) const {
    auto model = std::make_shared<ReplicationDocument>();
    // Source and target keep pointing at the caller's objects, so one ReplicationDatabase given to
    // two documents is shared by both.
    model->Source = std::move(source);
    model->Target = std::move(target);
    return detail::Checked(std::move(model));
}

ModelAndError<UserContext> VandrelV1::NewUserContext(std::string name,
                                                     std::shared_ptr<std::vector<std::string>> roles) const {
    auto model = std::make_shared<UserContext>();
    model->Name = std::move(name);
    model->Roles = std::move(roles);
    return detail::Checked(std::move(model));
}

}  // namespace dbclient::vandrelv1
