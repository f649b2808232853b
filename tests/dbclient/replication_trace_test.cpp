// Credentials of replication documents and the password of a new API key
// never reach the debug log: the one sanitizer masks them in every request
// and response dump, whatever the operation.

#include <gtest/gtest.h>

#include <sstream>

#include "core/logger.hpp"
#include "core/noauth_authenticator.hpp"
#include "core/secret_sanitizer.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/http_server.hpp"

namespace {

using namespace dbclient::vandrelv1;

// What a replication document may carry, and must never be logged.
const std::vector<std::string> kSecrets = {
    "src-secret", "tgt-secret", "proxy-secret", "iam-secret", "aGRyLXNlY3JldA", "cookie-secret", "apikey-secret",
};

TEST(ReplicationSanitizer, MasksTheCredentialsOfReplicationDocuments) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {R"({"source":{"url":"https://ann:src-secret@h:6984/db"}})",
         R"({"source":{"url":"https://ann:[redacted]@h:6984/db"}})"},
        {R"({"headers":{"Authorization":"Basic aGRyLXNlY3JldA==","X-Keep":"k"}})",
         R"({"headers":{"Authorization":"[redacted]","X-Keep":"k"}})"},
        {R"({"headers":{"authorization" : "Bearer t","cookie":"AuthSession=c","proxy-authorization":"Basic p"}})",
         R"({"headers":{"authorization" : "[redacted]","cookie":"[redacted]","proxy-authorization":"[redacted]"}})"},
        {R"({"auth":{"iam":{"api_key":"iam-secret"}}})", R"({"auth":{"iam":{"api_key":"[redacted]"}}})"},
        {R"({"source_proxy":"http://p:proxy-secret@proxy:3128"})",
         R"({"source_proxy":"http://p:[redacted]@proxy:3128"})"},
        {R"({"ok":true,"key":"k1","password":"apikey-secret"})", R"({"ok":true,"key":"k1","password":"[redacted]"})"},
        // Names that only resemble a secret one, and the word as a value, stay.
        {R"({"headers":{"X-Authorization-Hint":"keep","Authorizations":"keep"},"note":"Authorization"})",
         R"({"headers":{"X-Authorization-Hint":"keep","Authorizations":"keep"},"note":"Authorization"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(core::SanitizeSecrets(c.in), c.out) << c.in;
}

std::shared_ptr<ReplicationDocument> DocumentWithCredentials(VandrelV1& s) {
    auto source = s.NewReplicationDatabase("http://src-user:src-secret@127.0.0.1:1/source").model;
    source->HeadersVar = std::make_shared<std::map<std::string, std::string>>(std::map<std::string, std::string>{
        {"Authorization", "Basic aGRyLXNlY3JldA=="}, {"cookie", "AuthSession=cookie-secret"}, {"X-Keep", "visible"}});
    auto target = s.NewReplicationDatabase("https://tgt-user:tgt-secret@example.com:6984/target").model;
    target->Auth = std::make_shared<ReplicationDatabaseAuth>();
    target->Auth->Iam = s.NewReplicationDatabaseAuthIam("iam-secret").model;
    auto doc = s.NewReplicationDocument(source, target).model;
    doc->SourceProxy = "http://proxy-user:proxy-secret@proxy:3128";
    doc->SetProperty("note", core::JsonValue("visible-note"));
    return doc;
}

class ReplicationTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = core::GetLogger();
        auto lines = std::make_shared<core::LineWriter>(log_);
        core::SetLogger(core::NewLogger(core::LevelDebug, lines, lines));
        service = NewVandrelV1(VandrelV1Options{"", server.url(), core::NewNoAuthAuthenticator().value()}).value();
    }
    void TearDown() override { core::SetLogger(previous_); }

    void ExpectNoSecretIn(const std::string& log) {
        for (const auto& secret : kSecrets) EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
    }

    test_support::HttpServer server;
    std::shared_ptr<VandrelV1> service;
    std::ostringstream log_;

private:
    std::shared_ptr<core::Logger> previous_;
};

TEST_F(ReplicationTraceTest, PostReplicateAndPutReplicationDocumentAreDumpedMasked) {
    server.Reply("POST", "/_replicate", 200, R"({"ok":true,"history":[],"session_id":"s"})");
    server.Reply("PUT", "/_replicator/r1", 201, R"({"ok":true,"id":"r1","rev":"1-a"})");
    for (bool gzip : {false, true}) {
        SCOPED_TRACE(gzip ? "compressed" : "plain");
        log_.str("");
        service->SetEnableGzipCompression(gzip);
        auto doc = DocumentWithCredentials(*service);
        ASSERT_EQ(service->PostReplicate(service->NewPostReplicateOptions(doc)).err, nullptr);
        ASSERT_EQ(service->PutReplicationDocument(service->NewPutReplicationDocumentOptions("r1", doc)).err, nullptr);
        // The server got the credentials, the log did not.
        EXPECT_NE(server.last_request().body.find("iam-secret"), std::string::npos);
        const std::string log = log_.str();
        EXPECT_NE(log.find("POST /_replicate HTTP/1.1"), std::string::npos) << log;
        EXPECT_NE(log.find("PUT /_replicator/r1 HTTP/1.1"), std::string::npos) << log;
        ExpectNoSecretIn(log);
        // What is not secret stays readable; a compressed body is dumped as
        // it was before compression.
        EXPECT_NE(log.find("http://src-user:[redacted]@127.0.0.1:1/source"), std::string::npos) << log;
        EXPECT_NE(log.find(R"("Authorization":"[redacted]")"), std::string::npos) << log;
        EXPECT_NE(log.find(R"("api_key":"[redacted]")"), std::string::npos) << log;
        EXPECT_NE(log.find(R"("X-Keep":"visible")"), std::string::npos) << log;
        EXPECT_NE(log.find("visible-note"), std::string::npos) << log;
    }
}

TEST_F(ReplicationTraceTest, AnswersWithCredentialsAreDumpedMasked) {
    auto doc = DocumentWithCredentials(*service);
    server.Reply("GET", "/_replicator/r1", 200, doc->MarshalJSON().value());
    server.Reply("POST", "/_api/v2/api_keys", 201, R"({"ok":true,"key":"key-visible","password":"apikey-secret"})");

    auto [read, readResponse, readErr] = service->GetReplicationDocument(service->NewGetReplicationDocumentOptions("r1"));
    ASSERT_EQ(readErr, nullptr) << readErr->message();
    EXPECT_EQ(read->Target->Auth->Iam->ApiKey, "iam-secret");  // the caller gets it
    auto [keys, keysResponse, keysErr] = service->PostApiKeys(service->NewPostApiKeysOptions());
    ASSERT_EQ(keysErr, nullptr) << keysErr->message();
    EXPECT_EQ(keys->Password, "apikey-secret");

    const std::string log = log_.str();
    EXPECT_NE(log.find("Response:"), std::string::npos) << log;
    EXPECT_NE(log.find(R"("key":"key-visible","password":"[redacted]")"), std::string::npos) << log;
    ExpectNoSecretIn(log);
}

}  // namespace
