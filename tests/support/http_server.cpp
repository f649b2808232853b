#include "support/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace test_support {

namespace {

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // The casts matter: std::tolower on a negative char is undefined, and header names can hold
    // bytes past 0x7F.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// httplib puts these beside the real headers.
bool IsServerAddedHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

struct CertificateFiles {
    std::string dir;
    std::string cert;
    std::string key;
};

// Runs a command of the test's own making; throws when it fails.
void Shell(const std::string& command, const char* what) {
    // The command's own output is discarded, so `what` is the one hint a failing test shows.
    // std::system waits for the command, so its files can be read as soon as this returns.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error(std::string("openssl could not make ") + what);
}

// Paths of a small certificate authority and three leaves that differ in the names they carry, for
// tests of how a client matches the host.
struct TestCaFiles {
    std::string dir;
    std::string ca;
    std::string key;       // of both leaves
    std::string san_leaf;  // subjectAltName DNS:localhost, IP:127.0.0.1
    std::string cn_leaf;   // CN=localhost, no subjectAltName
    std::string ip_leaf;   // CN=localhost, subjectAltName IP:127.0.0.1 alone
};

// Builds the files on the first call and returns the same ones afterwards. The leaves share one
// key and one signing request, and differ in serial number and in the extension file used at
// signing. If a step throws, the static stays uninitialised and the next call starts again in a
// new folder.
const TestCaFiles& TestCa() {
    // Never destroyed, as Certificates() below.
    static const TestCaFiles* files = [] {
        auto* f = new TestCaFiles;
        std::string tmpl = (std::filesystem::temp_directory_path() / "vandrel-ca-XXXXXX").string();
        // mkdtemp writes the chosen name over the XXXXXX in place, so it needs a writable buffer.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        f->dir = tmpl;
        f->ca = f->dir + "/ca.pem";
        f->key = f->dir + "/leaf-key.pem";
        f->san_leaf = f->dir + "/san.pem";
        f->cn_leaf = f->dir + "/cn.pem";
        f->ip_leaf = f->dir + "/ip.pem";
        // Opens a single quote that each use has to close: d + "ca.pem'" becomes '<dir>/ca.pem' in
        // the shell command.
        const std::string d = "'" + f->dir + "/";
        Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=vandrel test CA'"
              " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
                  d + "ca-key.pem' -out " + d + "ca.pem'",
              "a test CA");
        // The request names CN=localhost and no subjectAltName; the alternative names are added at
        // signing, which lets one request serve the three leaves.
        Shell("openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + d + "leaf-key.pem' -out " + d +
                  "leaf.csr'",
              "a certificate request");
        for (const auto& [file, names] : {std::pair{"/san.ext", "DNS:localhost,IP:127.0.0.1"}, {"/ip.ext", "IP:127.0.0.1"}}) {
            std::FILE* ext = std::fopen((f->dir + file).c_str(), "w");
            if (!ext) throw std::runtime_error("cannot write the extension file");
            std::fprintf(ext, "subjectAltName=%s\n", names);
            // Closing flushes the line to the file, which the openssl commands below read.
            std::fclose(ext);
        }
        // Ends in an open "-set_serial " so that the lines below start with the number. The
        // serials differ because an issuer must not use one twice.
        const std::string sign = "openssl x509 -req -days 2 -in " + d + "leaf.csr' -CA " + d + "ca.pem' -CAkey " + d +
                                 "ca-key.pem' -set_serial ";
        Shell(sign + "2 -extfile " + d + "san.ext' -out " + d + "san.pem'", "a certificate");
        // Signed without an extension file, which leaves CN=localhost as the sole name in the
        // certificate.
        Shell(sign + "3 -out " + d + "cn.pem'", "a certificate");
        Shell(sign + "4 -extfile " + d + "ip.ext' -out " + d + "ip.pem'", "a certificate");
        return f;
    }();
    // Registered after `files` is set, and once per process. The error_code overload keeps
    // remove_all from throwing, since an exception leaving an exit handler would terminate the
    // process.
    static const bool cleanup_registered = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(files->dir, ec);
        });
        return true;
    }();
    (void)cleanup_registered;
    return *files;
}

// The self-signed pair, made once on first use. It is its own issuer, so a client that should
// accept it has to be given this very certificate to trust.
const CertificateFiles& Certificates() {
    // Never destroyed: the clean-up at exit still needs the folder's name.
    static const CertificateFiles* files = [] {
        auto* f = new CertificateFiles;
        std::string tmpl = (std::filesystem::temp_directory_path() / "vandrel-tls-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        f->dir = tmpl;
        f->cert = f->dir + "/cert.pem";
        f->key = f->dir + "/key.pem";
        // Both the address and localhost are in subjectAltName, so a client can connect by either
        // name.
        std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                          " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
                          f->key + "' -out '" + f->cert + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
        return f;
    }();
    static const bool cleanup_registered = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(files->dir, ec);
        });
        return true;
    }();
    (void)cleanup_registered;
    return *files;
}

// httplib's workers wait out the keep-alive time on idle connections before
// a stop completes; shutting our accepted sockets down ends that wait.
void ShutdownAcceptedSockets(int port) {
    // The names in /proc/self/fd are the open descriptor numbers. With the error_code overload, a
    // folder that cannot be opened gives an empty loop instead of an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        // Fails for descriptors that are not sockets, such as files and pipes, which are skipped
        // here.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) continue;
        if (addr.ss_family != AF_INET) continue;
        // An accepted socket has the server's port as its local port. The client's end of the same
        // connection, often in this process too, has it as the peer port and so is left alone.
        if (ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port) != port) continue;
        int listening = 0;
        socklen_t optlen = sizeof listening;
        // The listening socket shares the port but belongs to server_->stop(). The others are shut
        // down and not closed, because httplib still owns the descriptors and will close them
        // itself.
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optlen) == 0 && listening) continue;
        ::shutdown(fd, SHUT_RDWR);
    }
}

}  // namespace

bool RecordedRequest::has_header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (EqualsIgnoreCase(k, name)) return true;
    return false;
}

// Gives the first match. An absent header and an empty one both give "", so has_header() is needed
// to tell them apart.
std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (EqualsIgnoreCase(k, name)) return v;
    return {};
}

std::vector<std::string> RecordedRequest::header_values(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : headers)
        if (EqualsIgnoreCase(k, name)) out.push_back(v);
    return out;
}

HttpServer::HttpServer() : HttpServer(Options{}) {}

HttpServer::HttpServer(Options options) : tls_(options.tls) {
    if (tls_) {
        std::string cert = Certificates().cert;
        std::string key = Certificates().key;
        // The leaves of the test CA replace both files together: the certificate and key must
        // match, and the leaves have a key of their own.
        if (options.certificate != Certificate::SelfSigned) {
            const auto& ca = TestCa();
            cert = options.certificate == Certificate::TestCa              ? ca.san_leaf
                   : options.certificate == Certificate::TestCaCommonNameOnly ? ca.cn_leaf
                                                                              : ca.ip_leaf;
            key = ca.key;
        }
        auto tls = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        SSL_CTX* ctx = tls->ssl_context();
        if (!ctx) throw std::runtime_error("the TLS test server could not load its certificate");
        // A ceiling below TLS 1.2 needs extra steps, because current OpenSSL refuses those
        // protocols at its default security level.
        const bool old = options.max_tls_version != 0 && options.max_tls_version < TLS1_2_VERSION;
        if (old) SSL_CTX_set_security_level(ctx, 0);
        // With an old ceiling the floor is set even when it is 0, which means the lowest version
        // the library supports. Otherwise a floor already on the context could lie above the
        // ceiling and leave no version to agree on.
        if (options.min_tls_version || old) SSL_CTX_set_min_proto_version(ctx, options.min_tls_version);
        if (options.max_tls_version) SSL_CTX_set_max_proto_version(ctx, options.max_tls_version);
        std::string ciphers = options.ciphers.empty() ? std::string("DEFAULT") : options.ciphers;
        // A cipher string can carry a security level of its own, so the level is lowered here as
        // well as on the context.
        if (old) ciphers += ":@SECLEVEL=0";
        if (!SSL_CTX_set_cipher_list(ctx, ciphers.c_str())) throw std::runtime_error("unknown TLS suites");
        if (options.require_client_certificate)
            SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        server_ = std::move(tls);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // Without it, an answer written in two pieces waits out the client's delayed ACK (40 ms).
    server_->set_tcp_nodelay(true);
    // The pattern below matches whatever path comes, so the choice of handler is left to
    // Dispatch().
    auto dispatch = [this](const httplib::Request& req, httplib::Response& res) { Dispatch(req, res); };
    server_->Get(".*", dispatch);
    server_->Post(".*", dispatch);
    server_->Put(".*", dispatch);
    server_->Patch(".*", dispatch);
    server_->Delete(".*", dispatch);
    server_->Options(".*", dispatch);
    // Binding happens here and not on the thread, so the port is known, and a failure is thrown to
    // the test, before the thread starts. The constructor then waits until the server runs, so
    // that a client can connect at once and Stop() finds something to stop.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server could not bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpServer::~HttpServer() { Stop(); }

// The order matters. Handlers blocked in WaitForStop() are released first, then httplib is told to
// stop, then idle connections are cut; otherwise the join could wait on a worker for up to an
// hour. A second call finds the thread already joined and skips that part, so a test may stop the
// server before the destructor does.
void HttpServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = true;
    }
    stop_cv_.notify_all();
    if (thread_.joinable()) {
        server_->stop();
        ShutdownAcceptedSockets(port_);
        thread_.join();
    }
}

// Returns true when the server is stopping and false when the time ran out. It takes `mu_`, so a
// handler must be called without that lock held; the wait itself releases it, and other requests
// go on.
bool HttpServer::WaitForStop(int timeout_ms) const {
    std::unique_lock<std::mutex> lock(mu_);
    return stop_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return stopping_; });
}

// Registering the same method and path again replaces the handler, even while the server runs. A
// request that has already picked its handler finishes with the old copy. The method "*" matches
// whichever method has no handler of its own for that path.
void HttpServer::Handle(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mu_);
    handlers_[{method, path}] = std::move(handler);
}

void HttpServer::HandleDefault(Handler handler) {
    std::lock_guard<std::mutex> lock(mu_);
    default_handler_ = std::move(handler);
}

void HttpServer::Reply(const std::string& method, const std::string& path, int status, std::string body,
                       std::string content_type, std::vector<std::pair<std::string, std::string>> headers) {
    // Captures by value, because the handler runs on a server thread long after the arguments are
    // gone.
    Handle(method, path, [=](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        for (const auto& [k, v] : headers) res.set_header(k, v);
        // An empty body with a content type is still set, so that the type is sent; with both
        // empty no content is set.
        if (!body.empty() || !content_type.empty()) res.set_content(body, content_type);
    });
}

void HttpServer::ReplySlowly(const std::string& method, const std::string& path, int delay_ms, int status,
                             std::string body, std::string content_type) {
    Handle(method, path, [=, this](const httplib::Request&, httplib::Response& res) {
        // A stop cuts the delay short, and the answer is then still written.
        WaitForStop(delay_ms);
        res.status = status;
        res.set_content(body, content_type);
    });
}

void HttpServer::Hang(const std::string& method, const std::string& path) {
    Handle(method, path, [this](const httplib::Request&, httplib::Response& res) {
        // An hour stands for no answer at all; the status is set once a stop ends the wait.
        WaitForStop(60 * 60 * 1000);
        res.status = 503;
    });
}

void HttpServer::ReplyThenIdle(const std::string& method, const std::string& path, int status,
                               std::string first_part, std::string content_type,
                               std::vector<std::pair<std::string, std::string>> headers) {
    Handle(method, path, [=, this](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        for (const auto& [k, v] : headers) res.set_header(k, v);
        // httplib calls the provider again with the number of bytes written so far. At offset 0 it
        // sends `first_part`; the next call blocks until the stop and returns false, which aborts
        // the body without its final chunk. `first_part` must not be empty, as the offset moves on
        // by what was written.
        res.set_chunked_content_provider(content_type, [=, this](std::size_t offset, httplib::DataSink& sink) {
            if (offset == 0) return sink.write(first_part.data(), first_part.size());
            WaitForStop(60 * 60 * 1000);
            return false;
        });
    });
}

std::string HttpServer::url() const {
    // The host is the address, which the certificate with nothing but CN=localhost does not name.
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> HttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

// An empty record stands for no request yet.
RecordedRequest HttpServer::last_request() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_.empty() ? RecordedRequest{} : requests_.back();
}

std::size_t HttpServer::request_count() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_.size();
}

void HttpServer::clear_requests() {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.clear();
}

std::string HttpServer::CertificateFile() { return Certificates().cert; }
std::string HttpServer::TestCaFile() { return TestCa().ca; }

// Joins the two PEM files into one trust file, made once. It lies in the CA's folder and is
// deleted along with it.
std::string HttpServer::TestCaAndSelfSignedFile() {
    static const std::string file = [] {
        const std::string both = TestCa().dir + "/ca-and-self-signed.pem";
        std::ofstream out(both);
        for (const auto& part : {TestCa().ca, Certificates().cert}) out << std::ifstream(part).rdbuf();
        // Also catches a part that could not be read: inserting a stream buffer that yields
        // nothing sets the fail bit on `out`.
        if (!out.flush()) throw std::runtime_error("cannot write " + both);
        return both;
    }();
    return file;
}

// Copies are numbered so that sources with equal file names do not collide. openssl rehash then
// adds the links named by subject hash through which OpenSSL looks up a certificate in a folder.
// Calling it again for the same folder overwrites the copies, but those numbered past a shorter
// new list stay.
void HttpServer::MakeHashedFolder(const std::string& dir, const std::vector<std::string>& certificate_files) {
    std::filesystem::create_directories(dir);
    for (std::size_t i = 0; i < certificate_files.size(); ++i)
        std::filesystem::copy_file(certificate_files[i], dir + "/certificate-" + std::to_string(i) + ".pem",
                                   std::filesystem::copy_options::overwrite_existing);
    Shell("openssl rehash '" + dir + "'", "a folder of hashed certificates");
}

HttpServer::Options HttpServer::Tls(Certificate certificate, int min_tls_version, int max_tls_version,
                                    std::string ciphers) {
    Options o;
    o.tls = true;
    o.certificate = certificate;
    o.min_tls_version = min_tls_version;
    o.max_tls_version = max_tls_version;
    o.ciphers = std::move(ciphers);
    return o;
}
std::string HttpServer::KeyFile() { return Certificates().key; }

// Runs on httplib's worker threads, so several calls may overlap. For the target "/a%20b?x=1" the
// record holds the path "/a%20b" and the query "x=1", both undecoded, while req.path is "/a b".
void HttpServer::Dispatch(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.target = req.target;
    auto q = req.target.find('?');
    rec.path = req.target.substr(0, q);
    if (q != std::string::npos) rec.raw_query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers)
        if (!IsServerAddedHeader(k)) rec.headers.emplace_back(k, v);
    rec.body = req.body;
    rec.remote_port = req.remote_port;

    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Recorded before the handler runs, so a test can see a request whose answer is still held
        // back.
        requests_.push_back(rec);
        // The first match wins: the path as sent before the decoded one, and for each of them the
        // exact method before "*".
        for (const auto& path : {rec.path, req.path}) {
            for (const auto& method : {req.method, std::string("*")}) {
                auto it = handlers_.find({method, path});
                if (it != handlers_.end() && !handler) handler = it->second;
            }
        }
        // HEAD is served by the GET handler, as httplib does.
        if (!handler && req.method == "HEAD") {
            auto it = handlers_.find({"GET", rec.path});
            if (it != handlers_.end()) handler = it->second;
        }
        if (!handler) handler = default_handler_;
    }
    if (handler) {
        // Called on a copy and outside the lock, because handlers wait in WaitForStop(), which
        // locks `mu_` itself, and may block for long.
        handler(req, res);
    } else {
        res.status = 404;
    }
}

int RefusedPort() {
    // Bound but never listening, and held for the whole process: connecting
    // is refused, and no other test's server can be given the port meanwhile.
    static const int port = [] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free one, which getsockname then reports.
        addr.sin_port = 0;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("bind failed");
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        return static_cast<int>(ntohs(addr.sin_port));
    }();
    return port;
}

int ListenOnLoopback(int& port, const char* what) {
    // Not inherited by the children that the tests start.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The address has port 0, so the kernel picks one and getsockname writes it back into `addr`.
    // `port` is set after the whole chain has succeeded. The caller owns the descriptor returned.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error(std::string(what) + " could not listen");
    port = ntohs(addr.sin_port);
    return fd;
}

// The kernel completes connections from the listen queue without an accept, so a client connects,
// sends its request and waits for an answer that does not come.
SilentListener Silent() {
    SilentListener silent;
    silent.fd = ListenOnLoopback(silent.port, "silent listener");
    return silent;
}

bool SilentListener::WaitForConnection(int timeout_ms) const {
    pollfd connected{};
    connected.fd = fd;
    connected.events = POLLIN;
    // A listening socket is readable when a connection is queued. It is not accepted here, so a
    // later call sees it again. A timeout and a poll error both give false.
    return ::poll(&connected, 1, timeout_ms) == 1;
}

MuteTunnelProxy::MuteTunnelProxy() {
    listen_fd_ = ListenOnLoopback(port_, "tunnel proxy");
    thread_ = std::thread([this] { Run(); });
}

MuteTunnelProxy::~MuteTunnelProxy() {
    // The loop looks at `stop_` at least every 50 ms while idle. The listening descriptor is
    // closed after the join, since Run() still polls it until then.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
}

std::string MuteTunnelProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> MuteTunnelProxy::connects() const {
    std::lock_guard<std::mutex> lock(mu_);
    return connects_;
}

// One thread serves the listener and the tunnels. A tunnel collects bytes in `head` until the
// blank line, is answered with a 200 and marked open, and from then on its bytes are read and
// dropped.
void MuteTunnelProxy::Run() {
    struct Tunnel {
        int fd;
        std::string head;
        bool open;
    };
    std::vector<Tunnel> tunnels;
    while (!stop_) {
        // Entry 0 is the listener and entry i is tunnels[i - 1]. That pairing is why closed
        // tunnels are erased, and new ones added, after the loop below.
        std::vector<pollfd> watched{{listen_fd_, POLLIN, 0}};
        for (const auto& t : tunnels) watched.push_back({t.fd, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), 50) <= 0) continue;
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Tunnel& t = tunnels[i - 1];
            char buf[4096];
            const ssize_t n = ::recv(t.fd, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(t.fd);
                // Marks the tunnel for the erase below; erasing it here would shift the later ones
                // against `watched`.
                t.fd = -1;
                continue;
            }
            // The bytes had to be received all the same, or poll would report them again at once
            // in each round.
            if (t.open) continue;  // relayed nowhere
            t.head.append(buf, static_cast<std::size_t>(n));
            if (t.head.find("\r\n\r\n") == std::string::npos) continue;
            {
                std::lock_guard<std::mutex> lock(mu_);
                // Keeps the first line, such as "CONNECT host:443 HTTP/1.1".
                connects_.push_back(t.head.substr(0, t.head.find("\r\n")));
            }
            // No destructor: a proxy that a test keeps in a static may still run at exit.
            constexpr std::string_view established = "HTTP/1.1 200 Connection established\r\n\r\n";
            ::send(t.fd, established.data(), established.size(), MSG_NOSIGNAL);
            t.open = true;
        }
        std::erase_if(tunnels, [](const Tunnel& t) { return t.fd < 0; });
        if (watched[0].revents & POLLIN) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) tunnels.push_back({fd, {}, false});
        }
    }
    for (const auto& t : tunnels) ::close(t.fd);
}

RawHttpServer::RawHttpServer(std::string response) : response_(std::move(response)) {
    listen_fd_ = ListenOnLoopback(port_, "raw server");
    thread_ = std::thread([this] { Run(); });
}

RawHttpServer::~RawHttpServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
}

std::string RawHttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> RawHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

std::string RawHttpServer::last_request_line() const {
    auto all = requests();
    if (all.empty()) return {};
    return all.back().substr(0, all.back().find("\r\n"));
}

// Walks from line end to line end up to the blank line. In "GET / HTTP/1.1\r\nHost: a\r\n\r\n"
// `pos` is 14 and `next` is 23, which gives the 7 characters "Host: a"; then `pos` equals `end`
// and the loop stops. If the head was cut off, the last line is whatever had arrived.
std::vector<std::string> RawHttpServer::last_header_lines() const {
    std::vector<std::string> lines;
    auto all = requests();
    if (all.empty()) return lines;
    const std::string& raw = all.back();
    std::size_t end = raw.find("\r\n\r\n");
    std::size_t pos = raw.find("\r\n");
    while (pos != std::string::npos && pos < end) {
        std::size_t next = raw.find("\r\n", pos + 2);
        lines.push_back(raw.substr(pos + 2, next - pos - 2));
        pos = next;
    }
    return lines;
}

// Serves one connection at a time: reads a request, records its raw bytes, sends the fixed
// response and closes. A client that stalls holds up the next one until the deadline.
void RawHttpServer::Run() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        std::string raw;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Asked again after each read. The head is lowercased in a copy, so that header names
        // match in any case while the recorded request keeps its spelling.
        auto complete = [&raw] {
            auto head_end = raw.find("\r\n\r\n");
            if (head_end == std::string::npos) return false;
            std::string head = raw.substr(0, head_end);
            for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Looked for before the length, as chunked framing takes precedence over
            // Content-Length in HTTP. The body counts as ended at a zero-size chunk directly
            // followed by the blank line.
            if (head.find("transfer-encoding: chunked") != std::string::npos)
                return raw.find("\r\n0\r\n\r\n", head_end) != std::string::npos ||
                       raw.compare(head_end + 4, 5, "0\r\n\r\n") == 0;
            auto cl = head.find("content-length:");
            if (cl == std::string::npos) return true;
            // 15 is the length of "content-length:", and strtoull skips the space after it. With
            // the head ending at 60 and a length of 5, the request is complete at 60 + 4 + 5 = 69
            // bytes.
            std::size_t length = std::strtoull(head.c_str() + cl + 15, nullptr, 10);
            return raw.size() >= head_end + 4 + length;
        };
        while (!stop_ && !complete() && std::chrono::steady_clock::now() < deadline) {
            pollfd c{fd, POLLIN, 0};
            if (::poll(&c, 1, 50) <= 0) continue;
            char buf[4096];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // A client that closes early, like one that runs into the deadline, still has what it
            // sent recorded and is sent the response.
            if (n <= 0) break;
            raw.append(buf, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard<std::mutex> lock(mu_);
            // Recorded before the response goes out, so a client that has its answer finds the
            // request in requests().
            requests_.push_back(raw);
        }
        ::send(fd, response_.data(), response_.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
}

}  // namespace test_support
