#pragma once
// In-process HTTP servers on 127.0.0.1 for tests: scripted handlers per
// path, a record of every request, hanging handlers and feeds that idle after
// their first piece, a refused port, a TLS
// variant (a self-signed certificate or one of a test CA, chosen versions,
// suites, a client certificate asked for), a raw server that keeps the
// request bytes exactly as they arrived (header order and spelling), and a
// proxy whose tunnels relay nothing.

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

struct RecordedRequest {
    std::string method;
    std::string target;     // request target exactly as received: path and query
    std::string path;       // target before "?", still escaped
    std::string raw_query;  // target after "?"
    // As the server parsed them: grouped by name (letter case ignored),
    // values of one name in arrival order. For the exact order use RawHttpServer.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;       // after chunked decoding and gzip decompression
    int remote_port = -1;   // the client's port: equal ports mean a reused connection

    bool has_header(const std::string& name) const;
    // The first value of the name (any case), or "".
    std::string header(const std::string& name) const;
    std::vector<std::string> header_values(const std::string& name) const;
};

// Note: the packaged httplib gzip-compresses text and JSON answers when the
// request accepts gzip (the transport asks for it by default, and then hands
// the body over decompressed, without Content-Encoding and Content-Length),
// and it decompresses gzip request bodies before they are recorded.
class HttpServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Which certificate the TLS variant shows: self-signed for 127.0.0.1 and
    // localhost, or one of the test CA (TestCaFile) named by subjectAltName
    // (localhost and 127.0.0.1), or one of it that names localhost only in
    // its common name, or one whose subjectAltName is 127.0.0.1 alone (its
    // common name localhost).
    enum class Certificate { SelfSigned, TestCa, TestCaCommonNameOnly, TestCaAddressOnly };

    struct Options {
        bool tls = false;  // https
        Certificate certificate = Certificate::SelfSigned;
        // The versions offered (TLS1_VERSION ... TLS1_3_VERSION); 0: OpenSSL's
        // default. Below TLS 1.2 the security level goes to 0, as such a
        // server needs.
        int min_tls_version = 0;
        int max_tls_version = 0;
        // The suites up to TLS 1.2, in OpenSSL's syntax; empty: the default.
        std::string ciphers{};
        // The handshake fails without a certificate of the client's.
        bool require_client_certificate = false;
    };
    // TLS options with this certificate, these versions and suites.
    static Options Tls(Certificate certificate, int min_tls_version = 0, int max_tls_version = 0,
                       std::string ciphers = "");

    HttpServer();
    explicit HttpServer(Options options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // A handler for one method ("GET", "POST", ...; "*" for any) and one path.
    // The path is matched against the escaped path as received first, then
    // against the decoded one. Later registrations replace earlier ones.
    void Handle(const std::string& method, const std::string& path, Handler handler);
    // For requests no handler matches (default: 404 with an empty body).
    void HandleDefault(Handler handler);

    // Canned answer.
    void Reply(const std::string& method, const std::string& path, int status, std::string body,
               std::string content_type = "application/json",
               std::vector<std::pair<std::string, std::string>> headers = {});
    // Answers after `delay_ms`.
    void ReplySlowly(const std::string& method, const std::string& path, int delay_ms, int status,
                     std::string body, std::string content_type = "application/json");
    // Never answers (until the server stops).
    void Hang(const std::string& method, const std::string& path);
    // Sends the status, headers and the first part of a chunked body, then
    // sends nothing more until the server stops (an idle feed); the body
    // never ends cleanly.
    void ReplyThenIdle(const std::string& method, const std::string& path, int status, std::string first_part,
                       std::string content_type = "application/json",
                       std::vector<std::pair<std::string, std::string>> headers = {});

    // "http://127.0.0.1:PORT" (or https), without a trailing slash.
    std::string url() const;
    int port() const { return port_; }

    std::vector<RecordedRequest> requests() const;
    RecordedRequest last_request() const;  // empty record when none
    std::size_t request_count() const;
    void clear_requests();

    // Ends hanging handlers, stops and joins. Called by the destructor.
    void Stop();

    // Files of the TLS variant's certificate and key (made once per process).
    static std::string CertificateFile();
    static std::string KeyFile();
    // The test CA's certificate, to be trusted by the clients of a test.
    static std::string TestCaFile();
    // The test CA's and the self-signed certificate in one file, for clients
    // that trust both (the recording proxy's TLS variant is self-signed).
    static std::string TestCaAndSelfSignedFile();
    // Makes `dir` a folder of hashed certificates, as OpenSSL looks one up
    // (SSL_CERT_DIR): a copy of each file, linked by `openssl rehash`.
    static void MakeHashedFolder(const std::string& dir, const std::vector<std::string>& certificate_files);

    // Blocks the calling handler until the server stops; true when stopping.
    bool WaitForStop(int timeout_ms) const;

private:
    void Dispatch(const httplib::Request& req, httplib::Response& res);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;

    mutable std::mutex mu_;
    mutable std::condition_variable stop_cv_;
    bool stopping_ = false;
    std::map<std::pair<std::string, std::string>, Handler> handlers_;
    Handler default_handler_;
    std::vector<RecordedRequest> requests_;
};

// A socket listening on 127.0.0.1 at a port the system chooses, which goes
// into `port`; throws, naming `what`, when it cannot listen.
int ListenOnLoopback(int& port, const char* what);

// A port on 127.0.0.1 where connecting is refused: bound, never listening,
// and kept so for the whole test process.
int RefusedPort();

// A socket on 127.0.0.1 that takes connections into its backlog and never
// answers, so a request to it waits for its time-out; the socket stays open
// for the process. Plain, for the child of a death test.
struct SilentListener {
    int fd = -1;
    int port = 0;
    // Whether a connection waits in the backlog within `timeout_ms`.
    bool WaitForConnection(int timeout_ms) const;
};
SilentListener Silent();

// An http proxy that answers every CONNECT with 200 and then relays nothing:
// the tunnel stays open and silent until the proxy stops.
class MuteTunnelProxy {
public:
    MuteTunnelProxy();
    ~MuteTunnelProxy();
    MuteTunnelProxy(const MuteTunnelProxy&) = delete;
    MuteTunnelProxy& operator=(const MuteTunnelProxy&) = delete;

    std::string url() const;  // "http://127.0.0.1:PORT"
    // The CONNECT request lines received so far.
    std::vector<std::string> connects() const;

private:
    void Run();

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mu_;
    std::vector<std::string> connects_;
};

// Accepts connections one after the other, keeps the raw bytes of each
// request (head and body, as read: chunked coding is left as it is) and
// answers every request with the same canned response bytes.
class RawHttpServer {
public:
    explicit RawHttpServer(std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    std::string url() const;
    int port() const { return port_; }
    // Raw requests received so far (one entry per request).
    std::vector<std::string> requests() const;
    // Header lines of the last request in order ("Name: value"), without the request line.
    std::vector<std::string> last_header_lines() const;
    // The request line of the last request ("GET /a/../b HTTP/1.1").
    std::string last_request_line() const;

private:
    void Run();

    std::string response_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mu_;
    std::vector<std::string> requests_;
};

}  // namespace test_support
