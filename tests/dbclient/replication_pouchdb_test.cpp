// The replication, session and security operations against pouchdb-server:
// a replication document in its "_replicator" database copies one database
// into a new one, and the document is read (also with HEAD) and deleted;
// the session of an admin and of an anonymous caller; a database's
// security object written and read back.
//
// pouchdb-server 4.2.0 runs a one-off "_replicate" only for sources and
// targets given as plain URL texts, not as the objects that the client
// sends, and it has no "_scheduler" or "_api/v2" endpoints: those are
// tested on the recording stand-in.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/basic_authenticator.hpp"
#include "core/noauth_authenticator.hpp"
#include "dbclient/auth/couchdb_session_authenticator.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/pouchdb_service.hpp"

namespace {

using namespace dbclient::vandrelv1;
using test_support::NewPouchdbService;
using test_support::PouchdbServer;
using Texts = std::vector<std::string>;

class ReplicationPouchdbTest : public test_support::PouchdbServiceTest {
protected:
    void MakeDatabase(const std::string& db) {
        auto made = service->PutDatabase(service->NewPutDatabaseOptions(db));
        ASSERT_EQ(made.err, nullptr) << made.err->message();
    }
};

// pouchdb-server's replicator needs a headers object on each database.
std::shared_ptr<ReplicationDatabase> Database(VandrelV1& s, const std::string& url) {
    auto db = s.NewReplicationDatabase(url).model;
    db->HeadersVar = std::make_shared<std::map<std::string, std::string>>(
        std::map<std::string, std::string>{{"X-Replicated-By", "tests"}});
    return db;
}

TEST_F(ReplicationPouchdbTest, ReplicatorDocumentCopiesIntoANewDatabase) {
    MakeDatabase("repl_source");
    for (int i = 0; i < 3; ++i) {
        auto doc = std::make_shared<Document>();
        doc->SetProperty("n", core::JsonValue(i));
        auto put = service->NewPutDocumentOptions("repl_source", "doc" + std::to_string(i));
        put->SetDocument(doc);
        ASSERT_EQ(service->PutDocument(put).err, nullptr);
    }

    auto made = service->NewReplicationDocument(Database(*service, pouch->url() + "/repl_source"),
                                                Database(*service, pouch->url() + "/repl_copy"));
    ASSERT_EQ(made.err, nullptr);
    made.model->CreateTarget = true;
    made.model->SetProperty("owner", core::JsonValue("tests"));
    auto [written, writeResponse, writeErr] =
        service->PutReplicationDocument(service->NewPutReplicationDocumentOptions("copy", made.model));
    ASSERT_EQ(writeErr, nullptr) << writeErr->message();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->ID, "copy");
    EXPECT_EQ(writeResponse->StatusCode, 201);

    // The replicator records its progress in the document itself.
    std::shared_ptr<ReplicationDocument> read;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        auto got = service->GetReplicationDocument(service->NewGetReplicationDocumentOptions("copy"));
        ASSERT_EQ(got.err, nullptr) << got.err->message();
        read = got.result;
        auto state = read->GetProperty("_replication_state");
        if (state && (*state == "completed" || *state == "error")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(read);
    ASSERT_EQ(read->GetProperty("_replication_state"), core::JsonValue("completed"))
        << read->MarshalJSON().value();
    EXPECT_EQ(read->Source->URL, pouch->url() + "/repl_source");
    EXPECT_EQ(read->Target->HeadersVar->at("X-Replicated-By"), "tests");
    EXPECT_EQ(read->CreateTarget, true);
    EXPECT_EQ(read->GetProperty("owner"), core::JsonValue("tests"));
    ASSERT_TRUE(read->Rev);

    // The copy: its count and its documents. (Its database information
    // does not decode here: pouchdb-server sends "update_seq" as a number.)
    auto all = service->NewPostAllDocsOptions("repl_copy");
    all->SetIncludeDocs(true);
    auto rows = service->PostAllDocs(all);
    ASSERT_EQ(rows.err, nullptr) << rows.err->message();
    EXPECT_EQ(rows.result->TotalRows, 3);
    ASSERT_EQ(rows.result->Rows->size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const auto& row = (*rows.result->Rows)[i];
        EXPECT_EQ(row.ID, "doc" + std::to_string(i));
        ASSERT_TRUE(row.Doc);
        EXPECT_EQ(row.Doc->GetProperty("n"), core::JsonValue(i));
    }

    // HEAD: found; with the answer's own ETag, not modified (an error, as
    // every status outside 200 to 299).
    auto head = service->HeadReplicationDocument(service->NewHeadReplicationDocumentOptions("copy"));
    ASSERT_EQ(head.err, nullptr) << head.err->message();
    EXPECT_EQ(head.response->StatusCode, 200);
    auto etag = head.response->Headers.Get("ETag");
    ASSERT_TRUE(etag);
    auto conditional = service->NewHeadReplicationDocumentOptions("copy");
    conditional->SetIfNoneMatch(*etag);
    auto notModified = service->HeadReplicationDocument(conditional);
    ASSERT_NE(notModified.err, nullptr);
    EXPECT_EQ(notModified.response->StatusCode, 304);

    // Deleted with its latest revision; afterwards HEAD finds nothing.
    auto remove = service->NewDeleteReplicationDocumentOptions("copy");
    remove->SetRev(*read->Rev);
    auto [deleted, deleteResponse, deleteErr] = service->DeleteReplicationDocument(remove);
    ASSERT_EQ(deleteErr, nullptr) << deleteErr->message();
    EXPECT_EQ(deleted->Ok, true);
    auto gone = service->HeadReplicationDocument(service->NewHeadReplicationDocumentOptions("copy"));
    ASSERT_NE(gone.err, nullptr);
    EXPECT_EQ(gone.response->StatusCode, 404);

    // The deleted revision again: a conflict.
    auto stale = service->DeleteReplicationDocument(remove);
    ASSERT_NE(stale.err, nullptr);
    EXPECT_EQ(stale.err->message(), "conflict");
    EXPECT_EQ(stale.response->StatusCode, 409);
}

TEST_F(ReplicationPouchdbTest, SecurityObjectWrittenAndReadBack) {
    MakeDatabase("repl_secured");
    auto [empty, emptyResponse, emptyErr] = service->GetSecurity(service->NewGetSecurityOptions("repl_secured"));
    ASSERT_EQ(emptyErr, nullptr) << emptyErr->message();
    EXPECT_FALSE(empty->Admins || empty->Members || empty->Vandrel || empty->CouchdbAuthOnly);

    auto put = service->NewPutSecurityOptions("repl_secured");
    put->SetAdmins(std::make_shared<SecurityObject>());
    put->Admins->Names = std::make_shared<Texts>(Texts{"ann"});
    put->Admins->Roles = std::make_shared<Texts>();  // left out of the body
    put->SetMembers(std::make_shared<SecurityObject>());
    put->Members->Roles = std::make_shared<Texts>(Texts{"readers"});
    put->SetVandrel(std::make_shared<std::map<std::string, Texts>>(
        std::map<std::string, Texts>{{"nobody", {"_reader"}}, {"ann", {"_reader", "_writer"}}}));
    put->SetCouchdbAuthOnly(true);
    auto [ok, okResponse, okErr] = service->PutSecurity(put);
    ASSERT_EQ(okErr, nullptr) << okErr->message();
    EXPECT_EQ(ok->Ok, true);

    auto [security, response, err] = service->GetSecurity(service->NewGetSecurityOptions("repl_secured"));
    ASSERT_EQ(err, nullptr) << err->message();
    ASSERT_TRUE(security->Admins && security->Members && security->Vandrel);
    EXPECT_EQ(*security->Admins->Names, Texts{"ann"});
    EXPECT_FALSE(security->Admins->Roles);
    EXPECT_FALSE(security->Members->Names);
    EXPECT_EQ(*security->Members->Roles, Texts{"readers"});
    EXPECT_EQ(security->Vandrel->at("ann"), (Texts{"_reader", "_writer"}));
    EXPECT_EQ(security->CouchdbAuthOnly, true);

    // Written again with nothing set: the empty object clears it.
    ASSERT_EQ(service->PutSecurity(service->NewPutSecurityOptions("repl_secured")).err, nullptr);
    auto cleared = service->GetSecurity(service->NewGetSecurityOptions("repl_secured"));
    ASSERT_EQ(cleared.err, nullptr);
    EXPECT_FALSE(cleared.result->Admins || cleared.result->Vandrel);

    auto missing = service->GetSecurity(service->NewGetSecurityOptions("repl_no_such_db"));
    ASSERT_NE(missing.err, nullptr);
    EXPECT_EQ(missing.response->StatusCode, 404);
}

// Its own server: adding an admin ends the server's open access.
TEST(ReplicationPouchdbSession, AdminAndAnonymousCaller) {
    PouchdbServer pouch;
    ASSERT_TRUE(pouch.ready()) << pouch.why_not_ready();

    auto before =
        NewPouchdbService(pouch.url())->GetSessionInformation(std::make_shared<GetSessionInformationOptions>());
    ASSERT_EQ(before.err, nullptr) << before.err->message();
    EXPECT_FALSE(before.result->UserCtx->Name);  // open access: everybody is admin
    EXPECT_EQ(*before.result->UserCtx->Roles, Texts{"_admin"});

    ASSERT_TRUE(pouch.AddAdmin("admin", "s3cret"));
    struct Case {
        const char* name;
        core::AuthenticatorPtr authenticator;
        std::optional<std::string> user;
        Texts roles;
        std::optional<std::string> authenticated;
    } cases[] = {
        {"anonymous", core::NewNoAuthAuthenticator().value(), std::nullopt, {}, std::nullopt},
        {"admin with basic credentials", core::NewBasicAuthenticator("admin", "s3cret").value(), "admin",
         {"_admin"}, "default"},
        {"admin with a session cookie", dbclient::auth::NewCouchDbSessionAuthenticator("admin", "s3cret").value(),
         "admin", {"_admin"}, "cookie"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = NewPouchdbService(pouch.url(), c.authenticator);
        auto [session, response, err] = s->GetSessionInformation(s->NewGetSessionInformationOptions());
        ASSERT_EQ(err, nullptr) << err->message();
        EXPECT_EQ(session->Ok, true);
        ASSERT_TRUE(session->UserCtx && session->UserCtx->Roles);
        EXPECT_EQ(session->UserCtx->Name, c.user);
        EXPECT_EQ(*session->UserCtx->Roles, c.roles);
        ASSERT_TRUE(session->Info);
        EXPECT_EQ(session->Info->Authenticated, c.authenticated);
        EXPECT_EQ(session->Info->AuthenticationDb, "_users");
        ASSERT_TRUE(session->Info->AuthenticationHandlers);
        EXPECT_EQ(*session->Info->AuthenticationHandlers, (Texts{"cookie", "default"}));
    }

    auto wrong = NewPouchdbService(pouch.url(), core::NewBasicAuthenticator("admin", "wrong").value());
    auto refused = wrong->GetSessionInformation(wrong->NewGetSessionInformationOptions());
    ASSERT_NE(refused.err, nullptr);
    EXPECT_EQ(refused.err->message(), "unauthorized");
    EXPECT_EQ(refused.response->StatusCode, 401);
}

}  // namespace
