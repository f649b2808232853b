#include "detail/token_cache.hpp"

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "core/current_time.hpp"

namespace core::detail {

namespace {

// How long process exit waits for cancelled renewals to unwind.
constexpr std::chrono::seconds kExitWait{5};

// The renewals running in the process. At exit each is cancelled and the
// exit waits until they have let go of their clients, so that no renewal is
// inside the HTTP or TLS library while its global state is torn down.
class RenewalRegistry {
public:
    static RenewalRegistry& Instance() {
        static auto* registry = new RenewalRegistry;  // never destroyed
        return *registry;
    }

    // The renewal's cancellation context; null once the process is ending.
    platform::http::ContextPtr Enter() {
        static std::once_flag registered;
        std::call_once(registered, [] { std::atexit([] { Instance().Shutdown(); }); });
        std::lock_guard lock(mutex_);
        if (ending_) return nullptr;
        auto ctx = std::make_shared<platform::http::Context>(nullptr, std::nullopt);
        active_.push_back(ctx);
        return ctx;
    }

    void Leave(const platform::http::ContextPtr& ctx) {
        std::lock_guard lock(mutex_);
        std::erase(active_, ctx);
        if (active_.empty()) allEnded_.notify_all();
    }

private:
    void Shutdown() {
        std::unique_lock lock(mutex_);
        ending_ = true;
        for (const auto& ctx : active_) ctx->Cancel();
        allEnded_.wait_for(lock, kExitWait, [this] { return active_.empty(); });
    }

    std::mutex mutex_;
    std::condition_variable allEnded_;
    std::vector<platform::http::ContextPtr> active_;
    bool ending_ = false;
};

}  // namespace

TokenKind& IamTokenKind() {
    static auto* kind = new TokenKind(false);
    return *kind;
}

TokenKind& FenwoldTokenKind() {
    static auto* kind = new TokenKind(true);
    return *kind;
}

platform::ErrorPtr GetAccessTokenError() { return platform::make_error("Error while trying to get access token"); }

std::int64_t TokenCache::now() const {
    std::lock_guard lock(clockMutex_);
    return clock_ ? clock_() : GetCurrentTime();
}

void TokenCache::setClock(std::function<std::int64_t()> now) {
    std::lock_guard lock(clockMutex_);
    clock_ = std::move(now);
}

TokenCache::RecordPtr TokenCache::getTokenData() const {
    std::lock_guard lock(tokenDataMutex_);
    return tokenData_;
}

void TokenCache::setTokenData(RecordPtr record) {
    if (record) {
        // A record a program set holds its token as one fetched does.
        if (record->held.Empty()) record->held = secrets::HoldToken(record->AccessToken);
        heldTokens_.Renew(record->held);
    }
    RecordPtr before;
    std::lock_guard lock(tokenDataMutex_);
    before = std::move(tokenData_);
    tokenData_ = std::move(record);
}

std::optional<TokenRecord> TokenCache::snapshot() const {
    RecordPtr record = getTokenData();
    if (!record) return std::nullopt;
    std::lock_guard lock(kind_.needsRefresh);
    return *record;
}

void TokenCache::set(std::optional<TokenRecord> record) {
    setTokenData(record ? std::make_shared<TokenRecord>(std::move(*record)) : nullptr);
}

bool TokenCache::isTokenValid(const RecordPtr& record) const {
    return record && !record->AccessToken.empty() && now() < record->Expiration;
}

bool TokenCache::needsRefresh(TokenRecord& record) const {
    const std::int64_t current = now();
    std::lock_guard lock(kind_.needsRefresh);
    // Moving the refresh time on lets one request in 60 s start a renewal.
    if (record.RefreshTime >= 0 && current > record.RefreshTime) {
        record.RefreshTime = current + 60;
        return true;
    }
    return false;
}

platform::Result<void> TokenCache::authorize(platform::http::Request& request, const Fetch& fetch,
                                             const std::function<Fetch()>& makeRenewal) {
    auto record = getToken(fetch, makeRenewal);
    if (!record) return record.error();
    request.headers.Set("Authorization", "Bearer " + record.value()->AccessToken);
    request.held.Add(record.value()->held);
    return {};
}

platform::Result<TokenCache::RecordPtr> TokenCache::getToken(const Fetch& fetch,
                                                            const std::function<Fetch()>& makeRenewal) {
    // The request goes on with the record it took here (or the one its own
    // fetch made), whatever a renewal does to the cache meanwhile.
    RecordPtr record = getTokenData();
    if (!isTokenValid(record)) {
        auto fetched = synchronizedRequestToken(fetch);
        if (!fetched) return fetched.error();
        record = std::move(fetched.value());
    } else if (needsRefresh(*record)) {
        startRenewal(makeRenewal());
    }
    if (record && !record->AccessToken.empty()) return record;
    return GetAccessTokenError();
}

platform::Result<TokenCache::RecordPtr> TokenCache::synchronizedRequestToken(const Fetch& fetch) {
    std::lock_guard lock(kind_.requestToken);
    // Requests that waited behind a successful fetch use its token.
    if (RecordPtr record = getTokenData(); isTokenValid(record)) return record;
    return invokeRequestTokenData(fetch, nullptr);
}

platform::Result<TokenCache::RecordPtr> TokenCache::invokeRequestTokenData(const Fetch& fetch,
                                                                         const platform::http::ContextPtr& ctx) {
    auto fetched = fetch(ctx);
    if (!fetched) {
        if (kind_.clearOnFailure) setTokenData(nullptr);
        return fetched.error();
    }
    auto record = std::make_shared<TokenRecord>(std::move(fetched.value()));
    setTokenData(record);
    return record;
}

void TokenCache::startRenewal(Fetch renewal) {
    platform::http::ContextPtr ctx = RenewalRegistry::Instance().Enter();
    if (!ctx) return;  // the process is ending
    {
        std::lock_guard lock(renewalMutex_);
        ++renewals_;
    }
    try {
        std::thread([self = shared_from_this(), renewal = std::move(renewal), ctx]() mutable {
            (void)self->invokeRequestTokenData(renewal, ctx);  // nobody reads the outcome
            renewal = nullptr;  // its client goes before the exit wait is released
            self->renewalEnded();
            RenewalRegistry::Instance().Leave(ctx);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: this renewal is skipped, the next due one tries again.
        renewalEnded();
        RenewalRegistry::Instance().Leave(ctx);
    }
}

void TokenCache::renewalEnded() {
    std::lock_guard lock(renewalMutex_);
    --renewals_;
    renewalEnded_.notify_all();
}

void TokenCache::waitForRenewals() const {
    std::unique_lock lock(renewalMutex_);
    renewalEnded_.wait(lock, [this] { return renewals_ == 0; });
}

}  // namespace core::detail
