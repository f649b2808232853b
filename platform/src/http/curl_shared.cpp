#include "curl_shared.hpp"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include <algorithm>

namespace platform::http::detail {

namespace {

constexpr std::size_t kMaxIdleHandles = 16;

// One connection per multi handle, the last one used: the one whose socket
// the pool watches while it is idle.
CURLM* NewMulti() {
    CURLM* multi = curl_multi_init();
    if (multi) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
    return multi;
}

// libcurl 7.88 reuses a connection that has bytes waiting (it only looks
// for a close), and then reads them as the next answer.
bool HeldBytesWhileIdle(curl_socket_t connection) {
    if (connection == CURL_SOCKET_BAD) return false;
    pollfd waiting{connection, POLLIN, 0};
#ifdef _WIN32
    return ::WSAPoll(&waiting, 1, 0) != 0;
#else
    return ::poll(&waiting, 1, 0) != 0;
#endif
}

}  // namespace

CurlShared::CurlShared(TransportOptions opts) : options(opts) {
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    if (options.cookies) curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

CurlShared::~CurlShared() {
    for (auto& pair : idle_) {
        curl_easy_cleanup(pair.easy);
        curl_multi_cleanup(pair.multi);
    }
    curl_share_cleanup(share);
}

void CurlShared::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CurlShared*>(self)->locks_[static_cast<std::size_t>(data) % kLocks].lock();
}

void CurlShared::Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlShared*>(self)->locks_[static_cast<std::size_t>(data) % kLocks].unlock();
}

std::pair<CURLM*, CURL*> CurlShared::Acquire() {
    Idle pair{};
    {
        std::lock_guard<std::mutex> lock(pool_mu_);
        if (!idle_.empty()) {
            pair = idle_.back();
            idle_.pop_back();
        }
    }
    if (!pair.multi) return {NewMulti(), curl_easy_init()};
    if (HeldBytesWhileIdle(pair.connection)) {
        // Bytes that came after the answer belong to no request: the
        // connection goes, and the next answer is not read behind them.
        curl_multi_cleanup(pair.multi);
        pair.multi = NewMulti();
    }
    return {pair.multi, pair.easy};
}

void CurlShared::Release(CURLM* multi, CURL* easy, curl_socket_t connection) {
    // libcurl 7.88 loses the list of cookie files on a reset and leaks it;
    // clearing the setting first frees it and keeps the shared jar.
    if (options.cookies) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, nullptr);
    curl_easy_reset(easy);
    std::lock_guard<std::mutex> lock(pool_mu_);
    if (idle_.size() < kMaxIdleHandles) {
        idle_.push_back({multi, easy, connection});
        return;
    }
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
}

void CurlShared::LookUpAgain(const std::string& name) {
    std::lock_guard<std::mutex> lock(stale_mu_);
    if (std::find(stale_.begin(), stale_.end(), name) == stale_.end()) stale_.push_back(name);
}

bool CurlShared::TakeStale(const std::string& name) {
    std::lock_guard<std::mutex> lock(stale_mu_);
    auto found = std::find(stale_.begin(), stale_.end(), name);
    if (found == stale_.end()) return false;
    stale_.erase(found);
    return true;
}

}  // namespace platform::http::detail
