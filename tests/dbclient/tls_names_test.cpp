// The database client against a server whose certificate, from an
// authority the system store trusts (SSL_CERT_FILE), is for localhost and
// 127.0.0.1 only: under another name it is refused with the certificate
// advice and the host's name, and no request reaches the server, straight or
// through a proxy's tunnel. libcurl resolves a name under "localhost" to the
// loopback itself; the recording proxy maps svc.test to it.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/http_server.hpp"
#include "support/recording_proxy.hpp"
#include "support/scoped_env.hpp"
#include "support/standin_service.hpp"

namespace {

using namespace dbclient::vandrelv1;
using core::JsonValue;
using test_support::HttpServer;

const std::string kAdvice = "The connection failed because the SSL certificate is not valid.";

// Each call's error, or none.
using Call = platform::ErrorPtr (*)(VandrelV1&);

platform::ErrorPtr Read(VandrelV1& s) { return s.GetDocument(s.NewGetDocumentOptions("db", "order-1")).err; }

platform::ErrorPtr Write(VandrelV1& s) {
    auto put = s.NewPutDocumentOptions("db", "order-1");
    auto doc = std::make_shared<Document>();
    doc->SetProperty("paid", JsonValue(true));
    put->SetDocument(doc);
    return s.PutDocument(put).err;
}

TEST(DatabaseClientTlsNames, ATrustedCertificateForAnotherNameIsRefusedAndNothingIsSent) {
    HttpServer server(HttpServer::Tls(HttpServer::Certificate::TestCa));
    server.Reply("GET", "/db/order-1", 200, R"({"_id":"order-1","_rev":"1-a"})");
    server.Reply("PUT", "/db/order-1", 201, R"({"ok":true,"id":"order-1","rev":"2-b"})");
    test_support::RecordingProxy tunnel({.hosts = {{"svc.test", "127.0.0.1"}}});
    const struct {
        const char* name;
        const char* host;
        bool through_tunnel;
        Call call;
        bool refused;
    } rows[] = {
        {"its own name, a read", "localhost", false, Read, false},
        {"its own name, a write", "localhost", false, Write, false},
        {"another name, a read", "svc.localhost", false, Read, true},
        {"another name, a write", "svc.localhost", false, Write, true},
        {"another name through a tunnel, a read", "svc.test", true, Read, true},
        {"another name through a tunnel, a write", "svc.test", true, Write, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test_support::ScopedEnv env;
        env.set("SSL_CERT_FILE", HttpServer::TestCaFile()).unset("SSL_CERT_DIR");
        env.unset("https_proxy").unset("http_proxy").unset("HTTP_PROXY").unset("ALL_PROXY").unset("all_proxy");
        env.unset("NO_PROXY").unset("no_proxy");
        env.set("HTTPS_PROXY", row.through_tunnel ? std::optional<std::string>(tunnel.url()) : std::nullopt);
        server.clear_requests();
        auto service = test_support::NewStandinService("https://" + std::string(row.host) + ":" +
                                                       std::to_string(server.port()));
        ASSERT_NE(service, nullptr);
        const auto err = row.call(*service);
        if (!row.refused) {
            EXPECT_EQ(err, nullptr) << err->message();
            EXPECT_EQ(server.request_count(), 1u);
            continue;
        }
        EXPECT_NE(err, nullptr);
        const std::string text = err ? err->message() : "";
        EXPECT_EQ(text.rfind(kAdvice, 0), 0u) << text;
        EXPECT_NE(text.find("host name '" + std::string(row.host) + "'"), std::string::npos) << text;
        EXPECT_EQ(server.request_count(), 0u);
    }
}

}  // namespace
