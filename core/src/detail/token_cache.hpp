#pragma once
// The token cache that both token authenticators share: the cached record,
// the validity and renewal tests, synchronous fetches under the kind's
// process-wide lock and background renewals.
//
// A renewal runs on a detached thread that owns a reference to the cache and
// copies of everything its fetch needs, so it never outlives what it uses.
// At process exit running renewals are cancelled and awaited before the
// libraries' static state goes away.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/secret_registry.hpp"
#include "platform/http/context.hpp"
#include "platform/http/transport.hpp"
#include "platform/result.hpp"

namespace core::detail {

// Times are whole seconds since 1970-01-01 UTC.
struct TokenRecord {
    std::string AccessToken;
    std::int64_t RefreshTime = 0;
    std::int64_t Expiration = 0;
    // The token (and what came with it, a refresh token) in the secrets
    // registry, while the record or a request that took it (authorize) lives.
    secrets::Held held;
};

// The process-wide locks of one kind of token authenticator and how a failed
// fetch treats the cached token.
struct TokenKind {
    explicit TokenKind(bool clear) : clearOnFailure(clear) {}
    std::mutex requestToken;  // one synchronous fetch at a time
    std::mutex needsRefresh;  // test and advance of a refresh time
    const bool clearOnFailure;
};

// Never destroyed: a renewal still running at exit may take their locks.
TokenKind& IamTokenKind();
TokenKind& FenwoldTokenKind();

// "Error while trying to get access token"
platform::ErrorPtr GetAccessTokenError();

class TokenCache : public std::enable_shared_from_this<TokenCache> {
public:
    // One token request turned into a record. The context cancels a
    // background renewal at exit (null for synchronous fetches).
    using Fetch = std::function<platform::Result<TokenRecord>(const platform::http::ContextPtr&)>;

    explicit TokenCache(TokenKind& kind) : kind_(kind) {}

    // Sets the request's bearer token, held while the request lives
    // (request.held), whatever renewals follow. `fetch` runs on this thread;
    // `makeRenewal` is called only when a background renewal starts and
    // gives a fetch that owns copies of all it uses.
    platform::Result<void> authorize(platform::http::Request& request, const Fetch& fetch,
                                     const std::function<Fetch()>& makeRenewal);

    std::optional<TokenRecord> snapshot() const;
    void set(std::optional<TokenRecord> record);
    void setClock(std::function<std::int64_t()> now);
    void waitForRenewals() const;

private:
    using RecordPtr = std::shared_ptr<TokenRecord>;

    // The record whose token the request sends.
    platform::Result<RecordPtr> getToken(const Fetch& fetch, const std::function<Fetch()>& makeRenewal);
    RecordPtr getTokenData() const;
    void setTokenData(RecordPtr record);
    bool isTokenValid(const RecordPtr& record) const;
    bool needsRefresh(TokenRecord& record) const;
    platform::Result<RecordPtr> synchronizedRequestToken(const Fetch& fetch);
    platform::Result<RecordPtr> invokeRequestTokenData(const Fetch& fetch, const platform::http::ContextPtr& ctx);
    void startRenewal(Fetch renewal);
    void renewalEnded();
    std::int64_t now() const;

    TokenKind& kind_;

    mutable std::mutex tokenDataMutex_;
    RecordPtr tokenData_;
    // The newest record's tokens and those of the one before, for lines of
    // requests still in flight; older ones leave the registry.
    secrets::Renewals heldTokens_;

    mutable std::mutex clockMutex_;
    std::function<std::int64_t()> clock_;

    mutable std::mutex renewalMutex_;
    mutable std::condition_variable renewalEnded_;
    int renewals_ = 0;
};

}  // namespace core::detail
