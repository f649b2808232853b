// The server, change-feed and database operations against pouchdb-server
// 4.2.0: server information, identifiers, membership, active tasks, the
// database list, a database made, checked, read and deleted, and the change
// feed of a database after a few writes, decoded and as a live stream.
//
// pouchdb-server's sequences are numbers where the client's models hold
// texts, so the decoded change feed and database information fail on them
// as they must; their answers are read through the stream, or from the raw
// result the response keeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/http_server.hpp"
#include "support/pouchdb_service.hpp"

namespace {

using namespace dbclient::vandrelv1;

std::string Text(const platform::ErrorPtr& err) { return err ? err->message() : ""; }

// Reads a stream to its end in small pieces.
std::string ReadInPieces(platform::http::BodyStream& stream) {
    std::string all;
    char buffer[1000];
    while (true) {
        auto n = stream.Read(buffer, sizeof buffer);
        if (!n.ok() || *n == 0) break;
        all.append(buffer, *n);
    }
    return all;
}

class PouchdbServerOperations : public test_support::PouchdbServiceTest {
protected:
    // Writes a document with plain HTTP: the document operations are not this family's.
    void Write(const std::string& db, const std::string& id, const std::string& json) {
        httplib::Client client("127.0.0.1", pouch->port());
        auto res = client.Put(("/" + db + "/" + id).c_str(), json, "application/json");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 201) << res->body;
    }
    void MakeDatabase(const std::string& db) {
        auto [ok, response, err] = service->PutDatabase(service->NewPutDatabaseOptions(db));
        ASSERT_EQ(Text(err), "");
        ASSERT_TRUE(ok && ok->Ok && *ok->Ok);
    }
};

TEST_F(PouchdbServerOperations, ServerUuidsMembershipAndTasks) {
    auto [server, response, err] = service->GetServerInformation(service->NewGetServerInformationOptions());
    ASSERT_EQ(Text(err), "");
    ASSERT_TRUE(server && server->Vendor);
    EXPECT_EQ(server->Vendor->Name, "PouchDB authors");
    EXPECT_EQ(server->Version, "4.2.0");
    EXPECT_FALSE(server->Couchdb.has_value());  // it greets under another key
    EXPECT_EQ(response->StatusCode, 200);

    auto uuidsOptions = service->NewGetUuidsOptions();
    uuidsOptions->SetCount(3);
    auto uuids = service->GetUuids(uuidsOptions);
    ASSERT_EQ(Text(uuids.err), "");
    ASSERT_TRUE(uuids.result && uuids.result->Uuids);
    const std::set<std::string> distinct(uuids.result->Uuids->begin(), uuids.result->Uuids->end());
    EXPECT_EQ(distinct.size(), 3u);
    auto one = service->GetUuids(service->NewGetUuidsOptions());
    ASSERT_EQ(Text(one.err), "");
    EXPECT_EQ(one.result->Uuids->size(), 1u);

    auto membership = service->GetMembershipInformation(service->NewGetMembershipInformationOptions());
    ASSERT_EQ(Text(membership.err), "");
    ASSERT_TRUE(membership.result->AllNodes && membership.result->ClusterNodes);
    EXPECT_FALSE(membership.result->AllNodes->empty());
    EXPECT_EQ(*membership.result->AllNodes, *membership.result->ClusterNodes);

    auto tasks = service->GetActiveTasksWithContext(platform::http::Context::Background(),
                                                    service->NewGetActiveTasksOptions());
    ASSERT_EQ(Text(tasks.err), "");
    ASSERT_TRUE(tasks.result);
    EXPECT_TRUE(tasks.result->empty());
}

TEST_F(PouchdbServerOperations, DatabaseMadeCheckedListedReadAndDeleted) {
    for (const std::string db : {"server-life", "x+y$(z)"}) {
        MakeDatabase(db);
        // A second time: the server's refusal comes back with its answer.
        auto again = service->PutDatabase(service->NewPutDatabaseOptions(db));
        EXPECT_EQ(Text(again.err), "file_exists") << db;
        ASSERT_TRUE(again.response);
        EXPECT_EQ(again.response->StatusCode, 412);

        auto head = service->HeadDatabase(service->NewHeadDatabaseOptions(db));
        EXPECT_EQ(Text(head.err), "") << db;
        ASSERT_TRUE(head.response);
        EXPECT_EQ(head.response->StatusCode, 200);

        // Start and end keys are JSON texts that the caller quotes; the list
        // holds the new database (this server does not narrow the list).
        auto listOptions = service->NewGetAllDbsOptions();
        listOptions->SetStartkey("\"" + db + "\"").SetEndkey("\"" + db + "\"");
        auto list = service->GetAllDbs(listOptions);
        ASSERT_EQ(Text(list.err), "");
        ASSERT_TRUE(list.result);
        EXPECT_NE(std::find(list.result->begin(), list.result->end(), db), list.result->end()) << db;

        // Its "update_seq" is a number, where the model holds a text: the
        // decoding names it, and the response keeps the raw answer.
        auto info = service->GetDatabaseInformation(service->NewGetDatabaseInformationOptions(db));
        EXPECT_EQ(Text(info.err), "error unmarshalling vandrelv1.DatabaseInformation: error unmarshalling property "
                                  "'update_seq': json: cannot unmarshal number 0 into value of type string");
        EXPECT_EQ(info.result, nullptr);
        ASSERT_TRUE(info.response);
        EXPECT_EQ(info.response->StatusCode, 200);
        auto raw = std::any_cast<std::shared_ptr<core::PropertyMap>>(info.response->Result);
        ASSERT_TRUE(raw && raw->Find("db_name"));
        EXPECT_EQ(*raw->Find("db_name"), nlohmann::json(db).dump());

        auto deleted = service->DeleteDatabase(service->NewDeleteDatabaseOptions(db));
        ASSERT_EQ(Text(deleted.err), "");
        ASSERT_TRUE(deleted.result && deleted.result->Ok);
        EXPECT_TRUE(*deleted.result->Ok);

        auto gone = service->HeadDatabase(service->NewHeadDatabaseOptions(db));
        EXPECT_EQ(Text(gone.err), "Not Found");
        ASSERT_TRUE(gone.response);
        EXPECT_EQ(gone.response->StatusCode, 404);
        auto missing = service->GetDatabaseInformation(service->NewGetDatabaseInformationOptions(db));
        EXPECT_EQ(Text(missing.err), "not_found");
        EXPECT_EQ(missing.response->StatusCode, 404);
    }
}

TEST_F(PouchdbServerOperations, ChangeFeedAfterAFewWrites) {
    const std::string db = "server-feed";
    MakeDatabase(db);
    Write(db, "d1", R"({"n":1})");
    Write(db, "d2", R"({"n":2,"big":9007199254740993})");
    Write(db, "d3", R"({"n":3})");

    // Decoded: this server's sequences are numbers, refused by the model.
    auto decoded = service->PostChanges(service->NewPostChangesOptions(db));
    EXPECT_EQ(Text(decoded.err), "error unmarshalling vandrelv1.ChangesResult: error unmarshalling property "
                                 "'last_seq': json: cannot unmarshal number 3 into value of type string");
    ASSERT_TRUE(decoded.response);
    EXPECT_EQ(decoded.response->StatusCode, 200);

    // The normal feed as a stream, narrowed to two documents with their bodies.
    auto narrowed = service->NewPostChangesOptions(db);
    auto ids = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"d2", "d3"});
    narrowed->SetDocIds(ids).SetFilter("_doc_ids").SetIncludeDocs(true);
    auto stream = service->PostChangesAsStream(narrowed);
    ASSERT_EQ(Text(stream.err), "");
    ASSERT_TRUE(stream.result);
    const auto feed = nlohmann::json::parse(ReadInPieces(*stream.result));
    stream.result->Close();
    ASSERT_EQ(feed["results"].size(), 2u) << feed.dump();
    std::set<std::string> seen;
    for (const auto& row : feed["results"]) {
        seen.insert(row["id"].get<std::string>());
        EXPECT_EQ(row["doc"]["_id"], row["id"]);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"d2", "d3"})) << feed.dump();

    // A continuous feed, read line by line while the connection stays open;
    // closing the stream ends it. This server keeps a continuous feed open
    // past its timeout, so the client ends it; and it holds back compressed
    // output until the answer ends, so the feed is asked for uncompressed.
    auto continuous = service->NewPostChangesOptions(db);
    continuous->SetFeed("continuous").SetTimeout(500).SetSince("0");
    continuous->SetHeaders(std::make_shared<HeaderMap>(HeaderMap{{"Accept-Encoding", "identity"}}));
    // The deadline only keeps a broken feed from hanging the test.
    auto deadline = platform::http::Context::WithTimeout(platform::http::Context::Background(), std::chrono::seconds(20));
    auto live = service->PostChangesAsStreamWithContext(deadline, continuous);
    ASSERT_EQ(Text(live.err), "");
    ASSERT_TRUE(live.result);
    std::string pending;
    std::vector<nlohmann::json> lines;
    char buffer[64];
    while (lines.size() < 3) {
        auto n = live.result->Read(buffer, sizeof buffer);
        ASSERT_TRUE(n.ok()) << n.error()->message();
        ASSERT_GT(*n, 0u) << "the feed ended early";
        pending.append(buffer, *n);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            if (end > 0) lines.push_back(nlohmann::json::parse(pending.substr(0, end)));
        }
    }
    live.result->Close();
    EXPECT_EQ(lines[0]["id"], "d1");
    EXPECT_EQ(lines[2]["id"], "d3");

    // The service goes on after the ended transfer.
    auto head = service->HeadDatabase(service->NewHeadDatabaseOptions(db));
    EXPECT_EQ(Text(head.err), "");
    ASSERT_EQ(Text(service->DeleteDatabase(service->NewDeleteDatabaseOptions(db)).err), "");
}

}  // namespace
