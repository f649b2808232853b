// The plug-in's trace log, set up from the host's trace setting, while the
// database client replicates and asks for API keys: the file holds the
// requests and answers with every credential masked.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/basic_authenticator.hpp"
#include "core/logger.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "kit/ostrel/terminal/ui.hpp"
#include "kit/plugin/plugin_context.hpp"
#include "plugin/utils/utilities.hpp"
#include "support/http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace dbclient::vandrelv1;

TEST(ReplicationTraceLog, CredentialsNeverReachTheTraceFile) {
    test_support::TempDir dir;
    const std::string trace = (dir / "trace.log").string();
    test_support::ScopedEnv env;
    env.set("ZUZODORORU_CONFIG_HOME", (dir / "config").string())
        .set("HOME", dir.str())
        .set("ZUZODORORU_TRACE", trace)
        .set("OSTREL_TRACE", std::nullopt);
    dir.write("config/config.json", "{}");
    auto previous = core::GetLogger();
    plugin::utils::Utils::SetContext(kit::plugin::InitPluginContext("vandrel"));
    plugin::utils::Utils utils(kit::terminal::NewStdUI());
    utils.InitializeLogger(true);

    test_support::HttpServer server;
    server.Reply("POST", "/_replicate", 200, R"({"ok":true,"history":[]})");
    server.Reply("PUT", "/_replicator/r1", 201, R"({"ok":true,"id":"r1","rev":"1-a"})");
    server.Reply("POST", "/_api/v2/api_keys", 201, R"({"ok":true,"key":"key-visible","password":"apikey-secret"})");
    auto service =
        NewVandrelV1(VandrelV1Options{"", server.url(), core::NewBasicAuthenticator("tracer", "basic-secret").value()})
            .value();
    service->SetEnableGzipCompression(false);

    auto source = service->NewReplicationDatabase("http://src-user:src-secret@127.0.0.1:1/source").model;
    source->HeadersVar = std::make_shared<std::map<std::string, std::string>>(
        std::map<std::string, std::string>{{"Authorization", "Basic aGRyLXNlY3JldA=="}});
    auto target = service->NewReplicationDatabase("http://127.0.0.1:1/target").model;
    target->Auth = std::make_shared<ReplicationDatabaseAuth>();
    target->Auth->Iam = service->NewReplicationDatabaseAuthIam("iam-secret").model;
    auto doc = service->NewReplicationDocument(source, target).model;

    EXPECT_EQ(service->PostReplicate(service->NewPostReplicateOptions(doc)).err, nullptr);
    EXPECT_EQ(service->PutReplicationDocument(service->NewPutReplicationDocumentOptions("r1", doc)).err, nullptr);
    EXPECT_EQ(service->PostApiKeys(service->NewPostApiKeysOptions()).err, nullptr);
    core::SetLogger(previous);  // closes the trace file
    plugin::utils::Utils::SetContext(nullptr);

    const std::string log = test_support::read_file(trace);
    for (const char* seen : {"[Debug] Request:", "POST /_replicate HTTP/1.1", "PUT /_replicator/r1 HTTP/1.1",
                             "POST /_api/v2/api_keys HTTP/1.1", "[Debug] Response:", "Authorization: [redacted]",
                             R"("api_key":"[redacted]")", R"("key":"key-visible","password":"[redacted]")"}) {
        EXPECT_NE(log.find(seen), std::string::npos) << seen << "\n" << log;
    }
    // The basic credentials' base64 form included.
    for (const char* secret : {"src-secret", "aGRyLXNlY3JldA", "iam-secret", "apikey-secret", "basic-secret",
                               "dHJhY2VyOmJhc2ljLXNlY3JldA"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
    }
}

}  // namespace
