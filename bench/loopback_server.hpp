#pragma once
// A plain socket server on 127.0.0.1 for the benchmarks that read answers
// from a local server: each connection is served on a thread of its own by
// the given function, which writes pre-built bytes so that the server is
// never what a benchmark measures.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace bench {

// Writes all of `data`; false once the peer has gone.
inline bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// curl's own transfer time in seconds (its process start not counted) for
// `curl -s -o /dev/null <arguments>`, or -1 when it fails.
inline double CurlSeconds(const std::string& arguments) {
    const std::string command = "curl -s -o /dev/null -w '%{time_total}' " + arguments;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return -1;
    char text[64] = {0};
    const bool read = std::fgets(text, sizeof text, out) != nullptr;
    if (::pclose(out) != 0 || !read) return -1;
    return std::strtod(text, nullptr);
}

class LoopbackServer {
public:
    // `serve` owns the connection's socket and closes it.
    explicit LoopbackServer(std::function<void(int fd)> serve) : serve_(std::move(serve)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            while (true) {
                int fd = ::accept(listen_, nullptr, nullptr);
                if (fd < 0) return;
                std::thread([this, fd] { serve_(fd); }).detach();
            }
        });
    }
    ~LoopbackServer() {
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::function<void(int)> serve_;
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace bench
