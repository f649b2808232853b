#pragma once
// What all exchanges of one transport share, outliving every exchange:
// libcurl's share of names, TLS sessions and cookies, a pool of idle
// multi/easy pairs that keeps their connections for reuse (a connection
// that holds bytes no request asked for is dropped, never reused), and the
// names to look up again after a connect to them failed.

#include <curl/curl.h>

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/transport.hpp"

namespace platform::http::detail {

struct CurlShared {
    explicit CurlShared(TransportOptions opts);
    ~CurlShared();
    CurlShared(const CurlShared&) = delete;
    CurlShared& operator=(const CurlShared&) = delete;

    // An idle pair, or a new one; either may be null when libcurl has no memory.
    std::pair<CURLM*, CURL*> Acquire();
    // `connection`: the socket the transfer left open for reuse, if any.
    void Release(CURLM* multi, CURL* easy, curl_socket_t connection);

    // libcurl keeps a name's addresses 60 s whatever their TTL: after a
    // failed connect the next transfer there looks the name up again, since
    // the name may have moved ("host:port", as libcurl keys its cache).
    void LookUpAgain(const std::string& name);
    bool TakeStale(const std::string& name);

    TransportOptions options;
    CURLSH* share = nullptr;

private:
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void Unlock(CURL*, curl_lock_data data, void* self);

    static constexpr std::size_t kLocks = 8;
    std::array<std::mutex, kLocks> locks_;
    std::mutex pool_mu_;
    struct Idle {
        CURLM* multi;
        CURL* easy;
        curl_socket_t connection;
    };
    std::vector<Idle> idle_;
    std::mutex stale_mu_;
    std::vector<std::string> stale_;
};

}  // namespace platform::http::detail
