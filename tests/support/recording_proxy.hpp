#pragma once
// An HTTP proxy on 127.0.0.1 for tests that records the head (request line
// and header lines, as received) of every request it is asked, and then
// does what its script says: forward an absolute-form request or tunnel a
// CONNECT to the target, answer with a status, close, or never answer.
// Targets are reached only through its own table of names (a private hosts
// file) or by a loopback address, so that no test traffic leaves the
// machine; any other target gets 502. The TLS variant (a self-signed
// certificate) takes the handshake and then tunnels a CONNECT, answers,
// closes or stalls (or stalls its handshake); it forwards no absolute-form
// request.

#include <openssl/ssl.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class RecordingProxy {
public:
    enum class Script {
        Pass,    // forward or tunnel to the target
        Answer,  // answer every request (CONNECT included) with `status`
        Close,   // close the connection once the head has come
        Stall,   // read the head and never answer
        StallHandshake,  // the TLS variant: take the connection, read, never answer the handshake
    };
    struct Options {
        bool tls = false;
        Script script = Script::Pass;
        int status = 502;
        // Target names and the loopback address each stands for ("svc.test" -> "127.0.0.1").
        std::map<std::string, std::string> hosts = {};
        // A tunnel whose target resets it is reset towards the client too,
        // after what the target sent before its reset.
        bool pass_reset_on = false;
    };

    explicit RecordingProxy(Options options);
    ~RecordingProxy();
    RecordingProxy(const RecordingProxy&) = delete;
    RecordingProxy& operator=(const RecordingProxy&) = delete;

    // "http://127.0.0.1:PORT" (or https), without a trailing slash.
    std::string url() const;
    int port() const { return port_; }
    // Every head received, in order: "CONNECT svc.test:443 HTTP/1.1\r\nHost: ...\r\n".
    std::vector<std::string> heads() const;
    // The request lines alone.
    std::vector<std::string> request_lines() const;
    // Whether `text` is in any head, or in any byte that went through a
    // forwarded request or a tunnel from the client.
    bool saw(const std::string& text) const;
    // The connections accepted so far.
    int connections() const;
    // Whether a tunnel's target has sent anything yet.
    bool target_spoke() const { return target_spoke_; }

private:
    void Accept();
    void Serve(int client);
    void Record(const std::string& head);
    void Forwarded(const std::string& bytes);

    Options options_;
    int listen_fd_ = -1;
    int port_ = 0;
    SSL_CTX* tls_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    mutable std::mutex mu_;
    std::vector<std::thread> workers_;
    std::vector<std::string> heads_;
    std::string client_bytes_;
    int connections_ = 0;
    std::atomic<bool> target_spoke_{false};
};

}  // namespace test_support
