#include "tls_rules.hpp"

#include <openssl/err.h>
#include <openssl/x509v3.h>
#ifndef _WIN32
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/text/format.hpp"

namespace platform::http::detail {

// What OpenSSL tells of one connection's TLS, for the exchange that opened
// it. OpenSSL calls back on the thread that drives the transfer; the
// connection may stay in the pool after the exchange, so the connection's
// context holds only a weak reference.
struct TlsWatch {
    // While a handshake runs (the server's, an https proxy's, or the
    // server's inside a proxy's tunnel).
    std::optional<std::chrono::steady_clock::time_point> handshake_started;
    int peer_alert = -1;  // the fatal alert the peer sent, if any
    bool common_name_only = false;  // the certificate named no host by subjectAltName
};

namespace {

void ForgetWatch(void*, void* watch, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<std::weak_ptr<TlsWatch>*>(watch);
}

int WatchIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &ForgetWatch);
    return index;
}

std::shared_ptr<TlsWatch> WatchOf(const SSL* ssl) {
    auto* watch = ssl ? static_cast<std::weak_ptr<TlsWatch>*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), WatchIndex()))
                      : nullptr;
    return watch ? watch->lock() : nullptr;
}

void OnTlsInfo(const SSL* ssl, int where, int value) {
    auto watch = WatchOf(ssl);
    if (!watch) return;
    if (where & SSL_CB_HANDSHAKE_START) watch->handshake_started = std::chrono::steady_clock::now();
    if (where & SSL_CB_HANDSHAKE_DONE) watch->handshake_started.reset();
    const bool received = (where & SSL_CB_ALERT) && (where & SSL_CB_READ);
    if (received && (value >> 8) == SSL3_AL_FATAL) watch->peer_alert = value & 0xff;
}

bool NamesAHost(X509* certificate) {
    auto* names =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    bool any = false;
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names) && !any; ++i) {
        const int type = sk_GENERAL_NAME_value(names, i)->type;
        any = type == GEN_DNS || type == GEN_IPADD;
    }
    GENERAL_NAMES_free(names);
    return any;
}

// libcurl matches the host against the subjectAltName, but falls back to the
// common name when the certificate has no DNS or IP name there: such a
// certificate is refused here, before libcurl looks.
int VerifyBySubjectAltName(int ok, X509_STORE_CTX* store) {
    if (!ok || X509_STORE_CTX_get_error_depth(store) != 0) return ok;
    if (NamesAHost(X509_STORE_CTX_get_current_cert(store))) return 1;
    X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (auto watch = WatchOf(ssl)) watch->common_name_only = true;
    return 0;
}

#ifndef _WIN32
bool HasLocalEnd(curl_socket_t socket, std::string_view ip, long port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    char text[INET6_ADDRSTRLEN] = {};
    long bound = -1;
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        bound = ntohs(v4->sin_port);
        if (!::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return false;
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        bound = ntohs(v6->sin6_port);
        if (!::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) return false;
    }
    int type = 0;
    socklen_t type_length = sizeof type;
    return bound == port && ip == text &&
           ::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &type_length) == 0 && type == SOCK_STREAM;
}
#endif

#ifndef _WIN32
// Why the file of trusted certificates at `path` cannot be read; empty when
// it can. A directory opens but does not read.
std::string UnreadableFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::strerror(errno);
    char byte;
    const bool failed = ::read(fd, &byte, 1) < 0 && errno != EAGAIN;
    const int error = errno;
    ::close(fd);
    return failed ? std::strerror(error) : std::string();
}

std::string UnreadableDirectory(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return std::strerror(errno);
    ::closedir(dir);
    return {};
}
#endif

// The value of SSL_CERT_FILE (a file standing for the system's bundle) or
// SSL_CERT_DIR (hashed directories standing for its directory); empty where
// it is unset, and on Windows, whose store has no such variables.
std::string StoreVariable(const char* name) {
#ifdef _WIN32
    (void)name;
    return {};
#else
    const char* value = std::getenv(name);
    return value ? value : "";
#endif
}

// The system store as OpenSSL and Go read it, for the server and an https
// proxy alike: SSL_CERT_FILE, a PEM file, in place of libcurl's built-in
// bundle (its built-in directory is still read), and SSL_CERT_DIR, a
// ':'-separated list of hashed directories, in place of that directory. An
// empty value counts as unset. libcurl matches a kept connection to these
// names, so one made with another store is not reused.
void UseSystemStore(CURL* e, const std::string& file, const std::string& dirs) {
#ifdef _WIN32
    // The native store (CURLSSLOPT_NATIVE_CA), which has no such variables.
    (void)e;
    (void)file;
    (void)dirs;
#else
    if (!file.empty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO, file.c_str());
        curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, file.c_str());
    }
    if (!dirs.empty()) {
        curl_easy_setopt(e, CURLOPT_CAPATH, dirs.c_str());
        curl_easy_setopt(e, CURLOPT_PROXY_CAPATH, dirs.c_str());
    }
#endif
}

// What of the system store cannot be read, as the failure's text; empty when
// all can. libcurl would name no variable, and reads a directory only as it
// looks for an issuer, silently.
std::string UnreadableStore(const std::string& file, const std::string& dirs) {
#ifdef _WIN32
    (void)file;
    (void)dirs;
#else
    if (!file.empty()) {
        if (auto why = UnreadableFile(file); !why.empty()) return StoreFileFault(file, why);
    }
    for (std::size_t start = 0; !dirs.empty() && start <= dirs.size();) {
        const auto end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) continue;  // skipped by OpenSSL too
        if (auto why = UnreadableDirectory(dir); !why.empty())
            return "cannot read the certificate directory " + text::Quote(dir) + " named by SSL_CERT_DIR: " + why;
    }
#endif
    return {};
}

}  // namespace

std::string StoreFileFault(const std::string& path, const std::string& why) {
    return "cannot read the certificate file " + text::Quote(path) + " named by SSL_CERT_FILE: " + why;
}

TlsRules::TlsRules(std::chrono::milliseconds handshake_timeout)
    : handshake_timeout_(handshake_timeout), watch_(std::make_shared<TlsWatch>()) {}

void TlsRules::Configure(CURL* easy, bool insecure_skip_verify, const std::string& ca_file) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, insecure_skip_verify ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, insecure_skip_verify ? 0L : 2L);
    // libcurl's least is TLS 1.0; 1.0 and 1.1 are deprecated (RFC 8996).
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!ca_file.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, ca_file.c_str());
    }
#ifdef _WIN32
    // The system store, for an https proxy as for the server.
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    curl_easy_setopt(easy, CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    // A transport's own CA file (tests') stands in for the system store.
    system_store_ = ca_file.empty();
    store_file_ = system_store_ ? StoreVariable("SSL_CERT_FILE") : std::string();
    store_dirs_ = system_store_ ? StoreVariable("SSL_CERT_DIR") : std::string();
    if (system_store_) UseSystemStore(easy, store_file_, store_dirs_);
}

CURLcode TlsRules::Watch(SSL_CTX* ctx, std::string& store_fault) const {
    const int mode = SSL_CTX_get_verify_mode(ctx);
    // libcurl 7.88 calls this for each new connection alone, before it
    // loads the store: a request on a kept one verifies nothing new.
    if ((mode & SSL_VERIFY_PEER) && system_store_) {
        store_fault = UnreadableStore(store_file_, store_dirs_);
        if (!store_fault.empty()) return CURLE_SSL_CACERT_BADFILE;
    }
    auto watch = std::make_unique<std::weak_ptr<TlsWatch>>(watch_);
    if (!SSL_CTX_set_ex_data(ctx, WatchIndex(), watch.get())) return CURLE_OUT_OF_MEMORY;
    watch.release();  // the context's now, freed with it
    SSL_CTX_set_info_callback(ctx, &OnTlsInfo);
    if (mode & SSL_VERIFY_PEER) SSL_CTX_set_verify(ctx, mode, &VerifyBySubjectAltName);
    return CURLE_OK;
}

bool TlsRules::HandshakeOverdue() const {
    return watch_->handshake_started &&
           std::chrono::steady_clock::now() - *watch_->handshake_started >= handshake_timeout_;
}

// A second more than the handshake's own time, so that HandshakeOverdue,
// with its own words, comes first. libcurl reads the setting at each check.
void TlsRules::GiveTheHandshakeItsTime(CURL* easy, std::chrono::steady_clock::time_point started,
                                       std::chrono::milliseconds& connect_limit) {
    if (!watch_->handshake_started || handshake_given_ == watch_->handshake_started) return;
    handshake_given_ = watch_->handshake_started;
    const auto needed = std::chrono::duration_cast<std::chrono::milliseconds>(*watch_->handshake_started - started) +
                        handshake_timeout_ + std::chrono::seconds(1);
    if (needed <= connect_limit) return;
    connect_limit = needed;
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(needed.count()));
}

int TlsRules::peer_alert() const { return watch_->peer_alert; }

bool TlsRules::common_name_only() const { return watch_->common_name_only; }

// A failed first write of the request into a TLS 1.3 tunnel is what the
// server's refusal at the end of its handshake looks like (its alert and
// reset came before the request went out).
void TlsRules::NoteCutHandshake(CURL* easy, int attempts, long sent_before_request) noexcept {
    long tunnel = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    curl_tlssessioninfo* session = nullptr;
    long sent = 0;  // a CONNECT's bytes included
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &sent);
    if (tunnel < 200 || tunnel >= 300 || attempts < 1 || sent != sent_before_request ||
        curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session ||
        session->backend != CURLSSLBACKEND_OPENSSL || !session->internals)
        return;
    if (SSL_version(static_cast<SSL*>(session->internals)) == TLS1_3_VERSION) handshake_cut_ = true;
}

// Lets OpenSSL read what the socket already holds, once this transfer's
// write has failed, so that the info callback sees the alert. Only on a
// connection that this transfer opened to the server, straight or through a
// plain tunnel (libcurl reads a proxy's answer to CONNECT, or a SOCKS reply,
// to its last byte and no further, so the socket holds only the server's
// bytes). The socket is non-blocking, so nothing waits; the read goes past
// libcurl's own BIO, which may not be entered from here, and anything
// OpenSSL would write meanwhile is dropped. A peek: no answer that could be
// there is taken from libcurl.
void TlsRules::ReadPendingAlert(CURL* easy, const std::vector<curl_socket_t>& opened_sockets) noexcept {
#ifdef _WIN32
    (void)easy;
    (void)opened_sockets;
#else
    if (watch_->peer_alert >= 0) return;
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session ||
        session->backend != CURLSSLBACKEND_OPENSSL || !session->internals)
        return;
    auto* ssl = static_cast<SSL*>(session->internals);
    long local_port = 0;
    char* local_ip = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &local_port) != CURLE_OK || local_port <= 0 ||
        curl_easy_getinfo(easy, CURLINFO_LOCAL_IP, &local_ip) != CURLE_OK || !local_ip)
        return;
    // The connection's socket is the one with its local end; another
    // that libcurl closed may have a new owner by now.
    curl_socket_t connection = CURL_SOCKET_BAD;
    for (const curl_socket_t socket : opened_sockets)
        if (HasLocalEnd(socket, local_ip, local_port)) connection = socket;
    if (connection == CURL_SOCKET_BAD) return;

    BIO* reader = BIO_new_socket(connection, BIO_NOCLOSE);
    BIO* sink = BIO_new(BIO_s_null());
    BIO* libcurl_reader = SSL_get_rbio(ssl);
    BIO* libcurl_writer = SSL_get_wbio(ssl);
    if (!reader || !sink || !libcurl_reader || !libcurl_writer || !BIO_up_ref(libcurl_reader)) {
        BIO_free(reader);
        BIO_free(sink);
        return;
    }
    if (!BIO_up_ref(libcurl_writer)) {
        BIO_free(libcurl_reader);
        BIO_free(reader);
        BIO_free(sink);
        return;
    }
    SSL_set0_rbio(ssl, reader);
    SSL_set0_wbio(ssl, sink);
    char byte;
    (void)SSL_peek(ssl, &byte, 1);
    ERR_clear_error();  // libcurl's failure stands; this read's errors are not its
    SSL_set0_rbio(ssl, libcurl_reader);
    SSL_set0_wbio(ssl, libcurl_writer);
#endif
}

}  // namespace platform::http::detail
