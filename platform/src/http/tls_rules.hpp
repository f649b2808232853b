#pragma once
// The TLS rules of every connection, the server's and an https proxy's: TLS
// 1.2 at least, a host named by subjectAltName alone (libcurl would fall
// back to the common name), the system store checked as each connection is
// made, each handshake on a clock of its own, and the fatal alert that a
// peer ended with kept for the failure's words. An
// exchange owns one; OpenSSL's callbacks reach it through every TLS context
// the transfer sets up, which may outlive the exchange in the pool.

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::http::detail {

struct TlsWatch;

class TlsRules {
public:
    explicit TlsRules(std::chrono::milliseconds handshake_timeout);

    // A transfer's TLS settings, for the server and an https proxy alike.
    // The context callback is the exchange's own (it guards what throws),
    // which hands each new context to Watch. The store is the transport's
    // own CA file (tests') when it has one, the system store otherwise
    // (SSL_CERT_FILE, SSL_CERT_DIR).
    void Configure(CURL* easy, bool insecure_skip_verify, const std::string& ca_file);
    // SSL_CERT_FILE, when the transfer's store is read from it.
    const std::string& store_file() const { return store_file_; }

    // Each new connection's TLS context, the server's or an https proxy's:
    // watched for its handshake and the peer's alert, and its certificate's
    // host named by subjectAltName when it is verified. A context that
    // verifies against the system store first finds what of it cannot be
    // read: then `store_fault` is the failure's text, and the code fails
    // the connection before anything goes out.
    CURLcode Watch(SSL_CTX* ctx, std::string& store_fault) const;

    std::chrono::milliseconds handshake_timeout() const { return handshake_timeout_; }
    // libcurl's connect time-out covers the TCP connection, a proxy's
    // tunnel and the handshakes alike; a handshake has its own time.
    bool HandshakeOverdue() const;
    // libcurl's connect time-out runs from the start of the transfer
    // (`started`) to the end of the last handshake: a handshake that starts
    // late in it would get what is left. Each one that starts moves that
    // limit (`connect_limit`, as set) to its own time after its start.
    void GiveTheHandshakeItsTime(CURL* easy, std::chrono::steady_clock::time_point started,
                                 std::chrono::milliseconds& connect_limit);

    // The fatal alert the peer sent, if any; -1 when none.
    int peer_alert() const;
    // Whether a certificate was refused for naming no host by subjectAltName.
    bool common_name_only() const;
    // Whether the server's handshake inside an https proxy's tunnel looks
    // ended by the server (NoteCutHandshake).
    bool handshake_cut() const { return handshake_cut_; }

    // After libcurl's TLS write failed. Through an https proxy, where the
    // server's alert cannot be read from the socket: notes whether the
    // server's refusal cut the handshake. `attempts`: the request's goings
    // out so far; `sent_before_request`: libcurl's count of bytes sent as
    // the request was to go out.
    void NoteCutHandshake(CURL* easy, int attempts, long sent_before_request) noexcept;
    // After libcurl's TLS write failed, on a connection straight to the
    // server or through a plain tunnel (never through an https proxy):
    // reads the alert that the socket may hold. `opened_sockets`: those this
    // transfer opened, some since closed by libcurl.
    void ReadPendingAlert(CURL* easy, const std::vector<curl_socket_t>& opened_sockets) noexcept;

private:
    std::chrono::milliseconds handshake_timeout_;
    std::shared_ptr<TlsWatch> watch_;
    std::optional<std::chrono::steady_clock::time_point> handshake_given_;  // the last handshake given its time
    bool handshake_cut_ = false;
    bool system_store_ = false;
    std::string store_file_;
    std::string store_dirs_;
};

// The failure of a certificate file named by SSL_CERT_FILE.
std::string StoreFileFault(const std::string& path, const std::string& why);

}  // namespace platform::http::detail
