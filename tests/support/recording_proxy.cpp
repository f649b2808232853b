/*
 * Accepts loopback connections on one thread and serves each on a worker thread of its own, which
 * reads one request head, records it and then follows the script. For Pass, the worker resolves
 * the target through the options' table, connects, and relays bytes both ways until a side ends or
 * the proxy stops. Workers and the test's own thread share the records under mu_, while stop_ and
 * target_spoke_ are atomics read without it. Waits for readable data are cut into short slices so
 * that stop_ is noticed, and the destructor relies on this to join the threads.
 */
#include "support/recording_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "support/http_server.hpp"

namespace test_support {

namespace {

// The longest single poll, and so about how long a waiting thread takes to notice stop_.
constexpr int kSliceMs = 50;
// Checked before each read, so the bytes held may pass it by less than one buffer. A head still
// unfinished then is dropped unrecorded.
constexpr std::size_t kMaxHead = 64 * 1024;

// Waits until `fd` can be read, the proxy stops, or `fd` fails.
bool WaitReadable(int fd, const std::atomic<bool>& stop) {
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, kSliceMs);
        if (n < 0) return false;
        // A hang-up or socket error also counts as readable; the read that follows reports it.
        if (n > 0) return true;
    }
    return false;
}

// One side of a connection: the plain socket or TLS over it.
struct Side {
    int fd = -1;
    SSL* ssl = nullptr;

    long Read(char* buffer, std::size_t size, const std::atomic<bool>& stop) const {
        // Bytes that OpenSSL has already decrypted no longer show on the socket, so polling first
        // could wait for data that is already here.
        if (ssl && SSL_pending(ssl) > 0) return SSL_read(ssl, buffer, static_cast<int>(size));
        if (!WaitReadable(fd, stop)) return -1;
        if (ssl) return SSL_read(ssl, buffer, static_cast<int>(size));
        return ::recv(fd, buffer, size, 0);
    }
    bool Write(const std::string& bytes) const {
        // A send may take only part of the bytes, so the loop goes on from where the last one
        // ended. An empty string succeeds without a write.
        for (std::size_t sent = 0; sent < bytes.size();) {
            const long n = ssl ? SSL_write(ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                               : ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
};

// Takes a numeric IPv4 address only and looks up no name. Returns a connected socket that the
// caller closes, or -1.
int ConnectTo(const std::string& address, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string Answer(int status) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\nContent-Length: 0\r\n";
    // A 407 must carry a challenge, which tells the client which scheme to use for its
    // credentials.
    if (status == 407) head += "Proxy-Authenticate: Basic realm=\"proxy\"\r\n";
    return head + "Connection: close\r\n\r\n";
}

bool StartsWithIgnoreCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace

RecordingProxy::RecordingProxy(Options options) : options_(std::move(options)) {
    // A client that hangs up must not end the test process on a write.
    std::signal(SIGPIPE, SIG_IGN);
    if (options_.tls) {
        tls_ = SSL_CTX_new(TLS_server_method());
        if (!tls_ || SSL_CTX_use_certificate_chain_file(tls_, HttpServer::CertificateFile().c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(tls_, HttpServer::KeyFile().c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("the proxy's certificate could not be loaded");
    }
    // The thread starts last because Accept uses the listening socket and its workers use tls_.
    listen_fd_ = ListenOnLoopback(port_, "the recording proxy");
    acceptor_ = std::thread([this] { Accept(); });
}

// The order matters. Once the acceptor is joined no worker can be added; the workers are then
// joined without mu_, since they may still need it to record; and tls_ is freed only after the
// last of them has ended.
RecordingProxy::~RecordingProxy() {
    stop_ = true;
    acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mu_);
        workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
    ::close(listen_fd_);
    if (tls_) SSL_CTX_free(tls_);
}

std::string RecordingProxy::url() const {
    return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> RecordingProxy::heads() const {
    std::lock_guard<std::mutex> lock(mu_);
    return heads_;
}

std::vector<std::string> RecordingProxy::request_lines() const {
    std::vector<std::string> lines;
    // heads() returns a copy made under the lock, so the loop runs without it.
    for (const auto& head : heads()) lines.push_back(head.substr(0, head.find("\r\n")));
    return lines;
}

int RecordingProxy::connections() const {
    std::lock_guard<std::mutex> lock(mu_);
    return connections_;
}

bool RecordingProxy::saw(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mu_);
    // The pieces are joined as they arrive, so a text split over two reads of one tunnel can still
    // match. If the client speaks TLS inside the tunnel, these bytes are its ciphertext.
    if (client_bytes_.find(text) != std::string::npos) return true;
    for (const auto& head : heads_)
        if (head.find(text) != std::string::npos) return true;
    return false;
}

void RecordingProxy::Record(const std::string& head) {
    std::lock_guard<std::mutex> lock(mu_);
    heads_.push_back(head);
}

void RecordingProxy::Forwarded(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    client_bytes_ += bytes;
}

void RecordingProxy::Accept() {
    while (WaitReadable(listen_fd_, stop_)) {
        const int client = ::accept(listen_fd_, nullptr, nullptr);
        if (client < 0) continue;
        std::lock_guard<std::mutex> lock(mu_);
        // Counted before any byte is read, so a connection that never sends a whole head counts
        // here but adds nothing to heads_.
        ++connections_;
        workers_.emplace_back([this, client] { Serve(client); });
    }
}

void RecordingProxy::Serve(int client) {
    char buffer[16384];
    // Comes before any TLS call, so the client's first handshake message is read and dropped. The
    // socket stays open until the proxy stops, even if the client has finished sending.
    if (options_.script == Script::StallHandshake) {
        while (WaitReadable(client, stop_) && ::recv(client, buffer, sizeof buffer, 0) > 0) {
        }
        while (!stop_) ::poll(nullptr, 0, kSliceMs);
        ::close(client);
        return;
    }
    Side side{client, nullptr};
    // Says goodbye in TLS before the socket closes. SSL_free leaves the descriptor open, because
    // SSL_set_fd does not hand over its ownership.
    auto finish = [&] {
        if (side.ssl) {
            SSL_shutdown(side.ssl);
            SSL_free(side.ssl);
        }
        ::close(client);
    };
    if (tls_) {
        side.ssl = SSL_new(tls_);
        SSL_set_fd(side.ssl, client);
        if (SSL_accept(side.ssl) != 1) return finish();
    }

    std::string bytes;
    while (bytes.find("\r\n\r\n") == std::string::npos && bytes.size() < kMaxHead) {
        const long n = side.Read(buffer, sizeof buffer, stop_);
        if (n <= 0) return finish();
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    const auto end = bytes.find("\r\n\r\n");
    if (end == std::string::npos) return finish();
    // Keeps the line end of the last header and drops the blank line: "GET / HTTP/1.1\r\nHost:
    // a\r\n\r\nxyz" gives a head ending in "Host: a\r\n" and the rest "xyz". The header loop below
    // needs that final line end.
    const std::string head = bytes.substr(0, end + 2);
    const std::string rest = bytes.substr(end + 4);
    // Recorded before the script acts, so a closed, stalled or refused request shows in heads()
    // too.
    Record(head);

    switch (options_.script) {
        case Script::Close:
            return finish();
        case Script::Stall:
            while (!stop_ && WaitReadable(client, stop_)) {
                if (side.Read(buffer, sizeof buffer, stop_) <= 0) break;
            }
            while (!stop_) ::poll(nullptr, 0, kSliceMs);
            return finish();
        case Script::Answer:
            side.Write(Answer(options_.status));
            return finish();
        case Script::Pass:
        case Script::StallHandshake:
            break;
    }

    // "CONNECT host:port HTTP/1.1" or "GET http://host:port/path HTTP/1.1".
    const std::string line = head.substr(0, head.find("\r\n"));
    // The first and the last space bound the target; a line with fewer than two spaces gets 502.
    const auto sp1 = line.find(' ');
    const auto sp2 = line.rfind(' ');
    if (sp1 == std::string::npos || sp2 <= sp1) {
        side.Write(Answer(502));
        return finish();
    }
    const std::string method = line.substr(0, sp1);
    std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const bool tunnel = method == "CONNECT";
    std::string path = "/";
    if (!tunnel) {
        if (side.ssl || target.rfind("http://", 0) != 0) {
            side.Write(Answer(502));
            return finish();
        }
        target = target.substr(7);
        if (auto slash = target.find('/'); slash != std::string::npos) {
            path = target.substr(slash);
            target = target.substr(0, slash);
        }
    }
    // "svc.test:8443" splits into the name and port 8443; without a colon the port is 443 for a
    // tunnel and 80 otherwise.
    const auto colon = target.rfind(':');
    std::string name = colon == std::string::npos ? target : target.substr(0, colon);
    int port = tunnel ? 443 : 80;
    if (colon != std::string::npos) port = std::atoi(target.substr(colon + 1).c_str());
    std::string address;
    // The table wins over the literal form. A name that merely begins with "127." gets past this
    // test but fails in ConnectTo, which ends in 502 as well.
    if (auto known = options_.hosts.find(name); known != options_.hosts.end()) address = known->second;
    else if (name.rfind("127.", 0) == 0) address = name;
    const int upstream = address.empty() ? -1 : ConnectTo(address, port);
    if (upstream < 0) {
        side.Write(Answer(502));
        return finish();
    }

    if (tunnel) {
        side.Write("HTTP/1.1 200 Connection established\r\n\r\n");
    } else {
        // The origin form, one request: the answer ends the connection.
        std::string request = method + " " + path + line.substr(sp2) + "\r\n";
        std::size_t at = line.size() + 2;
        // Copies the header lines except those meant for the proxy, such as its credentials, and
        // the client's Connection line. The "Connection: close" added below asks the target to
        // hang up after its answer, which ends the relay.
        while (at < head.size()) {
            const auto next = head.find("\r\n", at);
            const std::string field = head.substr(at, next - at);
            at = next + 2;
            if (!StartsWithIgnoreCase(field, "proxy-") && !StartsWithIgnoreCase(field, "connection:"))
                request += field + "\r\n";
        }
        Side{upstream, nullptr}.Write(request + "Connection: close\r\n\r\n");
    }
    // Bytes that came in the same read as the head, such as a body or the tunnel's first data,
    // would otherwise be lost.
    if (!rest.empty()) {
        Forwarded(rest);
        Side{upstream, nullptr}.Write(rest);
    }
    // Both ways until either side ends.
    bool reset = false;  // by the target
    for (bool open = true; open && !stop_;) {
        pollfd p[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        // Decrypted bytes waiting in OpenSSL do not wake poll, so the poll then returns at once
        // and the client side is marked readable by hand.
        const bool pending = side.ssl && SSL_pending(side.ssl) > 0;
        if (::poll(p, 2, pending ? 0 : kSliceMs) <= 0 && !pending) continue;
        if (pending) p[0].revents |= POLLIN;
        for (int i = 0; i < 2 && open; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const long n = i == 0 && side.ssl ? SSL_read(side.ssl, buffer, sizeof buffer)
                                              : ::recv(p[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                // Only a reset by the target counts, not its orderly close (n is 0) or an error on
                // the client's side.
                reset = i == 1 && n < 0 && errno == ECONNRESET;
                open = false;
                break;
            }
            const std::string piece(buffer, static_cast<std::size_t>(n));
            if (i == 0) {
                Forwarded(piece);
                open = Side{upstream, nullptr}.Write(piece);
            } else {
                // Set before the write, so a client that has received the bytes finds
                // target_spoke() true.
                target_spoke_ = true;
                open = side.Write(piece);
            }
        }
    }
    ::close(upstream);
    // Lingering for zero seconds makes close send a reset in place of the normal end of the
    // connection.
    if (reset && options_.pass_reset_on) {
        // No TLS close either: the connection just ends.
        const linger abort{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        if (side.ssl) SSL_free(side.ssl);
        ::close(client);
        return;
    }
    finish();
}

}  // namespace test_support
