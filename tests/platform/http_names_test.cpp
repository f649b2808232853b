// The transport against names and connections of a private network's own
// (support/private_network.hpp: its hosts file, a name server that never
// answers, listeners whose full backlog drops every SYN): a name is looked up
// again after a failed connect, a slow lookup ends at the connect time-out,
// and a handshake that starts late in that time still gets its own.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/transport.hpp"
#include "support/http_server.hpp"
#include "support/private_network.hpp"

namespace {

using namespace std::chrono_literals;
using platform::http::Request;
using platform::http::TransportError;
using platform::http::TransportErrorKind;
using platform::http::TransportOptions;
using test_support::HttpServer;
using Clock = std::chrono::steady_clock;

Request Get(const std::string& url) {
    Request r;
    r.url = url;
    r.insecure_skip_verify = true;
    return r;
}

const TransportError* AsTransport(const platform::ErrorPtr& e) { return dynamic_cast<const TransportError*>(e.get()); }

// A TCP socket listening on `address`:`port`; backlog 0.
int ListenOn(const char* address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &a.sin_addr);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 0) != 0)
        throw std::runtime_error(std::string("cannot listen on ") + address);
    return fd;
}

// An address whose listener's backlog is full: the kernel drops every SYN
// that comes to it, as a host that is down would leave it unanswered.
int DroppingSyns(const char* address, int port) {
    const int listener = ListenOn(address, port);
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &a.sin_addr);
    if (::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error(std::string("cannot fill the backlog of ") + address);
    return listener;
}

// A TLS server that accepts one connection and starts its handshake only
// after `delay` (never, without one), then answers one request with "ok".
class LateTlsServer {
public:
    LateTlsServer(const char* address, int port, std::optional<std::chrono::milliseconds> delay)
        : listener_(ListenOn(address, port)), delay_(delay) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(ctx_, HttpServer::CertificateFile().c_str());
        SSL_CTX_use_PrivateKey_file(ctx_, HttpServer::KeyFile().c_str(), SSL_FILETYPE_PEM);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LateTlsServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(ctx_);
    }

private:
    void Serve() {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        if (!delay_) {
            char byte;
            while (::recv(fd, &byte, 1, 0) > 0) {  // until the client gives up
            }
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(*delay_);
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(fd);
    }

    int listener_;
    std::optional<std::chrono::milliseconds> delay_;
    SSL_CTX* ctx_ = nullptr;
    std::thread thread_;
};

TEST(TransportNames, ANameIsLookedUpAgainAfterAFailedConnect) {
    if (!test_support::InPrivateNetwork()) {
        test_support::PrivateNetwork("127.0.0.2 moved.test\n").RunThisTest();
        return;
    }
    HttpServer server;  // on 127.0.0.1; nothing listens on 127.0.0.2
    server.Reply("GET", "/x", 200, "{}");
    auto transport = platform::http::NewCurlTransport({.proxy_from_environment = false});
    const std::string url = "http://moved.test:" + std::to_string(server.port()) + "/x";

    auto first = transport->Send(Get(url));
    ASSERT_FALSE(first.ok());
    ASSERT_NE(AsTransport(first.error()), nullptr) << first.error()->message();
    EXPECT_EQ(AsTransport(first.error())->kind(), TransportErrorKind::Connect) << first.error()->message();

    // The name moves; a retry must find it where it is now.
    test_support::RewriteHosts("127.0.0.1 moved.test\n");
    auto second = transport->Send(Get(url));
    ASSERT_TRUE(second.ok()) << second.error()->message();
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(server.request_count(), 1u);
}

TEST(TransportNames, ASlowLookupEndsAtTheConnectTimeOutNamingTheHost) {
    // One lookup takes 10 s; the connect time-out, which covers it, is 1 s.
    if (!test_support::InPrivateNetwork()) {
        test_support::PrivateNetwork("", "nameserver 127.0.0.1\noptions timeout:10 attempts:1\n").RunThisTest();
        return;
    }
    test_support::SilentNameServer();
    TransportOptions options;
    options.proxy_from_environment = false;
    options.connect_timeout = 1s;
    auto transport = platform::http::NewCurlTransport(options);
    const auto started = Clock::now();
    auto sent = transport->Send(Get("http://slow.test:8080/x"));
    const auto took = Clock::now() - started;
    ASSERT_FALSE(sent.ok());
    ASSERT_NE(AsTransport(sent.error()), nullptr) << sent.error()->message();
    EXPECT_EQ(AsTransport(sent.error())->kind(), TransportErrorKind::Timeout) << sent.error()->message();
    EXPECT_NE(sent.error()->message().find("slow.test"), std::string::npos) << sent.error()->message();
    // libcurl names the time it measured, a few milliseconds past the limit.
    EXPECT_NE(sent.error()->message().find("Resolving timed out after 10"), std::string::npos)
        << sent.error()->message();
    // Far below the lookup's own 10 s, with room for a loaded machine.
    EXPECT_LT(took, 8s);
}

struct LateHandshake {
    const char* name;
    std::chrono::milliseconds handshake_timeout;
    std::optional<std::chrono::milliseconds> server_delay;  // none: never
    std::string failure;                                    // empty: the answer comes
};

TEST(TransportHandshake, AHandshakeLateInTheConnectTimeGetsItsOwnTime) {
    // Three addresses, the first two silent: libcurl gives the first half of
    // the connect time-out (6 s), the second half of the rest, and the TCP
    // connection to the third stands at about 4.5 s, with 1.5 s of that
    // time left.
    if (!test_support::InPrivateNetwork()) {
        test_support::PrivateNetwork("127.0.0.2 three.test\n127.0.0.3 three.test\n127.0.0.4 three.test\n")
            .RunThisTest();
        return;
    }
    const std::vector<LateHandshake> rows = {
        {"a handshake that starts 2.5 s after the accept", 6s, 2500ms, ""},
        {"a handshake that never ends", 2s, std::nullopt, "TLS handshake timed out after 2000 milliseconds"},
    };
    constexpr int kPort = 4443;
    const int dead_a = DroppingSyns("127.0.0.2", kPort);
    const int dead_b = DroppingSyns("127.0.0.3", kPort);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LateTlsServer server("127.0.0.4", kPort, row.server_delay);
        TransportOptions options;
        options.proxy_from_environment = false;
        options.connect_timeout = 6s;
        options.tls_handshake_timeout = row.handshake_timeout;
        auto transport = platform::http::NewCurlTransport(options);
        const auto started = Clock::now();
        auto sent = transport->Send(Get("https://three.test:" + std::to_string(kPort) + "/x"));
        const auto took = Clock::now() - started;
        if (row.failure.empty()) {
            ASSERT_TRUE(sent.ok()) << sent.error()->message();
            EXPECT_EQ(sent->status, 200);
            EXPECT_EQ(sent->body, "ok");
        } else {
            ASSERT_FALSE(sent.ok());
            EXPECT_NE(sent.error()->message().find(row.failure), std::string::npos) << sent.error()->message();
            EXPECT_LT(took, 20s);
        }
    }
    ::close(dead_a);
    ::close(dead_b);
}

}  // namespace
