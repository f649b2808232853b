// Behind a proxy, the plug-in executable against in-process servers and a
// recording proxy: this machine in any spelling never goes through the
// proxy (the host login's token with it); a proxy setting that does not
// read, a proxy whose certificate is refused and a proxy that refuses the
// tunnel are named as the proxy's, with its variable and without its
// password, and the service's certificate advice comes only for the
// service's certificate. A setting is read as libcurl reads it, and one
// that would have libcurl go around the proxy does not read; the service's
// own failures stay the service's.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "standin/e2e_fixture.hpp"
#include "support/http_server.hpp"
#include "support/recording_proxy.hpp"
#include "support/token_service.hpp"

namespace {

using standin::AccessToken;
using standin::Host;
using standin::NowSeconds;
using test_support::HttpServer;
using test_support::RecordingProxy;
using Script = RecordingProxy::Script;

const std::string kCapacity = "/_api/v2/user/capacity/throughput";
const std::string kAnswer = R"({"current":{"throughput":{"blocks":1,"query":5,"read":100,"write":50}},)"
                            R"("target":{"throughput":{"blocks":1,"query":5,"read":100,"write":50}}})";
const std::string kAdvice = "disable verification of the server's SSL certificate";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(EndToEndProxy, ThisMachineInAnySpellingNeverGoesThroughTheProxy) {
    HttpServer service;
    service.Reply("GET", kCapacity, 200, kAnswer);
    const std::string port = std::to_string(service.port());
    const std::string token = AccessToken(NowSeconds() + 3600);
    struct Case {
        std::string host;
        bool login;    // the host login's token, no service credentials
        bool served;   // by the IPv4 service; the IPv6 spellings only have to miss the proxy
    };
    const std::vector<Case> cases = {
        {"2130706433", false, true},          {"127.1", false, true},
        {"[::ffff:127.0.0.1]", false, false}, {"[0:0:0:0:0:0:0:1]", false, false},
        {"2130706433", true, true},           {"0x7f.1", true, true},
        {"[::ffff:127.0.0.1]", true, false},  {"[0:0:0:0:0:0:0:1]", true, false},
        {"[::1]", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + (c.login ? " with the login's token" : ""));
        RecordingProxy proxy({});
        service.clear_requests();
        Host host;
        host.env["VANDREL_URL"] = "http://" + c.host + ":" + port;
        host.env["HTTP_PROXY"] = proxy.url();
        if (c.login) host.LogIn(token);
        else host.env["VANDREL_AUTH_TYPE"] = "noAuth";

        auto run = host.Run({"classic", "capacity", "--output", "json"});
        EXPECT_TRUE(proxy.heads().empty()) << proxy.heads().front();
        EXPECT_FALSE(proxy.saw(token));
        if (!c.served) continue;
        EXPECT_EQ(run.exit_code, 0) << run.err;
        ASSERT_EQ(service.request_count(), 1u);
        EXPECT_EQ(service.last_request().header("Authorization"), c.login ? "Bearer " + token : "");
    }
}

TEST(EndToEndProxy, AProxySettingThatDoesNotReadIsNamedWithoutItsPassword) {
    struct Case {
        std::string name;
        std::string value;
        std::string masked;
        std::map<std::string, std::string> env;
        bool login = false;  // an expired host login whose refresh goes through the proxy
    };
    const std::string bad = "pu:px-pxs3cret@127.0.0.1:99999";
    const std::string masked = "\"http://pu:[redacted]@127.0.0.1:99999\"";
    const std::map<std::string, std::string> noAuth = {{"VANDREL_AUTH_TYPE", "noAuth"}};
    const std::vector<Case> cases = {
        {"no scheme, a port past 65535", bad, masked, noAuth},
        {"with retries and the trace", bad, masked,
         {{"VANDREL_AUTH_TYPE", "noAuth"},
          {"VANDREL_ENABLE_RETRIES", "true"},
          {"VANDREL_MAX_RETRIES", "2"},
          {"VANDREL_RETRY_INTERVAL", "0"},
          {"ZUZODORORU_TRACE", "true"}}},
        {"a '/' in the password", "http://pu:px/pxs3cret@127.0.0.1:1", "\"http://pu:[redacted]@127.0.0.1:1\"", noAuth},
        {"an '@' in the password", "pu:px@pxs3cret@127.0.0.1:1", "\"http://pu:[redacted]@127.0.0.1:1\"", noAuth},
        {"the token service's request", bad, masked,
         {{"VANDREL_AUTH_TYPE", "iam"}, {"VANDREL_APIKEY", "key"}, {"VANDREL_AUTH_URL", "https://iam.test"}}},
        {"the login's refresh", bad, masked, {{"ZUZODORORU_TRACE", "true"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        host.env = c.env;
        host.env["VANDREL_URL"] = "https://svc.test";
        host.env["HTTPS_PROXY"] = c.value;
        if (c.login) host.LogIn(AccessToken(NowSeconds() - 60), "https://iam.test");

        auto run = host.Run({"classic", "capacity"});
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_TRUE(contains(run.err, "the proxy setting HTTPS_PROXY does not read: " + c.masked)) << run.err;
        EXPECT_FALSE(contains(run.out + run.err, "pxs3cret")) << run.err;
        EXPECT_FALSE(contains(run.err, kAdvice)) << run.err;
    }
}

// A proxy setting that reads as a URL whose authority the password ends
// early (a '/', '#' or '?' in it): the user name reads as the proxy's host
// and the password as its path, yet the proxy is named with everything from
// the ':' after the user name to the last '@' masked, in the report and in
// the retry loop's trace. The user name here is an address, so that the
// run needs no name lookup.
TEST(EndToEndProxy, AProxySettingThatReadsIsNamedWithoutItsPassword) {
    const std::string user = "127.0.0.1";
    const std::string port = std::to_string(test_support::RefusedPort());
    const std::string masked = "://" + user + ":[redacted]@127.0.0.1:3128\"";
    const std::pair<std::string, std::string> cases[] = {
        {"http://" + user + ":" + port + "/px-pxs3cret@127.0.0.1:3128", "\"http" + masked},
        {"http://" + user + ":" + port + "#px-pxs3cret@127.0.0.1:3128", "\"http" + masked},
        {"http://" + user + ":" + port + "?px-pxs3cret@127.0.0.1:3128", "\"http" + masked},
        {"socks5h://" + user + ":" + port + "/px-pxs3cret@127.0.0.1:3128", "\"socks5h" + masked},
        {user + ":" + port + "/px-pxs3cret@127.0.0.1:3128", "\"http" + masked},
    };
    for (const auto& [value, shown] : cases) {
        SCOPED_TRACE(value);
        Host host;
        host.env = {{"VANDREL_URL", "https://svc.test"},
                    {"VANDREL_AUTH_TYPE", "noAuth"},
                    {"HTTPS_PROXY", value},
                    {"VANDREL_ENABLE_RETRIES", "true"},
                    {"VANDREL_MAX_RETRIES", "1"},
                    {"VANDREL_RETRY_INTERVAL", "0"},
                    {"ZUZODORORU_TRACE", "true"}};
        auto run = host.Run({"classic", "capacity"});
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_TRUE(contains(run.err, shown)) << run.err;
        EXPECT_FALSE(contains(run.out + run.err, "pxs3cret")) << run.err;
    }
}

TEST(EndToEndProxy, AProxyCertificateIsTheProxysAndTheServicesStaysTheServices) {
    HttpServer tlsService(HttpServer::Options{.tls = true});
    tlsService.Reply("GET", kCapacity, 200, kAnswer);
    struct Case {
        std::string name;
        bool tlsProxy;          // else a plain proxy that tunnels to the service
        std::string variable;
        std::string service;
        bool disableSSL;
        bool advice;            // the service's certificate advice
        bool succeeds;
    };
    const std::string tunnelled = "https://svc.test:" + std::to_string(tlsService.port());
    const std::vector<Case> cases = {
        {"an https proxy, an https service", true, "HTTPS_PROXY", "https://svc.test", false, false, false},
        {"the same, the service's verification off", true, "HTTPS_PROXY", "https://svc.test", true, false, false},
        {"an https proxy, a plain service", true, "HTTP_PROXY", "http://svc.test:5984", false, false, false},
        {"the service's own certificate through a tunnel", false, "HTTPS_PROXY", tunnelled, false, true, false},
        {"the same, the service's verification off", false, "HTTPS_PROXY", tunnelled, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingProxy proxy({.tls = c.tlsProxy, .hosts = {{"svc.test", "127.0.0.1"}}});
        const std::string where = "pu:pw-s3cret@127.0.0.1:" + std::to_string(proxy.port());
        Host host;
        host.env["VANDREL_URL"] = c.service;
        host.env["VANDREL_AUTH_TYPE"] = "noAuth";
        host.env[c.variable] = (c.tlsProxy ? "https://" : "http://") + where;
        if (c.disableSSL) host.env["VANDREL_DISABLE_SSL"] = "true";

        auto run = host.Run({"classic", "capacity", "--output", "json"});
        EXPECT_FALSE(contains(run.out + run.err, "s3cret")) << run.err;
        if (c.succeeds) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(proxy.request_lines().at(0), "CONNECT svc.test:" + std::to_string(tlsService.port()) + " HTTP/1.1");
            continue;
        }
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_EQ(contains(run.err, kAdvice), c.advice) << run.err;
        const std::string named = "the proxy \"https://pu:[redacted]@127.0.0.1:" + std::to_string(proxy.port()) +
                                  "\" (" + c.variable + ") failed: certificate verification failed: ";
        EXPECT_EQ(contains(run.err, named), c.tlsProxy) << run.err;
    }
}

TEST(EndToEndProxy, ARefusedTunnelNamesTheProxyAtOnce) {
    struct Case {
        Script script;
        int status;
        std::string said;
    };
    const std::vector<Case> cases = {
        {Script::Answer, 407, "refused the tunnel: 407 Proxy Authentication Required"},
        {Script::Answer, 403, "refused the tunnel: 403 Forbidden"},
        {Script::Answer, 502, "refused the tunnel: 502 Bad Gateway"},
        {Script::Close, 0, "failed: Proxy CONNECT aborted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        RecordingProxy proxy({.script = c.script, .status = c.status});
        Host host;
        host.env["VANDREL_URL"] = "https://svc.test";
        host.env["VANDREL_AUTH_TYPE"] = "noAuth";
        host.env["https_proxy"] = "pu:pw-s3cret@127.0.0.1:" + std::to_string(proxy.port());

        auto run = host.Run({"classic", "capacity"});
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_TRUE(contains(run.err, "Get \"https://svc.test" + kCapacity + "\": the proxy \"http://pu:[redacted]@127.0.0.1:" +
                                          std::to_string(proxy.port()) + "\" (https_proxy) " + c.said))
            << run.err;
        EXPECT_FALSE(contains(run.err, "s3cret")) << run.err;
        EXPECT_EQ(proxy.request_lines().at(0), "CONNECT svc.test:443 HTTP/1.1");
    }
}

// A proxy setting whose user name or password decodes to a control
// character does not read: libcurl would drop it and send the request, its
// credentials with it, straight to the service.
TEST(EndToEndProxy, CredentialsThatDecodeToAControlCharacterDoNotRead) {
    HttpServer plain;
    HttpServer tls(HttpServer::Options{.tls = true});
    for (auto* service : {&plain, &tls}) service->Reply("GET", kCapacity, 200, kAnswer);
    struct Case {
        std::string variable;
        std::string value;   // "{proxy}" stands for the proxy's address and port
        std::string masked;  // as named, the same way
        bool https;
    };
    const std::vector<Case> cases = {
        {"HTTP_PROXY", "http://pu:px-s3cret%0A@{proxy}", "http://pu:[redacted]@{proxy}", false},
        {"HTTP_PROXY", "http://p%00u:px-s3cret@{proxy}", "http://p%00u:[redacted]@{proxy}", false},
        {"HTTPS_PROXY", "socks5h://pu:px%0D-s3cret@{proxy}", "socks5h://pu:[redacted]@{proxy}", true},
        {"HTTPS_PROXY", "pu:px-s3cret%09@{proxy}", "http://pu:[redacted]@{proxy}", true},
        {"https_proxy", "http://pu%1F:px-s3cret@{proxy}", "http://pu%1F:[redacted]@{proxy}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable + "=" + c.value);
        RecordingProxy proxy({});
        auto& service = c.https ? tls : plain;
        service.clear_requests();
        auto at_proxy = [&](std::string text) {
            return text.replace(text.find("{proxy}"), 7, "127.0.0.1:" + std::to_string(proxy.port()));
        };
        Host host;
        host.env["VANDREL_URL"] = (c.https ? "https://svc.localhost:" : "http://svc.localhost:") +
                                  std::to_string(service.port());
        host.env["VANDREL_AUTH_TYPE"] = "basic";
        host.env["VANDREL_USERNAME"] = "dbuser";
        host.env["VANDREL_PASSWORD"] = "db-s3cret";
        if (c.https) host.env["VANDREL_DISABLE_SSL"] = "true";
        host.env[c.variable] = at_proxy(c.value);

        auto run = host.Run({"classic", "capacity", "--output", "json"});
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_TRUE(contains(run.err, "the proxy setting " + c.variable + " does not read: \"" +
                                          at_proxy(c.masked) +
                                          "\": the user name or password decodes to a control character"))
            << run.err;
        EXPECT_FALSE(contains(run.out + run.err, "s3cret")) << run.err;
        EXPECT_EQ(service.request_count(), 0u);
        EXPECT_EQ(proxy.connections(), 0);
    }
}

// One or three slashes after the scheme read as two, as libcurl reads them.
TEST(EndToEndProxy, AProxySchemeWithOneOrThreeSlashesReadsAsTwo) {
    HttpServer service;
    service.Reply("GET", kCapacity, 200, kAnswer);
    const std::string target = "svc.test:" + std::to_string(service.port());
    for (const std::string slashes : {"/", "///"}) {
        SCOPED_TRACE("http:" + slashes);
        RecordingProxy proxy({.hosts = {{"svc.test", "127.0.0.1"}}});
        service.clear_requests();
        Host host;
        host.env["VANDREL_URL"] = "http://" + target;
        host.env["VANDREL_AUTH_TYPE"] = "noAuth";
        host.env["http_proxy"] = "http:" + slashes + "127.0.0.1:" + std::to_string(proxy.port());

        auto run = host.Run({"classic", "capacity", "--output", "json"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(proxy.request_lines(), std::vector<std::string>{"GET http://" + target + kCapacity + " HTTP/1.1"});
        EXPECT_EQ(service.request_count(), 1u);
    }
    // A SOCKS proxy the same way: named as read, where nothing listens.
    const std::string refused = "127.0.0.1:" + std::to_string(test_support::RefusedPort());
    Host host;
    host.env["VANDREL_URL"] = "https://svc.test";
    host.env["VANDREL_AUTH_TYPE"] = "noAuth";
    host.env["HTTPS_PROXY"] = "socks5h:/" + refused;
    auto run = host.Run({"classic", "capacity"});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "the proxy \"socks5h://" + refused + "\" (HTTPS_PROXY) failed: ")) << run.err;
}

// A service URL that libcurl refuses fails as it does without the proxy,
// and nothing reaches the proxy; a proxy's own such host stays the proxy's.
TEST(EndToEndProxy, AServiceUrlThatDoesNotReadIsTheServicesBehindAProxy) {
    for (const std::string url : {"http://svc!.example:5984", "https://svc$.test",
                                  "http://\xEF\xBD\x93\xEF\xBD\x96\xEF\xBD\x83.example:5984"}) {
        SCOPED_TRACE(url);
        RecordingProxy proxy({});
        Host host;
        host.env["VANDREL_URL"] = url;
        host.env["VANDREL_AUTH_TYPE"] = "noAuth";
        auto direct = host.Run({"classic", "capacity"});
        host.env["HTTP_PROXY"] = proxy.url();
        host.env["HTTPS_PROXY"] = proxy.url();

        auto run = host.Run({"classic", "capacity"});
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_TRUE(contains(run.err, "URL using bad/illegal format or missing URL")) << run.err;
        EXPECT_EQ(run.err, direct.err);
        EXPECT_EQ(proxy.connections(), 0);
    }
    Host host;
    host.env["VANDREL_URL"] = "http://svc.test:5984";
    host.env["VANDREL_AUTH_TYPE"] = "noAuth";
    host.env["HTTP_PROXY"] = "http://\xEF\xBD\x90\xEF\xBD\x92\xEF\xBD\x98.test:3128";
    auto run = host.Run({"classic", "capacity"});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "(HTTP_PROXY) failed: URL using bad/illegal format or missing URL")) << run.err;
}

TEST(EndToEndProxy, AnHttpsProxysStalledHandshakeIsTheProxys) {
    HttpServer service(HttpServer::Options{.tls = true});
    service.Reply("GET", kCapacity, 200, kAnswer);
    RecordingProxy proxy({.tls = true, .script = Script::StallHandshake});
    Host host;
    host.env["VANDREL_URL"] = "https://svc.test:" + std::to_string(service.port());
    host.env["VANDREL_AUTH_TYPE"] = "noAuth";
    host.env["HTTPS_PROXY"] = proxy.url();

    auto run = host.Run({"classic", "capacity"});
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "the proxy \"" + proxy.url() +
                                      "\" (HTTPS_PROXY) failed: TLS handshake timed out after 10000 milliseconds"))
        << run.err;
    EXPECT_EQ(proxy.connections(), 1);
    EXPECT_TRUE(proxy.heads().empty());
    EXPECT_EQ(service.request_count(), 0u);
}

}  // namespace
