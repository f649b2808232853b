// The plug-in executable against the tests' own TLS servers, for every kind
// of client it makes: the service's, both token services' and the host
// login's refresh. The exit code is the command's whatever the suite; TLS
// 1.0 and 1.1 are refused; a certificate that names its host only in its
// common name, or names other hosts, is refused while it is verified; a handshake without an answer
// ends after its own time; a server's alert is named; the system store is
// read as SSL_CERT_FILE and SSL_CERT_DIR say.
//
// Runs that verify certificates trust the test CA as a user would, through
// SSL_CERT_FILE; the machine's store is never changed. The host's runs have
// a clean environment: neither variable comes from the runner's.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "standin/e2e_fixture.hpp"
#include "support/http_server.hpp"
#include "support/recording_proxy.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using standin::AccessToken;
using standin::NowSeconds;
using test_support::HttpServer;
using Certificate = HttpServer::Certificate;

const std::string kCapacity = "/_api/v2/user/capacity/throughput";

enum class Client { Service, Iam, Fenwold, LoginRefresh };

const char* NameOf(Client client) {
    switch (client) {
        case Client::Service: return "service";
        case Client::Iam: return "iam";
        case Client::Fenwold: return "fnwd";
        case Client::LoginRefresh: return "login refresh";
    }
    return "";
}

// One server for all: the service's answer and both token services'.
void Answer(HttpServer& server, int status) {
    const json throughput = {{"blocks", 1}, {"query", 5}, {"read", 100}, {"write", 50}};
    server.Reply("GET", kCapacity, status,
                 status == 200 ? json{{"current", {{"throughput", throughput}}}}.dump()
                               : json{{"error", "not_found"}, {"reason", "missing"}}.dump());
    const long long now = NowSeconds();
    server.Reply("POST", "/identity/token", 200,
                 json{{"access_token", AccessToken(now + 3600)},
                      {"refresh_token", "new-refresh"},
                      {"token_type", "Bearer"},
                      {"expires_in", 3600},
                      {"expiration", now + 3600}}
                     .dump());
    server.Reply("POST", "/v1/authorize", 200, json{{"token", AccessToken(now + 3600)}}.dump());
}

// Whether the command printed the answer's capacity (what it printed may
// be no JSON at all).
bool ShowsOneBlock(const std::string& out) {
    const json printed = json::parse(out, nullptr, false);
    return printed.is_object() && printed.contains("blocks") && printed["blocks"] == 1;
}

// A host whose chosen client talks to `url` first, verifying (and trusting
// the test CA) or not.
void Configure(standin::Host& host, Client client, const std::string& url, bool verify) {
    host.env["VANDREL_URL"] = url;
    if (verify)
        host.env["SSL_CERT_FILE"] = HttpServer::TestCaFile();
    else
        host.env["VANDREL_DISABLE_SSL"] = "true";
    switch (client) {
        case Client::Service:
            host.env["VANDREL_AUTH_TYPE"] = "noAuth";
            break;
        case Client::Iam:
            host.env["VANDREL_AUTH_TYPE"] = "iam";
            host.env["VANDREL_APIKEY"] = "key";
            host.env["VANDREL_AUTH_URL"] = url;
            if (!verify) host.env["VANDREL_AUTH_DISABLE_SSL"] = "true";
            break;
        case Client::Fenwold:
            host.env["VANDREL_AUTH_TYPE"] = "fnwd";
            host.env["VANDREL_USERNAME"] = "u";
            host.env["VANDREL_PASSWORD"] = "p";
            host.env["VANDREL_AUTH_URL"] = url;
            if (!verify) host.env["VANDREL_AUTH_DISABLE_SSL"] = "true";
            break;
        case Client::LoginRefresh:
            // The refresh always verifies; the expired token makes it due.
            host.LogIn(AccessToken(NowSeconds() - 60), url);
            break;
    }
}

struct Row {
    const char* name;
    HttpServer::Options server;
    int status;  // of the service's answer
    bool verify;
    std::vector<Client> clients;
    int exit_code;
    std::vector<std::string> texts;  // on standard error
};

TEST(EndToEndTls, EveryClientKeepsTheRulesAndTheCommandsExitCode) {
    const auto cbc = HttpServer::Tls(Certificate::TestCa, TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-RSA-AES128-SHA256");
    const auto tls10 = HttpServer::Tls(Certificate::TestCa, TLS1_VERSION, TLS1_VERSION);
    const auto tls11 = HttpServer::Tls(Certificate::TestCa, TLS1_1_VERSION, TLS1_1_VERSION);
    const auto cn_only = HttpServer::Tls(Certificate::TestCaCommonNameOnly);
    const std::vector<Client> all = {Client::Service, Client::Iam, Client::Fenwold, Client::LoginRefresh};
    const std::vector<Client> unverified = {Client::Service, Client::Iam, Client::Fenwold};
    const std::vector<std::string> advice = {
        "hostname mismatch", "The connection failed because the SSL certificate is not valid."};
    const std::vector<Row> rows = {
        {"a CBC suite on a kept connection", cbc, 200, true, all, 0, {}},
        {"a CBC suite on a kept connection, unverified", cbc, 200, false, unverified, 0, {}},
        {"a CBC suite, 404", cbc, 404, true, all, 1, {"missing"}},
        {"a CBC suite, 404, unverified", cbc, 404, false, unverified, 1, {"missing"}},
        {"TLS 1.0 only", tls10, 200, true, all, 1, {"protocol version"}},
        {"TLS 1.0 only, unverified", tls10, 200, false, unverified, 1, {"protocol version"}},
        {"TLS 1.1 only", tls11, 200, true, all, 1, {"protocol version"}},
        {"TLS 1.1 only, unverified", tls11, 200, false, unverified, 1, {"protocol version"}},
        {"the name only in the common name", cn_only, 200, true, {Client::Service}, 1, advice},
        {"the name only in the common name", cn_only, 200, true, {Client::Iam, Client::Fenwold, Client::LoginRefresh},
         1, {"hostname mismatch"}},
        {"the name only in the common name, unverified", cn_only, 200, false, unverified, 0, {}},
    };
    for (const auto& row : rows) {
        for (Client client : row.clients) {
            SCOPED_TRACE(std::string(row.name) + ", " + NameOf(client));
            HttpServer server(row.server);
            Answer(server, row.status);
            standin::Host host;
            Configure(host, client, "https://localhost:" + std::to_string(server.port()), row.verify);
            const json stored = client == Client::LoginRefresh ? host.ReadConfig() : json();

            auto run = host.Run({"classic", "capacity", "--output", "json"});
            EXPECT_EQ(run.signal, 0) << run.err;
            EXPECT_EQ(run.exit_code, row.exit_code) << run.err;
            for (const auto& text : row.texts) EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
            if (row.exit_code == 0) {
                EXPECT_TRUE(ShowsOneBlock(run.out)) << run.out;
            }
            if (client == Client::LoginRefresh && row.exit_code != 0 && row.status == 200) {
                EXPECT_EQ(host.ReadConfig(), stored);
            }
        }
    }
}

// A certificate of the trusted test CA is for localhost and 127.0.0.1: a
// server reached under another name is refused by every client, naming
// that name, and gets no request, straight and through a plain proxy's
// tunnel; so is an https proxy whose own certificate names other hosts.
// libcurl resolves a name under "localhost" to the loopback itself; the
// recording proxy maps svc.test to it.
TEST(EndToEndTls, EveryClientRefusesATrustedCertificateForAnotherName) {
    const std::string bundle = HttpServer::TestCaAndSelfSignedFile();  // the recording proxy's is self-signed
    const std::map<std::string, std::string> hosts = {{"svc.test", "127.0.0.1"}};
    test_support::RecordingProxy tunnel({.hosts = hosts});
    test_support::RecordingProxy https_proxy({.tls = true, .hosts = hosts});
    const std::vector<Client> all = {Client::Service, Client::Iam, Client::Fenwold, Client::LoginRefresh};
    const struct {
        const char* name;
        std::string host;   // the server's, in its URL
        std::string proxy;  // HTTPS_PROXY; empty: none
        std::string refused;  // the name whose certificate is refused
    } rows[] = {
        {"straight", "svc.localhost", "", "svc.localhost"},
        {"through a plain tunnel", "svc.test", tunnel.url(), "svc.test"},
        {"an https proxy by another name", "svc.test", "https://proxy.localhost:" + std::to_string(https_proxy.port()),
         "proxy.localhost"},
    };
    for (const auto& row : rows) {
        for (Client client : all) {
            SCOPED_TRACE(std::string(row.name) + ", " + NameOf(client));
            HttpServer server(HttpServer::Tls(Certificate::TestCa));
            Answer(server, 200);
            standin::Host host;
            Configure(host, client, "https://" + row.host + ":" + std::to_string(server.port()), true);
            host.env["SSL_CERT_FILE"] = bundle;
            if (!row.proxy.empty()) host.env["HTTPS_PROXY"] = row.proxy;
            const json stored = client == Client::LoginRefresh ? host.ReadConfig() : json();

            auto run = host.Run({"classic", "capacity", "--output", "json"});
            EXPECT_EQ(run.signal, 0) << run.err;
            EXPECT_EQ(run.exit_code, 1) << run.err;
            EXPECT_NE(run.err.find("host name '" + row.refused + "'"), std::string::npos) << run.err;
            // The advice is for the service's certificate, not a proxy's.
            if (client == Client::Service && row.refused == row.host) {
                EXPECT_NE(run.err.find("The connection failed because the SSL certificate is not valid."),
                          std::string::npos)
                    << run.err;
            }
            EXPECT_EQ(server.request_count(), 0u);
            if (client == Client::LoginRefresh) {
                EXPECT_EQ(host.ReadConfig(), stored);
            }
        }
    }
}

// The store that every client verifies against: SSL_CERT_FILE in place of
// the bundle, SSL_CERT_DIR's folders in place of the default one, an empty
// value as none; a file or folder that cannot be read is named with its
// variable, and without either the test CA is not trusted.
TEST(EndToEndTls, EveryClientReadsTheStoreThatSslCertFileAndSslCertDirName) {
    const test_support::TempDir dir;
    const std::string ca = HttpServer::TestCaFile();
    const std::string hashed = (dir / "hashed").string();
    const std::string other = (dir / "other").string();  // hashed, of another authority
    const std::string missing = (dir / "missing.pem").string();
    HttpServer::MakeHashedFolder(hashed, {ca});
    HttpServer::MakeHashedFolder(other, {HttpServer::CertificateFile()});
    const std::vector<Client> all = {Client::Service, Client::Iam, Client::Fenwold, Client::LoginRefresh};
    const std::vector<Client> unverified = {Client::Service, Client::Iam, Client::Fenwold};
    const std::string unknown = "unable to get local issuer certificate";
    const auto file_fault = [](const std::string& path, const std::string& why) {
        return "cannot read the certificate file \"" + path + "\" named by SSL_CERT_FILE: " + why;
    };
    const auto dir_fault = [](const std::string& path, const std::string& why) {
        return "cannot read the certificate directory \"" + path + "\" named by SSL_CERT_DIR: " + why;
    };
    const struct {
        const char* name;
        std::optional<std::string> file;  // SSL_CERT_FILE; none: unset
        std::optional<std::string> dirs;  // SSL_CERT_DIR; none: unset
        bool verify;
        std::vector<Client> clients;
        int exit_code;
        std::string text;  // on standard error
    } rows[] = {
        {"the test CA's file", ca, {}, true, all, 0, ""},
        {"a hashed folder with the test CA", {}, hashed, true, all, 0, ""},
        {"a hashed folder with the test CA after another one", {}, other + ":" + hashed, true, all, 0, ""},
        {"an empty file and a hashed folder with the test CA", "", hashed, true, all, 0, ""},
        {"neither", {}, {}, true, all, 1, unknown},
        {"both empty", "", "", true, all, 1, unknown},
        {"a hashed folder of another authority", {}, other, true, all, 1, unknown},
        {"a missing file", missing, {}, true, all, 1, file_fault(missing, "No such file or directory")},
        {"a folder for the file", hashed, {}, true, all, 1, file_fault(hashed, "Is a directory")},
        {"a missing folder after one with the test CA", {}, hashed + ":" + missing, true, all, 1,
         dir_fault(missing, "No such file or directory")},
        {"a file for a folder", {}, ca, true, all, 1, dir_fault(ca, "Not a directory")},
        // Nothing is read where nothing is verified.
        {"a missing file and folder, unverified", missing, missing, false, unverified, 0, ""},
    };
    for (const auto& row : rows) {
        for (Client client : row.clients) {
            SCOPED_TRACE(std::string(row.name) + ", " + NameOf(client));
            HttpServer server(HttpServer::Tls(Certificate::TestCa));
            Answer(server, 200);
            standin::Host host;
            Configure(host, client, server.url(), row.verify);
            host.env.erase("SSL_CERT_FILE");
            if (row.file) host.env["SSL_CERT_FILE"] = *row.file;
            if (row.dirs) host.env["SSL_CERT_DIR"] = *row.dirs;
            const json stored = client == Client::LoginRefresh ? host.ReadConfig() : json();

            auto run = host.Run({"classic", "capacity", "--output", "json"});
            EXPECT_EQ(run.signal, 0) << run.err;
            EXPECT_EQ(run.exit_code, row.exit_code) << run.err;
            EXPECT_NE(run.err.find(row.text), std::string::npos) << run.err;
            if (row.exit_code == 0) {
                EXPECT_TRUE(ShowsOneBlock(run.out)) << run.out;
            } else if (client == Client::LoginRefresh) {
                EXPECT_EQ(host.ReadConfig(), stored);
            }
        }
    }
}

// Each run names the server's alert, never a note of libcurl's left over
// from the server's early reset, also when the reset came before the request
// went out.
TEST(EndToEndTls, AServerAskingForAClientCertificateIsNamedByItsAlert) {
    auto options = HttpServer::Tls(Certificate::TestCa, TLS1_3_VERSION, TLS1_3_VERSION);
    options.require_client_certificate = true;
    HttpServer server(options);
    Answer(server, 200);
    standin::Host host;
    Configure(host, Client::Service, server.url(), false);
    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE(run);
        auto result = host.Run({"classic", "capacity", "--output", "json"});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find("tlsv13 alert certificate required"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("getpeername"), std::string::npos) << result.err;
    }
}

// libcurl's connection time-out of 30 s would cover the handshake; it has
// 10 s of its own.
TEST(EndToEndTls, AServerThatNeverAnswersTheHandshakeEndsAfterTheHandshakesTime) {
    const auto silent = test_support::Silent();
    standin::Host host;
    const std::string url = "https://127.0.0.1:" + std::to_string(silent.port);
    Configure(host, Client::Service, url, false);
    const auto started = std::chrono::steady_clock::now();
    auto run = host.Run({"classic", "capacity", "--output", "json"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("Get \"" + url + "/_api/v2/user/capacity/throughput\": TLS handshake timed out after "
                           "10000 milliseconds"),
              std::string::npos)
        << run.err;
}

}  // namespace
