// Behind a proxy, the plug-in executable against in-process servers and a
// recording proxy: this machine in any spelling never goes through the
// proxy (the host login's token with it); a proxy setting that does not
// read, a proxy whose certificate is refused and a proxy that refuses the
// tunnel are named as the proxy's, with its variable and without its
// password, and the service's certificate advice comes only for the
// service's certificate.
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

}  // namespace
