// The transport behind a proxy from the environment, with a recording proxy
// on 127.0.0.1: this machine in any spelling goes direct, and a proxy's own
// failure (its setting, reaching it, its certificate, its answer to CONNECT)
// names the proxy, its variable and its URL without its password; what the
// service does wrong stays the service's.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/transport.hpp"
#include "support/http_server.hpp"
#include "support/recording_proxy.hpp"
#include "support/scoped_env.hpp"

namespace {

using platform::http::Request;
using platform::http::TransportError;
using platform::http::TransportErrorKind;
using test_support::HttpServer;
using test_support::RecordingProxy;
using Script = RecordingProxy::Script;

const char* const kProxyVariables[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                                       "all_proxy",  "NO_PROXY",   "no_proxy",    "REQUEST_METHOD"};

// The proxy variables as a case sets them, and none other.
struct ProxyEnv {
    explicit ProxyEnv(const std::vector<std::pair<std::string, std::string>>& vars) {
        for (const char* v : kProxyVariables) env.unset(v);
        for (const auto& [name, value] : vars) env.set(name, value);
    }
    test_support::ScopedEnv env;
};

Request Get(const std::string& url) {
    Request req;
    req.url = url;
    req.timeout = std::chrono::milliseconds(20000);
    return req;
}

TEST(HttpProxy, ThisMachineInAnySpellingGoesDirect) {
    HttpServer service;
    service.Reply("GET", "/x", 200, "{}");
    RecordingProxy proxy({});
    const std::string port = std::to_string(service.port());
    struct Case {
        std::string host;
        bool answered;  // by the IPv4 service; an IPv6 spelling only has to miss the proxy
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", true},         {"127.1", true},           {"2130706433", true},
        {"0x7f.1", true},            {"0177.0.0.1", true},      {"LOCALHOST", true},
        {"[::ffff:127.0.0.1]", false}, {"[::ffff:7f00:1]", false}, {"[0:0:0:0:0:0:0:1]", false},
        {"[::1]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        for (const char* var : {"HTTP_PROXY", "ALL_PROXY", "http_proxy"}) {
            ProxyEnv env({{var, proxy.url()}});
            auto r = platform::http::NewCurlTransport()->Send(Get("http://" + c.host + ":" + port + "/x"));
            if (c.answered) {
                ASSERT_TRUE(r.ok()) << r.error()->message();
                EXPECT_EQ(r->status, 200);
            }
        }
    }
    EXPECT_TRUE(proxy.heads().empty()) << proxy.heads().front();
}

TEST(HttpProxy, NamesOtherThanLocalhostGoThroughTheProxy) {
    HttpServer service;
    service.Reply("GET", "/x", 200, "{}");
    const std::string port = std::to_string(service.port());
    for (const std::string name : {"svc.test", "localhost.test", "svc.localhost", "127.0.0.1.test"}) {
        SCOPED_TRACE(name);
        RecordingProxy proxy({.hosts = {{name, "127.0.0.1"}}});
        ProxyEnv env({{"HTTP_PROXY", proxy.url()}});
        auto r = platform::http::NewCurlTransport()->Send(Get("http://" + name + ":" + port + "/x"));
        ASSERT_TRUE(r.ok()) << r.error()->message();
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(proxy.request_lines(), std::vector<std::string>{"GET http://" + name + ":" + port + "/x HTTP/1.1"});
    }
}

// A tunnel to the service: the service's certificate is the service's to
// answer for, and with verification off the answer comes through.
TEST(HttpProxy, TheServiceCertificateThroughATunnelStaysTheService) {
    HttpServer service(HttpServer::Options{.tls = true});
    service.Reply("GET", "/x", 200, "{}");
    RecordingProxy proxy({.hosts = {{"svc.test", "127.0.0.1"}}});
    ProxyEnv env({{"HTTPS_PROXY", "http://pu:pw-s3cret@127.0.0.1:" + std::to_string(proxy.port())}});
    const std::string target = "https://svc.test:" + std::to_string(service.port()) + "/x";
    auto transport = platform::http::NewCurlTransport();

    auto refused = transport->Send(Get(target));
    ASSERT_FALSE(refused.ok());
    auto* failure = dynamic_cast<const TransportError*>(refused.error().get());
    ASSERT_NE(failure, nullptr) << refused.error()->message();
    EXPECT_EQ(failure->kind(), TransportErrorKind::Certificate) << failure->message();
    EXPECT_FALSE(failure->proxy_failure()) << failure->message();
    EXPECT_EQ(failure->message().find("proxy"), std::string::npos) << failure->message();

    Request insecure = Get(target);
    insecure.insecure_skip_verify = true;
    auto r = transport->Send(insecure);
    ASSERT_TRUE(r.ok()) << r.error()->message();
    EXPECT_EQ(r->status, 200);
    ASSERT_FALSE(proxy.heads().empty());
    EXPECT_EQ(proxy.request_lines().back(), "CONNECT svc.test:" + std::to_string(service.port()) + " HTTP/1.1");
    EXPECT_NE(proxy.heads().back().find("Proxy-Authorization: Basic "), std::string::npos) << proxy.heads().back();
}

TEST(HttpProxy, AProxyFailureNamesTheProxyAndHidesItsPassword) {
    struct Case {
        std::string name;
        std::optional<RecordingProxy::Options> proxy;  // none: nothing listens
        std::string variable;
        std::string value;  // "{proxy}" stands for the proxy's host and port
        std::string target;
        TransportErrorKind kind;
        std::string named;  // in the text, with "{proxy}" as in `value`
        bool insecure = false;
        std::string no_proxy = "";
    };
    const std::string refused = "127.0.0.1:" + std::to_string(test_support::RefusedPort());
    const std::vector<Case> cases = {
        {"no scheme, a port past 65535", std::nullopt, "HTTPS_PROXY", "pu:px-pxs3cret@127.0.0.1:99999",
         "https://svc.test/x", TransportErrorKind::BadUrl,
         "the proxy setting HTTPS_PROXY does not read: \"http://pu:[redacted]@127.0.0.1:99999\": Port number"},
        {"a '/' in the password", std::nullopt, "https_proxy", "http://pu:px/pxs3cret@127.0.0.1:1",
         "https://svc.test/x", TransportErrorKind::BadUrl,
         "the proxy setting https_proxy does not read: \"http://pu:[redacted]@127.0.0.1:1\""},
        {"an '@' in the password", std::nullopt, "HTTP_PROXY", "pu:px@pxs3cret@127.0.0.1:1", "http://svc.test/x",
         TransportErrorKind::BadUrl, "the proxy setting HTTP_PROXY does not read: \"http://pu:[redacted]@127.0.0.1:1\""},
        {"an unknown scheme", std::nullopt, "ALL_PROXY", "ftp://pu:pxs3cret@127.0.0.1:1", "http://svc.test/x",
         TransportErrorKind::BadUrl,
         "the proxy setting ALL_PROXY does not read: \"ftp://pu:[redacted]@127.0.0.1:1\": unsupported proxy scheme "
         "\"ftp\""},
        {"nothing listens", std::nullopt, "HTTPS_PROXY", "http://pu:pxs3cret@" + refused, "https://svc.test/x",
         TransportErrorKind::Connect, "the proxy \"http://pu:[redacted]@" + refused + "\" (HTTPS_PROXY) failed: "},
        {"CONNECT answered 407", RecordingProxy::Options{.script = Script::Answer, .status = 407}, "HTTPS_PROXY",
         "http://pu:pxs3cret@{proxy}", "https://svc.test/x", TransportErrorKind::Recv,
         "the proxy \"http://pu:[redacted]@{proxy}\" (HTTPS_PROXY) refused the tunnel: 407 Proxy Authentication "
         "Required"},
        {"CONNECT answered 403", RecordingProxy::Options{.script = Script::Answer, .status = 403}, "https_proxy",
         "pu:pxs3cret@{proxy}", "https://svc.test/x", TransportErrorKind::Recv,
         "the proxy \"http://pu:[redacted]@{proxy}\" (https_proxy) refused the tunnel: 403 Forbidden"},
        {"CONNECT answered 502, NO_PROXY for others",
         RecordingProxy::Options{.script = Script::Answer, .status = 502}, "ALL_PROXY", "http://pu:pxs3cret@{proxy}",
         "https://svc.test/x", TransportErrorKind::Recv,
         "the proxy \"http://pu:[redacted]@{proxy}\" (ALL_PROXY) refused the tunnel: 502 Bad Gateway", false,
         "other.test,.example.com"},
        {"CONNECT closed", RecordingProxy::Options{.script = Script::Close}, "HTTPS_PROXY",
         "http://pu:pxs3cret@{proxy}", "https://svc.test/x", TransportErrorKind::Recv,
         "the proxy \"http://pu:[redacted]@{proxy}\" (HTTPS_PROXY) failed: Proxy CONNECT aborted"},
        {"CONNECT never answered", RecordingProxy::Options{.script = Script::Stall}, "HTTPS_PROXY",
         "http://pu:pxs3cret@{proxy}", "https://svc.test/x", TransportErrorKind::Timeout,
         "the proxy \"http://pu:[redacted]@{proxy}\" (HTTPS_PROXY) failed: "},
        {"an https proxy's certificate", RecordingProxy::Options{.tls = true}, "HTTPS_PROXY",
         "https://pu:pxs3cret@{proxy}", "https://svc.test/x", TransportErrorKind::Certificate,
         "the proxy \"https://pu:[redacted]@{proxy}\" (HTTPS_PROXY) failed: certificate verification failed: "},
        {"an https proxy's certificate, the service's unverified", RecordingProxy::Options{.tls = true},
         "HTTPS_PROXY", "https://pu:pxs3cret@{proxy}", "https://svc.test/x", TransportErrorKind::Certificate,
         "the proxy \"https://pu:[redacted]@{proxy}\" (HTTPS_PROXY) failed: certificate verification failed: ", true},
        {"an https proxy's certificate, a plain service", RecordingProxy::Options{.tls = true}, "HTTP_PROXY",
         "https://pu:pxs3cret@{proxy}", "http://svc.test/x", TransportErrorKind::Certificate,
         "the proxy \"https://pu:[redacted]@{proxy}\" (HTTP_PROXY) failed: certificate verification failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<RecordingProxy> proxy;
        if (c.proxy) proxy.emplace(*c.proxy);
        auto with_proxy = [&](std::string text) {
            if (auto at = text.find("{proxy}"); proxy && at != std::string::npos)
                text.replace(at, 7, "127.0.0.1:" + std::to_string(proxy->port()));
            return text;
        };
        ProxyEnv env({{c.variable, with_proxy(c.value)}});
        if (!c.no_proxy.empty()) env.env.set("NO_PROXY", c.no_proxy);
        platform::http::TransportOptions options;
        options.connect_timeout = std::chrono::milliseconds(1500);
        Request req = Get(c.target);
        req.insecure_skip_verify = c.insecure;
        const auto started = std::chrono::steady_clock::now();
        auto r = platform::http::NewCurlTransport(options)->Send(req);
        ASSERT_FALSE(r.ok());
        auto* failure = dynamic_cast<const TransportError*>(r.error().get());
        ASSERT_NE(failure, nullptr) << r.error()->message();
        const std::string text = failure->message();
        EXPECT_EQ(failure->kind(), c.kind) << text;
        EXPECT_TRUE(failure->proxy_failure()) << text;
        EXPECT_NE(text.find(with_proxy(c.named)), std::string::npos) << text << "\n" << with_proxy(c.named);
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
        EXPECT_EQ(text.rfind("Get \"" + c.target + "\": ", 0), 0u) << text;
        // A refusal comes at once; the stall lasts the connect time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    }
}

// What libcurl does with a proxy setting holds when the setting does not
// read: NO_PROXY still sends its hosts direct.
TEST(HttpProxy, NoProxyStillDecidesWhenTheSettingDoesNotRead) {
    HttpServer service;
    service.Reply("GET", "/x", 200, "{}");
    ProxyEnv env({{"HTTP_PROXY", "pu:pxs3cret@127.0.0.1:99999"}, {"NO_PROXY", "svc.localhost"}});
    auto r = platform::http::NewCurlTransport()->Send(
        Get("http://svc.localhost:" + std::to_string(service.port()) + "/x"));
    ASSERT_TRUE(r.ok()) << r.error()->message();
    EXPECT_EQ(r->status, 200);
}

}  // namespace
