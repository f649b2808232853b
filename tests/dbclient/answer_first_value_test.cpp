// Every JSON result kind reads the first JSON value of an answer and
// nothing after it, against the recording stand-in: a model, a list of
// models, a map of models and a list of texts.

#include <gtest/gtest.h>

#include <functional>

#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/http_server.hpp"
#include "support/standin_service.hpp"

namespace {

using namespace dbclient::vandrelv1;
using test_support::HttpServer;

std::string Text(const platform::ErrorPtr& err) { return err ? err->message() : ""; }

class AnswerFirstValueTest : public ::testing::Test {
protected:
    void SetUp() override { service = test_support::NewStandinService(server.url()); }

    HttpServer server;
    std::shared_ptr<VandrelV1> service;
};

// What follows the first value, whatever it is, is not read.
TEST_F(AnswerFirstValueTest, DataAfterTheFirstValueIsNotRead) {
    // Valid values, plain garbage and a stray bracket are all tried. The first tail would turn ok
    // to false if a later value were merged in or won over the first; the "]" directly follows the
    // closing bracket of the list answers.
    const std::string after[] = {"\n{\"ok\":false}\n", "\n[]\n", " garbage", "]", "\n\"x\""};
    auto& s = *service;
    for (const auto& tail : after) {
        SCOPED_TRACE(tail);
        server.Reply("DELETE", "/db", 200, "{\"ok\":true}" + tail);
        auto deleted = s.DeleteDatabase(s.NewDeleteDatabaseOptions("db"));
        ASSERT_EQ(deleted.err, nullptr) << Text(deleted.err);
        EXPECT_EQ(deleted.result->Ok, true);

        server.Reply("GET", "/_active_tasks", 200,
                     R"([{"database":"d","node":"n","pid":"p","started_on":1,"type":"indexer"}])" + tail);
        auto tasks = s.GetActiveTasks(s.NewGetActiveTasksOptions());
        ASSERT_EQ(tasks.err, nullptr) << Text(tasks.err);
        // Fatal, because the next line indexes the first element.
        ASSERT_EQ(tasks.result->size(), 1u);
        EXPECT_EQ((*tasks.result)[0].Type, "indexer");

        server.Reply("GET", "/_active_tasks", 200, "[]" + tail);
        auto none = s.GetActiveTasks(s.NewGetActiveTasksOptions());
        ASSERT_EQ(none.err, nullptr) << Text(none.err);
        // An empty list is a result with no elements, unlike the null answer at the end of this
        // test, which gives an error.
        EXPECT_TRUE(none.result->empty());

        server.Reply("POST", "/db/_revs_diff", 200, R"({"a":{"missing":["2-y"]}})" + tail);
        auto diff = s.PostRevsDiff(
            s.NewPostRevsDiffOptions("db", std::make_shared<RevisionMap>(RevisionMap{{"a", {"2-y"}}})));
        ASSERT_EQ(diff.err, nullptr) << Text(diff.err);
        EXPECT_EQ(*diff.result->at("a").Missing, std::vector<std::string>{"2-y"});

        server.Reply("GET", "/_all_dbs", 200, R"(["a","b"])" + tail);
        auto dbs = s.GetAllDbs(s.NewGetAllDbsOptions());
        ASSERT_EQ(dbs.err, nullptr) << Text(dbs.err);
        EXPECT_EQ(*dbs.result, (std::vector<std::string>{"a", "b"}));
    }

    // A null first value is no result, whatever follows it.
    server.Reply("DELETE", "/db", 200, "null\n{\"ok\":true}");
    auto null = s.DeleteDatabase(s.NewDeleteDatabaseOptions("db"));
    EXPECT_EQ(Text(null.err), "input to unmarshall is nil");
}

// The first value itself is read as strictly as ever.
TEST_F(AnswerFirstValueTest, AFaultyFirstValueStillFails) {
    const std::string prefix = "An error occurred while unmarshalling the response body: ";
    // Offsets count from zero: in {"ok":tru} the brace that breaks the literal is byte 9, and in
    // {"ok" true} the t found where a colon belongs is byte 6. In the first and third rows a
    // well-formed object follows, so skipping ahead to it would wrongly turn the failure into a
    // success.
    struct Case {
        std::string answer;
        std::string error;
    } cases[] = {
        {"{\"ok\":tru}\n{\"ok\":true}", prefix + "invalid character '}' in literal at offset 9"},
        {"{\"ok\":true", prefix + "unexpected end of JSON input"},
        {"[{\"ok\":true}]\n{}", prefix + "json: cannot unmarshal array into value of type map[string]core.RawJson"},
        {"{\"ok\" true}", prefix + "invalid character 't' after object key at offset 6"},
    };
    auto& s = *service;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        server.Reply("DELETE", "/db", 200, c.answer);
        auto deleted = s.DeleteDatabase(s.NewDeleteDatabaseOptions("db"));
        // Compared through Text, so a call that unexpectedly succeeds shows up as an empty string
        // instead of a null dereference.
        EXPECT_EQ(Text(deleted.err), c.error);
        EXPECT_EQ(deleted.result, nullptr);
    }
}

}  // namespace
