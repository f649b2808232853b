// The server, monitoring, change-feed and database operations against the
// in-process recording stand-in: what each sends (method, path escaping,
// query order and forms, headers, body), the answers pouchdb-server cannot
// give (/_up, /_dbs_info, /_db_updates), HEAD statuses, error and unusual
// answers, and the records that are refused before anything is sent.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "dbclient/common/headers.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/http_server.hpp"
#include "support/standin_service.hpp"

namespace {

using namespace dbclient::vandrelv1;
using test_support::HttpServer;
using test_support::NewStandinService;
using test_support::RawHttpServer;

using Texts = std::vector<std::string>;

// The option records hold their lists by shared pointer. List({}) gives a set but empty list,
// which is sent as [], whereas a null pointer means the field is unset.
std::shared_ptr<Texts> List(Texts texts) { return std::make_shared<Texts>(std::move(texts)); }

// Turns a null error into "", so success and failure can be compared as texts and a failed check
// prints the message.
std::string Text(const platform::ErrorPtr& err) { return err ? err->message() : ""; }

// gtest builds a new fixture for each test, so routes, recorded requests and changes to the
// service do not carry over. The server is declared before the service and is therefore destroyed
// after it.
class ServerOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Answers every request that has no route of its own with an empty JSON object. Object
        // results decode from it without error, so tests that look only at the request need no
        // further setup.
        server.HandleDefault([](const httplib::Request&, httplib::Response& res) {
            res.status = 200;
            res.set_content("{}", "application/json");
        });
        // Comes last because the service needs the URL of the running server.
        service = NewStandinService(server.url());
    }
    // Replaces the default answer until the next call. The lambda captures by value since it runs
    // later, when this function's parameters are gone.
    void Answer(int status, std::string body, std::string contentType = "application/json") {
        server.HandleDefault([=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            // With both texts empty no content is set at all, which gives an answer without a
            // content type. An empty body with a content type is still set, as that is a different
            // case for the client.
            if (!body.empty() || !contentType.empty()) res.set_content(body, contentType);
        });
    }
    HttpServer server;
    std::shared_ptr<VandrelV1> service;
};

// One row per request shape: the call, then what must arrive.
struct Sent {
    std::string name;
    // Returns only the error, because the operations have different result types and could not
    // otherwise share one table.
    std::function<platform::ErrorPtr(VandrelV1&)> call;
    std::string method;
    std::string target;  // path and query as received
    // Expected in the analytics header. It names the called method rather than the path:
    // PostChanges and PostChangesAsStream send the same request but report different ids.
    std::string operationId;
    std::string accept;  // "" when none may be sent
    std::string body;    // "" with no Content-Type; else JSON with Content-Type application/json
};

// Runs each row against the default answer and compares the recorded request with the row. Query
// parameters are expected in alphabetical order, whatever order the setters were called in.
TEST_F(ServerOperationsTest, EachOperationSendsItsRequest) {
    const std::string json = "application/json";
    const Sent rows[] = {
        {"server", [](VandrelV1& s) { return s.GetServerInformation(s.NewGetServerInformationOptions()).err; },
         "GET", "/", "GetServerInformation", json, ""},
        {"membership",
         [](VandrelV1& s) { return s.GetMembershipInformation(s.NewGetMembershipInformationOptions()).err; }, "GET",
         "/_membership", "GetMembershipInformation", json, ""},
        {"uuids", [](VandrelV1& s) { return s.GetUuids(s.NewGetUuidsOptions()).err; }, "GET", "/_uuids", "GetUuids",
         json, ""},
        {"uuids count",
         [](VandrelV1& s) {
             auto o = s.NewGetUuidsOptions();
             o->SetCount(3);
             return s.GetUuids(o).err;
         },
         "GET", "/_uuids?count=3", "GetUuids", json, ""},
        {"db updates",
         [](VandrelV1& s) {
             auto o = s.NewGetDbUpdatesOptions();
             // The timeout is set before since yet arrives after it, because the query is sorted
             // by name. Its value 0 is sent, as only unset fields are left out.
             o->SetFeed("longpoll").SetHeartbeat(6000).SetTimeout(0).SetSince("now");
             return s.GetDbUpdates(o).err;
         },
         "GET", "/_db_updates?feed=longpoll&heartbeat=6000&since=now&timeout=0", "GetDbUpdates", json, ""},
        {"changes, only db", [](VandrelV1& s) { return s.PostChanges(s.NewPostChangesOptions("db")).err; }, "POST",
         "/db/_changes", "PostChanges", json, "{}\n"},
        {"changes, every query field",
         [](VandrelV1& s) {
             auto o = s.NewPostChangesOptions("db");
             o->SetAttEncodingInfo(true).SetAttachments(false).SetConflicts(true).SetDescending(false);
             // The filter shows the query's escaping: the slash becomes %2F and the space a plus
             // sign. In a path the space becomes %20 instead, as the rows for "a/b c" show.
             o->SetFeed("continuous").SetFilter("app/by type").SetHeartbeat(1000).SetIncludeDocs(true);
             // Zero, a negative number and false are all ordinary set values, so limit=0,
             // seq_interval=-1 and attachments=false must reach the server.
             o->SetLimit(0).SetSeqInterval(-1).SetSince("now").SetStyle("all_docs").SetTimeout(500);
             o->SetView("app/v");
             return s.PostChanges(o).err;
         },
         "POST",
         "/db/_changes?att_encoding_info=true&attachments=false&conflicts=true&descending=false&feed=continuous"
         "&filter=app%2Fby+type&heartbeat=1000&include_docs=true&limit=0&seq_interval=-1&since=now&style=all_docs"
         "&timeout=500&view=app%2Fv",
         "PostChanges", json, "{}\n"},
        {"changes, doc ids filter",
         [](VandrelV1& s) {
             auto o = s.NewPostChangesOptions("db");
             o->SetDocIds(List({"a<b>&c"})).SetFilter("_doc_ids");
             return s.PostChanges(o).err;
         },
         "POST", "/db/_changes?filter=_doc_ids", "PostChanges", json, "{\"doc_ids\":[\"a\\u003cb\\u003e\\u0026c\"]}\n"},
        {"changes, every body field",
         [](VandrelV1& s) {
             auto o = s.NewPostChangesOptions("db");
             // The selector is a std::map, so "a" is written before "z" although "z" is inserted
             // first. The number is 2^53 + 1 and would lose its last digit if it passed through a
             // double.
             auto selector = std::make_shared<std::map<std::string, core::JsonValue>>();
             (*selector)["z"] = core::JsonValue::parse(R"({"$gt":9007199254740993})");
             (*selector)["a"] = "b";
             // The empty field list is sent as "fields":[]. Leaving the field unset would drop the
             // member, as the rows with the body {} show.
             o->SetSelector(selector).SetFields(List({})).SetDocIds(List({"x", "y"}));
             return s.PostChanges(o).err;
         },
         "POST", "/db/_changes", "PostChanges", json,
         "{\"doc_ids\":[\"x\",\"y\"],\"fields\":[],\"selector\":{\"a\":\"b\",\"z\":{\"$gt\":9007199254740993}}}\n"},
        {"changes, slash in db", [](VandrelV1& s) { return s.PostChanges(s.NewPostChangesOptions("a/b")).err; },
         "POST", "/a%2Fb/_changes", "PostChanges", json, "{}\n"},
        {"changes as stream",
         [](VandrelV1& s) {
             // The caller owns the stream and closes it. Only the request matters here, so it is
             // closed unread; the check is needed because a failed call gives no stream.
             auto sent = s.PostChangesAsStream(s.NewPostChangesOptions("db"));
             if (sent.result) sent.result->Close();
             return sent.err;
         },
         "POST", "/db/_changes", "PostChangesAsStream", json, "{}\n"},
        {"head up", [](VandrelV1& s) { return s.HeadUpInformation(s.NewHeadUpInformationOptions()).err; }, "HEAD",
         "/_up", "HeadUpInformation", "", ""},
        {"active tasks", [](VandrelV1& s) { return s.GetActiveTasks(s.NewGetActiveTasksOptions()).err; }, "GET",
         "/_active_tasks", "GetActiveTasks", json, ""},
        {"up", [](VandrelV1& s) { return s.GetUpInformation(s.NewGetUpInformationOptions()).err; }, "GET", "/_up",
         "GetUpInformation", json, ""},
        {"head database", [](VandrelV1& s) { return s.HeadDatabase(s.NewHeadDatabaseOptions("a/b c")).err; }, "HEAD",
         "/a%2Fb%20c", "HeadDatabase", "", ""},
        {"all dbs", [](VandrelV1& s) { return s.GetAllDbs(s.NewGetAllDbsOptions()).err; }, "GET", "/_all_dbs",
         "GetAllDbs", json, ""},
        {"all dbs, every field",
         [](VandrelV1& s) {
             auto o = s.NewGetAllDbsOptions();
             // The keys are JSON texts that the caller must quote. The quotes travel as %22, and
             // nothing is added to them.
             o->SetStartkey("\"a\"").SetSkip(2).SetLimit(10).SetEndkey("\"z\"").SetDescending(true);
             return s.GetAllDbs(o).err;
         },
         "GET", "/_all_dbs?descending=true&endkey=%22z%22&limit=10&skip=2&startkey=%22a%22", "GetAllDbs", json, ""},
        {"all dbs, false and zero",
         [](VandrelV1& s) {
             auto o = s.NewGetAllDbsOptions();
             // Here the start key has no quotes and is sent just so: the client does not check or
             // complete it.
             o->SetDescending(false).SetLimit(0).SetStartkey("a");
             return s.GetAllDbs(o).err;
         },
         "GET", "/_all_dbs?descending=false&limit=0&startkey=a", "GetAllDbs", json, ""},
        {"dbs info", [](VandrelV1& s) { return s.PostDbsInfo(s.NewPostDbsInfoOptions(List({"a", "b/c"}))).err; },
         "POST", "/_dbs_info", "PostDbsInfo", json, "{\"keys\":[\"a\",\"b/c\"]}\n"},
        {"dbs info, no keys", [](VandrelV1& s) { return s.PostDbsInfo(s.NewPostDbsInfoOptions(List({}))).err; },
         "POST", "/_dbs_info", "PostDbsInfo", json, "{\"keys\":[]}\n"},
        {"delete database", [](VandrelV1& s) { return s.DeleteDatabase(s.NewDeleteDatabaseOptions("x+y:z")).err; },
         "DELETE", "/x+y:z", "DeleteDatabase", json, ""},
        {"database information",
         [](VandrelV1& s) { return s.GetDatabaseInformation(s.NewGetDatabaseInformationOptions("a/b c")).err; },
         "GET", "/a%2Fb%20c", "GetDatabaseInformation", json, ""},
        {"put database", [](VandrelV1& s) { return s.PutDatabase(s.NewPutDatabaseOptions("db")).err; }, "PUT", "/db",
         "PutDatabase", json, ""},
        {"put database, query",
         [](VandrelV1& s) {
             auto o = s.NewPutDatabaseOptions("db");
             o->SetQ(16).SetPartitioned(true);
             // Goes through the WithContext form with a null context, which must send the same
             // request as the plain form.
             return s.PutDatabaseWithContext(nullptr, o).err;
         },
         "PUT", "/db?partitioned=true&q=16", "PutDatabase", json, ""},
    };
    // The checks use EXPECT with the row's name, so one bad field does not hide the others. Only a
    // wrong number of requests ends the test.
    for (const auto& row : rows) {
        // Without this the count below would include the earlier rows. With it, a count of 1 also
        // rules out a repeated request.
        server.clear_requests();
        const std::string err = Text(row.call(*service));
        // The stand-in answers {} to all: only the list results refuse it.
        if (row.operationId != "GetActiveTasks" && row.operationId != "PostDbsInfo" && row.operationId != "GetAllDbs") {
            // The three list operations left out above fail on {}, because they expect a JSON
            // array. Their request has been sent by then and is still checked below.
            EXPECT_EQ(err, "") << row.name;
        }
        ASSERT_EQ(server.request_count(), 1u) << row.name;
        const auto request = server.last_request();
        EXPECT_EQ(request.method, row.method) << row.name;
        EXPECT_EQ(request.target, row.target) << row.name;
        EXPECT_EQ(request.header("X-ZuzodOroru-SDK-Analytics"),
                  "service_name=vandrel;service_version=V1;operation_id=" + row.operationId)
            << row.name;
        EXPECT_EQ(request.header("User-Agent"), dbclient::common::GetUserAgent()) << row.name;
        // Comparing the list of values catches a duplicated header as well as a missing one. The
        // HEAD rows expect an empty list, meaning that no Accept header is sent.
        EXPECT_EQ(request.header_values("Accept"), row.accept.empty() ? Texts{} : Texts{row.accept}) << row.name;
        EXPECT_EQ(request.body, row.body) << row.name;
        // Content-Type goes with a body: exactly one value when there is one, none when there is
        // not.
        EXPECT_EQ(request.header_values("Content-Type"), row.body.empty() ? Texts{} : Texts{"application/json"})
            << row.name;
        // No row sets an event id, so the header must be absent, not present with an empty value.
        EXPECT_FALSE(request.has_header("Last-Event-ID")) << row.name;
    }
}

// Looks at the request as bytes, to see what a parsing server would hide: the exact request line,
// the framing headers and where the body ends.
TEST_F(ServerOperationsTest, ExactBytesOfAChangesRequestAndABodylessPut) {
    // One fixed answer serves both calls below. Content-Length is 11 because {"ok":true} has 11
    // characters; a wrong length would leave the client waiting or cut the JSON short.
    RawHttpServer raw(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\nConnection: close\r\n\r\n"
        "{\"ok\":true}");
    // The service URL ends in a slash on purpose. The request lines below must still start with a
    // single one.
    auto rawService = NewStandinService(raw.url() + "/");
    auto changes = rawService->NewPostChangesOptions("x+y:z");
    // The event id becomes a header, while limit and descending go into the query. Plus and colon
    // in the database name stay unescaped in the path.
    changes->SetLastEventID("42").SetLimit(1).SetDescending(true);
    changes->SetHeaders(std::make_shared<HeaderMap>(HeaderMap{{"X-Trace", "t1"}}));
    ASSERT_EQ(Text(rawService->PostChanges(changes).err), "");
    EXPECT_EQ(raw.last_request_line(), "POST /x+y:z/_changes?descending=true&limit=1 HTTP/1.1");
    const std::string request = raw.requests().back();
    // Each header is searched for on its own, so their order is left open. Content-Length is 3 for
    // the two braces and the newline.
    for (const std::string line :
         {"X-Trace: t1\r\n", "Accept: application/json\r\n", "Content-Type: application/json\r\n",
          "Last-Event-ID: 42\r\n", "Content-Length: 3\r\n",
          "X-ZuzodOroru-SDK-Analytics: service_name=vandrel;service_version=V1;operation_id=PostChanges\r\n"})
        EXPECT_NE(request.find(line), std::string::npos) << line << request;
    // The last 7 bytes are the 4 that end the header block and the 3 of the body, so nothing comes
    // between them or after the body.
    EXPECT_EQ(request.substr(request.size() - 7), "\r\n\r\n{}\n");

    auto put = rawService->NewPutDatabaseOptions("db");
    put->SetPartitioned(false);
    auto [ok, response, err] = rawService->PutDatabase(put);
    ASSERT_EQ(Text(err), "");
    // Checks the pointer first and then that the field is set, because the next line dereferences
    // both.
    ASSERT_TRUE(ok && ok->Ok);
    EXPECT_TRUE(*ok->Ok);
    EXPECT_EQ(raw.last_request_line(), "PUT /db?partitioned=false HTTP/1.1");
    // rfind with position 0 looks only at the start of the line, so a result of 0 means the line
    // begins with that name. A PUT without a body must announce neither a type nor a chunked
    // transfer.
    for (const auto& line : raw.last_header_lines()) {
        EXPECT_NE(line.rfind("Content-Type:", 0), 0u) << line;
        EXPECT_NE(line.rfind("Transfer-Encoding:", 0), 0u) << line;
    }
    const std::string putRequest = raw.requests().back();
    EXPECT_EQ(putRequest.substr(putRequest.size() - 4), "\r\n\r\n");  // no body bytes
}

// Shows who wins when the record's headers meet those the client sets itself: a fixed value, a
// field of the record, or the entry in the map.
TEST_F(ServerOperationsTest, HeaderRulesOfTheRecord) {
    // Exactly "Accept" gives way to the fixed value; another spelling stays beside it.
    auto info = service->NewGetDatabaseInformationOptions("db");
    // HeaderMap compares names exactly, so "Accept" and "accept" are two entries. The first is
    // overwritten by the operation, the second reaches the server as an additional value.
    info->SetHeaders(std::make_shared<HeaderMap>(
        HeaderMap{{"Accept", "text/plain"}, {"accept", "text/csv"}, {"User-Agent", "mine"}, {"X-Other", "o"}}));
    ASSERT_EQ(Text(service->GetDatabaseInformation(info).err), "");
    auto request = server.last_request();
    EXPECT_EQ(request.header_values("Accept"), (Texts{"application/json", "text/csv"}));
    // A User-Agent from the record does not get through; the client's own value replaces "mine".
    // Headers that the client does not set, such as X-Other, pass unchanged.
    EXPECT_EQ(request.header("User-Agent"), dbclient::common::GetUserAgent());
    EXPECT_EQ(request.header("X-Other"), "o");

    // HEAD sets no Accept: the record's one goes out unchanged.
    auto head = service->NewHeadDatabaseOptions("db");
    head->SetHeaders(std::make_shared<HeaderMap>(HeaderMap{{"Accept", "text/plain"}}));
    ASSERT_EQ(Text(service->HeadDatabase(head).err), "");
    EXPECT_EQ(server.last_request().header_values("Accept"), (Texts{"text/plain"}));

    // Last-Event-ID: the field wins over the record's entry; without the field the entry goes out.
    auto changes = service->NewPostChangesOptions("db");
    changes->SetHeaders(std::make_shared<HeaderMap>(HeaderMap{{"Last-Event-ID", "from-headers"}}));
    ASSERT_EQ(Text(service->PostChanges(changes).err), "");
    EXPECT_EQ(server.last_request().header_values("Last-Event-ID"), (Texts{"from-headers"}));
    // The map entry is still in the record at this point. One single value must arrive, so the
    // field replaces the entry instead of being added to it.
    changes->SetLastEventID("from-field");
    ASSERT_EQ(Text(service->PostChanges(changes).err), "");
    EXPECT_EQ(server.last_request().header_values("Last-Event-ID"), (Texts{"from-field"}));
}

// Every operation checks its record before it builds a request. The table covers a null record, a
// required field that was not set and a database name that is empty.
TEST_F(ServerOperationsTest, RefusedRecordsSendNothing) {
    // Built without the constructor method, so Keys is null and fails the 'required' rule. An
    // empty list is a set value and would be sent as "keys":[].
    auto keyless = std::make_shared<PostDbsInfoOptions>();
    // The failing tag depends on how the name is missing: a Db that was not set gives 'required',
    // a Db set to "" gives 'ne'. Both changes operations use the same record, so both report
    // postChangesOptions.
    struct Case {
        std::function<platform::ErrorPtr()> call;
        std::string text;
    } cases[] = {
        {[&] { return service->GetServerInformation(nullptr).err; }, "getServerInformationOptions cannot be nil"},
        {[&] { return service->GetMembershipInformation(nullptr).err; },
         "getMembershipInformationOptions cannot be nil"},
        {[&] { return service->GetUuids(nullptr).err; }, "getUuidsOptions cannot be nil"},
        {[&] { return service->GetDbUpdates(nullptr).err; }, "getDbUpdatesOptions cannot be nil"},
        {[&] { return service->PostChanges(nullptr).err; }, "postChangesOptions cannot be nil"},
        {[&] { return service->PostChangesAsStream(nullptr).err; }, "postChangesOptions cannot be nil"},
        {[&] { return service->HeadUpInformation(nullptr).err; }, "headUpInformationOptions cannot be nil"},
        {[&] { return service->GetActiveTasks(nullptr).err; }, "getActiveTasksOptions cannot be nil"},
        {[&] { return service->GetUpInformation(nullptr).err; }, "getUpInformationOptions cannot be nil"},
        {[&] { return service->HeadDatabase(nullptr).err; }, "headDatabaseOptions cannot be nil"},
        {[&] { return service->GetAllDbs(nullptr).err; }, "getAllDbsOptions cannot be nil"},
        {[&] { return service->PostDbsInfo(nullptr).err; }, "postDbsInfoOptions cannot be nil"},
        {[&] { return service->DeleteDatabase(nullptr).err; }, "deleteDatabaseOptions cannot be nil"},
        {[&] { return service->GetDatabaseInformation(nullptr).err; }, "getDatabaseInformationOptions cannot be nil"},
        {[&] { return service->PutDatabase(nullptr).err; }, "putDatabaseOptions cannot be nil"},
        {[&] { return service->PostChanges(std::make_shared<PostChangesOptions>()).err; },
         "postChangesOptions failed validation:\n"
         "Key: 'PostChangesOptions.Db' Error:Field validation for 'Db' failed on the 'required' tag"},
        {[&] { return service->PostChangesAsStream(service->NewPostChangesOptions("")).err; },
         "postChangesOptions failed validation:\n"
         "Key: 'PostChangesOptions.Db' Error:Field validation for 'Db' failed on the 'ne' tag"},
        {[&] { return service->HeadDatabase(service->NewHeadDatabaseOptions("")).err; },
         "headDatabaseOptions failed validation:\n"
         "Key: 'HeadDatabaseOptions.Db' Error:Field validation for 'Db' failed on the 'ne' tag"},
        {[&] { return service->DeleteDatabase(std::make_shared<DeleteDatabaseOptions>()).err; },
         "deleteDatabaseOptions failed validation:\n"
         "Key: 'DeleteDatabaseOptions.Db' Error:Field validation for 'Db' failed on the 'required' tag"},
        {[&] { return service->GetDatabaseInformation(service->NewGetDatabaseInformationOptions("")).err; },
         "getDatabaseInformationOptions failed validation:\n"
         "Key: 'GetDatabaseInformationOptions.Db' Error:Field validation for 'Db' failed on the 'ne' tag"},
        {[&] { return service->PutDatabase(service->NewPutDatabaseOptions("")).err; },
         "putDatabaseOptions failed validation:\n"
         "Key: 'PutDatabaseOptions.Db' Error:Field validation for 'Db' failed on the 'ne' tag"},
        {[&] { return service->PostDbsInfo(keyless).err; },
         "postDbsInfoOptions failed validation:\n"
         "Key: 'PostDbsInfoOptions.Keys' Error:Field validation for 'Keys' failed on the 'required' tag"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.call()), c.text);
    // Counted once after the loop, so a request from any of the rows would be noticed.
    EXPECT_EQ(server.request_count(), 0u);

    // Nothing is sent either when the service URL is empty.
    ASSERT_TRUE(service->SetServiceURL("").ok());
    // SetServiceURL accepts the empty text, and the fault appears only when an operation needs the
    // URL. There is no response then, because nothing was sent.
    auto [result, response, err] = service->GetServerInformation(service->NewGetServerInformationOptions());
    EXPECT_EQ(Text(err), "service URL is empty");
    EXPECT_EQ(response, nullptr);
    EXPECT_EQ(server.request_count(), 0u);
}

// HEAD operations return two values, the response and the error. An answer to HEAD has no body, so
// a failure can be described only by its status.
TEST_F(ServerOperationsTest, HeadAnswersGiveTheResponseOnly) {
    // The expected errors are the standard reason phrases of the status codes, and success gives
    // no error.
    struct Case {
        int status;
        std::string error;
    } cases[] = {{200, ""}, {404, "Not Found"}, {503, "Service Unavailable"}};
    for (const auto& c : cases) {
        // Capturing c by reference is enough, since both requests are answered within the same
        // pass and the next pass installs a new handler.
        server.HandleDefault([&](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            // The header value contains the status, for example "r-404", so the check below proves
            // that the headers belong to this answer.
            res.set_header("X-Couch-Request-ID", "r-" + std::to_string(c.status));
        });
        // Two operations share each status: one in its plain form, the other with a null context.
        for (bool up : {true, false}) {
            auto [response, err] = up ? service->HeadUpInformation(service->NewHeadUpInformationOptions())
                                      : service->HeadDatabaseWithContext(nullptr, service->NewHeadDatabaseOptions("db"));
            EXPECT_EQ(Text(err), c.error) << c.status;
            // The response must be there even when err is set, since callers read the status of a
            // missing database from it.
            ASSERT_TRUE(response) << c.status;
            EXPECT_EQ(response->StatusCode, c.status);
            EXPECT_EQ(response->Headers.Get("X-Couch-Request-ID").value_or(""), "r-" + std::to_string(c.status));
            EXPECT_FALSE(response->Result.has_value());
        }
    }
}

// Gives these endpoints fixed answers and follows them into the typed results, including a list in
// which one entry cannot be decoded.
TEST_F(ServerOperationsTest, AnswersOfTheEndpointsPouchdbLacks) {
    // Reply sets a fixed answer for one method and path. A later Reply for the same pair replaces
    // it, which the _dbs_info steps below rely on.
    server.Reply("GET", "/_up", 200, R"({"seeds":{"n1":["a"]},"status":"ok"})");
    auto up = service->GetUpInformation(service->NewGetUpInformationOptions());
    ASSERT_EQ(Text(up.err), "");
    ASSERT_TRUE(up.result && up.result->Seeds);
    EXPECT_EQ(*up.result->Seeds, core::JsonValue::parse(R"({"n1":["a"]})"));
    EXPECT_EQ(up.result->Status, "ok");
    // Result is a std::any and any_cast needs the exact type, here the shared pointer to the
    // model. Equal pointers mean that response and result share one object, so a change through
    // one shows in the other.
    EXPECT_EQ(std::any_cast<std::shared_ptr<UpInformation>>(up.response->Result), up.result);

    server.Reply("GET", "/_db_updates", 200,
                 R"({"last_seq":"2-b","results":[{"db_name":"a","seq":"1-a","type":"created"},)"
                 R"({"db_name":"a","seq":"2-b","type":"deleted","account":"acc"}]})");
    auto updates = service->GetDbUpdates(service->NewGetDbUpdatesOptions());
    ASSERT_EQ(Text(updates.err), "");
    EXPECT_EQ(updates.result->LastSeq, "2-b");
    ASSERT_EQ(updates.result->Results->size(), 2u);
    EXPECT_EQ((*updates.result->Results)[1].Type, "deleted");

    // The second of three entries fails: the first comes back with the error,
    // and the response keeps the raw list.
    server.Reply("POST", "/_dbs_info", 200,
                 R"([{"key":"a","info":{"db_name":"a","doc_count":1}},{"key":5},{"key":"c","error":"not_found"}])");
    auto infos = service->PostDbsInfo(service->NewPostDbsInfoOptions(List({"a", "b", "c"})));
    EXPECT_EQ(Text(infos.err), "error unmarshalling []vandrelv1.DbsInfoResult: error unmarshalling property 'key': "
                               "json: cannot unmarshal number 5 into value of type string");
    // Decoding a list stops at the first bad entry but keeps what came before. Of the three
    // entries only "a" is returned, and "c" is missing although it is well formed. A caller must
    // check err even when result is set.
    ASSERT_TRUE(infos.result);
    ASSERT_EQ(infos.result->size(), 1u);
    EXPECT_EQ((*infos.result)[0].Info->DocCount, 1);
    ASSERT_TRUE(infos.response);
    // The typed list replaces the raw one only after the whole list has been decoded. After a
    // failure Result therefore has a different type, and a cast to the typed list would throw.
    EXPECT_EQ(infos.response->Result.type(), typeid(std::shared_ptr<core::RawList>));

    server.Reply("POST", "/_dbs_info", 200, R"([{"key":"a","info":{"db_name":"a"}},{"key":"c","error":"not_found"}])");
    infos = service->PostDbsInfo(service->NewPostDbsInfoOptions(List({"a", "c"})));
    ASSERT_EQ(Text(infos.err), "");
    // An entry that reports an error for its key is no decoding fault. It counts as a normal entry
    // with a null Info.
    ASSERT_EQ(infos.result->size(), 2u);
    EXPECT_EQ((*infos.result)[1].Key, "c");
    EXPECT_EQ((*infos.result)[1].Info, nullptr);
    EXPECT_EQ(std::any_cast<std::shared_ptr<std::vector<DbsInfoResult>>>(infos.response->Result), infos.result);

    server.Reply("POST", "/_dbs_info", 200, "[]");
    infos = service->PostDbsInfo(service->NewPostDbsInfoOptions(List({})));
    ASSERT_EQ(Text(infos.err), "");
    // An empty answer gives a set, empty list, so a null result is left to mean that there is
    // none.
    ASSERT_TRUE(infos.result);
    EXPECT_TRUE(infos.result->empty());
}

// Takes the operations that return a bare JSON array through empty, partly bad, normal and refused
// answers.
TEST_F(ServerOperationsTest, ListAnswers) {
    server.Reply("GET", "/_active_tasks", 200, "[]");
    auto tasks = service->GetActiveTasks(service->NewGetActiveTasksOptions());
    ASSERT_EQ(Text(tasks.err), "");
    ASSERT_TRUE(tasks.result);
    EXPECT_TRUE(tasks.result->empty());

    server.Reply("GET", "/_active_tasks", 200,
                 R"([{"database":"d","node":"n","pid":"<0.1.0>","started_on":1,"type":"indexer","updated_on":2},"x"])");
    tasks = service->GetActiveTasks(service->NewGetActiveTasksOptions());
    // Only the beginning of the text is compared; the operation adds this prefix, and the rest
    // describes the entry "x", which is not an object.
    EXPECT_EQ(Text(tasks.err).rfind("error unmarshalling []vandrelv1.ActiveTask: ", 0), 0u) << Text(tasks.err);
    ASSERT_TRUE(tasks.result);
    // As with the database entries, the task before the bad one is still returned.
    ASSERT_EQ(tasks.result->size(), 1u);
    EXPECT_EQ((*tasks.result)[0].Type, "indexer");

    server.Reply("GET", "/_all_dbs", 200, "[]");
    auto dbs = service->GetAllDbs(service->NewGetAllDbsOptions());
    ASSERT_EQ(Text(dbs.err), "");
    ASSERT_TRUE(dbs.result);
    EXPECT_TRUE(dbs.result->empty());
    ASSERT_TRUE(dbs.response);
    EXPECT_EQ(dbs.response->StatusCode, 200);

    server.Reply("GET", "/_all_dbs", 200, R"(["_users","a/b"])");
    dbs = service->GetAllDbs(service->NewGetAllDbsOptions());
    ASSERT_EQ(Text(dbs.err), "");
    // The names come back in the server's order and unescaped: "a/b" keeps its slash, and escaping
    // happens only when a name goes into a path.
    EXPECT_EQ(*dbs.result, (Texts{"_users", "a/b"}));

    server.Reply("GET", "/_all_dbs", 401, R"({"error":"unauthorized","reason":"You are not a server admin."})");
    dbs = service->GetAllDbs(service->NewGetAllDbsOptions());
    // The error text is the "error" member of the body, not its "reason" and not the status
    // phrase. Unlike a partly decoded list, an error status gives no result at all.
    EXPECT_EQ(Text(dbs.err), "unauthorized");
    EXPECT_EQ(dbs.result, nullptr);
    ASSERT_TRUE(dbs.response);
    EXPECT_EQ(dbs.response->StatusCode, 401);
}

// Sends one operation a series of odd answers. In every row the result is null, the error is set
// and the response still carries the status, even where that is 200.
TEST_F(ServerOperationsTest, UnusualSuccessAndErrorAnswers) {
    struct Case {
        int status;
        std::string contentType;
        std::string body;
        // The end of some messages comes from the JSON parser, so a row holds only the stable
        // beginning. The last two rows have no JSON error body and fall back to the phrase for the
        // status.
        std::string error;  // the beginning of the error text
    } cases[] = {
        {200, "application/json", "", "input to unmarshall is nil"},
        {200, "application/json", "null", "input to unmarshall is nil"},
        {200, "text/plain", "Welcome", "The response contained unexpected content"},
        {200, "text/html; charset=utf-8", "<html/>", "The response contained unexpected content"},
        {200, "application/json", "[1]", "An error occurred while unmarshalling the response body: "},
        {200, "application/json", "{\"db_name\":7}", "error unmarshalling vandrelv1.DatabaseInformation: error unmarshalling property 'db_name': "},
        {404, "application/json", "{\"error\":\"not_found\",\"reason\":\"Database does not exist.\"}", "not_found"},
        {500, "text/plain", "it broke", "Internal Server Error"},
        {503, "", "", "Service Unavailable"},
    };
    for (const auto& c : cases) {
        Answer(c.status, c.body, c.contentType);
        auto [result, response, err] =
            service->GetDatabaseInformation(service->NewGetDatabaseInformationOptions("db"));
        // A position of 0 means that the text starts with c.error. An empty c.error would match
        // anything, so each row has to name some text.
        EXPECT_EQ(Text(err).rfind(c.error, 0), 0u) << c.body << ": " << Text(err);
        EXPECT_EQ(result, nullptr) << c.body;
        ASSERT_TRUE(response) << c.body;
        EXPECT_EQ(response->StatusCode, c.status);
    }
    // The JSON error body becomes the response's result.
    Answer(404, "{\"error\":\"not_found\",\"reason\":\"missing\"}");
    // The 404 set above stays in force for the stream call further down as well.
    auto [ok, response, err] = service->DeleteDatabase(service->NewDeleteDatabaseOptions("db"));
    EXPECT_EQ(Text(err), "not_found");
    EXPECT_EQ(ok, nullptr);
    // The map is checked before it is used. Through it callers reach the "reason", which the error
    // text leaves out.
    ASSERT_TRUE(response && response->GetResultAsMap());
    EXPECT_EQ((*response->GetResultAsMap())["reason"], "missing");
    // A stream comes back only for a success status.
    auto stream = service->PostChangesAsStream(service->NewPostChangesOptions("db"));
    EXPECT_EQ(Text(stream.err), "not_found");
    // On an error status the body is read for its error text instead of being handed out, so there
    // is no stream to close.
    EXPECT_EQ(stream.result, nullptr);
}

// Server and client take turns: the handler holds back a line until the reading loop has counted
// the one before. A client that collected the whole answer first would keep linesRead at 0 and
// make the server give up.
TEST_F(ServerOperationsTest, ContinuousFeedArrivesLineByLineUntilItsTimeout) {
    // Each line is written only once the client has read the one before it
    // (or the server gives up waiting): the stream hands over what has
    // arrived, not the whole answer.
    auto linesRead = std::make_shared<std::atomic<int>>(0);
    // Both counters are shared with the handler, which runs on a server thread and stays
    // registered after this function returns. Shared ownership keeps them alive for it, and
    // atomics let the two threads use them without a lock.
    auto gaveUp = std::make_shared<std::atomic<bool>>(false);
    server.Handle("POST", "/db/_changes", [linesRead, gaveUp](const httplib::Request&, httplib::Response& res) {
        // Created once per request and kept between the provider's calls, where it counts the
        // lines written so far.
        auto written = std::make_shared<int>(0);
        // httplib calls the provider again and again until it reports the end. Each call here
        // writes one line, so each line leaves as a chunk of its own.
        res.set_chunked_content_provider(
            "application/json", [linesRead, gaveUp, written](std::size_t, httplib::DataSink& sink) {
                static const std::string lines[] = {
                    "{\"seq\":\"1-a\",\"id\":\"d1\",\"changes\":[{\"rev\":\"1-x\"}]}\n",
                    "{\"seq\":\"2-b\",\"id\":\"d2\",\"changes\":[{\"rev\":\"1-y\"}]}\n",
                    "{\"last_seq\":\"2-b\",\"pending\":0}\n",  // the server's timeout ends the feed
                };
                // After the third line done() closes the chunked body, which the client sees as a
                // read of 0 bytes. Returning true marks this as a normal end; false would abort
                // the connection.
                if (*written == 3) {
                    sink.done();
                    return true;
                }
                // Up to 30 s: a loaded machine may be slow to read, never this slow.
                int waited = 0;
                // Waits at most 3000 times 10 ms. The first line goes out at once, as 0 lines read
                // is not less than 0 written; the second waits until the client has counted one.
                for (; waited < 3000 && linesRead->load() < *written; ++waited)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // waited reaches 3000 only when the loop ran out of time. The line is written all
                // the same, so a buffering client fails the last check instead of hanging the
                // test.
                if (waited == 3000) *gaveUp = true;
                const std::string& line = lines[(*written)++];
                return sink.write(line.data(), line.size());
            });
    });
    auto options = service->NewPostChangesOptions("db");
    options->SetFeed("continuous").SetTimeout(500).SetHeartbeat(100);
    // The in-process server holds compressed output back until the answer ends.
    options->SetHeaders(std::make_shared<HeaderMap>(HeaderMap{{"Accept-Encoding", "identity"}}));
    // This has to return while the feed is still open, because the lines are counted only by the
    // loop below.
    auto [stream, response, err] = service->PostChangesAsStream(options);
    ASSERT_EQ(Text(err), "");
    ASSERT_TRUE(stream);
    EXPECT_EQ(server.last_request().target, "/db/_changes?feed=continuous&heartbeat=100&timeout=500");
    EXPECT_EQ(server.last_request().body, "{}\n");

    std::vector<std::string> lines;
    std::string pending;
    // Smaller than the shortest line, which has 31 bytes with its newline, so every line is put
    // together from several reads.
    char buffer[16];
    while (true) {
        auto n = stream->Read(buffer, sizeof buffer);
        ASSERT_TRUE(n.ok()) << n.error()->message();
        // A successful read of 0 bytes is the end of the stream. Failures arrive as an error in n
        // and are caught by the line above.
        if (*n == 0) break;
        pending.append(buffer, *n);
        // Cuts off every complete line and leaves the unfinished rest for the next read. Erasing
        // end + 1 characters takes the newline along; without that the loop would find it again
        // forever.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            lines.push_back(pending.substr(0, end));
            // This count is what allows the server to write the next line, so it must go up once
            // per line and while the loop is still reading.
            ++*linesRead;
        }
    }
    stream->Close();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "{\"seq\":\"1-a\",\"id\":\"d1\",\"changes\":[{\"rev\":\"1-x\"}]}");
    EXPECT_EQ(lines[2], "{\"last_seq\":\"2-b\",\"pending\":0}");
    // The contents would be right even for a client that buffers. Only this flag shows that the
    // lines came one at a time.
    EXPECT_FALSE(*gaveUp) << "a line reached the client only after the server wrote the next";
}

// Covers a context that was cancelled before the call and a null context.
TEST_F(ServerOperationsTest, ContextTravelsWithTheCall) {
    auto cancelled = platform::http::Context::WithCancel(platform::http::Context::Background());
    cancelled->Cancel();
    auto [result, response, err] = service->GetUuidsWithContext(cancelled, service->NewGetUuidsOptions());
    // Searches within the text, so words added around the cancellation message do not matter.
    EXPECT_NE(Text(err).find("context canceled"), std::string::npos) << Text(err);
    EXPECT_EQ(response, nullptr);
    // Validation runs before the context is looked at.
    auto refused = service->PostChangesWithContext(cancelled, nullptr);
    EXPECT_EQ(Text(refused.err), "postChangesOptions cannot be nil");
    // Covers both calls above: neither the cancelled one nor the refused one may reach the server.
    EXPECT_EQ(server.request_count(), 0u);

    server.Reply("GET", "/_uuids", 200, R"({"uuids":["u1","u2","u3"]})");
    // A null context is accepted and the call runs normally, so callers without a context need not
    // create one.
    auto uuids = service->GetUuidsWithContext(nullptr, service->NewGetUuidsOptions());
    ASSERT_EQ(Text(uuids.err), "");
    EXPECT_EQ(*uuids.result->Uuids, (Texts{"u1", "u2", "u3"}));
}

}  // namespace
