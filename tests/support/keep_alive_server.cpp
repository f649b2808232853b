/*
 * Runs one background thread that polls the listening socket and the open connections, cuts whole
 * requests out of the bytes that arrive and lets the script choose each answer and the fate of its
 * connection. Run accepts and polls, Serve reads and acts, and TakeRequest does the framing with
 * the helpers above it. One mutex guards the connections and the recorded requests, which the
 * test's thread reaches through requests and SendOn. Destruction joins the thread before it frees
 * what that thread uses.
 */
#include "support/keep_alive_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "support/http_server.hpp"

namespace test_support {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The value of a header in a lower-cased head, or nothing.
std::optional<std::string> HeaderOf(const std::string& lower_head, const std::string& name) {
    // The leading line break ties the match to the start of a header line, so neither the request
    // line nor the tail of a longer name matches.
    const auto at = lower_head.find("\r\n" + name + ":");
    if (at == std::string::npos) return std::nullopt;
    // The 3 covers the line break and the colon: for "expect" the value starts 6 + 3 = 9
    // characters after the match.
    const auto start = at + name.size() + 3;
    std::string value = lower_head.substr(start, lower_head.find("\r\n", start) - start);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    return value;
}

// A number of the given base, or nothing when `text` is not one.
std::optional<std::size_t> Number(const std::string& text, int base) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, base);
    // The whole text must be consumed: "1a" in base 16 gives 26, in base 10 nothing.
    if (text.empty() || *end != '\0') return std::nullopt;
    return static_cast<std::size_t>(n);
}

// A chunked body at the front of `in` from `at`: its decoded bytes and
// where it ends; nothing while it is incomplete (or malformed).
std::optional<std::pair<std::string, std::size_t>> Unchunk(const std::string& in, std::size_t at) {
    // Traced on "5\r\nhello\r\n0\r\n\r\n" from 0: the size line ends at 1, the data starts at 3,
    // the next size line at 10, the trailers at 13, and the returned end is 15.
    std::string body;
    for (;;) {
        const auto line_end = in.find("\r\n", at);
        if (line_end == std::string::npos) return std::nullopt;
        const auto parsed = Number(in.substr(at, line_end - at), 16);
        if (!parsed) return std::nullopt;
        const std::size_t size = *parsed;
        at = line_end + 2;
        if (size == 0) {
            // Trailers, then the blank line.
            for (;;) {
                const auto end = in.find("\r\n", at);
                if (end == std::string::npos) return std::nullopt;
                const bool blank = end == at;
                at = end + 2;
                if (blank) return std::make_pair(std::move(body), at);
            }
        }
        // The 2 is the line break after the chunk's data, which must have arrived too.
        if (in.size() < at + size + 2) return std::nullopt;
        body.append(in, at, size);
        at += size + 2;
    }
}

// The whole request at the front of `in`, taken off it; nothing while it
// is incomplete. A head that expects a 100 Continue is taken alone.
std::optional<KeepAliveServer::Received> TakeRequest(std::string& in) {
    const auto head_end = in.find("\r\n\r\n");
    if (head_end == std::string::npos) return std::nullopt;
    KeepAliveServer::Received request;
    request.head = in.substr(0, head_end + 4);
    const std::string lower = Lower(request.head);
    std::size_t end = head_end + 4;
    if (HeaderOf(lower, "expect") == "100-continue") {
        request.expects_continue = true;
    } else if (auto coding = HeaderOf(lower, "transfer-encoding"); coding && coding->find("chunked") != std::string::npos) {
        auto body = Unchunk(in, end);
        // Returning before the erase leaves `in` untouched, so the next read parses the request
        // again from its start.
        if (!body) return std::nullopt;
        request.body = std::move(body->first);
        end = body->second;
    } else if (auto length = HeaderOf(lower, "content-length")) {
        // A length that is not a number counts as 0.
        const auto n = Number(*length, 10).value_or(0);
        if (in.size() < end + n) return std::nullopt;
        request.body = in.substr(end, n);
        end += n;
    }
    // Bytes past this request stay, as they may begin the next one on the same connection.
    in.erase(0, end);
    return request;
}

}  // namespace

// `number` is the order of acceptance and stays the same when other connections go; `pending`
// holds bytes read but not yet taken as a request.
struct KeepAliveServer::Connection {
    int fd;
    int number;
    std::string pending;
};

// Listening comes before the thread starts, so port_ is set for url() and Run has its socket from
// the first poll.
KeepAliveServer::KeepAliveServer(Script script) : script_(std::move(script)) {
    listen_fd_ = ListenOnLoopback(port_, "keep-alive server");
    thread_ = std::thread([this] { Run(); });
}

KeepAliveServer::~KeepAliveServer() {
    stop_ = true;
    // Run notices stop_ after at most one 50 ms poll when idle; only then can the sockets be
    // closed without the lock.
    thread_.join();
    for (auto* c : connections_) {
        ::close(c->fd);
        delete c;
    }
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string KeepAliveServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<KeepAliveServer::Received> KeepAliveServer::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

// False when the connection is gone or not all bytes were taken. MSG_NOSIGNAL turns a write to a
// closed peer into an error instead of a SIGPIPE that would end the test process.
bool KeepAliveServer::SendOn(int connection, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto* c : connections_) {
        if (c->number == connection)
            return ::send(c->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    return false;
}

std::string KeepAliveServer::MethodOf(const Received& request) { return request.head.substr(0, request.head.find(' ')); }

void KeepAliveServer::Run() {
    while (!stop_) {
        // Slot 0 is the listener, so connection i - 1 sits in slot i. Once listen_fd_ is -1, poll
        // skips that slot.
        std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> lock(mu_);
            for (auto* c : connections_) fds.push_back({c->fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
        std::lock_guard<std::mutex> lock(mu_);
        std::vector<Connection*> kept;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            // The indices still match after the lock was released for the poll, because only this
            // thread changes connections_.
            Connection* c = connections_[i - 1];
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || Serve(*c)) {
                kept.push_back(c);
                continue;
            }
            ::close(c->fd);
            delete c;
        }
        // Accepting waits until after the sweep, since a new connection has no slot in fds.
        connections_ = std::move(kept);
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept(listen_fd_, nullptr, nullptr);
            // The script may have closed the listener during this sweep; accept then fails and
            // nothing is added.
            if (fd >= 0) connections_.push_back(new Connection{fd, accepted_++, {}});
        }
    }
}

// Reads what came and acts on each whole request; false once the
// connection is to go (the peer closed it, or the script dropped it).
bool KeepAliveServer::Serve(Connection& c) {
    char buffer[65536];
    // One recv per readiness report, so the thread does not block here while holding the lock.
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    c.pending.append(buffer, static_cast<std::size_t>(n));
    while (auto request = TakeRequest(c.pending)) {
        request->connection = c.number;
        requests_.push_back(*request);
        // The request is recorded first, so its index is the size less one: 0 for the first.
        const Action action = script_(*request, requests_.size() - 1);
        if (action.stop_listening && listen_fd_ >= 0) {
            ::close(listen_fd_);
            listen_fd_ = -1;
        }
        ::send(c.fd, action.answer.data(), action.answer.size(), MSG_NOSIGNAL);
        if (action.drop == Drop::Reset) {
            // Lingering for zero seconds makes the close in Run send a reset instead of an orderly
            // end.
            const linger abort_on_close{1, 0};
            ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
        }
        // Further requests already in `pending` are dropped unrecorded with the connection.
        if (action.drop != Drop::None) return false;
    }
    return true;
}

}  // namespace test_support
