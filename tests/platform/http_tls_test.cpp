// The transport's TLS rules against the tests' own TLS servers: TLS 1.2 at
// least, a host matched by subjectAltName alone and refused under another
// name, a handshake time of its own (direct, in a proxy's tunnel, with an
// https proxy) that ends with the handshake, the alert a server ended with,
// the system store as SSL_CERT_FILE and SSL_CERT_DIR name it.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/transport.hpp"
#include "support/http_server.hpp"
#include "support/recording_proxy.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using platform::http::Request;
using platform::http::Response;
using platform::http::TransportError;
using platform::http::TransportErrorKind;
using platform::http::TransportOptions;
using test_support::HttpServer;
using Certificate = HttpServer::Certificate;

Request Get(const std::string& url, bool skip_verify = false) {
    Request r;
    r.url = url;
    r.insecure_skip_verify = skip_verify;
    return r;
}

// A transport that trusts the test CA instead of the machine's store.
platform::http::TransportPtr TrustingTestCa(TransportOptions options = {}) {
    options.ca_file = HttpServer::TestCaFile();
    return platform::http::NewCurlTransport(options);
}

std::string HostUrl(const HttpServer& server, const std::string& host) {
    return "https://" + host + ":" + std::to_string(server.port()) + "/tls";
}

struct TlsCase {
    const char* name;
    HttpServer::Options server;
    std::string host;
    bool skip_verify;
    // Expected: an answer (200), or a failure of this kind whose text holds `text`.
    std::optional<TransportErrorKind> kind;
    std::string text;
};

TEST(HttpTls, VersionsAndNamesOfTheServer) {
    const auto cbc = HttpServer::Tls(Certificate::TestCa, TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-RSA-AES128-SHA256");
    const auto tls10 = HttpServer::Tls(Certificate::TestCa, TLS1_VERSION, TLS1_VERSION);
    const auto tls11 = HttpServer::Tls(Certificate::TestCa, TLS1_1_VERSION, TLS1_1_VERSION);
    const auto cn_only = HttpServer::Tls(Certificate::TestCaCommonNameOnly);
    const auto address_only = HttpServer::Tls(Certificate::TestCaAddressOnly);
    const std::vector<TlsCase> cases = {
        {"a subjectAltName for the name", HttpServer::Tls(Certificate::TestCa), "localhost", false, std::nullopt, ""},
        {"a subjectAltName for the address", HttpServer::Tls(Certificate::TestCa), "127.0.0.1", false, std::nullopt, ""},
        {"TLS 1.2 with a CBC suite", cbc, "localhost", false, std::nullopt, ""},
        {"TLS 1.3", HttpServer::Tls(Certificate::TestCa, TLS1_3_VERSION, TLS1_3_VERSION), "localhost", false, std::nullopt, ""},
        {"TLS 1.0 only", tls10, "localhost", false, TransportErrorKind::Tls, "protocol version"},
        {"TLS 1.0 only, unverified", tls10, "localhost", true, TransportErrorKind::Tls, "protocol version"},
        {"TLS 1.1 only", tls11, "localhost", false, TransportErrorKind::Tls, "protocol version"},
        {"TLS 1.1 only, unverified", tls11, "localhost", true, TransportErrorKind::Tls, "protocol version"},
        {"the name only in the common name", cn_only, "localhost", false, TransportErrorKind::Certificate,
         "SSL certificate problem: hostname mismatch (the certificate names its host only in its common name"},
        {"the name only in the common name, unverified", cn_only, "localhost", true, std::nullopt, ""},
        // An address in the subjectAltName names a host as a name there does:
        // the common name is then not read.
        {"the address alone in the subjectAltName", address_only, "127.0.0.1", false, std::nullopt, ""},
        {"the address alone in the subjectAltName, reached by name", address_only, "localhost", false,
         TransportErrorKind::Certificate, "host name 'localhost'"},
    };
    auto transport = TrustingTestCa();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer server(c.server);
        server.Reply("GET", "/tls", 200, "{}");
        auto r = transport->Send(Get(HostUrl(server, c.host), c.skip_verify));
        if (!c.kind) {
            ASSERT_TRUE(r.ok()) << r.error()->message();
            EXPECT_EQ(r->status, 200);
            continue;
        }
        ASSERT_FALSE(r.ok());
        auto* failure = dynamic_cast<const TransportError*>(r.error().get());
        ASSERT_NE(failure, nullptr) << r.error()->message();
        EXPECT_EQ(failure->kind(), *c.kind) << failure->message();
        EXPECT_NE(failure->message().find(c.text), std::string::npos) << failure->message();
    }
}

// An https proxy's own certificate is held to the same name rule.
TEST(HttpTls, AnHttpsProxyNamedOnlyInItsCommonNameIsRefused) {
    HttpServer proxy(HttpServer::Tls(Certificate::TestCaCommonNameOnly));
    test_support::ScopedEnv env;
    env.set("HTTPS_PROXY", "https://localhost:" + std::to_string(proxy.port())).unset("https_proxy");
    env.unset("NO_PROXY").unset("no_proxy");
    auto r = TrustingTestCa()->Send(Get("https://service.example/"));
    ASSERT_FALSE(r.ok());
    auto* failure = dynamic_cast<const TransportError*>(r.error().get());
    ASSERT_NE(failure, nullptr) << r.error()->message();
    EXPECT_EQ(failure->kind(), TransportErrorKind::Certificate) << failure->message();
    EXPECT_NE(failure->message().find("hostname mismatch"), std::string::npos) << failure->message();
}

// A certificate of a trusted authority is for the hosts it names: reached
// under another name, the server is refused before anything is sent to it,
// straight and through a plain or an https proxy's tunnel, and so is an
// https proxy whose own certificate names other hosts. libcurl resolves a
// name under "localhost" to the loopback itself, so svc.localhost and
// proxy.localhost reach 127.0.0.1 under names no certificate here holds;
// the recording proxy maps svc.test to it.
TEST(HttpTls, ATrustedCertificateForAnotherNameIsRefusedBeforeAnythingIsSent) {
    TransportOptions options;
    options.ca_file = HttpServer::TestCaAndSelfSignedFile();  // the recording proxy's is self-signed
    HttpServer server(HttpServer::Tls(Certificate::TestCa));  // for localhost and 127.0.0.1
    server.Reply("*", "/tls", 200, "{}");
    const std::map<std::string, std::string> hosts = {{"svc.test", "127.0.0.1"}};
    test_support::RecordingProxy tunnel({.hosts = hosts});
    test_support::RecordingProxy https_tunnel({.tls = true, .hosts = hosts});
    const std::string https_proxy_by_another_name = "https://proxy.localhost:" + std::to_string(https_tunnel.port());
    enum class Via { Direct, Tunnel, HttpsTunnel, HttpsProxyByAnotherName };
    const struct {
        const char* name;
        Via via;
        const char* host;  // the server's, in its URL
        const char* method;
        bool skip_verify;
        const char* refused;  // the host whose certificate is refused; none: an answer
    } rows[] = {
        {"straight, a read", Via::Direct, "svc.localhost", "GET", false, "svc.localhost"},
        {"straight, a write", Via::Direct, "svc.localhost", "PUT", false, "svc.localhost"},
        {"straight, unverified", Via::Direct, "svc.localhost", "GET", true, nullptr},
        {"a plain tunnel, a read", Via::Tunnel, "svc.test", "GET", false, "svc.test"},
        {"a plain tunnel, a write", Via::Tunnel, "svc.test", "POST", false, "svc.test"},
        {"a plain tunnel, unverified", Via::Tunnel, "svc.test", "POST", true, nullptr},
        {"an https proxy's tunnel, a write", Via::HttpsTunnel, "svc.test", "PUT", false, "svc.test"},
        {"an https proxy's tunnel, unverified", Via::HttpsTunnel, "svc.test", "PUT", true, nullptr},
        // The proxy is verified whatever the request says of the server.
        {"an https proxy by another name", Via::HttpsProxyByAnotherName, "svc.test", "PUT", false, "proxy.localhost"},
        {"an https proxy by another name, the server unverified", Via::HttpsProxyByAnotherName, "svc.test", "GET",
         true, "proxy.localhost"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test_support::ScopedEnv env;
        env.unset("https_proxy").unset("http_proxy").unset("HTTP_PROXY").unset("ALL_PROXY").unset("all_proxy");
        env.unset("NO_PROXY").unset("no_proxy");
        env.set("HTTPS_PROXY", row.via == Via::Tunnel                    ? std::optional<std::string>(tunnel.url())
                               : row.via == Via::HttpsTunnel             ? std::optional<std::string>(https_tunnel.url())
                               : row.via == Via::HttpsProxyByAnotherName ? std::optional(https_proxy_by_another_name)
                                                                         : std::nullopt);
        server.clear_requests();
        const int connects = https_tunnel.connections();
        const std::size_t heads = https_tunnel.heads().size();
        Request request = Get(HostUrl(server, row.host), row.skip_verify);
        request.method = row.method;
        if (request.method != "GET") request.body = platform::http::MemoryBody(R"({"ok":true})");
        auto r = platform::http::NewCurlTransport(options)->Send(request);
        if (!row.refused) {
            EXPECT_TRUE(r.ok()) << r.error()->message();
            EXPECT_EQ(server.request_count(), 1u);
            continue;
        }
        EXPECT_FALSE(r.ok()) << "answered " << r->status;
        auto* failure = r.ok() ? nullptr : dynamic_cast<const TransportError*>(r.error().get());
        if (!failure) continue;
        EXPECT_EQ(failure->kind(), TransportErrorKind::Certificate) << failure->message();
        EXPECT_NE(failure->message().find(std::string("host name '") + row.refused + "'"), std::string::npos)
            << failure->message();
        EXPECT_EQ(failure->proxy_failure(), row.via == Via::HttpsProxyByAnotherName) << failure->message();
        EXPECT_EQ(server.request_count(), 0u);
        if (row.via == Via::HttpsProxyByAnotherName) {
            EXPECT_EQ(https_tunnel.connections(), connects + 1);
            EXPECT_EQ(https_tunnel.heads().size(), heads);  // no CONNECT went out
        }
    }
}

// The system store, for a server and an https proxy alike: SSL_CERT_FILE in
// place of the bundle, SSL_CERT_DIR in place of the folder, an empty value
// as none. What cannot be read fails a request that verifies against it,
// named with its variable; one that verifies nothing does not read it.
TEST(HttpTls, TheSystemStoreIsReadWhereSslCertFileAndSslCertDirSay) {
    const test_support::TempDir dir;
    const std::string ca = HttpServer::TestCaFile();
    const std::string proxy_certificate = HttpServer::CertificateFile();  // self-signed
    const std::string server_folder = (dir / "server").string();
    const std::string proxy_folder = (dir / "proxy").string();
    const std::string missing = (dir / "missing").string();
    const std::string no_certificate = dir.write("none.pem", "no certificate\n").string();
    HttpServer::MakeHashedFolder(server_folder, {ca});
    HttpServer::MakeHashedFolder(proxy_folder, {proxy_certificate});
    HttpServer server(HttpServer::Tls(Certificate::TestCa));
    server.Reply("GET", "/tls", 200, "{}");
    HttpServer plain;
    plain.Reply("GET", "/tls", 200, "{}");
    test_support::RecordingProxy proxy({.tls = true, .script = test_support::RecordingProxy::Script::Answer,
                                        .status = 200});
    enum class Via { Server, HttpsProxy, PlainHttp };
    const std::string file_fault = "cannot read the certificate file \"" + missing + "\" named by SSL_CERT_FILE: ";
    const std::string dir_fault = "cannot read the certificate directory \"" + missing + "\" named by SSL_CERT_DIR: ";
    const std::string none_fault = "cannot read the certificate file \"" + no_certificate +
                                   "\" named by SSL_CERT_FILE: no certificate could be read from it";
    const struct {
        const char* name;
        Via via;
        std::optional<std::string> file;
        std::optional<std::string> dirs;
        bool skip_verify;
        std::optional<TransportErrorKind> kind;  // none: an answer
        std::string text;
    } rows[] = {
        {"a server, its CA's file", Via::Server, ca, {}, false, {}, ""},
        {"a server, its CA's hashed folder", Via::Server, {}, server_folder, false, {}, ""},
        {"a server, both folders", Via::Server, {}, proxy_folder + "::" + server_folder, false, {}, ""},
        {"a server, neither", Via::Server, {}, {}, false, TransportErrorKind::Certificate,
         "unable to get local issuer certificate"},
        {"a server, both empty", Via::Server, "", "", false, TransportErrorKind::Certificate,
         "unable to get local issuer certificate"},
        {"a server, the other's file", Via::Server, proxy_certificate, {}, false, TransportErrorKind::Certificate,
         "unable to get local issuer certificate"},
        {"a server, a missing file", Via::Server, missing, server_folder, false, TransportErrorKind::Tls,
         file_fault + "No such file or directory"},
        {"a server, a missing folder", Via::Server, ca, server_folder + ":" + missing, false, TransportErrorKind::Tls,
         dir_fault + "No such file or directory"},
        {"a server, a file with no certificate", Via::Server, no_certificate, {}, false, TransportErrorKind::Tls,
         none_fault},
        {"a server unverified, a missing file and folder", Via::Server, missing, missing, true, {}, ""},
        {"an https proxy, its file", Via::HttpsProxy, proxy_certificate, {}, false, {}, ""},
        {"an https proxy, its hashed folder", Via::HttpsProxy, {}, proxy_folder, false, {}, ""},
        {"an https proxy, neither", Via::HttpsProxy, {}, {}, false, TransportErrorKind::Certificate,
         "self-signed certificate"},
        {"an https proxy, a missing file", Via::HttpsProxy, missing, {}, false, TransportErrorKind::Tls,
         file_fault + "No such file or directory"},
        {"an https proxy, a missing folder", Via::HttpsProxy, {}, missing, false, TransportErrorKind::Tls,
         dir_fault + "No such file or directory"},
        {"an https proxy, a file with no certificate", Via::HttpsProxy, no_certificate, {}, false,
         TransportErrorKind::Tls, none_fault},
        {"plain http, a missing file and folder", Via::PlainHttp, missing, missing, false, {}, ""},
    };
    auto transport = platform::http::NewCurlTransport();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test_support::ScopedEnv env;
        env.set("SSL_CERT_FILE", row.file).set("SSL_CERT_DIR", row.dirs);
        env.unset("https_proxy").unset("http_proxy").unset("HTTPS_PROXY").unset("ALL_PROXY").unset("all_proxy");
        env.unset("NO_PROXY").unset("no_proxy");
        env.set("HTTP_PROXY", row.via == Via::HttpsProxy ? std::optional<std::string>(proxy.url()) : std::nullopt);
        const std::string url = row.via == Via::Server      ? HostUrl(server, "localhost")
                                : row.via == Via::PlainHttp ? plain.url() + "/tls"
                                                            : std::string("http://service.example/tls");
        auto r = transport->Send(Get(url, row.skip_verify));
        if (!row.kind) {
            EXPECT_TRUE(r.ok()) << r.error()->message();
            if (r.ok()) {
                EXPECT_EQ(r->status, 200);
            }
            continue;
        }
        EXPECT_FALSE(r.ok());
        auto* failure = r.ok() ? nullptr : dynamic_cast<const TransportError*>(r.error().get());
        if (!failure) continue;
        EXPECT_EQ(failure->kind(), *row.kind) << failure->message();
        EXPECT_NE(failure->message().find(row.text), std::string::npos) << failure->message();
    }
}

// The store is read as each connection is made: a request on a kept
// connection verifies nothing new, and the next connection reads the store
// as it is by then (replaced, gone, or no longer a file or folder).
TEST(HttpTls, TheSystemStoreIsReadAnewForEveryNewConnection) {
    const std::string ca = HttpServer::TestCaFile();
    const std::string other = HttpServer::CertificateFile();  // self-signed, of no use for the server
    const std::string unknown = "unable to get local issuer certificate";
    const struct {
        const char* name;
        bool folder;  // the store is SSL_CERT_DIR's folder, else SSL_CERT_FILE's file
        std::function<void(const std::string& store)> change;
        TransportErrorKind kind;  // of the next connection's failure
        std::string text;  // in it, after the store's path
    } rows[] = {
        {"the file replaced by another authority's", false,
         [&](const std::string& store) { std::filesystem::copy_file(other, store, std::filesystem::copy_options::overwrite_existing); },
         TransportErrorKind::Certificate, unknown},
        {"the file removed", false, [](const std::string& store) { std::filesystem::remove(store); },
         TransportErrorKind::Tls, "\" named by SSL_CERT_FILE: No such file or directory"},
        {"the file made a folder", false,
         [](const std::string& store) {
             std::filesystem::remove(store);
             std::filesystem::create_directory(store);
         },
         TransportErrorKind::Tls, "\" named by SSL_CERT_FILE: Is a directory"},
        {"the folder's certificate replaced by another authority's", true,
         [&](const std::string& store) { HttpServer::MakeHashedFolder(store, {other}); },
         TransportErrorKind::Certificate, unknown},
        {"the folder removed", true, [](const std::string& store) { std::filesystem::remove_all(store); },
         TransportErrorKind::Tls, "\" named by SSL_CERT_DIR: No such file or directory"},
        {"the folder made a file", true,
         [](const std::string& store) {
             std::filesystem::remove_all(store);
             std::ofstream(store) << "no folder\n";
         },
         TransportErrorKind::Tls, "\" named by SSL_CERT_DIR: Not a directory"},
    };
    HttpServer server(HttpServer::Tls(Certificate::TestCa));
    server.Reply("GET", "/tls", 200, "{}");
    // Another one, with which no TLS session can be resumed.
    HttpServer next_server(HttpServer::Tls(Certificate::TestCa));
    next_server.Reply("GET", "/tls", 200, "{}");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const test_support::TempDir dir;
        const std::string store = (dir / "store").string();
        if (row.folder)
            HttpServer::MakeHashedFolder(store, {ca});
        else
            std::filesystem::copy_file(ca, store);
        test_support::ScopedEnv env;
        env.set("SSL_CERT_FILE", row.folder ? std::nullopt : std::optional(store));
        env.set("SSL_CERT_DIR", row.folder ? std::optional(store) : std::nullopt);
        env.unset("https_proxy").unset("HTTPS_PROXY").unset("ALL_PROXY").unset("all_proxy");
        server.clear_requests();
        next_server.clear_requests();
        auto transport = platform::http::NewCurlTransport();
        auto first = transport->Send(Get(HostUrl(server, "localhost")));
        EXPECT_TRUE(first.ok()) << first.error()->message();
        row.change(store);
        auto kept = transport->Send(Get(HostUrl(server, "localhost")));
        EXPECT_TRUE(kept.ok()) << kept.error()->message();
        const auto requests = server.requests();
        EXPECT_EQ(requests.size(), 2u);
        if (requests.size() == 2) {
            EXPECT_EQ(requests[0].remote_port, requests[1].remote_port) << "the connection was not kept";
        }
        auto next = transport->Send(Get(HostUrl(next_server, "localhost")));
        EXPECT_EQ(next_server.request_count(), 0u);
        EXPECT_FALSE(next.ok());
        auto* failure = next.ok() ? nullptr : dynamic_cast<const TransportError*>(next.error().get());
        if (!failure) continue;
        EXPECT_EQ(failure->kind(), row.kind) << failure->message();
        const std::string text = row.kind == TransportErrorKind::Tls ? store + row.text : row.text;
        EXPECT_NE(failure->message().find(text), std::string::npos) << failure->message();
    }
}

// The server's alert is named on every run and new connection, also when
// its reset comes before the request goes out (libcurl's write then fails
// and its error buffer can hold a note of its own).
TEST(HttpTls, TheAlertOfAServerThatAsksForAClientCertificateIsNamedEveryTime) {
    auto options = HttpServer::Tls(Certificate::TestCa, TLS1_3_VERSION, TLS1_3_VERSION);
    options.require_client_certificate = true;
    HttpServer server(options);
    server.Reply("GET", "/tls", 200, "{}");
    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE(run);
        auto r = TrustingTestCa()->Send(Get(HostUrl(server, "localhost")));
        ASSERT_FALSE(r.ok());
        const std::string text = r.error()->message();
        EXPECT_NE(text.find("tlsv13 alert certificate required"), std::string::npos) << text;
        EXPECT_EQ(text.find("getpeername"), std::string::npos) << text;
    }
}

// The handshake's clock stops when the handshake ends: an answer that
// comes later than the handshake's own time is read whole, and a write
// answered so has reached the server once. Each row makes its connection.
TEST(HttpTls, AnAnswerLaterThanTheHandshakesTimeIsReadWhole) {
    const std::string late_body = R"({"rows":")" + std::string(20000, 'r') + R"("})";
    HttpServer server(HttpServer::Tls(Certificate::TestCa));
    server.ReplySlowly("GET", "/late", 2500, 200, late_body);
    server.ReplySlowly("POST", "/late", 2500, 201, late_body);
    // The head at once, the body's end after the handshake's time.
    server.Handle("GET", "/late-end", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [&](std::size_t offset, httplib::DataSink& sink) {
            if (offset > 0) server.WaitForStop(2500);
            const std::string half = offset == 0 ? late_body.substr(0, 10000) : late_body.substr(10000);
            sink.write(half.data(), half.size());
            if (offset > 0) sink.done();
            return true;
        });
    });
    const struct {
        const char* name;
        const char* method;
        const char* path;
        int status;
    } rows[] = {
        {"a read answered late", "GET", "/late", 200},
        {"a read whose body ends late", "GET", "/late-end", 200},
        {"a write answered late", "POST", "/late", 201},
    };
    TransportOptions options;
    options.tls_handshake_timeout = std::chrono::milliseconds(1000);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.clear_requests();
        Request request = Get("https://localhost:" + std::to_string(server.port()) + row.path);
        request.method = row.method;
        if (request.method == "POST") request.body = platform::http::MemoryBody(R"({"n":1})");
        auto r = TrustingTestCa(options)->Send(request);
        EXPECT_EQ(server.request_count(), 1u);
        EXPECT_TRUE(r.ok()) << r.error()->message();
        if (!r.ok()) continue;
        EXPECT_EQ(r->status, row.status);
        EXPECT_EQ(r->body, late_body);
    }
}

struct HandshakeCase {
    const char* name;
    // The proxy for https, if any, and the URL asked for.
    std::function<std::string()> proxy;
    std::function<std::string()> url;
    bool proxys = false;  // the failure is the proxy's
};

class HttpTlsHandshake : public ::testing::TestWithParam<int> {};

// Servers that take the TCP connection and never answer the handshake: the
// handshake's own time ends the request well before the 30 s of the
// connection's time-out, which libcurl would otherwise give it.
TEST_P(HttpTlsHandshake, AHandshakeWithoutAnAnswerEndsAfterItsOwnTime) {
    static const auto silent = test_support::Silent();
    static test_support::MuteTunnelProxy tunnel;
    const std::vector<HandshakeCase> cases = {
        {"a server", [] { return std::string(); },
         [] { return "https://127.0.0.1:" + std::to_string(silent.port) + "/"; }},
        {"a server in a proxy's tunnel", [] { return tunnel.url(); }, [] { return std::string("https://service.example/"); }},
        {"an https proxy", [] { return "https://127.0.0.1:" + std::to_string(silent.port); },
         [] { return std::string("https://service.example/"); }, true},
    };
    const auto& c = cases.at(static_cast<std::size_t>(GetParam()));
    SCOPED_TRACE(c.name);
    test_support::ScopedEnv env;
    env.unset("https_proxy").unset("NO_PROXY").unset("no_proxy").unset("ALL_PROXY").unset("all_proxy");
    env.set("HTTPS_PROXY", c.proxy().empty() ? std::nullopt : std::optional<std::string>(c.proxy()));
    TransportOptions options;
    options.tls_handshake_timeout = std::chrono::milliseconds(1000);
    const auto started = std::chrono::steady_clock::now();
    auto r = TrustingTestCa(options)->Send(Get(c.url()));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(r.ok());
    auto* failure = dynamic_cast<const TransportError*>(r.error().get());
    ASSERT_NE(failure, nullptr) << r.error()->message();
    EXPECT_EQ(failure->kind(), TransportErrorKind::Timeout);
    const std::string named = c.proxys ? "the proxy \"" + c.proxy() + "\" (HTTPS_PROXY) failed: " : "";
    EXPECT_EQ(failure->message(), "Get \"" + c.url() + "\": " + named + "TLS handshake timed out after 1000 milliseconds");
    EXPECT_EQ(failure->proxy_failure(), c.proxys);
    EXPECT_LT(took, std::chrono::seconds(20));
}

INSTANTIATE_TEST_SUITE_P(Each, HttpTlsHandshake, ::testing::Range(0, 3));

}  // namespace
