// The plug-in executable against the tests' own TLS servers, for every kind
// of client it makes: the service's, both token services' and the host
// login's refresh. The exit code is the command's whatever the suite; TLS
// 1.0 and 1.1 are refused; a certificate that names its host only in its
// common name is refused while it is verified; a handshake without an answer
// ends after its own time; a server's alert is named.
//
// Runs that verify certificates trust the test CA in a private mount
// namespace of their own (unshare), where it is bound over the bundle that
// libcurl reads; the machine's store is never changed.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <string>
#include <vector>

#include "standin/e2e_fixture.hpp"
#include "support/http_server.hpp"

namespace {

using nlohmann::json;
using standin::AccessToken;
using standin::NowSeconds;
using test_support::HttpServer;
using Certificate = HttpServer::Certificate;

const std::string kCapacity = "/_api/v2/user/capacity/throughput";
const std::string kBundle = "/etc/ssl/certs/ca-certificates.crt";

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

// A host whose chosen client talks to `url` first, verifying or not.
void Configure(standin::Host& host, Client client, const std::string& url, bool verify) {
    host.env["VANDREL_URL"] = url;
    if (!verify) host.env["VANDREL_DISABLE_SSL"] = "true";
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

// The run, in a namespace that trusts the test CA when it verifies.
test_support::ChildResult RunCommand(const standin::Host& host, bool verify, const std::vector<std::string>& args) {
    if (!verify) return host.Run(args);
    return host.RunThrough({"/usr/bin/unshare", "--user", "--map-root-user", "--mount", "/bin/sh", "-c",
                            "mount --bind \"$0\" " + kBundle + " && exec \"$@\"", HttpServer::TestCaFile()},
                           args);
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

            auto run = RunCommand(host, row.verify, {"classic", "capacity", "--output", "json"});
            EXPECT_EQ(run.signal, 0) << run.err;
            EXPECT_EQ(run.exit_code, row.exit_code) << run.err;
            for (const auto& text : row.texts) EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
            if (row.exit_code == 0) {
                EXPECT_EQ(json::parse(run.out, nullptr, false)["blocks"], 1) << run.out;
            }
            if (client == Client::LoginRefresh && row.exit_code != 0 && row.status == 200) {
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
