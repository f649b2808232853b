// A TLS 1.3 server that requires a client certificate ends the handshake of
// a client without one by its alert and resets the connection; a client a
// little slow to write its request finds the reset first, its write fails
// and the alert lies unread behind it. The failure names the alert, straight
// to the server and through a plain tunnel; through an https proxy, where it
// cannot be read, the failure says what the server did. The slow client is
// made so: libcurl's send() of the request waits until the peer (the server,
// or the recording proxy passing the server's reset on) has ended the
// connection.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/transport.hpp"
#include "support/http_server.hpp"
#include "support/recording_proxy.hpp"
#include "support/scoped_env.hpp"

namespace {

using platform::http::Request;
using platform::http::TransportError;
using test_support::HttpServer;
using test_support::RecordingProxy;

// Set on the thread that sends a request. Its request is its first write
// of a TLS application-data record once the proxy's target has spoken (the
// client's last handshake flight starts with another record), or its
// second through an https proxy, inside whose records that flight is.
struct SlowRequest {
    bool on = false;
    const RecordingProxy* proxy = nullptr;
    int writes_before = 0;
};
thread_local SlowRequest slow_request;

}  // namespace

// libcurl's send(), on every thread of this test program.
extern "C" ssize_t send(int fd, const void* data, size_t size, int flags) {
    using Send = ssize_t (*)(int, const void*, size_t, int);
    static const auto real = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "send"));
    constexpr unsigned char kApplicationData = 0x17;
    auto& slow = slow_request;
    if (slow.on && size > 0 && static_cast<const unsigned char*>(data)[0] == kApplicationData &&
        (!slow.proxy || slow.proxy->target_spoke()) && slow.writes_before-- == 0) {
        slow.on = false;
        pollfd ended{fd, POLLRDHUP, 0};
        (void)::poll(&ended, 1, 20000);
    }
    return real(fd, data, size, flags);
}

namespace {

const char* const kProxyVariables[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                                       "all_proxy",  "NO_PROXY",   "no_proxy",    "REQUEST_METHOD"};

class CertificateDemandingServer {
public:
    CertificateDemandingServer() {
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (!ctx_ || SSL_CTX_set_min_proto_version(ctx_, TLS1_3_VERSION) != 1 ||
            SSL_CTX_use_certificate_chain_file(ctx_, HttpServer::CertificateFile().c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, HttpServer::KeyFile().c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("the server's certificate could not be loaded");
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        fd_ = test_support::ListenOnLoopback(port_, "the certificate-demanding server");
        thread_ = std::thread([this] { Run(); });
    }
    ~CertificateDemandingServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
        SSL_CTX_free(ctx_);
    }
    int port() const { return port_; }
    int refused() const { return refused_; }  // handshakes ended by the alert

private:
    void Run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, client);
            if (SSL_accept(ssl) != 1) ++refused_;
            SSL_free(ssl);
            const linger abort{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            ::close(client);
        }
    }

    SSL_CTX* ctx_ = nullptr;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> refused_{0};
    std::thread thread_;
};

TEST(HttpSlowClient, TheAlertOfAServerThatResetBeforeTheRequestIsNamed) {
    CertificateDemandingServer server;
    const std::string target = "svc.test:" + std::to_string(server.port());
    struct Case {
        std::string name;
        bool through_proxy;
        bool tls_proxy;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"straight to the server", false, false, "TLS alert received: tlsv13 alert certificate required"},
        {"a plain tunnel", true, false, "TLS alert received: tlsv13 alert certificate required"},
        {"an https proxy", true, true, ": the server ended the connection during the TLS handshake: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingProxy proxy({.tls = c.tls_proxy,
                              .hosts = {{"svc.test", "127.0.0.1"}},
                              .pass_reset_on = true});
        test_support::ScopedEnv env;
        for (const char* v : kProxyVariables) env.unset(v);
        if (c.through_proxy) env.set("HTTPS_PROXY", proxy.url());
        platform::http::TransportOptions options;
        options.ca_file = HttpServer::CertificateFile();  // the https proxy's
        Request req;
        req.url = "https://" + (c.through_proxy ? target : "localhost:" + std::to_string(server.port())) + "/x";
        req.timeout = std::chrono::milliseconds(30000);
        req.method = "GET";
        req.insecure_skip_verify = true;
        const int refused_before = server.refused();

        slow_request = {true, c.through_proxy ? &proxy : nullptr, c.tls_proxy ? 1 : 0};
        const auto started = std::chrono::steady_clock::now();
        auto r = platform::http::NewCurlTransport(options)->Send(req);
        slow_request = {};
        ASSERT_FALSE(r.ok());
        // The slow write ended by the reset, not by its bound.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
        auto* failure = dynamic_cast<const TransportError*>(r.error().get());
        ASSERT_NE(failure, nullptr) << r.error()->message();
        EXPECT_FALSE(failure->proxy_failure()) << failure->message();
        EXPECT_NE(failure->message().find(c.said), std::string::npos) << failure->message();
        EXPECT_EQ(proxy.request_lines(),
                  c.through_proxy ? std::vector<std::string>{"CONNECT " + target + " HTTP/1.1"}
                                  : std::vector<std::string>{});
        EXPECT_EQ(server.refused(), refused_before + 1);
    }
}

}  // namespace
