// Replication, scheduler, session and security models: decoding of their
// edge cases, the constructors and their validation texts (nested paths),
// and the encodings: the replication document as one object with sorted
// keys, the models nested in it in field order.

#include <gtest/gtest.h>

#include <limits>

#include "dbclient/vandrelv1/vandrelv1.hpp"

namespace {

using namespace dbclient::vandrelv1;
using core::JsonValue;

template <class M>
platform::ErrorPtr DecodeJson(const std::string& json, std::shared_ptr<M>& out) {
    auto parsed = core::PropertyMap::Parse(json);
    EXPECT_TRUE(parsed.ok() && *parsed) << json;
    if (!parsed.ok() || !*parsed) return platform::make_error("unparsed");
    return core::ModelTraits<M>::Decode(&**parsed, out);
}

template <class M>
std::string Encode(const M& model) {
    auto text = core::MarshalModel(model);
    EXPECT_TRUE(text.ok()) << text.error()->message();
    return text.ok() ? *text : "";
}

std::shared_ptr<std::vector<std::string>> Texts(std::vector<std::string> texts) {
    return std::make_shared<std::vector<std::string>>(std::move(texts));
}

std::string Validation(const std::vector<std::string>& lines) {
    std::string text = "required parameters failed validation:";
    for (const auto& line : lines) text += "\n" + line;
    return text;
}

std::string Line(const std::string& path, const std::string& field, const std::string& tag = "required") {
    return "Key: '" + path + "' Error:Field validation for '" + field + "' failed on the '" + tag + "' tag";
}

TEST(ReplicationModels, SchedulerDocumentDates) {
    const std::string rest = R"("database":"_replicator","doc_id":"d","error_count":0,"id":"i","info":{},)"
                             R"("start_time":"2024-02-03T04:05:06Z","state":"running")";
    struct Case {
        const char* lastUpdated;
        bool ok;
        std::optional<std::int64_t> unixSeconds;
    } cases[] = {
        {R"("2024-02-03T04:05:07.250+01:00")", true, 1706929507},
        {R"("")", true, 0},
        {"null", true, std::nullopt},
        {"17", false, std::nullopt},
        {R"("yesterday")", false, std::nullopt},
    };
    for (const auto& c : cases) {
        std::shared_ptr<SchedulerDocument> doc;
        auto err = DecodeJson("{" + rest + R"(,"last_updated":)" + c.lastUpdated + "}", doc);
        if (!c.ok) {
            ASSERT_NE(err, nullptr) << c.lastUpdated;
            EXPECT_EQ(err->message().rfind("error unmarshalling property 'last_updated': ", 0), 0u) << err->message();
            EXPECT_EQ(doc, nullptr);
            continue;
        }
        ASSERT_EQ(err, nullptr) << err->message();
        ASSERT_TRUE(doc->StartTime);
        EXPECT_EQ(doc->StartTime->unixSeconds, 1706933106);
        EXPECT_EQ(doc->LastUpdated.has_value(), c.unixSeconds.has_value()) << c.lastUpdated;
        if (c.unixSeconds) {
            EXPECT_EQ(doc->LastUpdated->unixSeconds, *c.unixSeconds) << c.lastUpdated;
        }
    }
    // Written back in the core's one form, in UTC, in field order.
    std::shared_ptr<SchedulerDocument> doc;
    ASSERT_EQ(DecodeJson("{" + rest + R"(,"last_updated":"2024-02-03T04:05:07.250+01:00","node":"n1"})", doc), nullptr);
    EXPECT_EQ(Encode(*doc), R"({"database":"_replicator","doc_id":"d","error_count":0,"id":"i","info":{},)"
                            R"("last_updated":"2024-02-03T03:05:07.250Z","node":"n1",)"
                            R"("start_time":"2024-02-03T04:05:06.000Z","state":"running"})");
}

TEST(ReplicationModels, ReplicationResultKeepsTimesAsText) {
    std::shared_ptr<ReplicationResult> result;
    ASSERT_EQ(DecodeJson(R"({"ok":true,"session_id":"s","source_last_seq":"7-g1","replication_id_version":4,)"
                         R"("history":[{"doc_write_failures":0,"docs_read":3,"docs_written":3,"end_last_seq":"7",)"
                         R"("end_time":"Mon, 05 Feb 2024 10:00:01 GMT","missing_checked":3,"missing_found":3,)"
                         R"("recorded_seq":"7","session_id":"s","start_last_seq":"0",)"
                         R"("start_time":"Mon, 05 Feb 2024 10:00:00 GMT"}]})",
                         result),
              nullptr);
    ASSERT_TRUE(result->History);
    ASSERT_EQ(result->History->size(), 1u);
    EXPECT_EQ((*result->History)[0].StartTime, "Mon, 05 Feb 2024 10:00:00 GMT");
    EXPECT_EQ((*result->History)[0].DocsWritten, 3);
    EXPECT_EQ(result->ReplicationIDVersion, 4);
    EXPECT_EQ(result->SourceLastSeq, "7-g1");
}

TEST(ReplicationModels, SessionAndSecurityDecoding) {
    std::shared_ptr<SessionInformation> session;
    ASSERT_EQ(DecodeJson(R"({"ok":true,"info":{"authentication_handlers":["cookie","default"]},)"
                         R"("user_ctx":{"name":"x","roles":[]}})",
                         session),
              nullptr);
    EXPECT_FALSE(session->UserCtx);  // the key is "userCtx"
    ASSERT_TRUE(session->Info && session->Info->AuthenticationHandlers);
    EXPECT_EQ(*session->Info->AuthenticationHandlers, (std::vector<std::string>{"cookie", "default"}));
    ASSERT_EQ(DecodeJson(R"({"ok":true,"info":{},"userCtx":{"name":null,"roles":["_admin"]}})", session), nullptr);
    ASSERT_TRUE(session->UserCtx);
    EXPECT_FALSE(session->UserCtx->Name);
    EXPECT_EQ(*session->UserCtx->Roles, (std::vector<std::string>{"_admin"}));

    std::shared_ptr<Security> security;
    ASSERT_EQ(DecodeJson(R"({"admins":{"names":["a"]},"vandrel":{"nobody":["_reader"],"u":[]},)"
                         R"("couchdb_auth_only":false})",
                         security),
              nullptr);
    ASSERT_TRUE(security->Vandrel);
    EXPECT_EQ(security->Vandrel->at("nobody"), (std::vector<std::string>{"_reader"}));
    EXPECT_TRUE(security->Vandrel->at("u").empty());
    EXPECT_EQ(security->CouchdbAuthOnly, false);
    EXPECT_FALSE(security->Members);
    // Field order, not sorted keys; an empty list is left out of a group.
    security->Members = std::make_shared<SecurityObject>();
    security->Members->Names = Texts({});
    EXPECT_EQ(Encode(*security),
              R"({"admins":{"names":["a"]},"members":{},"vandrel":{"nobody":["_reader"],"u":[]},)"
              R"("couchdb_auth_only":false})");

    for (const char* bad : {R"({"vandrel":{"u":"_reader"}})", R"({"vandrel":{"u":[1]}})", R"({"vandrel":[]})"}) {
        security.reset();
        auto err = DecodeJson(bad, security);
        ASSERT_NE(err, nullptr) << bad;
        EXPECT_EQ(err->message().rfind("error unmarshalling property 'vandrel': ", 0), 0u) << err->message();
        EXPECT_EQ(security, nullptr);
    }
}

TEST(ReplicationModels, ConstructorsAndTheirChecks) {
    VandrelV1 service;  // never set up: constructors do not read it

    auto db = service.NewReplicationDatabase("");
    EXPECT_EQ(db.err, nullptr);
    ASSERT_TRUE(db.model);
    EXPECT_EQ(db.model->URL, "");
    EXPECT_EQ(service.NewReplicationDatabaseAuthIam("key").model->ApiKey, "key");

    auto source = service.NewReplicationDatabase("http://a/db").model;
    auto noUrl = std::make_shared<ReplicationDatabase>();
    auto doc = service.NewReplicationDocument(source, noUrl);
    ASSERT_TRUE(doc.model);
    EXPECT_EQ(doc.model->Source, source);  // shared with the caller
    ASSERT_NE(doc.err, nullptr);
    EXPECT_EQ(doc.err->message(), Validation({Line("ReplicationDocument.Target.URL", "URL")}));

    auto none = service.NewReplicationDocument(nullptr, nullptr);
    ASSERT_TRUE(none.model);
    EXPECT_FALSE(none.model->Source || none.model->Target);
    ASSERT_NE(none.err, nullptr);
    EXPECT_EQ(none.err->message(), Validation({Line("ReplicationDocument.Source", "Source"),
                                               Line("ReplicationDocument.Target", "Target")}));

    // The check reaches the credentials of a database.
    auto withAuth = service.NewReplicationDatabase("http://b/db").model;
    withAuth->Auth = std::make_shared<ReplicationDatabaseAuth>();
    withAuth->Auth->Iam = std::make_shared<ReplicationDatabaseAuthIam>();
    auto deep = service.NewReplicationDocument(withAuth, source);
    ASSERT_NE(deep.err, nullptr);
    EXPECT_EQ(deep.err->message(), Validation({Line("ReplicationDocument.Source.Auth.Iam.ApiKey", "ApiKey")}));

    auto roles = Texts({});
    auto user = service.NewUserContext("ann", roles);
    EXPECT_EQ(user.err, nullptr);
    roles->push_back("r");
    EXPECT_EQ(*user.model->Roles, (std::vector<std::string>{"r"}));
    auto noRoles = service.NewUserContext("ann", nullptr);
    ASSERT_NE(noRoles.err, nullptr);
    EXPECT_EQ(noRoles.err->message(), Validation({Line("UserContext.Roles", "Roles")}));
    EXPECT_EQ(noRoles.model->Name, "ann");
}

TEST(ReplicationModels, FixedModelEncodings) {
    SecurityObject group;
    group.Names = Texts({});
    EXPECT_EQ(Encode(group), "{}");
    UserContext user;
    user.Name = "n";
    EXPECT_EQ(Encode(user), R"({"name":"n","roles":null})");
    ReplicationDatabase db;
    EXPECT_EQ(Encode(db), R"({"url":null})");
    SchedulerDocsResult page;
    page.Docs = std::make_shared<std::vector<SchedulerDocument>>();
    EXPECT_EQ(Encode(page), R"({"total_rows":null,"docs":[]})");
}

TEST(ReplicationModels, ReplicationDocumentEncoding) {
    struct Case {
        const char* name;
        std::function<void(ReplicationDocument&)> fill;
        const char* json;
    };
    const Case cases[] = {
        {"nothing: no source and no target although required", [](ReplicationDocument&) {}, "{}"},
        {"declared and extra keys sorted together, nested models in field order",
         [](ReplicationDocument& d) {
             d.ID = "rep";
             d.CreateTarget = true;
             d.SetProperty("owner", JsonValue("ann"));
             d.Source = std::make_shared<ReplicationDatabase>();
             d.Source->URL = "http://s/db";
             d.Source->Auth = std::make_shared<ReplicationDatabaseAuth>();
             d.Source->Auth->Iam = std::make_shared<ReplicationDatabaseAuthIam>();
             d.Source->Auth->Iam->ApiKey = "k";
             d.Source->HeadersVar = std::make_shared<std::map<std::string, std::string>>(
                 std::map<std::string, std::string>{{"X-B", "2"}, {"X-A", "1"}});
             d.Target = std::make_shared<ReplicationDatabase>();
             d.UserCtx = std::make_shared<UserContext>();
             d.UserCtx->Roles = Texts({"r"});
             d.CreateTargetParams = std::make_shared<ReplicationCreateTargetParameters>();
             d.CreateTargetParams->Q = 1;
         },
         R"({"_id":"rep","create_target":true,"create_target_params":{"q":1},"owner":"ann",)"
         R"("source":{"auth":{"iam":{"api_key":"k"}},"headers":{"X-A":"1","X-B":"2"},"url":"http://s/db"},)"
         R"("target":{"url":null},"user_ctx":{"name":null,"roles":["r"]}})"},
        {"a set declared field wins over an extra of its key",
         [](ReplicationDocument& d) {
             d.SetProperty("source", JsonValue("http://extra/db"));
             d.SetProperty("target", JsonValue("http://extra/t"));
             d.Target = std::make_shared<ReplicationDatabase>();
             d.Target->URL = "http://declared/t";
         },
         R"({"source":"http://extra/db","target":{"url":"http://declared/t"}})"},
        {"empty set lists and maps are written",
         [](ReplicationDocument& d) {
             d.DocIds = Texts({});
             d.QueryParams = std::make_shared<std::map<std::string, std::string>>();
         },
         R"({"doc_ids":[],"query_params":{}})"},
        {"selector values as they come, integers exact",
         [](ReplicationDocument& d) {
             d.Selector = std::make_shared<std::map<std::string, JsonValue>>();
             (*d.Selector)["z"] = JsonValue::parse(R"({"$gt":9007199254740993})");
             (*d.Selector)["a<"] = JsonValue::parse("[1.5,null]");
         },
         R"({"selector":{"a\u003c":[1.5,null],"z":{"$gt":9007199254740993}}})"},
    };
    for (const auto& c : cases) {
        ReplicationDocument doc;
        c.fill(doc);
        auto text = doc.MarshalJSON();
        ASSERT_TRUE(text.ok()) << c.name;
        EXPECT_EQ(*text, c.json) << c.name;
    }

    ReplicationDocument infinite;
    infinite.SetProperty("n", JsonValue(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(infinite.MarshalJSON().ok());
}

TEST(ReplicationModels, ReplicationDocumentDecoding) {
    const std::string json =
        R"({"_id":"r1","_rev":"2-a","_revisions":{"ids":["a","b"],"start":2},"source":{"url":"http://s/db",)"
        R"("headers":{"Authorization":"Basic eA=="}},"target":{"url":"http://t/db","auth":{"iam":{"api_key":"k"}}},)"
        R"("continuous":true,"worker_processes":4,"selector":{"type":"x"},"_replication_state":"completed",)"
        R"("owner":null})";
    std::shared_ptr<ReplicationDocument> doc;
    ASSERT_EQ(DecodeJson(json, doc), nullptr);
    EXPECT_EQ(doc->ID, "r1");
    ASSERT_TRUE(doc->Revisions);
    EXPECT_EQ(doc->Revisions->Start, 2);
    EXPECT_EQ(doc->Source->HeadersVar->at("Authorization"), "Basic eA==");
    EXPECT_EQ(doc->Target->Auth->Iam->ApiKey, "k");
    EXPECT_EQ(doc->WorkerProcesses, 4);
    EXPECT_EQ(doc->Selector->at("type"), JsonValue("x"));
    EXPECT_EQ(doc->GetProperty("_replication_state"), JsonValue("completed"));
    ASSERT_TRUE(doc->GetProperties());
    EXPECT_EQ(doc->GetProperties()->size(), 2u);  // the null extra keeps its key
    EXPECT_EQ(*doc->MarshalJSON(),
              R"({"_id":"r1","_replication_state":"completed","_rev":"2-a","_revisions":{"ids":["a","b"],"start":2},)"
              R"("continuous":true,"owner":null,"selector":{"type":"x"},)"
              R"("source":{"headers":{"Authorization":"Basic eA=="},"url":"http://s/db"},)"
              R"("target":{"auth":{"iam":{"api_key":"k"}},"url":"http://t/db"},"worker_processes":4})");

    // Faults inside nested models name the path from the outside in.
    struct Bad {
        const char* json;
        const char* prefix;
    } bads[] = {
        {R"({"source":{"url":5}})",
         "error unmarshalling property 'source' as vandrelv1.ReplicationDatabase: error unmarshalling property 'url': "},
        {R"({"target":{"url":"u","auth":{"iam":{"api_key":true}}}})",
         "error unmarshalling property 'target' as vandrelv1.ReplicationDatabase: error unmarshalling property 'auth' "
         "as vandrelv1.ReplicationDatabaseAuth: error unmarshalling property 'iam' as "
         "vandrelv1.ReplicationDatabaseAuthIam: error unmarshalling property 'api_key': "},
        {R"({"worker_batch_size":1.5})", "error unmarshalling property 'worker_batch_size': "},
        {R"({"source":"http://old/style"})", "error unmarshalling property 'source' as vandrelv1.ReplicationDatabase: "},
    };
    for (const auto& b : bads) {
        doc.reset();
        auto err = DecodeJson(b.json, doc);
        ASSERT_NE(err, nullptr) << b.json;
        EXPECT_EQ(err->message().rfind(b.prefix, 0), 0u) << err->message();
        EXPECT_EQ(doc, nullptr);
    }
}

}  // namespace
