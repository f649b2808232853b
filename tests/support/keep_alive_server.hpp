#pragma once
// A keep-alive HTTP/1.1 server on 127.0.0.1 whose case decides what becomes
// of each request: an answer, its connection dropped by a close or a reset
// once the request has been read whole, or both (its Content-Length or chunked
// body). Every request is recorded with the number of the connection it
// came on, in the order connections were accepted.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class KeepAliveServer {
public:
    struct Received {
        int connection = 0;  // 0 for the first connection accepted, and so on
        std::string head;    // request line and header lines, through the blank line
        std::string body;    // decoded from its framing
        // The head asked for a 100 Continue: its body is not read, and the
        // action answers the head alone.
        bool expects_continue = false;
    };
    enum class Drop { None, Close, Reset };
    struct Action {
        std::string answer;  // bytes written back, before the drop if any
        Drop drop = Drop::None;
        // From now on the server listens no more: a new connection is refused.
        bool stop_listening = false;
    };
    // `index`: the request's place among all received so far. Called on the
    // server's thread with its lock held: it may not call the server.
    using Script = std::function<Action(const Received& request, std::size_t index)>;

    explicit KeepAliveServer(Script script);
    ~KeepAliveServer();
    KeepAliveServer(const KeepAliveServer&) = delete;
    KeepAliveServer& operator=(const KeepAliveServer&) = delete;

    std::string url() const;
    std::vector<Received> requests() const;
    // Writes bytes on an open connection, at once (on loopback they are in
    // the client's socket when this returns).
    bool SendOn(int connection, const std::string& bytes);

    // The method of a request head ("POST").
    static std::string MethodOf(const Received& request);

private:
    struct Connection;
    void Run();
    bool Serve(Connection& c);

    Script script_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::vector<Connection*> connections_;
    int accepted_ = 0;
    std::vector<Received> requests_;
    std::thread thread_;
};

}  // namespace test_support
