// The session-cookie authenticator: cookie and expiry rules, construction,
// the client's factory, and sessions opened, used and renewed against a
// scripted in-process server and against a real CouchDB-compatible server
// (pouchdb-server, started by the test on a free port).

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "auth/session_cookie.hpp"
#include "core/authentication_error.hpp"
#include "core/base_service.hpp"
#include "core/logger.hpp"
#include "core/secret_registry.hpp"
#include "dbclient/auth/couchdb_session_authenticator.hpp"
#include "dbclient/common/headers.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "platform/encoding/base64.hpp"
#include "support/debug_log.hpp"
#include "support/http_server.hpp"
#include "support/pouchdb_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

// Tests the session authenticator in layers: the times computed from a Set-Cookie header, then
// construction and the factory, then whole requests through a service. Most server tests replace
// the authenticator's clock through SetClock, so moving a variable makes a session due or expired
// without waiting. The scripted servers often number their logins inside the cookie, which shows
// from a later request which login it relies on. Renewal runs in the background, so WaitForRefresh
// has to come before logins are counted. The last two parts need more: a child process that cannot
// start threads, and a real server running on real time.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using dbclient::auth::CouchDbSessionAuthenticator;
using dbclient::auth::detail::Clock;
using test_support::HttpServer;

// "Tue, 15 Dec 2026 20:00:00 GMT" for a time point.
std::string HttpDate(Clock::time_point t) {
    // The format holds whole seconds only, so a fraction in the time point is lost. Tests that
    // compare an expiry exactly start from whole seconds.
    std::time_t secs = Clock::to_time_t(t);
    std::tm tm{};
    // The reentrant form is needed because server handlers call this on their own threads, and
    // gmtime would share one static buffer between them.
    gmtime_r(&secs, &tm);
    char buf[64];
    // The day and month names come from the C locale, which applies unless the program calls
    // setlocale; another locale could write names that do not belong in an HTTP date.
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

// Counts from the Unix epoch. Seconds are converted to the clock's finer unit, which overflows far
// outside its range, so the tests for such times use the clock's min() and max() instead.
Clock::time_point Seconds(std::int64_t s) { return Clock::time_point(std::chrono::seconds(s)); }

// Builds the decoded form user:time:hash, with the time in uppercase hexadecimal seconds, and
// encodes it. For "admin" and 1'800'000'000 the text before encoding is admin:6B49D200:hash.
std::string CookieValue(const std::string& user, std::int64_t expires) {
    std::ostringstream hex;
    hex << std::uppercase << std::hex << expires;
    return platform::encoding::base64_encode(user + ":" + hex.str() + ":hash");
}

// --- cookie and session rules ---------------------------------------------

TEST(SessionCookie, ExpiryFromTheAttributeOrTheValue) {
    const auto now = Seconds(1'800'000'000);
    // A readable Expires attribute decides, whatever the case of its name; otherwise the second
    // colon-separated field of the decoded value is read as signed hexadecimal seconds. So "-10"
    // gives -16, and the user "a:xyz" shifts the fields, leaving "xyz" to fail as a number. Quotes
    // around the value are removed first.
    struct Case {
        std::string header;
        std::optional<Clock::time_point> expires;  // nothing: an error
        std::string error;
    } cases[] = {
        {"AuthSession=abc; Expires=" + HttpDate(now + 1h) + "; Path=/", now + 1h, ""},
        {"AuthSession=abc; expires=" + HttpDate(now + 2h), now + 2h, ""},
        {"AuthSession=" + CookieValue("admin", 1'800'000'600) + "; Path=/; HttpOnly", Seconds(1'800'000'600), ""},
        {"AuthSession=\"" + CookieValue("a:xyz", 1'800'000'000) + "\"", std::nullopt,
         "Invalid format for AuthSession: parsing the expiry time: invalid syntax"},
        // The value as pouchdb-server sends it: URL-safe characters after the time.
        {"AuthSession=YWRtaW46NkIyMTlGRUM6CKjmkbNiF1vba7_X7Bx64xtcJWk; Path=/; HttpOnly", Seconds(0x6B219FEC), ""},
        {"AuthSession=" + platform::encoding::base64_encode("no separator"), std::nullopt,
         "Invalid format for AuthSession: no expiry time in the cookie value"},
        {"AuthSession=" + platform::encoding::base64_encode("u:zz:x"), std::nullopt,
         "Invalid format for AuthSession: parsing the expiry time: invalid syntax"},
        {"AuthSession=" + platform::encoding::base64_encode("u:-10:x"), Seconds(-16), ""},
        // The field is never quoted: where the value's separators are missing
        // it holds the rest of the cookie, the session's secret.
        {"AuthSession=" + platform::encoding::base64_encode("u:\x1b[2J\r:x"), std::nullopt,
         "Invalid format for AuthSession: parsing the expiry time: invalid syntax"},
        {"AuthSession=" + platform::encoding::base64_encode("admin:SECRET-session-7f3a9c"), std::nullopt,
         "Invalid format for AuthSession: parsing the expiry time: invalid syntax"},
        {"AuthSession=" + platform::encoding::base64_encode("u:FFFFFFFFFFFFFFFFF:x"), std::nullopt,
         "Invalid format for AuthSession: parsing the expiry time: value out of range"},
        // An Expires that does not read as a date counts as none.
        {"AuthSession=" + CookieValue("u", 1'800'000'060) + "; Expires=soon", Seconds(1'800'000'060), ""},
    };
    for (const auto& c : cases) {
        // Splitting the header succeeds for every row, even those with a malformed value. The
        // errors in the table come from newSession, which is the step that interprets the value.
        auto cookie = dbclient::auth::detail::ParseSetCookie(c.header);
        ASSERT_TRUE(cookie) << c.header;
        EXPECT_EQ(cookie->name, "AuthSession");
        // The current time is an argument, so the outcome does not depend on when the test runs.
        auto session = dbclient::auth::detail::newSession(*cookie, now);
        if (!c.expires) {
            ASSERT_FALSE(session.ok()) << c.header;
            // Comparing the complete message is what enforces the rule that the field is not
            // quoted: any piece of the cookie in the text would make it differ.
            EXPECT_EQ(session.error()->message(), c.error);
            continue;
        }
        ASSERT_TRUE(session.ok()) << c.header << ": " << session.error()->message();
        EXPECT_EQ(session.value()->expires(), *c.expires) << c.header;
    }
}

// The renewal time is the start plus four fifths of the lifetime: for one hour, 48 minutes.
// needsRefresh is not a plain query. When it answers true it also moves the renewal time to one
// minute after the moment asked about, so the order of the calls below matters.
TEST(SessionCookie, RenewalAfterFourFifthsAndAtMostOncePerMinute) {
    const auto now = Seconds(1'800'000'000);
    auto cookie = dbclient::auth::detail::ParseSetCookie("AuthSession=v; Expires=" + HttpDate(now + 1h));
    auto session = dbclient::auth::detail::newSession(*cookie, now).value();
    EXPECT_EQ(session->refreshTime(), now + 48min);
    EXPECT_TRUE(session->isValid(now));
    EXPECT_FALSE(session->isValid(now + 1h));

    EXPECT_FALSE(session->needsRefresh(now + 48min));  // not strictly after
    EXPECT_TRUE(session->needsRefresh(now + 48min + 1s));
    EXPECT_FALSE(session->needsRefresh(now + 48min + 2s));
    // The true answer at 48min 1s moved the time by one minute from that moment, not from the old
    // renewal time. That is why two seconds past 48 minutes was refused and 49min 2s is accepted.
    EXPECT_EQ(session->refreshTime(), now + 49min + 1s);
    EXPECT_TRUE(session->needsRefresh(now + 49min + 2s));

    // Many threads at once: one of them starts the renewal.
    auto shared = dbclient::auth::detail::newSession(*cookie, now).value();
    std::atomic<int> yes{0};
    std::vector<std::thread> threads;
    // All threads ask about the same moment, 50 minutes in. The winner moves the renewal time to
    // 51 minutes and the others then see a session that is not due. If the check and the move were
    // separate steps, several threads could win.
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&] { yes += shared->needsRefresh(now + 50min) ? 1 : 0; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(yes.load(), 1);

    // An expiry in the past: the renewal time lies between it and now.
    auto past = dbclient::auth::detail::newSession(
        *dbclient::auth::detail::ParseSetCookie("AuthSession=v; Expires=" + HttpDate(now - 100s)), now).value();
    // The lifetime is negative, -100s, and four fifths of it is -80s, so the same formula gives a
    // time before now.
    EXPECT_EQ(past->refreshTime(), now - 80s);
    EXPECT_FALSE(past->isValid(now));
}

// Times beyond the clock's range (about 1678 to 2262) are held at its ends:
// a far-future session is valid and not yet due for renewal.
TEST(SessionCookie, ExpiriesBeyondTheClocksRangeAreHeldAtItsEnds) {
    // A count of seconds that fits 64 bits can still be too large for the clock's finer unit.
    // Without the limits the conversion would overflow and could turn a distant expiry into a past
    // one.
    const auto now = Seconds(1'800'000'000);
    struct Case {
        std::string header;
        Clock::time_point expires;
        bool valid;
    } cases[] = {
        {"AuthSession=" + platform::encoding::base64_encode("admin:7FFFFFFFFFFFFFFF:hash"), Clock::time_point::max(),
         true},
        {"AuthSession=v; Expires=Fri, 31 Dec 9999 23:59:59 GMT", Clock::time_point::max(), true},
        {"AuthSession=" + platform::encoding::base64_encode("admin:-8000000000000000:hash"), Clock::time_point::min(),
         false},
        {"AuthSession=v; Expires=Sat, 01 Jan 1600 00:00:00 GMT", Clock::time_point::min(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        auto session = dbclient::auth::detail::newSession(*dbclient::auth::detail::ParseSetCookie(c.header), now);
        ASSERT_TRUE(session.ok()) << session.error()->message();
        EXPECT_EQ(session.value()->expires(), c.expires);
        EXPECT_EQ(session.value()->isValid(now), c.valid);
        if (c.valid) {
            // The start is in 2027 and the clock ends about 2262, so the lifetime is some 235
            // years and the renewal falls after about 188 of them. A hundred years on, the session
            // must therefore not be due.
            EXPECT_FALSE(session.value()->needsRefresh(now + 24h * 365 * 100));
        }
    }
}

// --- construction and factory ---------------------------------------------

TEST(CouchDbSessionAuthenticator, Validation) {
    // The property's name is put in front of this shared ending, so the cases also check which of
    // the two properties is blamed.
    const std::string invalid = " property is invalid. Please remove any surrounding {, }, or \" characters.";
    // The username is checked before the password, so two empty values report the username. One
    // brace or quote at either end is enough for a refusal, while the same characters inside, as
    // in "u{x}y", are accepted.
    struct Case {
        std::string user;
        std::string password;
        std::string error;
    } cases[] = {
        {"u", "p", ""},
        {"", "p", "The Username property is required but was not specified."},
        {"u", "", "The Password property is required but was not specified."},
        {"", "", "The Username property is required but was not specified."},
        {"{u", "p", "The Username" + invalid},
        {"u\"", "p", "The Username" + invalid},
        {"u", "{p}", "The Password" + invalid},
        {"u", "\"p", "The Password" + invalid},
        {"u{x}y", "p\"q", ""},
    };
    for (const auto& c : cases) {
        auto made = dbclient::auth::NewCouchDbSessionAuthenticator(c.user, c.password);
        if (c.error.empty()) {
            ASSERT_TRUE(made.ok()) << c.user;
            EXPECT_EQ(made.value()->AuthenticationType(), "COUCHDB_SESSION");
        } else {
            ASSERT_FALSE(made.ok()) << c.user << "/" << c.password;
            EXPECT_EQ(made.error()->message(), c.error);
        }
    }
    // A null map is reported as an error of its own, before any property is looked up.
    auto none = dbclient::auth::NewCouchDbSessionAuthenticatorFromMap(nullptr);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error()->message(), "The 'properties' map cannot be nil.");
    // A missing key is treated like an empty value and gives the same message as an empty
    // password.
    core::ServicePropertyMap onlyUser{{"USERNAME", "u"}};
    auto partial = dbclient::auth::NewCouchDbSessionAuthenticatorFromMap(&onlyUser);
    ASSERT_FALSE(partial.ok());
    EXPECT_EQ(partial.error()->message(), "The Password property is required but was not specified.");
}

// Reads the properties of the service "db" under the prefix DB_. The type is matched without
// regard to case. For DISABLE_SSL the spellings TRUE, t and 1 turn verification off, while "yes"
// is not recognised and leaves it on.
TEST(CouchDbSessionAuthenticator, Factory) {
    struct Case {
        std::string file;
        // The marker "none" stands for success with a null authenticator: finding no configuration
        // is not an error at this level.
        std::string type;   // empty: an error
        std::string error;  // prefix
        std::string url;
        bool disableSSL;
    } cases[] = {
        {"DB_AUTH_TYPE=couchdb_session\nDB_USERNAME=u\nDB_PASSWORD=p\n", "COUCHDB_SESSION", "", "", false},
        {"DB_AUTH_TYPE=COUCHDB_SESSION\nDB_USERNAME=u\nDB_PASSWORD=p\nDB_URL=https://db.example:6984\n"
         "DB_DISABLE_SSL=yes\n",
         "COUCHDB_SESSION", "", "https://db.example:6984", false},
        {"DB_AUTH_TYPE=CouchDB_Session\nDB_USERNAME=u\nDB_PASSWORD=p\nDB_DISABLE_SSL=TRUE\n", "COUCHDB_SESSION", "",
         "", true},
        {"DB_AUTH_TYPE=couchdb_session\nDB_USERNAME=u\nDB_PASSWORD=p\nDB_DISABLE_SSL=t\n", "COUCHDB_SESSION", "", "",
         true},
        {"DB_AUTH_TYPE=couchdb_session\nDB_USERNAME=u\nDB_PASSWORD=p\nDB_DISABLE_SSL=1\n", "COUCHDB_SESSION", "", "",
         true},
        {"DB_AUTH_TYPE=couchdb_session\nDB_USERNAME=u\nDB_PASSWORD=p\nDB_DISABLE_SSL=false\n", "COUCHDB_SESSION",
         "", "", false},
        {"DB_AUTH_TYPE=COUCHDB_SESSION\nDB_URL=https://x\nDB_DISABLE_SSL=true\n", "",
         "The Username property is required but was not specified.", "", false},
        {"DB_AUTH_TYPE=basic\nDB_USERNAME=u\nDB_PASSWORD=p\n", "basic", "", "", false},
        {"DB_AUTH_TYPE=other\n", "", "Unrecognized authentication type: other", "", false},
        {"", "none", "", "", false},
    };
    for (const auto& c : cases) {
        test_support::TempDir dir;
        dir.write("creds.env", c.file);
        test_support::ScopedEnv env("MOLVO_CREDENTIALS_FILE", (dir / "creds.env").string());
        // The home folder is redirected as well, so only the file written for this case can supply
        // properties.
        env.unset("VCAP_SERVICES").set("HOME", dir.str()).unset("USERPROFILE").unset("HOMEDRIVE").unset("HOMEPATH");
        for (const char* key : {"AUTH_TYPE", "USERNAME", "PASSWORD", "URL", "DISABLE_SSL"})
            env.unset(std::string("DB_") + key);
        auto found = dbclient::auth::GetAuthenticatorFromEnvironment("db");
        if (c.type.empty()) {
            ASSERT_FALSE(found.ok()) << c.file;
            // rfind with position 0 can match only at the start, which makes this a test for a
            // prefix.
            EXPECT_EQ(found.error()->message().rfind(c.error, 0), 0u) << found.error()->message();
            continue;
        }
        ASSERT_TRUE(found.ok()) << c.file << found.error()->message();
        if (c.type == "none") {
            EXPECT_EQ(found.value(), nullptr);
            continue;
        }
        ASSERT_TRUE(found.value());
        EXPECT_EQ(found.value()->AuthenticationType(), c.type);
        // The cast gives null for the basic authenticator, whose row has no session properties to
        // compare.
        if (auto* session = dynamic_cast<CouchDbSessionAuthenticator*>(found.value().get())) {
            EXPECT_EQ(session->URL(), c.url);
            EXPECT_EQ(session->DisableSSLVerification(), c.disableSSL) << c.file;
            EXPECT_EQ(session->Username, "u");
        }
    }
}

// --- against a scripted server --------------------------------------------

// Answers /_session with a cookie per login ("c1", "c2", ...) that expires
// an hour after the fake clock's start, and everything else with {"ok":true}.
class ScriptedSessionTest : public ::testing::Test {
protected:
    // Each test gets its own server, clock and login count, plus a service whose requests all go
    // to that server. No session exists yet; the first request opens one.
    void SetUp() override {
        server.Handle("POST", "/_session", [this](const httplib::Request&, httplib::Response& res) {
            // Counted before the failure check, so a refused login uses up a number too. Expected
            // cookies such as "c3" and "c4" depend on this.
            const int n = ++logins;
            if (failLogins) {
                res.status = 401;
                res.set_content(R"({"error":"unauthorized","reason":"Name or password is incorrect."})",
                                "application/json");
                return;
            }
            res.status = 200;
            // The expiry is tied to the start, not to the current fake time. A login made 50
            // minutes in therefore gets a session of only ten minutes, and one made after two
            // hours gets a session that has already run out.
            res.set_header("Set-Cookie", cookieName + "=c" + std::to_string(n) + "; Expires=" +
                                             HttpDate(start + 1h) + "; Path=/; HttpOnly");
            res.set_content(R"({"ok":true,"name":"u","roles":[]})", "application/json");
        });
        server.HandleDefault([](const httplib::Request&, httplib::Response& res) {
            res.status = 200;
            res.set_content(R"({"ok":true})", "application/json");
        });
        // The characters @, blank and & have to be escaped in a form body, so a login sent without
        // escaping would be noticed.
        authenticator = dbclient::auth::NewCouchDbSessionAuthenticator("u@x", "p w&").value();
        // The clock is also read on the renewal thread while a test moves it, hence the atomic.
        authenticator->SetClock([this] { return now.load(); });
        auto made = dbclient::vandrelv1::NewVandrelV1(
            dbclient::vandrelv1::VandrelV1Options{"", server.url(), authenticator});
        ASSERT_TRUE(made.ok());
        service = made.value();
    }

    dbclient::vandrelv1::OperationResult<dbclient::vandrelv1::AuvexEvents> Get() {
        return service->GetAuvexEvents(service->NewGetAuvexEventsOptions());
    }
    // Picks the most recent request that was not a login. If none is recorded, the result of the
    // previous call is returned, because the value is kept in a member.
    std::string LastCookie() {
        for (const auto& r : server.requests())
            if (r.path != "/_session") last = r.header("Cookie");
        return last;
    }
    std::vector<test_support::RecordedRequest> SessionRequests() {
        std::vector<test_support::RecordedRequest> found;
        for (const auto& r : server.requests())
            if (r.path == "/_session") found.push_back(r);
        return found;
    }

    // Members are destroyed in reverse order: service and authenticator go first, then the server,
    // and only then the clock, counters and names that the handlers and the clock function use. A
    // new member that a handler reads belongs above the server.
    const Clock::time_point start = Seconds(1'800'000'000);
    std::atomic<Clock::time_point> now{start};
    std::atomic<int> logins{0};
    std::atomic<bool> failLogins{false};
    // Not atomic, unlike the counters, so change it only while no request is under way.
    std::string cookieName = "AuthSession";
    std::string last;
    HttpServer server;
    std::shared_ptr<CouchDbSessionAuthenticator> authenticator;
    std::shared_ptr<dbclient::vandrelv1::VandrelV1> service;
};

// The login takes over the headers of the request that caused it, but it has a body of its own, so
// the headers describing the old body must not come along.
TEST_F(ScriptedSessionTest, SessionRequestCarriesTheFormAndTheRequestsOtherHeaders) {
    // The first request has a compressed body.
    auto posted = service->PostAuvexEvents(service->NewPostAuvexEventsOptions(
        std::make_shared<std::vector<std::string>>(std::vector<std::string>{"management"})));
    ASSERT_EQ(posted.err, nullptr) << posted.err->message();
    auto sessions = SessionRequests();
    ASSERT_EQ(sessions.size(), 1u);
    const auto& login = sessions[0];
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.header("Content-Type"), "application/x-www-form-urlencoded");
    // The triggering request is compressed and the form is not. A copied Content-Encoding would
    // make the server try to unpack plain text.
    EXPECT_FALSE(login.has_header("Content-Encoding"));
    // In a form body @ becomes %40, the blank becomes + and & becomes %26. An unescaped & would
    // end the password early and start another field.
    EXPECT_EQ(login.body, "name=u%40x&password=p+w%26");
    EXPECT_EQ(login.header("Authorization"), "Basic " + platform::encoding::base64_encode("u@x:p w&"));
    EXPECT_EQ(login.header("User-Agent"), dbclient::common::GetUserAgent());
    // The operation named here is the one that needed the session; the login has no operation name
    // of its own.
    EXPECT_EQ(login.header("X-ZuzodOroru-SDK-Analytics"),
              "service_name=vandrel;service_version=V1;operation_id=PostAuvexEvents");
    EXPECT_FALSE(login.has_header("Cookie"));

    // The operation is recorded last because it waits for the login to supply its cookie.
    const auto request = server.last_request();
    EXPECT_EQ(request.path, "/_api/v2/user/auvex/events");
    EXPECT_EQ(request.header("Cookie"), "AuthSession=c1");
    EXPECT_EQ(request.header("Content-Encoding"), "gzip");
    EXPECT_EQ(request.body, "{\"types\":[\"management\"]}\n");
}

// The session cookie is appended after "; " and the caller's own cookies stay in front.
TEST_F(ScriptedSessionTest, CookieJoinsAnExistingCookieHeader) {
    auto options = service->NewGetAuvexEventsOptions();
    options->SetHeaders(std::make_shared<dbclient::vandrelv1::HeaderMap>(
        dbclient::vandrelv1::HeaderMap{{"Cookie", "theme=dark"}}));
    ASSERT_EQ(service->GetAuvexEvents(options).err, nullptr);
    EXPECT_EQ(server.last_request().header("Cookie"), "theme=dark; AuthSession=c1");
    // The session request copies the request's headers as they were
    // before the session cookie was added.
    EXPECT_EQ(SessionRequests()[0].header("Cookie"), "theme=dark");
}

// The login address comes from the request's scheme, host and port. A URL set on the authenticator
// beforehand is overwritten with that origin, and the path prefix of the service is dropped, so
// the target is /_session at the root.
TEST_F(ScriptedSessionTest, SessionGoesToTheRequestsOriginNotTheUrlProperty) {
    HttpServer elsewhere;
    authenticator->SetURL(elsewhere.url());
    ASSERT_TRUE(service->SetServiceURL(server.url() + "/some/prefix").ok());
    ASSERT_EQ(Get().err, nullptr);
    EXPECT_EQ(elsewhere.request_count(), 0u);
    ASSERT_EQ(SessionRequests().size(), 1u);
    EXPECT_EQ(SessionRequests()[0].target, "/_session");
    EXPECT_EQ(authenticator->URL(), server.url());
}

// The login's password is not resent to another server by a 307 or 308;
// the request fails with that answer.
TEST_F(ScriptedSessionTest, TheLoginIsNotResentToAnotherServer) {
    // This server would accept the login and hand out a cookie, so following the redirect would
    // succeed and be visible.
    HttpServer elsewhere;
    elsewhere.Reply("POST", "/_session", 200, R"({"ok":true})", "application/json",
                    {{"Set-Cookie", "AuthSession=stolen; Path=/"}});
    for (int status : {307, 308}) {
        SCOPED_TRACE(status);
        server.clear_requests();
        // 307 and 308 require the method and body to be repeated at the new address, which would
        // carry the password along. The target differs from the first server in its port.
        server.Reply("POST", "/_session", status, "", "",
                     {{"Location", "http://localhost:" + std::to_string(elsewhere.port()) + "/_session"}});
        auto [result, response, err] = Get();
        ASSERT_NE(err, nullptr);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->StatusCode, status);
        // Only the login was sent. It produced no session, so the second round of the loop has to
        // log in again.
        EXPECT_EQ(server.request_count(), 1u);
        EXPECT_EQ(elsewhere.request_count(), 0u);
    }
}

// Covers a login that the server refuses and one that succeeds without a usable cookie. The first
// returns the server's answer with the error, the second returns no response. Cookie names are
// compared with regard to case, so "authsession" does not count.
TEST_F(ScriptedSessionTest, FailedLoginsReportAndKeepNothing) {
    struct Case {
        std::function<void()> script;
        std::string error;
        int status;  // of the returned response, 0: none
    } cases[] = {
        {[&] { failLogins = true; },
         R"(An error occurred while performing the 'authenticate' step: {"error":"unauthorized","reason":"Name or password is incorrect."})",
         401},
        {[&] { cookieName = "authsession"; }, "An error occurred while performing the 'authenticate' step: "
                                               "Missing AuthSession cookie in the response",
         0},
    };
    for (const auto& c : cases) {
        c.script();
        // Cleared so that the count below covers this call alone.
        server.clear_requests();
        auto [result, response, err] = Get();
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(err->message(), c.error);
        EXPECT_EQ(result, nullptr);
        if (c.status == 0) {
            EXPECT_EQ(response, nullptr);
        } else {
            ASSERT_TRUE(response);
            EXPECT_EQ(response->StatusCode, c.status);
            EXPECT_NE(response->RawResult.value_or("").find("unauthorized"), std::string::npos);
        }
        // The request itself was not sent, and the next call tries again.
        EXPECT_EQ(server.request_count(), 1u);
        EXPECT_FALSE(authenticator->CurrentSession());
        failLogins = false;
        cookieName = "AuthSession";
    }
    ASSERT_EQ(Get().err, nullptr);
    // The two failed cases used up c1 and c2, so the first login that works is the third.
    EXPECT_EQ(LastCookie(), "AuthSession=c3");
}

// None of the four threads finds a session at the start. One logs in and the others must wait for
// its result; a login for each of them would raise the count above one.
TEST_F(ScriptedSessionTest, ConcurrentFirstRequestsShareOneSession) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            if (Get().err) ++failures;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(logins.load(), 1);
    for (const auto& r : server.requests())
        if (r.path != "/_session") {
            EXPECT_EQ(r.header("Cookie"), "AuthSession=c1");
        }
}

// Follows one authenticator through five logins at fixed moments. The session counts as due before
// it expires: a due one keeps serving while it is replaced, whereas an expired one holds the
// request back until a login is done.
TEST_F(ScriptedSessionTest, RenewalInTheBackgroundThenExpiry) {
    ASSERT_EQ(Get().err, nullptr);
    EXPECT_EQ(LastCookie(), "AuthSession=c1");
    auto info = authenticator->CurrentSession();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->expires, start + 1h);
    EXPECT_EQ(info->refreshTime, start + 48min);

    // Past the renewal time: the current cookie still goes out, one
    // background renewal starts however many requests follow.
    now = start + 50min;
    ASSERT_EQ(Get().err, nullptr);
    EXPECT_EQ(LastCookie(), "AuthSession=c1");
    // The first due request moved the renewal time to 51 minutes and the clock stands at 50. If c2
    // has already arrived, its renewal time is 58 minutes. Either way no further login starts.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Get().err, nullptr);
    authenticator->WaitForRefresh();
    EXPECT_EQ(logins.load(), 2);
    ASSERT_EQ(Get().err, nullptr);
    EXPECT_EQ(LastCookie(), "AuthSession=c2");

    // A failed renewal is dropped; the next one follows a minute later.
    info = authenticator->CurrentSession();
    // c2 was opened at 50 minutes and ends at 60, so its renewal time is 50 plus four fifths of
    // ten, 58 minutes. The clock now stands at 58min 1s.
    now = info->refreshTime + 1s;
    failLogins = true;
    ASSERT_EQ(Get().err, nullptr);
    authenticator->WaitForRefresh();
    EXPECT_EQ(logins.load(), 3);
    failLogins = false;
    ASSERT_EQ(Get().err, nullptr);  // within the minute: no new renewal
    authenticator->WaitForRefresh();
    EXPECT_EQ(logins.load(), 3);
    // The failed renewal leaves the current session in use, since it has not expired yet.
    EXPECT_EQ(LastCookie(), "AuthSession=c2");
    // The attempt at 58min 1s moved the next one to 59min 1s. With 61 seconds more the clock reads
    // 59min 2s, which is past that time but still before the expiry at 60 minutes, so the renewal
    // again runs in the background.
    now = now.load() + 61s;
    ASSERT_EQ(Get().err, nullptr);
    authenticator->WaitForRefresh();
    EXPECT_EQ(logins.load(), 4);
    ASSERT_EQ(Get().err, nullptr);
    EXPECT_EQ(LastCookie(), "AuthSession=c4");

    // Expired: a foreground login before the request goes out.
    now = start + 2h;
    ASSERT_EQ(Get().err, nullptr);
    // The server still writes the old expiry into c5, so it is already past when it arrives. The
    // request that asked for it is sent with it all the same.
    EXPECT_EQ(logins.load(), 5);
    EXPECT_EQ(LastCookie(), "AuthSession=c5");
}

TEST_F(ScriptedSessionTest, EndsCleanlyWhileARenewalHangs) {
    ASSERT_EQ(Get().err, nullptr);
    server.Hang("POST", "/_session");
    // Due but not expired: the request below leaves at once with the old cookie, and the renewal
    // it starts gets no answer.
    now = start + 59min;
    ASSERT_EQ(Get().err, nullptr);
    EXPECT_EQ(LastCookie(), "AuthSession=c1");
    const auto before = std::chrono::steady_clock::now();
    // The service shares ownership of the authenticator and has to go first. Otherwise the next
    // reset would not destroy the authenticator and the measured time would show nothing.
    service.reset();
    authenticator.reset();  // cancels the hanging renewal and waits for it
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
}

TEST_F(ScriptedSessionTest, PasswordNeverReachesTheLog) {
    std::ostringstream out;
    auto writer = std::make_shared<core::LineWriter>(out);
    auto previous = core::GetLogger();
    core::SetLogger(core::NewLogger(core::LevelDebug, writer, writer));
    // The refused login takes number 1, so the successful one below gets the cookie value c2 that
    // is searched for later.
    failLogins = true;
    auto failed = Get();
    failLogins = false;
    auto passed = Get();
    // Restored before the first ASSERT, which would leave the function and keep a logger writing
    // to a stream that no longer exists.
    core::SetLogger(previous);
    ASSERT_NE(failed.err, nullptr);
    ASSERT_EQ(passed.err, nullptr);
    // Shows that the requests were logged at all; without it the searches for missing text would
    // also succeed on an empty log.
    EXPECT_NE(out.str().find("GET /_api/v2/user/auvex/events"), std::string::npos);
    EXPECT_EQ(out.str().find("p w&"), std::string::npos);
    // The form body holds the password in its escaped spelling, so that has to be searched for as
    // well.
    EXPECT_EQ(out.str().find("p+w%26"), std::string::npos);
    EXPECT_EQ(out.str().find("c2"), std::string::npos) << "the session cookie is masked";
    EXPECT_EQ(failed.err->message().find("p w&"), std::string::npos);
}

// The session's cookie and password are secrets the process holds: echoed
// by a server in a header of its own and in a member of no secret name,
// neither reaches the log.
TEST(SessionSecrets, TheCookieAndThePasswordAServerEchoesNeverReachTheLog) {
    const std::string cookie = "c2Vzc2lvbi1jb29raWU";
    const std::string password = "Session-Pw-9";
    HttpServer server;
    server.Handle("POST", "/_session", [&](const httplib::Request&, httplib::Response& res) {
        // Uses the real clock, because this authenticator is not given another one.
        res.set_header("Set-Cookie",
                       "AuthSession=" + cookie + "; Expires=" + HttpDate(Clock::now() + 1h) + "; Path=/");
        res.set_content(R"({"ok":true})", "application/json");
    });
    server.HandleDefault([&](const httplib::Request&, httplib::Response& res) {
        // Neither the header name nor the member "note" below suggests a secret, so masking has to
        // recognise the values themselves.
        res.set_header("X-Echo", cookie + " " + password);
        res.set_content(R"({"ok":true,"note":")" + cookie + " " + password + R"("})", "application/json");
    });
    auto authenticator = dbclient::auth::NewCouchDbSessionAuthenticator("u", password).value();
    auto service =
        dbclient::vandrelv1::NewVandrelV1(dbclient::vandrelv1::VandrelV1Options{"", server.url(), authenticator})
            .value();
    test_support::DebugLog log;
    auto got = service->GetAuvexEvents(service->NewGetAuvexEventsOptions());
    ASSERT_EQ(got.err, nullptr) << got.err->message();
    const std::string text = log.text();
    // Finding the masked header shows that the echo reached the log and was replaced there, not
    // merely left out.
    EXPECT_NE(text.find("X-Echo: [redacted] [redacted]"), std::string::npos) << text;
    EXPECT_EQ(text.find(cookie), std::string::npos) << text;
    EXPECT_EQ(text.find(password), std::string::npos) << text;
}

// A request holds the cookie it sent until its answer's dump and its error
// have been written, however many sessions are opened meanwhile; its
// error is the last holder. The slow answer echoes the cookie in a header
// and in the error member.
TEST(SessionSecrets, ACookieRenewedWhileItsRequestWaitsStaysMaskedInItsDumpAndError) {
    // After two renewals the first cookie is neither the current one nor the one before it, so it
    // stays masked only if the waiting request still holds it.
    for (int renewals : {2, 3}) {
        SCOPED_TRACE("renewed " + std::to_string(renewals) + " times");
        std::atomic<Clock::time_point> now{Seconds(1'800'000'000)};
        std::atomic<int> logins{0};
        // Guards seen and released, which the handler on the server's thread and the test exchange
        // through the condition variable.
        std::mutex mutex;
        std::condition_variable changed;
        std::string seen;
        bool released = false;
        HttpServer server;
        server.Handle("POST", "/_session", [&](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "AuthSession=session-cookie-" + std::to_string(++logins) +
                                             "; Expires=" + HttpDate(now.load() + 1h) + "; Path=/");
            res.set_content(R"({"ok":true})", "application/json");
        });
        server.Handle("GET", "/_api/v2/user/auvex/events", [&](const httplib::Request& req, httplib::Response& res) {
            std::string cookie = req.get_header_value("Cookie");
            // Cuts off everything up to the equals sign, leaving the bare cookie value.
            cookie.erase(0, cookie.find('=') + 1);
            std::unique_lock lock(mutex);
            seen = cookie;
            changed.notify_all();
            // Bounded, so that a broken test ends rather than hangs.
            changed.wait_for(lock, 60s, [&] { return released; });
            // A 401 makes the operation return an error whose message is taken from the "error"
            // member, and so contains the cookie.
            res.status = 401;
            res.set_header("X-Seen", cookie);
            res.set_content(R"({"error":"refused )" + cookie + R"("})", "application/json");
        });
        auto authenticator = dbclient::auth::NewCouchDbSessionAuthenticator("u", "Session-Pw-9").value();
        authenticator->SetClock([&] { return now.load(); });
        auto service =
            dbclient::vandrelv1::NewVandrelV1(dbclient::vandrelv1::VandrelV1Options{"", server.url(), authenticator})
                .value();

        test_support::DebugLog log;
        dbclient::vandrelv1::OperationResult<dbclient::vandrelv1::AuvexEvents> got;
        std::thread caller([&] { got = service->GetAuvexEvents(service->NewGetAuvexEventsOptions()); });
        std::string sent;
        {
            std::unique_lock lock(mutex);
            // Waits until the slow request has reached the server. Only then is it certain that it
            // carries the first cookie and that the renewals below come after it.
            changed.wait_for(lock, 60s, [&] { return !seen.empty(); });
            sent = seen;
        }
        // Each expiry opens a new session before the next request.
        for (int n = 1; n <= renewals; ++n) {
            // Two hours exceed the one-hour lifetime, so the next authentication logs in itself
            // and does not leave it to the background.
            now = now.load() + 2h;
            platform::http::Request request;
            request.url = server.url() + "/other";
            // Authenticate is called directly. It needs the request's address to find the login
            // server, but /other itself is not requested.
            ASSERT_TRUE(authenticator->Authenticate(request).ok());
        }
        {
            std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        }
        // The caller's thread writes got, so it may be read only after the join.
        caller.join();

        EXPECT_EQ(logins.load(), 1 + renewals);
        ASSERT_NE(got.err, nullptr);
        // The cookie has long been replaced, yet Mask still knows it because the error holds on to
        // it.
        EXPECT_EQ(core::secrets::Mask(got.err->message()), "refused [redacted]");
        const std::string text = log.text();
        EXPECT_NE(text.find("X-Seen: [redacted]"), std::string::npos) << text;
        EXPECT_NE(text.find(R"({"error":"refused [redacted]"})"), std::string::npos) << text;
        EXPECT_EQ(text.find(sent), std::string::npos) << sent << " in\n" << text;

        // Drops the error and the response, the remaining holders. Mask then leaves the old value
        // untouched, which shows that replaced cookies do not pile up for the life of the process.
        got = {};
        EXPECT_EQ(core::secrets::Mask(sent), sent) << "let go with the error and the answer";
    }
}

// The authenticator logs in through an HTTP client of its own, so turning verification off on the
// service does not affect the login. The three parts use the default client, one with verification
// turned off, and one supplied by the caller.
TEST(SessionOverTls, OwnClientVerifiesCertificatesUnlessTurnedOff) {
    HttpServer server(HttpServer::Options{true});
    server.Handle("POST", "/_session", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "AuthSession=t1; Expires=" + HttpDate(Clock::now() + 1h));
        res.set_content("{\"ok\":true}", "application/json");
    });
    server.HandleDefault([](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"ok\":true}", "application/json");
    });
    auto call = [&](const core::AuthenticatorPtr& authenticator) {
        auto options = std::make_shared<core::ServiceOptions>();
        options->URL = server.url();
        options->Authenticator = authenticator;
        auto service = core::NewBaseService(options).value();
        service->DisableSSLVerification();  // the service's own requests pass
        core::RequestBuilder builder("GET");
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns one.
        EXPECT_TRUE(builder.ResolveRequestURL(server.url(), "/db", nullptr).ok());
        auto request = builder.Build();
        nlohmann::json body;
        auto destination = core::DecodeJsonInto(body);
        return service->Request(request.value(), &destination).error;
    };

    auto verifying = dbclient::auth::NewCouchDbSessionAuthenticator("u", "p").value();
    auto refused = call(verifying);
    ASSERT_NE(refused, nullptr);
    // The prefix shows that the login was refused, not the service's own request, which does not
    // check certificates.
    EXPECT_EQ(refused->message().rfind("An error occurred while performing the 'authenticate' step: ", 0), 0u);
    // The client was set up by the call above, without one having been assigned.
    ASSERT_TRUE(verifying->Client);
    EXPECT_FALSE(verifying->Client->InsecureSkipVerify());

    auto trusting = dbclient::auth::NewCouchDbSessionAuthenticator("u", "p").value();
    trusting->SetDisableSSLVerification(true);
    auto accepted = call(trusting);
    EXPECT_EQ(accepted, nullptr) << accepted->message();
    EXPECT_TRUE(trusting->Client->InsecureSkipVerify());

    // A client set by the caller is used as it is.
    auto given = dbclient::auth::NewCouchDbSessionAuthenticator("u", "p").value();
    // The argument turns verification off in this client. The authenticator's own setting stays at
    // its default, so success shows that the client's setting is the one that counts.
    auto mine = core::HttpClient::NewPooled(true);
    given->Client = mine;
    auto viaMine = call(given);
    EXPECT_EQ(viaMine, nullptr) << viaMine->message();
    EXPECT_EQ(given->Client, mine);
}

// --- when no thread can be had --------------------------------------------

// A user past its process limit may start no thread. Root is exempt from
// the limit, so root first becomes "nobody", before any thread runs.
std::string GiveUpRoot() {
    // An empty string means success, and a process that is not root has nothing to give up.
    if (::geteuid() != 0) return "";
    // The user id has to change last, since a process that is no longer root may not change its
    // groups. The chain stops at the first failing call, so errno still belongs to that call.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
        return std::string("cannot give up root: ") + std::strerror(errno) + "\n";
    return "";
}

// Calls past the renewal time while no thread can start, then once threads
// may start again: a line per call with the cookie sent and the logins.
std::string RenewalsWithoutAThread() {
    // Any failure to set the scene is returned as part of the report, which then differs from the
    // expected text.
    if (auto failed = GiveUpRoot(); !failed.empty()) return failed;
    const Clock::time_point start = Seconds(1'800'000'000);
    std::atomic<Clock::time_point> now{start};
    std::atomic<int> logins{0};
    HttpServer server;
    server.Handle("POST", "/_session", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "AuthSession=c" + std::to_string(++logins) + "; Expires=" + HttpDate(start + 1h));
        res.set_content(R"({"ok":true})", "application/json");
    });
    server.HandleDefault([](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"ok":true})", "application/json");
    });
    auto authenticator = dbclient::auth::NewCouchDbSessionAuthenticator("u", "p").value();
    authenticator->SetClock([&] { return now.load(); });
    auto service = dbclient::vandrelv1::NewVandrelV1(
                       dbclient::vandrelv1::VandrelV1Options{"", server.url(), authenticator})
                       .value();
    std::string report;
    auto call = [&](const std::string& when) {
        auto sent = service->GetAuvexEvents(service->NewGetAuvexEventsOptions());
        // Lets a renewal started by this call finish, so the login count in the line is settled.
        authenticator->WaitForRefresh();
        std::string cookie;
        for (const auto& r : server.requests())
            if (r.path != "/_session") cookie = r.header("Cookie");
        report += when + ": " + (sent.err ? sent.err->message() : cookie) + ", logins " +
                  std::to_string(logins.load()) + "\n";
    };

    call("first");
    now = start + 50min;  // past the renewal time, 48 minutes in
    rlimit processes{};
    ::getrlimit(RLIMIT_NPROC, &processes);
    // Only the soft limit becomes 0. The hard limit is kept, because an unprivileged process may
    // raise its soft limit again only up to that value.
    const rlimit none{0, processes.rlim_max};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) return report + "cannot set the process limit\n";
    // Tries whether the limit really binds. The exception is the expected outcome; a thread that
    // starts adds a line to the report and makes the comparison fail.
    try {
        std::thread([] {}).join();
        report += "a thread still starts under the limit\n";
    } catch (const std::system_error&) {
    }
    // The renewal is due but cannot start. The call must still succeed with the old cookie, and no
    // login is added.
    call("no thread");
    ::setrlimit(RLIMIT_NPROC, &processes);
    // The skipped attempt moved the renewal time from 48 to 51 minutes. The clock now reads 51min
    // 1s, so the next call is due again.
    now = now.load() + 61s;
    // The renewal runs now, but this request already left with c1; c2 appears on the call after
    // it.
    call("a minute later");
    call("then");
    return report;
}

// Whether this process, were it root, could become "nobody": the root of a
// user namespace that maps only root cannot, and starts threads past any
// process limit all the same.
bool CanGiveUpRoot() {
    if (::geteuid() != 0) return true;
    // Giving up root cannot be undone, so it is tried in a child process and the parent keeps its
    // rights.
    const pid_t child = ::fork();
    // _exit skips exit handlers and does not flush the output buffers copied from the parent,
    // which would otherwise be written twice.
    if (child == 0) ::_exit(GiveUpRoot().empty() ? 0 : 1);
    int status = 0;
    // A failed fork or a child ended by a signal counts as no, and the test is then skipped.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(CouchDbSessionAuthenticatorDeathTest, ARenewalWithNoThreadIsSkippedAndTriedWhenDueAgain) {
    if (!CanGiveUpRoot()) GTEST_SKIP() << "this root cannot become another user, and no process limit binds it";
    // In a process of its own: it gives up root and, for a while, new threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The "threadsafe" style starts the test program anew for this statement, so no earlier test's
    // threads exist when root is given up. The report goes to stderr so that a mismatch can be
    // read in the failure output, and the exit code alone decides the result.
    EXPECT_EXIT(
        {
            const std::string report = RenewalsWithoutAThread();
            std::fputs(report.c_str(), stderr);
            std::_Exit(report == "first: AuthSession=c1, logins 1\n"
                                 "no thread: AuthSession=c1, logins 1\n"
                                 "a minute later: AuthSession=c1, logins 2\n"
                                 "then: AuthSession=c2, logins 2\n"
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// --- against pouchdb-server ------------------------------------------------

using test_support::PouchdbServer;

// GET /_session through a base service authenticated by `authenticator`.
core::RequestResult WhoAmI(const std::string& url, const core::AuthenticatorPtr& authenticator,
                           std::shared_ptr<std::string>& text) {
    // CouchDB answers this request with the user the cookie belongs to, so the name in the text
    // shows whether the session was accepted. Each call makes a new service, while the session
    // lives on in the authenticator that is passed in.
    auto options = std::make_shared<core::ServiceOptions>();
    options->URL = url;
    options->Authenticator = authenticator;
    auto service = core::NewBaseService(options).value();
    core::RequestBuilder builder("GET");
    EXPECT_TRUE(builder.ResolveRequestURL(url, "/_session", nullptr).ok());
    auto request = builder.Build();
    return service->Request(request.value(), &text);
}

TEST(PouchdbSession, OpenUseAndRenew) {
    PouchdbServer pouch;
    ASSERT_TRUE(pouch.ready()) << pouch.why_not_ready();
    ASSERT_TRUE(pouch.AddAdmin("admin", "s3cret"));

    auto authenticator = dbclient::auth::NewCouchDbSessionAuthenticator("admin", "s3cret").value();
    std::shared_ptr<std::string> text;
    auto sent = WhoAmI(pouch.url(), authenticator, text);
    ASSERT_EQ(sent.error, nullptr) << sent.error->message();
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"name\":\"admin\""), std::string::npos) << *text;

    // pouchdb-server's cookie has no Expires, and the time in its value is
    // when the session was made (rounded to a second): by the expiry rules
    // such a session runs out within a second, and the next authentication
    // after that opens a new one.
    auto info = authenticator->CurrentSession();
    ASSERT_TRUE(info);
    const auto now = Clock::now();
    EXPECT_LE(info->expires, now + 1s);
    EXPECT_GT(info->expires, now - 1min);
    // Waits on the real clock until the session has run out, with a small margin because the
    // expiry moment itself is not enough to rely on.
    std::this_thread::sleep_until(std::chrono::system_clock::time_point(info->expires) + 10ms);
    ASSERT_EQ(WhoAmI(pouch.url(), authenticator, text).error, nullptr);
    EXPECT_TRUE(pouch.WaitForLogins(2)) << pouch.log();

    // Seen from ten minutes earlier, the next session lasts ten minutes and
    // is used without a new login; past its renewal time a new session is
    // fetched in the background and used from the next request on.
    auto earlier = dbclient::auth::NewCouchDbSessionAuthenticator("admin", "s3cret").value();
    // A clock ten minutes behind sees the server's current time as an expiry ten minutes ahead.
    earlier->SetClock([] { return Clock::now() - 10min; });
    ASSERT_EQ(WhoAmI(pouch.url(), earlier, text).error, nullptr);
    ASSERT_EQ(WhoAmI(pouch.url(), earlier, text).error, nullptr);
    // Two calls added only one login to the earlier two, so the second call reused the session.
    EXPECT_TRUE(pouch.WaitForLogins(3)) << pouch.log();
    auto lasting = earlier->CurrentSession();
    ASSERT_TRUE(lasting);
    EXPECT_LT(lasting->refreshTime, lasting->expires);

    // On this clock nine of the ten minutes have now passed. That is beyond the renewal time at
    // eight minutes but before the expiry, so the call starts a background renewal.
    earlier->SetClock([] { return Clock::now() - 1min; });
    ASSERT_EQ(WhoAmI(pouch.url(), earlier, text).error, nullptr);
    earlier->WaitForRefresh();
    EXPECT_TRUE(pouch.WaitForLogins(4)) << pouch.log();
    ASSERT_EQ(WhoAmI(pouch.url(), earlier, text).error, nullptr);
    EXPECT_NE(text->find("\"name\":\"admin\""), std::string::npos) << *text;
    auto renewed = earlier->CurrentSession();
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed->refreshTime, lasting->refreshTime);
    // Two logins by the first authenticator, one by this one and one renewal make four; the last
    // call must not have added another.
    EXPECT_EQ(pouch.Logins(), 4) << pouch.log();

    // A wrong password: the server's answer comes back with the error.
    auto wrong = dbclient::auth::NewCouchDbSessionAuthenticator("admin", "nope").value();
    // This authenticator has no session yet, so the wrong password is sent at once and the login's
    // 401 is what comes back.
    auto refused = WhoAmI(pouch.url(), wrong, text);
    ASSERT_NE(refused.error, nullptr);
    EXPECT_NE(refused.error->message().find("Name or password is incorrect."), std::string::npos)
        << refused.error->message();
    ASSERT_TRUE(refused.response);
    EXPECT_EQ(refused.response->StatusCode, 401);
}

}  // namespace
