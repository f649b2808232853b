/*
 * Signs requests with a session cookie obtained by posting the username and password to /_session.
 * Authenticate works under one mutex: it takes over a renewed session waiting in the slot,
 * requests one itself when none is valid, or starts a background renewal when the current one is
 * due. A renewal thread works on a copied SessionRequest and hands its session back through the
 * slot, where a later Authenticate finds it. Locks nest in one direction, mu first and then slotMu
 * or workersMu; a renewal thread takes slotMu alone, so joining it while holding the others can't
 * deadlock.
 */
#include "dbclient/auth/couchdb_session_authenticator.hpp"

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "auth/session_cookie.hpp"
#include "core/authentication_error.hpp"
#include "core/request_builder.hpp"
#include "core/secret_registry.hpp"
#include "platform/http/headers.hpp"
#include "platform/url/url.hpp"

namespace dbclient::auth {

namespace detail {

// What one session request needs, copied when it is started, so that a
// background renewal never reads what later requests change.
struct SessionRequest {
    std::string url;
    platform::http::Headers header;
    // A background renewal replaces this with a cancellable child context of its own.
    platform::http::ContextPtr ctx;
    std::string username;
    std::string password;
    core::HttpClientPtr client;
    // True when the client is the one Authenticate made; the session request then gets a timeout
    // here.
    bool ownClient = false;
    std::function<Clock::time_point()> now;
    // The credentials in the secrets registry while a renewal runs, and the
    // line of session cookies (the newest and the one before stay).
    core::secrets::Held credentials;
    core::secrets::Renewals cookies;
};

// The thread has to be joined before its record is destroyed, since destroying a joinable
// std::thread ends the program. The context is kept beside it for cancelling.
struct BackgroundRefresh {
    std::thread thread;
    platform::http::ContextPtr ctx;
    std::shared_ptr<std::atomic<bool>> done;
};

// Shared by the authenticator and its background renewals.
struct SessionState {
    // Held across the whole of getCookie, foreground session request included.
    std::mutex mu;
    std::string url;
    platform::http::Headers header;
    platform::http::ContextPtr ctx;
    bool disableSSLVerification = false;
    // The session in use, guarded by mu. Renewal threads don't write it; they fill the slot
    // instead.
    std::shared_ptr<Session> session;
    // Compared with Client to tell a client made here from one the caller supplied.
    core::HttpClientPtr ownClient;
    core::secrets::Keeper credentials;
    core::secrets::Renewals cookies;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

    // The one-slot hand-over of a renewed session: the newest replaces a
    // waiting one, so a renewal never blocks.
    std::mutex slotMu;
    std::shared_ptr<Session> slot;

    // Guards workers and stopping, apart from mu, so that the destructor and WaitForRefresh
    // needn't wait for a foreground session request.
    std::mutex workersMu;
    std::list<BackgroundRefresh> workers;
    bool stopping = false;
};

namespace {

platform::ErrorPtr RequiredError(const char* name) {
    return platform::make_error(std::string("The ") + name + " property is required but was not specified.");
}

platform::ErrorPtr InvalidError(const char* name) {
    return platform::make_error(std::string("The ") + name +
                                " property is invalid. Please remove any surrounding {, }, or \" characters.");
}

// Catches values pasted with their template marks: {admin} and "admin" are refused, while ad{min
// passes because inner characters aren't looked at.
bool HasBadFirstOrLastChar(std::string_view text) {
    if (text.empty()) return false;
    return text.front() == '{' || text.front() == '"' || text.back() == '}' || text.back() == '"';
}

// Drops path and query, so that /_session is resolved against the server and not below a database
// path. Text that doesn't parse is passed on unchanged.
std::string OriginOf(const std::string& url) {
    auto parsed = platform::url::Parse(url);
    if (!parsed) return url;
    return parsed->scheme + "://" + parsed->host;
}

// The zero byte keeps different pairs apart: without it, "ab" with "c" and "a" with "bc" would
// share the key "abc". It is appended by count because a "\0" literal would be read as an empty
// string.
core::secrets::Held HoldCredentials(SessionState& state, const std::string& username, const std::string& password) {
    std::string key = username;
    key.append(1, '\0').append(password);
    return state.credentials.Keep(key, [&] { return core::secrets::HoldCredentials(username, password); });
}

// Runs on the caller's thread or on a renewal thread. It works from its argument and never touches
// SessionState, so it needs no lock of its own.
platform::Result<std::shared_ptr<Session>> requestSession(const SessionRequest& from) {
    core::RequestBuilder builder("POST");
    if (auto resolved = builder.ResolveRequestURL(from.url, "/_session", nullptr); !resolved) return resolved.error();
    builder.AddHeader("Content-Type", "application/x-www-form-urlencoded");
    builder.AddFormData("name", "", "", from.username);
    builder.AddFormData("password", "", "", from.password);
    builder.WithContext(from.ctx ? from.ctx : platform::http::Context::Background());

    // The remembered request's other headers (user agent, analytics), but
    // never its body's description.
    core::HeaderMap copied;
    // Values are gathered in a separate map first. Written straight into the builder, the first
    // value of a repeated header would make the check below skip the second one.
    for (const auto& field : from.header) {
        // What the builder has already set wins, so the form's Content-Type isn't replaced by that
        // of the remembered request.
        if (builder.Header.count(field.name) != 0) continue;
        // The form is sent uncompressed, even if the remembered request had a compressed body.
        if (platform::http::EqualsIgnoreCase(field.name, "Content-Encoding")) continue;
        copied[field.name].push_back(field.value);
    }
    for (auto& [name, values] : copied) builder.Header[name] = std::move(values);

    auto built = builder.Build();
    if (!built) return built.error();
    platform::http::Request& request = built.value();
    // Set after the headers were copied, so that these credentials take precedence over a
    // remembered Authorization header.
    request.headers.Set("Authorization", platform::http::BasicAuthorization(from.username, from.password));
    request.body_holds_credentials = true;
    // A foreground request runs with mu held, so this also bounds how long other authenticating
    // threads wait on it. A caller's own client keeps its own time limits.
    if (from.ownClient) request.timeout = std::chrono::seconds(30);

    auto sent = from.client->Do(request);
    if (!sent) return sent.error();
    platform::http::Response& response = sent.value();

    if (response.status >= 200 && response.status <= 299) {
        // The session comes from the headers alone, so the body is closed unread.
        if (response.body_stream) response.body_stream->Close();
        for (const auto& value : response.headers.Values("Set-Cookie")) {
            auto cookie = ParseSetCookie(value);
            // Unreadable and unrelated cookies are passed over. The first AuthSession cookie
            // settles the outcome, even when its expiry turns out to be unusable.
            if (!cookie || cookie->name != "AuthSession") continue;
            // Has to come before the cookie is moved into newSession below, which empties it.
            core::secrets::Held held = core::secrets::Hold(cookie->value);
            core::secrets::Renewals cookies = from.cookies;  // the same line
            cookies.Renew(held);
            auto session = newSession(std::move(*cookie), from.now());
            if (session) session.value()->hold(std::move(held));
            return session;
        }
        return platform::make_error("Missing AuthSession cookie in the response");
    }

    std::string body = std::move(response.body);
    // A stream takes the place of the buffered body. If reading it fails, the buffered text is
    // used for the error.
    if (response.body_stream) {
        auto read = platform::http::ReadAll(*response.body_stream);
        response.body_stream->Close();
        if (read) body = std::move(read.value());
    }
    // The status and headers travel with the error, so that a caller can tell a refused login from
    // a server failure.
    auto detailed = std::make_shared<core::DetailedResponse>();
    detailed->StatusCode = response.status;
    detailed->Headers = response.headers;
    detailed->RawResult = body;
    return core::NewAuthenticationError(std::move(detailed), platform::make_error(body));
}

// Joins the renewals that have ended; the caller holds workersMu.
void ReapFinished(std::list<BackgroundRefresh>& workers) {
    for (auto it = workers.begin(); it != workers.end();) {
        // The flag is the last thing a renewal sets, so this join waits for a thread about to exit
        // and not for a network call.
        if (it->done->load()) {
            it->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
}

// Called with mu held, so it must not wait for the renewal. Finished threads are joined here,
// which keeps the list from growing with each renewal.
void StartBackgroundRefresh(const std::shared_ptr<SessionState>& state, SessionRequest request) {
    std::lock_guard lock(state->workersMu);
    // Once the destructor has taken the list, a thread added here would have nobody to join it.
    if (state->stopping) return;
    ReapFinished(state->workers);
    // Its own context, so that the authenticator's end can cancel it.
    request.ctx = platform::http::Context::WithCancel(request.ctx ? request.ctx : platform::http::Context::Background());
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Takes its copy of the context before the request is moved into the thread below.
    BackgroundRefresh worker{{}, request.ctx, done};
    try {
        // The captured pointer keeps the shared state alive for as long as the thread may write to
        // the slot.
        worker.thread = std::thread([state, request = std::move(request), done]() {
            auto renewed = requestSession(request);
            // A failed renewal is dropped; the next one follows 60 s later.
            if (renewed && !request.ctx->Done()) {
                std::lock_guard slotLock(state->slotMu);
                state->slot = std::move(renewed.value());
            }
            done->store(true);
        });
    } catch (const std::system_error&) {
        // No thread to be had: this renewal is skipped and the current
        // session used; the next due renewal tries again.
        return;
    }
    state->workers.push_back(std::move(worker));
}

}  // namespace

}  // namespace detail

using detail::SessionState;

// The registry call reads the members, because the parameters have already been moved from.
CouchDbSessionAuthenticator::CouchDbSessionAuthenticator(std::string username, std::string password)
    : Username(std::move(username)), Password(std::move(password)), state_(std::make_shared<SessionState>()) {
    detail::HoldCredentials(*state_, Username, Password);
}

// Refuses new renewals and takes the running ones in one locked step, then cancels and joins them
// outside the lock. Cancelling first spares the wait for a full network exchange.
CouchDbSessionAuthenticator::~CouchDbSessionAuthenticator() {
    std::list<detail::BackgroundRefresh> workers;
    {
        std::lock_guard lock(state_->workersMu);
        state_->stopping = true;
        workers.swap(state_->workers);
    }
    for (auto& worker : workers) {
        worker.ctx->Cancel();
        worker.thread.join();
    }
}

// Reports the first failure: missing values before badly quoted ones, and the username before the
// password.
platform::Result<void> CouchDbSessionAuthenticator::Validate() const {
    if (Username.empty()) return detail::RequiredError("Username");
    if (Password.empty()) return detail::RequiredError("Password");
    if (detail::HasBadFirstOrLastChar(Username)) return detail::InvalidError("Username");
    if (detail::HasBadFirstOrLastChar(Password)) return detail::InvalidError("Password");
    return {};
}

// Threads that arrive while a session is being requested wait on mu and then find the fresh one,
// so an expired session leads to one login and not one per thread. On failure the request gets no
// cookie, and the next call tries again.
platform::Result<void> CouchDbSessionAuthenticator::Authenticate(platform::http::Request& request) {
    std::string cookie;
    core::secrets::Held held;
    {
        std::lock_guard lock(state_->mu);
        // Remembered under the lock, as copies: the request's header map
        // gets the cookie afterwards, and other threads authenticate too.
        state_->url = detail::OriginOf(request.url);
        state_->header = request.headers;
        state_->ctx = request.context ? request.context : platform::http::Context::Background();

        // flushRefreshChannel: a renewed session replaces the current one.
        {
            std::lock_guard slotLock(state_->slotMu);
            // The move leaves the slot empty, so a renewed session is taken over once.
            if (state_->slot) state_->session = std::move(state_->slot);
        }
        // The certificate setting is read at this point and not again; the client is then reused
        // by later calls.
        if (!Client) {
            state_->ownClient = std::make_shared<core::HttpClient>(
                platform::http::NewCurlTransport({.proxy_from_environment = false}), state_->disableSSLVerification);
            Client = state_->ownClient;
        }
        // Initialized by position, so the order must match the fields of SessionRequest. Client
        // has to be settled first for the ownership comparison to hold.
        detail::SessionRequest from{state_->url,  state_->header, state_->ctx,
                                    Username,     Password,       Client,
                                    Client == state_->ownClient, state_->now,
                                    detail::HoldCredentials(*state_, Username, Password), state_->cookies};

        const auto now = state_->now();
        if (!state_->session || !state_->session->isValid(now)) {
            auto fresh = detail::requestSession(from);
            if (!fresh) return fresh.error();
            state_->session = std::move(fresh.value());
        } else if (state_->session->needsRefresh(now)) {
            // This request still goes out with the current session, which remains valid while the
            // renewal runs.
            detail::StartBackgroundRefresh(state_, std::move(from));
        }
        cookie = state_->session->cookie().value;
        held = state_->session->held();
    }
    // The request shares the hold on the cookie's secret, so it doesn't depend on this session
    // staying current.
    request.held.Add(std::move(held));
    std::string value = "AuthSession=" + cookie;
    // Cookies already present are kept: "a=1" becomes "a=1; AuthSession=...".
    if (auto existing = request.headers.Get("Cookie"); existing && !existing->empty())
        value = *existing + "; " + value;
    request.headers.Set("Cookie", std::move(value));
    return {};
}

void CouchDbSessionAuthenticator::SetURL(std::string url) {
    std::lock_guard lock(state_->mu);
    state_->url = std::move(url);
}

std::string CouchDbSessionAuthenticator::URL() const {
    std::lock_guard lock(state_->mu);
    return state_->url;
}

// Takes effect if set before the first Authenticate that has to make its own client.
void CouchDbSessionAuthenticator::SetDisableSSLVerification(bool disable) {
    std::lock_guard lock(state_->mu);
    state_->disableSSLVerification = disable;
}

bool CouchDbSessionAuthenticator::DisableSSLVerification() const {
    std::lock_guard lock(state_->mu);
    return state_->disableSSLVerification;
}

// The function must not be empty, as it is called without a check. A renewal already running keeps
// the clock it copied.
void CouchDbSessionAuthenticator::SetClock(std::function<Clock::time_point()> now) {
    std::lock_guard lock(state_->mu);
    state_->now = std::move(now);
}

// Shows the session in use; a renewed one still in the slot appears after the next Authenticate.
std::optional<CouchDbSessionAuthenticator::SessionInfo> CouchDbSessionAuthenticator::CurrentSession() const {
    std::lock_guard lock(state_->mu);
    if (!state_->session) return std::nullopt;
    return SessionInfo{state_->session->cookie().value, state_->session->expires(), state_->session->refreshTime()};
}

// Unlike the destructor it doesn't cancel, so a successful renewal reaches the slot before this
// returns.
void CouchDbSessionAuthenticator::WaitForRefresh() const {
    std::list<detail::BackgroundRefresh> workers;
    {
        std::lock_guard lock(state_->workersMu);
        workers.swap(state_->workers);
    }
    for (auto& worker : workers) worker.thread.join();
}

platform::Result<CouchDbSessionAuthenticatorPtr> NewCouchDbSessionAuthenticator(std::string username,
                                                                               std::string password) {
    auto authenticator = std::make_shared<CouchDbSessionAuthenticator>(std::move(username), std::move(password));
    if (auto valid = authenticator->Validate(); !valid) return valid.error();
    return authenticator;
}

// Absent properties become empty strings, which Validate then reports as required.
platform::Result<CouchDbSessionAuthenticatorPtr> NewCouchDbSessionAuthenticatorFromMap(
    const core::ServicePropertyMap* properties) {
    if (properties == nullptr) return platform::make_error("The 'properties' map cannot be nil.");
    return NewCouchDbSessionAuthenticator(core::PropertyValue(properties, "USERNAME").value_or(""),
                                          core::PropertyValue(properties, "PASSWORD").value_or(""));
}

}  // namespace dbclient::auth
