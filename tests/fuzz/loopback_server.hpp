#pragma once
// A raw TCP listener on 127.0.0.1 for the fuzz targets that talk to the
// transport: started once per process, each connection served on a thread
// of its own by the target's handler, with the byte-level helpers a handler
// needs. The listener is never stopped: it lives as long as the process.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace fuzz {

class LoopbackServer {
public:
    using Clock = std::chrono::steady_clock;
    // Serves one accepted connection; the socket is closed after it returns.
    using Handler = std::function<void(int fd)>;

    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_fd_, 64) != 0 ||
            ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::perror("loopback listener");
            std::abort();
        }
        port_ = ntohs(addr.sin_port);
        std::thread([this] { Accept(); }).detach();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Waits until every connection made before the call has been accepted
    // and served to its end (the client has closed its connections, so
    // each handler ends on its own); false past `limit`, and unsettled()
    // then says what was left. A connection still in the backlog would
    // otherwise be served with the next input.
    bool Settle(std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        // Accepting is in order: once a marker connection made now is
        // accepted, so is every connection before it.
        const int marker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (marker < 0 || ::bind(marker, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(marker, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::perror("marker connection");
            std::abort();
        }
        {
            std::lock_guard<std::mutex> lock(mu_);
            marker_port_ = ntohs(addr.sin_port);
            marker_seen_ = false;
        }
        addr.sin_port = htons(static_cast<std::uint16_t>(port_));
        const int connect_error = Connect(marker, addr, until);
        const bool connected = connect_error == 0;
        std::unique_lock<std::mutex> lock(mu_);
        const bool accepted = connected && changed_.wait_until(lock, until, [this] { return marker_seen_; });
        const bool settled = accepted && changed_.wait_until(lock, until, [this] { return active_ == 0; });
        if (!settled) unsettled_ = Describe(connect_error, accepted);
        marker_port_ = -1;
        lock.unlock();
        ::close(marker);
        return settled;
    }

    // What the last failed Settle found.
    std::string unsettled() {
        std::lock_guard<std::mutex> lock(mu_);
        return unsettled_;
    }

private:
    // Connects `fd`; 0 or the error. libFuzzer's timer signal (-timeout) can
    // interrupt connect, whose handshake then goes on without it: its end is
    // waited for, not taken for a failure.
    static int Connect(int fd, const sockaddr_in& addr, Clock::time_point until) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return 0;
        if (errno != EINTR) return errno;
        pollfd p{fd, POLLOUT, 0};
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (ready > 0) break;
            if (ready == 0) return ETIMEDOUT;
            if (errno != EINTR) return errno;
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
        return error;
    }

    // Which side still holds each connection that is served: a handler
    // whose peer has closed (CLOSE_WAIT) has missed the end, a peer still
    // ESTABLISHED has not let go. Called with mu_ held.
    std::string Describe(int connect_error, bool accepted) const {
        std::string text;
        if (connect_error != 0) {
            text = std::string("the marker connection failed: ") + std::strerror(connect_error);
        } else if (!accepted) {
            text = "the marker connection was not accepted";
        } else {
            text = std::to_string(active_) + " connections still served:";
        }
        const auto now = Clock::now();
        for (const auto& [fd, served] : served_) {
            tcp_info info{};
            socklen_t size = sizeof info;
            const bool known = ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0;
            text += " [from port " + std::to_string(served.peer_port) + ", " +
                    std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - served.since).count()) +
                    " ms, " + (known ? StateName(info.tcpi_state) : "state unknown") + "]";
        }
        if (accept_failures_ > 0)
            text += "; accepting failed " + std::to_string(accept_failures_) + " times, last: " +
                    std::strerror(accept_error_);
        return text;
    }

    static std::string StateName(unsigned state) {
        switch (state) {
            case TCP_ESTABLISHED: return "ESTABLISHED";
            case TCP_CLOSE_WAIT: return "CLOSE_WAIT (the peer has closed)";
            case TCP_FIN_WAIT1: return "FIN_WAIT1";
            case TCP_FIN_WAIT2: return "FIN_WAIT2";
            case TCP_LAST_ACK: return "LAST_ACK";
            case TCP_CLOSE: return "CLOSED";
            default: return "TCP state " + std::to_string(state);
        }
    }

    void Accept() {
        for (;;) {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
            if (fd < 0) {
                const int error = errno;
                {
                    std::lock_guard<std::mutex> lock(mu_);
                    ++accept_failures_;
                    accept_error_ = error;
                }
                // Out of descriptors or memory, accept fails at once until
                // some are freed: waiting a little leaves the CPU to the
                // handlers that free them.
                if (error != EINTR && error != ECONNABORTED) ::poll(nullptr, 0, 10);
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(mu_);
                if (ntohs(peer.sin_port) == marker_port_) {
                    marker_seen_ = true;
                    changed_.notify_all();
                    ::close(fd);
                    continue;
                }
            }
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            {
                std::lock_guard<std::mutex> lock(mu_);
                ++active_;
                served_[fd] = Served{ntohs(peer.sin_port), Clock::now()};
            }
            std::thread([this, fd] {
                handler_(fd);
                std::lock_guard<std::mutex> lock(mu_);
                // Closed under the lock: Describe never asks about a
                // descriptor that has been reused.
                served_.erase(fd);
                ::close(fd);
                if (--active_ == 0) changed_.notify_all();
            }).detach();
        }
    }

    Handler handler_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::mutex mu_;
    std::condition_variable changed_;
    int active_ = 0;
    int marker_port_ = -1;
    bool marker_seen_ = false;
    struct Served {
        int peer_port;
        Clock::time_point since;
    };
    std::map<int, Served> served_;  // by descriptor
    long accept_failures_ = 0;
    int accept_error_ = 0;
    std::string unsettled_;
};

// Reads what is there within `wait` into `into`; false on the peer's end,
// an error or nothing in time. A signal (libFuzzer's timer) is none of
// these: the wait goes on.
inline bool ReadSome(int fd, std::string& into, std::chrono::milliseconds wait) {
    const auto until = LoopbackServer::Clock::now() + wait;
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - LoopbackServer::Clock::now());
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready > 0) break;
        if (ready == 0 || errno != EINTR) return false;
    }
    char buffer[65536];
    ssize_t n;
    do {
        n = ::recv(fd, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// A request head (through its blank line) taken off the front of `pending`,
// reading more as needed; nothing when the peer ends or stays silent for
// `wait`.
inline std::optional<std::string> ReadHead(int fd, std::string& pending, std::chrono::milliseconds wait) {
    for (;;) {
        const auto end = pending.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::string head = pending.substr(0, end + 4);
            pending.erase(0, end + 4);
            return head;
        }
        if (pending.size() > 1 << 20 || !ReadSome(fd, pending, wait)) return std::nullopt;
    }
}

inline bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The value of the first header of the name (any case) in a request head,
// trimmed of blanks; nothing when absent.
inline std::optional<std::string> HeadValue(std::string_view head, std::string_view name) {
    std::size_t pos = head.find("\r\n");
    while (pos != std::string_view::npos && pos + 2 < head.size()) {
        const std::size_t start = pos + 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string_view line = head.substr(start, end - start);
        const auto colon = line.find(':');
        if (colon == name.size()) {
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i)
                same = std::tolower(static_cast<unsigned char>(line[i])) ==
                       std::tolower(static_cast<unsigned char>(name[i]));
            if (same) {
                std::string_view value = line.substr(colon + 1);
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
                while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
                return std::string(value);
            }
        }
        pos = end;
    }
    return std::nullopt;
}

// Sends what is left of the answer's direction, then reads until the peer
// closes (at most `wait`), so that closing never resets a connection whose
// last bytes the peer has not read yet.
inline void CloseGracefully(int fd, std::chrono::milliseconds wait) {
    ::shutdown(fd, SHUT_WR);
    std::string drain;
    const auto until = LoopbackServer::Clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - LoopbackServer::Clock::now());
        // Never a negative wait: poll would take it for no limit at all.
        if (left <= std::chrono::milliseconds::zero()) break;
        drain.clear();
        if (!ReadSome(fd, drain, left)) break;
    }
}

}  // namespace fuzz
