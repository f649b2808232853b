// The replication, scheduler, session, security, API-key and CORS
// operations against the in-process recording stand-in: one row per call
// with what it sends (method, target, headers, body) and what its answer
// decodes into; the exact bytes of a request; error answers; the records
// that are refused before anything is sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>

#include "dbclient/common/headers.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/http_server.hpp"
#include "support/standin_service.hpp"

namespace {

using namespace dbclient::vandrelv1;
using test_support::HttpServer;
using test_support::NewStandinService;

using Texts = std::vector<std::string>;
using TextMap = std::map<std::string, Texts>;

std::shared_ptr<ReplicationDocument> SampleDocument(VandrelV1& s) {
    auto source = s.NewReplicationDatabase("http://127.0.0.1:1/source").model;
    auto target = s.NewReplicationDatabase("http://127.0.0.1:1/target").model;
    target->Auth = std::make_shared<ReplicationDatabaseAuth>();
    target->Auth->Iam = s.NewReplicationDatabaseAuthIam("key-1").model;
    auto doc = s.NewReplicationDocument(source, target).model;
    doc->CreateTarget = true;
    doc->DocIds = std::make_shared<Texts>(Texts{"a", "b"});
    doc->SetProperty("zz_note", core::JsonValue("<&>"));
    doc->SetProperty("_local_note", core::JsonValue(1));
    return doc;
}

constexpr const char* kSampleBody =
    R"({"_local_note":1,"create_target":true,"doc_ids":["a","b"],"source":{"url":"http://127.0.0.1:1/source"},)"
    R"("target":{"auth":{"iam":{"api_key":"key-1"}},"url":"http://127.0.0.1:1/target"},"zz_note":"\u003c\u0026\u003e"})"
    "\n";

constexpr const char* kSchedulerDoc =
    R"({"database":"_replicator","doc_id":"r1","error_count":0,"id":"abc+continuous","info":{"docs_read":2,)"
    R"("changes_pending":0},"last_updated":"2024-02-05T10:00:01Z","node":"n1@127.0.0.1",)"
    R"("source":"http://s/db/","start_time":"2024-02-05T10:00:00Z","state":"running","target":"http://t/db/"})";

constexpr const char* kSchedulerJob =
    R"({"database":"_replicator","doc_id":"r1","history":[{"timestamp":"2024-02-05T10:00:00Z","type":"started"},)"
    R"({"timestamp":"2024-02-05T09:59:59Z","type":"added"}],"id":"abc+continuous","info":{"revisions_checked":2},)"
    R"("node":"n1@127.0.0.1","pid":"<0.1.0>","source":"http://s/db/","start_time":"2024-02-05T10:00:00Z",)"
    R"("target":"http://t/db/","user":"ann"})";

// One call: what the stand-in answers, what the operation sends, and a
// check of what it returned.
struct Row {
    const char* name;
    const char* method;
    const char* path;  // the stand-in's handler
    int status;
    std::string answer;
    std::function<platform::ErrorPtr(VandrelV1&)> call;
    std::string target;       // path and query as sent
    std::string operationId;
    std::string accept;       // "" for none
    std::string body;         // "" for none (and then no Content-Type)
    std::map<std::string, std::string> headers = {};
};

class ReplicationOperationsTest : public ::testing::Test {
protected:
    void SetUp() override { service = NewStandinService(server.url()); }

    HttpServer server;
    std::shared_ptr<VandrelV1> service;
};

TEST_F(ReplicationOperationsTest, EachOperationSendsItsRowAndDecodesItsAnswer) {
    const Row rows[] = {
        {"HEAD replication document", "HEAD", "/_replicator/r1", 200, "",
         [](VandrelV1& s) {
             auto o = s.NewHeadReplicationDocumentOptions("r1");
             o->SetIfNoneMatch("\"1-abc\"");
             auto [response, err] = s.HeadReplicationDocument(o);
             EXPECT_TRUE(response && response->StatusCode == 200);
             return err;
         },
         "/_replicator/r1", "HeadReplicationDocument", "", "", {{"If-None-Match", "\"1-abc\""}}},
        {"HEAD scheduler document", "HEAD", "/_scheduler/docs/_replicator/r1", 200, "",
         [](VandrelV1& s) { return s.HeadSchedulerDocument(s.NewHeadSchedulerDocumentOptions("r1")).err; },
         "/_scheduler/docs/_replicator/r1", "HeadSchedulerDocument", "", ""},
        {"HEAD scheduler job", "HEAD", "/_scheduler/jobs/abc+continuous", 200, "",
         [](VandrelV1& s) {
             return s.HeadSchedulerJobWithContext(nullptr, s.NewHeadSchedulerJobOptions("abc+continuous")).err;
         },
         "/_scheduler/jobs/abc+continuous", "HeadSchedulerJob", "", ""},
        {"one-off replication", "POST", "/_replicate", 200,
         R"({"ok":true,"session_id":"s1","source_last_seq":"2-x","replication_id_version":4,"history":[]})",
         [](VandrelV1& s) {
             auto [result, response, err] = s.PostReplicate(s.NewPostReplicateOptions(SampleDocument(s)));
             if (result) {
                 EXPECT_EQ(result->SessionID, "s1");
                 EXPECT_TRUE(result->History && result->History->empty());
             }
             return err;
         },
         "/_replicate", "PostReplicate", "application/json", kSampleBody},
        {"delete replication document", "DELETE", "/_replicator/r1", 200, R"({"id":"r1","rev":"2-b","ok":true})",
         [](VandrelV1& s) {
             auto o = s.NewDeleteReplicationDocumentOptions("r1");
             o->SetRev("1-a").SetBatch("ok").SetIfMatch("1-a");
             auto [result, response, err] = s.DeleteReplicationDocument(o);
             if (result) { EXPECT_EQ(result->Rev, "2-b"); }
             return err;
         },
         "/_replicator/r1?batch=ok&rev=1-a", "DeleteReplicationDocument", "application/json", "",
         {{"If-Match", "1-a"}}},
        {"read replication document, nine booleans false", "GET", "/_replicator/r1", 200,
         R"({"_id":"r1","_rev":"1-a","source":{"url":"http://s/db"},"target":{"url":"http://t/db"},)"
         R"("_replication_state":"completed"})",
         [](VandrelV1& s) {
             auto o = s.NewGetReplicationDocumentOptions("r1");
             o->SetAttachments(false).SetAttEncodingInfo(false).SetConflicts(false).SetDeletedConflicts(false);
             o->SetLatest(false).SetLocalSeq(false).SetMeta(false).SetRevs(false).SetRevsInfo(false);
             o->SetIfNoneMatch("1-z");
             auto [result, response, err] = s.GetReplicationDocument(o);
             if (result) {
                 EXPECT_EQ(result->Source->URL, "http://s/db");
                 EXPECT_EQ(result->GetProperty("_replication_state"), core::JsonValue("completed"));
             }
             return err;
         },
         "/_replicator/r1?att_encoding_info=false&attachments=false&conflicts=false&deleted_conflicts=false&"
         "latest=false&local_seq=false&meta=false&revs=false&revs_info=false",
         "GetReplicationDocument", "application/json", "", {{"If-None-Match", "1-z"}}},
        {"read replication document, no query, one path segment", "GET", "/_replicator/r%2F1", 200,
         R"({"_id":"r/1"})",
         [](VandrelV1& s) { return s.GetReplicationDocument(s.NewGetReplicationDocumentOptions("r/1")).err; },
         "/_replicator/r%2F1", "GetReplicationDocument", "application/json", ""},
        {"read replication document at a revision", "GET", "/_replicator/r1", 200, R"({"_id":"r1"})",
         [](VandrelV1& s) {
             auto o = s.NewGetReplicationDocumentOptions("r1");
             o->SetRev("3-c").SetRevs(true);
             return s.GetReplicationDocument(o).err;
         },
         "/_replicator/r1?rev=3-c&revs=true", "GetReplicationDocument", "application/json", ""},
        {"write replication document with rev and If-Match", "PUT", "/_replicator/r1", 201,
         R"({"id":"r1","rev":"1-a","ok":true})",
         [](VandrelV1& s) {
             auto o = s.NewPutReplicationDocumentOptions("r1", SampleDocument(s));
             o->SetRev("1-q").SetIfMatch("1-m").SetNewEdits(false).SetBatch("ok");
             auto [result, response, err] = s.PutReplicationDocument(o);
             if (result) { EXPECT_EQ(result->ID, "r1"); }
             EXPECT_TRUE(response && response->StatusCode == 201);
             return err;
         },
         "/_replicator/r1?batch=ok&new_edits=false&rev=1-q", "PutReplicationDocument", "application/json",
         kSampleBody, {{"If-Match", "1-m"}}},
        {"scheduler documents", "GET", "/_scheduler/docs", 200,
         std::string(R"({"total_rows":1,"docs":[)") + kSchedulerDoc + "]}",
         [](VandrelV1& s) {
             auto o = s.NewGetSchedulerDocsOptions();
             o->SetLimit(0).SetSkip(2).SetStates(std::make_shared<Texts>(Texts{"running", "failed"}));
             auto [result, response, err] = s.GetSchedulerDocs(o);
             if (result) {
                 EXPECT_EQ(result->TotalRows, 1);
                 EXPECT_EQ((*result->Docs)[0].Info->DocsRead, 2);
                 EXPECT_EQ((*result->Docs)[0].LastUpdated->unixSeconds, 1707127201);
             }
             return err;
         },
         "/_scheduler/docs?limit=0&skip=2&states=running%2Cfailed", "GetSchedulerDocs", "application/json", ""},
        {"scheduler documents, nothing set", "GET", "/_scheduler/docs", 200, R"({"total_rows":0,"docs":[]})",
         [](VandrelV1& s) { return s.GetSchedulerDocs(s.NewGetSchedulerDocsOptions()).err; }, "/_scheduler/docs",
         "GetSchedulerDocs", "application/json", ""},
        {"scheduler documents, empty states", "GET", "/_scheduler/docs", 200, R"({"total_rows":0,"docs":[]})",
         [](VandrelV1& s) {
             auto o = s.NewGetSchedulerDocsOptions();
             o->SetStates(std::make_shared<Texts>());
             return s.GetSchedulerDocs(o).err;
         },
         "/_scheduler/docs?states=", "GetSchedulerDocs", "application/json", ""},
        {"scheduler document", "GET", "/_scheduler/docs/_replicator/r1", 200, kSchedulerDoc,
         [](VandrelV1& s) {
             auto [result, response, err] = s.GetSchedulerDocument(s.NewGetSchedulerDocumentOptions("r1"));
             if (result) { EXPECT_EQ(result->State, "running"); }
             return err;
         },
         "/_scheduler/docs/_replicator/r1", "GetSchedulerDocument", "application/json", ""},
        {"scheduler jobs", "GET", "/_scheduler/jobs", 200,
         std::string(R"({"total_rows":1,"jobs":[)") + kSchedulerJob + "]}",
         [](VandrelV1& s) {
             auto o = s.NewGetSchedulerJobsOptions();
             o->SetLimit(5).SetSkip(-1);
             auto [result, response, err] = s.GetSchedulerJobs(o);
             if (result) { EXPECT_EQ((*result->Jobs)[0].History->size(), 2u); }
             return err;
         },
         "/_scheduler/jobs?limit=5&skip=-1", "GetSchedulerJobs", "application/json", ""},
        {"scheduler job", "GET", "/_scheduler/jobs/abc+continuous", 200, kSchedulerJob,
         [](VandrelV1& s) {
             auto [result, response, err] = s.GetSchedulerJob(s.NewGetSchedulerJobOptions("abc+continuous"));
             if (result) {
                 EXPECT_EQ(result->Pid, "<0.1.0>");
                 EXPECT_EQ((*result->History)[1].Type, "added");
             }
             return err;
         },
         "/_scheduler/jobs/abc+continuous", "GetSchedulerJob", "application/json", ""},
        {"session", "GET", "/_session", 200,
         R"({"ok":true,"info":{"authenticated":"cookie","authentication_db":"_users",)"
         R"("authentication_handlers":["cookie","default"]},"userCtx":{"name":"ann","roles":["_admin"]}})",
         [](VandrelV1& s) {
             auto [result, response, err] = s.GetSessionInformation(s.NewGetSessionInformationOptions());
             if (result) {
                 EXPECT_EQ(result->UserCtx->Name, "ann");
                 EXPECT_EQ(result->Info->AuthenticationDb, "_users");
             }
             return err;
         },
         "/_session", "GetSessionInformation", "application/json", ""},
        {"security", "GET", "/db/_security", 200,
         R"({"admins":{"names":["a"],"roles":[]},"vandrel":{"nobody":["_reader"]}})",
         [](VandrelV1& s) {
             auto [result, response, err] = s.GetSecurity(s.NewGetSecurityOptions("db"));
             if (result) { EXPECT_EQ(result->Vandrel->at("nobody"), Texts{"_reader"}); }
             return err;
         },
         "/db/_security", "GetSecurity", "application/json", ""},
        {"security written, nothing set", "PUT", "/db/_security", 200, R"({"ok":true})",
         [](VandrelV1& s) { return s.PutSecurity(s.NewPutSecurityOptions("db")).err; }, "/db/_security",
         "PutSecurity", "application/json", "{}\n"},
        {"security written, every key", "PUT", "/db/_security", 200, R"({"ok":true})",
         [](VandrelV1& s) {
             auto o = s.NewPutSecurityOptions("db");
             o->SetAdmins(std::make_shared<SecurityObject>());
             o->Admins->Names = std::make_shared<Texts>();
             o->Admins->Roles = std::make_shared<Texts>();
             o->SetMembers(std::make_shared<SecurityObject>());
             o->Members->Roles = std::make_shared<Texts>(Texts{"r"});
             o->SetVandrel(std::make_shared<TextMap>(TextMap{{"nobody", {}}}));
             o->SetCouchdbAuthOnly(false);
             auto [result, response, err] = s.PutSecurity(o);
             if (result) { EXPECT_EQ(result->Ok, true); }
             return err;
         },
         "/db/_security", "PutSecurity", "application/json",
         R"({"admins":{},"couchdb_auth_only":false,"members":{"roles":["r"]},"vandrel":{"nobody":[]}})"
         "\n"},
        {"API keys", "POST", "/_api/v2/api_keys", 201, R"({"ok":true,"key":"k1","password":"p1"})",
         [](VandrelV1& s) {
             auto [result, response, err] = s.PostApiKeys(s.NewPostApiKeysOptions());
             if (result) { EXPECT_EQ(result->Password, "p1"); }
             return err;
         },
         "/_api/v2/api_keys", "PostApiKeys", "application/json", ""},
        {"the instance's own security, empty map", "PUT", "/_api/v2/db/db/_security", 200, R"({"ok":true})",
         [](VandrelV1& s) {
             return s.PutVandrelSecurityConfiguration(
                        s.NewPutVandrelSecurityConfigurationOptions("db", std::make_shared<TextMap>()))
                 .err;
         },
         "/_api/v2/db/db/_security", "PutVandrelSecurityConfiguration", "application/json", "{\"vandrel\":{}}\n"},
        {"the instance's own security, every key", "PUT", "/_api/v2/db/my%2Fdb/_security", 200, R"({"ok":true})",
         [](VandrelV1& s) {
             auto o = s.NewPutVandrelSecurityConfigurationOptions(
                 "my/db", std::make_shared<TextMap>(TextMap{{"b", {"_writer"}}, {"a", {"_reader", "_writer"}}}));
             o->SetMembers(std::make_shared<SecurityObject>());
             o->Members->Names = std::make_shared<Texts>(Texts{"m"});
             o->SetAdmins(std::make_shared<SecurityObject>()).SetCouchdbAuthOnly(true);
             return s.PutVandrelSecurityConfiguration(o).err;
         },
         "/_api/v2/db/my%2Fdb/_security", "PutVandrelSecurityConfiguration", "application/json",
         R"({"admins":{},"couchdb_auth_only":true,"members":{"names":["m"]},)"
         R"("vandrel":{"a":["_reader","_writer"],"b":["_writer"]}})"
         "\n"},
        {"CORS read", "GET", "/_api/v2/user/config/cors", 200,
         R"({"allow_credentials":true,"enable_cors":false,"origins":["https://a.example"]})",
         [](VandrelV1& s) {
             auto [result, response, err] = s.GetCorsInformation(s.NewGetCorsInformationOptions());
             if (result) {
                 EXPECT_EQ(result->EnableCors, false);
                 EXPECT_EQ(*result->Origins, Texts{"https://a.example"});
             }
             return err;
         },
         "/_api/v2/user/config/cors", "GetCorsInformation", "application/json", ""},
        {"CORS written, empty origins", "PUT", "/_api/v2/user/config/cors", 200, R"({"ok":true})",
         [](VandrelV1& s) {
             return s.PutCorsConfiguration(s.NewPutCorsConfigurationOptions(std::make_shared<Texts>())).err;
         },
         "/_api/v2/user/config/cors", "PutCorsConfiguration", "application/json", "{\"origins\":[]}\n"},
        {"CORS written, every key", "PUT", "/_api/v2/user/config/cors", 200, R"({"ok":true})",
         [](VandrelV1& s) {
             auto o = s.NewPutCorsConfigurationOptions(std::make_shared<Texts>(Texts{"https://a", "https://b"}));
             o->SetEnableCors(true).SetAllowCredentials(false);
             return s.PutCorsConfigurationWithContext(platform::http::Context::Background(), o).err;
         },
         "/_api/v2/user/config/cors", "PutCorsConfiguration", "application/json",
         R"({"allow_credentials":false,"enable_cors":true,"origins":["https://a","https://b"]})"
         "\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.clear_requests();
        server.Reply(row.method, row.path, row.status, row.answer);
        auto err = row.call(*service);
        ASSERT_EQ(err, nullptr) << err->message();
        ASSERT_EQ(server.request_count(), 1u);
        const auto request = server.last_request();
        EXPECT_EQ(request.method, row.method);
        EXPECT_EQ(request.target, row.target);
        EXPECT_EQ(request.header("X-ZuzodOroru-SDK-Analytics"),
                  "service_name=vandrel;service_version=V1;operation_id=" + row.operationId);
        EXPECT_EQ(request.header("User-Agent"), dbclient::common::GetUserAgent());
        EXPECT_EQ(request.has_header("Accept"), !row.accept.empty());
        if (!row.accept.empty()) { EXPECT_EQ(request.header_values("Accept"), Texts{row.accept}); }
        EXPECT_EQ(request.has_header("Content-Type"), !row.body.empty());
        if (!row.body.empty()) { EXPECT_EQ(request.header("Content-Type"), "application/json"); }
        EXPECT_EQ(request.body, row.body);
        for (const auto& [name, value] : row.headers) EXPECT_EQ(request.header(name), value) << name;
    }
}

// The exact bytes: which header wins (the record's headers are assigned
// first, then the SDK headers, Accept, Content-Type and the field headers),
// the escaped path and the body as one sorted object.
TEST(ReplicationOperationsBytes, PutReplicationDocumentOnTheWire) {
    test_support::RawHttpServer raw(
        "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: 34\r\nConnection: close\r\n\r\n"
        R"({"id":"r 1","rev":"1-a","ok":true})");
    auto service = NewStandinService(raw.url());
    auto options = service->NewPutReplicationDocumentOptions("r 1", SampleDocument(*service));
    options->SetIfMatch("1-m").SetHeaders(std::make_shared<HeaderMap>(
        HeaderMap{{"Accept", "text/plain"}, {"X-Trace", "t1"}, {"content-type", "text/plain"}}));
    auto [result, response, err] = service->PutReplicationDocument(options);
    ASSERT_EQ(err, nullptr) << err->message();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ID, "r 1");
    EXPECT_EQ(raw.last_request_line(), "PUT /_replicator/r%201 HTTP/1.1");

    std::vector<std::string> ours;
    for (const auto& line : raw.last_header_lines()) {
        for (const char* name : {"Accept:", "X-Trace:", "content-type:", "Content-Type:", "X-ZuzodOroru-SDK-Analytics:",
                                 "User-Agent:", "If-Match:"}) {
            if (line.rfind(name, 0) == 0) ours.push_back(line);
        }
    }
    // The record's "Accept" is replaced by the fixed one; a name in another
    // letter case stays apart and goes out too.
    const Texts expected = {"Accept: application/json",
                            "X-Trace: t1",
                            "content-type: text/plain",
                            "X-ZuzodOroru-SDK-Analytics: service_name=vandrel;service_version=V1;"
                            "operation_id=PutReplicationDocument",
                            "User-Agent: " + dbclient::common::GetUserAgent(),
                            "Content-Type: application/json",
                            "If-Match: 1-m"};
    std::vector<std::string> sortedOurs = ours, sortedExpected = expected;
    std::sort(sortedOurs.begin(), sortedOurs.end());
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(sortedOurs, sortedExpected);
    const std::string request = raw.requests().back();
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), kSampleBody);
}

TEST_F(ReplicationOperationsTest, ErrorAnswersComeBackWithTheResponse) {
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        int status;
        std::string answer;
        std::function<OperationResult<void>(VandrelV1&)> call;
        std::string text;
    };
    auto erase = [](auto result) {
        EXPECT_EQ(result.result, nullptr);
        return OperationResult<void>{nullptr, result.response, result.err};
    };
    const Case cases[] = {
        {"a conflict on the replicator database", "PUT", "/_replicator/r1", 409,
         R"({"error":"conflict","reason":"Document update conflict."})",
         [&](VandrelV1& s) { return erase(s.PutReplicationDocument(s.NewPutReplicationDocumentOptions("r1", SampleDocument(s)))); },
         "conflict"},
        {"an unknown job", "GET", "/_scheduler/jobs/j", 404, R"({"error":"not_found","reason":"unknown job"})",
         [&](VandrelV1& s) { return erase(s.GetSchedulerJob(s.NewGetSchedulerJobOptions("j"))); }, "not_found"},
        {"a forbidden replication", "POST", "/_replicate", 403, R"({"errors":[{"message":"no access"}]})",
         [&](VandrelV1& s) { return erase(s.PostReplicate(s.NewPostReplicateOptions(SampleDocument(s)))); },
         "no access"},
        {"a body that is no JSON", "GET", "/_api/v2/user/config/cors", 500, "gateway down",
         [&](VandrelV1& s) { return erase(s.GetCorsInformation(s.NewGetCorsInformationOptions())); },
         "Internal Server Error"},
        {"an answer of the wrong shape", "GET", "/_session", 200, R"({"ok":true,"userCtx":{"roles":"x"}})",
         [&](VandrelV1& s) { return erase(s.GetSessionInformation(s.NewGetSessionInformationOptions())); },
         "error unmarshalling vandrelv1.SessionInformation: error unmarshalling property 'userCtx' as "
         "vandrelv1.UserContext: error unmarshalling property 'roles': "},
        {"an empty success answer", "GET", "/db/_security", 200, "",
         [&](VandrelV1& s) { return erase(s.GetSecurity(s.NewGetSecurityOptions("db"))); },
         "input to unmarshall is nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Reply(c.method, c.path, c.status, c.answer, c.status == 500 ? "text/plain" : "application/json");
        auto [result, response, err] = c.call(*service);
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(err->message().substr(0, c.text.size()), c.text);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->StatusCode, c.status);
    }

    // A HEAD reports a failure status through its error and response alone.
    server.Reply("HEAD", "/_replicator/gone", 404, "");
    auto head = service->HeadReplicationDocument(service->NewHeadReplicationDocumentOptions("gone"));
    ASSERT_NE(head.err, nullptr);
    ASSERT_TRUE(head.response);
    EXPECT_EQ(head.response->StatusCode, 404);
}

// A replication document may hold a password or an API key: a 307 or 308
// to another server (another port) is not followed, and that answer is the
// call's. One to the same server still is, with the whole document; the
// body of another operation follows the redirect that these two refuse.
TEST_F(ReplicationOperationsTest, TheDocumentIsNotResentToAnotherServer) {
    HttpServer elsewhere;
    auto secretDocument = [](VandrelV1& s) {
        auto doc = SampleDocument(s);
        doc->Source->URL = "http://admin:PASSWORDSECRET@127.0.0.1:1/source";
        return doc;
    };
    auto erase = [](auto result) { return OperationResult<void>{nullptr, result.response, result.err}; };
    struct Case {
        const char* name;
        const char* method;
        std::string path;
        std::string answer;
        std::function<OperationResult<void>(VandrelV1&)> call;
    };
    const Case cases[] = {
        {"one-off replication", "POST", "/_replicate", R"({"ok":true,"session_id":"s1"})",
         [&](VandrelV1& s) { return erase(s.PostReplicate(s.NewPostReplicateOptions(secretDocument(s)))); }},
        {"replication document", "PUT", "/_replicator/r1", R"({"id":"r1","rev":"1-a","ok":true})",
         [&](VandrelV1& s) {
             return erase(s.PutReplicationDocument(s.NewPutReplicationDocumentOptions("r1", secretDocument(s))));
         }},
    };
    for (const auto& c : cases) {
        for (int status : {307, 308}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(status));
            server.clear_requests();
            elsewhere.clear_requests();
            server.Reply(c.method, c.path, status, "", "", {{"Location", elsewhere.url() + c.path}});
            elsewhere.Reply(c.method, c.path, 201, c.answer);
            auto away = c.call(*service);
            EXPECT_NE(away.err, nullptr);
            ASSERT_TRUE(away.response);
            EXPECT_EQ(away.response->StatusCode, status);
            EXPECT_EQ(server.request_count(), 1u);
            EXPECT_EQ(elsewhere.request_count(), 0u);

            server.clear_requests();
            server.Reply(c.method, c.path, status, "", "", {{"Location", server.url() + "/moved" + c.path}});
            server.Reply(c.method, "/moved" + c.path, 201, c.answer);
            auto [result, response, err] = c.call(*service);
            ASSERT_EQ(err, nullptr) << err->message();
            EXPECT_EQ(response->StatusCode, 201);
            const auto requests = server.requests();
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_EQ(requests[1].method, c.method);
            EXPECT_EQ(requests[1].target, "/moved" + c.path);
            EXPECT_NE(requests[1].body.find("PASSWORDSECRET"), std::string::npos);
            EXPECT_EQ(requests[1].body, requests[0].body);
        }
    }

    server.Reply("PUT", "/db/_security", 307, "", "", {{"Location", elsewhere.url() + "/db/_security"}});
    elsewhere.Reply("PUT", "/db/_security", 200, R"({"ok":true})");
    auto [result, response, err] = service->PutSecurity(service->NewPutSecurityOptions("db"));
    ASSERT_EQ(err, nullptr) << err->message();
    ASSERT_EQ(elsewhere.request_count(), 1u);
    EXPECT_EQ(elsewhere.last_request().body, "{}\n");
}

TEST_F(ReplicationOperationsTest, RefusedRecordsSendNothing) {
    auto line = [](const std::string& record, const std::string& path, const std::string& field,
                   const std::string& tag = "required") {
        return "Key: '" + record + "." + path + "' Error:Field validation for '" + field + "' failed on the '" + tag +
               "' tag";
    };
    auto failed = [](const std::string& parameter, const std::vector<std::string>& lines) {
        std::string text = parameter + " failed validation:";
        for (const auto& l : lines) text += "\n" + l;
        return text;
    };
    VandrelV1& s = *service;
    auto noTarget = [&] {
        auto doc = SampleDocument(s);
        doc->Target->URL.reset();
        doc->SetProperty("target", core::JsonValue("http://extra/t"));  // an extra does not count
        return doc;
    };
    auto deepDoc = [&] {
        auto doc = SampleDocument(s);
        doc->Source->Auth = std::make_shared<ReplicationDatabaseAuth>();
        doc->Source->Auth->Iam = std::make_shared<ReplicationDatabaseAuthIam>();
        doc->UserCtx = std::make_shared<UserContext>();
        doc->Revisions = std::make_shared<Revisions>();
        // Lists and maps of nested models are not looked into.
        doc->RevsInfo = std::make_shared<std::vector<DocumentRevisionStatus>>(1);
        doc->Attachments = std::make_shared<std::map<std::string, Attachment>>();
        return doc;
    };
    struct Case {
        std::function<platform::ErrorPtr()> call;
        std::string text;
    } cases[] = {
        {[&] { return s.PostReplicate(nullptr).err; }, "postReplicateOptions cannot be nil"},
        {[&] { return s.PostReplicate(s.NewPostReplicateOptions(nullptr)).err; },
         failed("postReplicateOptions", {line("PostReplicateOptions", "ReplicationDocument", "ReplicationDocument")})},
        {[&] { return s.PostReplicate(s.NewPostReplicateOptions(noTarget())).err; },
         failed("postReplicateOptions", {line("PostReplicateOptions", "ReplicationDocument.Target.URL", "URL")})},
        {[&] {
             return s.PostReplicate(s.NewPostReplicateOptions(std::make_shared<ReplicationDocument>())).err;
         },
         failed("postReplicateOptions", {line("PostReplicateOptions", "ReplicationDocument.Source", "Source"),
                                         line("PostReplicateOptions", "ReplicationDocument.Target", "Target")})},
        {[&] { return s.PutReplicationDocument(s.NewPutReplicationDocumentOptions("", deepDoc())).err; },
         failed("putReplicationDocumentOptions",
                {line("PutReplicationDocumentOptions", "DocID", "DocID", "ne"),
                 line("PutReplicationDocumentOptions", "ReplicationDocument.Revisions.Ids", "Ids"),
                 line("PutReplicationDocumentOptions", "ReplicationDocument.Revisions.Start", "Start"),
                 line("PutReplicationDocumentOptions", "ReplicationDocument.Source.Auth.Iam.ApiKey", "ApiKey"),
                 line("PutReplicationDocumentOptions", "ReplicationDocument.UserCtx.Name", "Name"),
                 line("PutReplicationDocumentOptions", "ReplicationDocument.UserCtx.Roles", "Roles")})},
        {[&] { return s.PutReplicationDocument(nullptr).err; }, "putReplicationDocumentOptions cannot be nil"},
        {[&] { return s.HeadReplicationDocument(nullptr).err; }, "headReplicationDocumentOptions cannot be nil"},
        {[&] { return s.HeadReplicationDocument(std::make_shared<HeadReplicationDocumentOptions>()).err; },
         failed("headReplicationDocumentOptions", {line("HeadReplicationDocumentOptions", "DocID", "DocID")})},
        {[&] { return s.DeleteReplicationDocument(s.NewDeleteReplicationDocumentOptions("")).err; },
         failed("deleteReplicationDocumentOptions",
                {line("DeleteReplicationDocumentOptions", "DocID", "DocID", "ne")})},
        {[&] { return s.GetReplicationDocument(nullptr).err; }, "getReplicationDocumentOptions cannot be nil"},
        {[&] { return s.HeadSchedulerDocument(s.NewHeadSchedulerDocumentOptions("")).err; },
         failed("headSchedulerDocumentOptions", {line("HeadSchedulerDocumentOptions", "DocID", "DocID", "ne")})},
        {[&] { return s.GetSchedulerDocument(nullptr).err; }, "getSchedulerDocumentOptions cannot be nil"},
        {[&] { return s.HeadSchedulerJob(s.NewHeadSchedulerJobOptions("")).err; },
         failed("headSchedulerJobOptions", {line("HeadSchedulerJobOptions", "JobID", "JobID", "ne")})},
        {[&] { return s.GetSchedulerJob(std::make_shared<GetSchedulerJobOptions>()).err; },
         failed("getSchedulerJobOptions", {line("GetSchedulerJobOptions", "JobID", "JobID")})},
        {[&] { return s.GetSchedulerDocs(nullptr).err; }, "getSchedulerDocsOptions cannot be nil"},
        {[&] { return s.GetSchedulerJobs(nullptr).err; }, "getSchedulerJobsOptions cannot be nil"},
        {[&] { return s.GetSessionInformation(nullptr).err; }, "getSessionInformationOptions cannot be nil"},
        {[&] { return s.GetSecurity(s.NewGetSecurityOptions("")).err; },
         failed("getSecurityOptions", {line("GetSecurityOptions", "Db", "Db", "ne")})},
        {[&] { return s.PutSecurity(nullptr).err; }, "putSecurityOptions cannot be nil"},
        {[&] { return s.PostApiKeys(nullptr).err; }, "postApiKeysOptions cannot be nil"},
        {[&] {
             return s.PutVandrelSecurityConfiguration(s.NewPutVandrelSecurityConfigurationOptions("db", nullptr)).err;
         },
         failed("putVandrelSecurityConfigurationOptions",
                {line("PutVandrelSecurityConfigurationOptions", "Vandrel", "Vandrel")})},
        {[&] { return s.GetCorsInformation(nullptr).err; }, "getCorsInformationOptions cannot be nil"},
        {[&] { return s.PutCorsConfiguration(s.NewPutCorsConfigurationOptions(nullptr)).err; },
         failed("putCorsConfigurationOptions", {line("PutCorsConfigurationOptions", "Origins", "Origins")})},
    };
    for (const auto& c : cases) {
        auto err = c.call();
        ASSERT_NE(err, nullptr) << c.text;
        EXPECT_EQ(err->message(), c.text);
    }

    // A value the JSON writer cannot write ends the call before sending.
    auto doc = SampleDocument(s);
    doc->Selector = std::make_shared<std::map<std::string, core::JsonValue>>();
    (*doc->Selector)["x"] = core::JsonValue(std::numeric_limits<double>::infinity());
    auto [result, response, err] = s.PostReplicate(s.NewPostReplicateOptions(doc));
    EXPECT_NE(err, nullptr);
    EXPECT_EQ(response, nullptr);
    EXPECT_EQ(server.request_count(), 0u);
}

TEST(ReplicationOptions, ConstructorsShareAndSettersChain) {
    VandrelV1 s;  // never set up
    auto doc = std::make_shared<ReplicationDocument>();
    auto put = s.NewPutReplicationDocumentOptions("", doc);
    EXPECT_EQ(put->DocID, "");
    EXPECT_EQ(put->ReplicationDocument, doc);
    EXPECT_FALSE(put->Rev || put->IfMatch || put->Batch || put->NewEdits || put->Headers);
    EXPECT_FALSE(s.NewPostReplicateOptions(nullptr)->ReplicationDocument);

    auto origins = std::make_shared<Texts>(Texts{"a"});
    auto cors = s.NewPutCorsConfigurationOptions(origins);
    origins->push_back("b");
    EXPECT_EQ(cors->Origins->size(), 2u);
    EXPECT_EQ(&cors->SetEnableCors(false).SetAllowCredentials(true), cors.get());
    EXPECT_EQ(cors->EnableCors, false);

    auto docs = s.NewGetSchedulerDocsOptions();
    EXPECT_FALSE(docs->Limit || docs->Skip || docs->States || docs->Headers);
    auto first = std::make_shared<HeaderMap>(HeaderMap{{"a", "1"}});
    auto second = std::make_shared<HeaderMap>(HeaderMap{{"b", "2"}});
    docs->SetHeaders(first).SetHeaders(second);
    EXPECT_EQ(docs->Headers, second);

    auto vandrel = std::make_shared<TextMap>();
    auto sec = s.NewPutVandrelSecurityConfigurationOptions("db", vandrel);
    EXPECT_EQ(sec->Vandrel, vandrel);
    EXPECT_EQ(sec->Db, "db");
    EXPECT_EQ(s.NewHeadSchedulerJobOptions("j")->JobID, "j");
}

}  // namespace
