// The output layer on results given directly: formats, queries, error bodies
// and failures, each written through a UI over in-memory writers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/model/property_map.hpp"
#include "dbclient/vandrelv1/models/account.hpp"
#include "kit/ostrel/terminal/ui.hpp"
#include "platform/http/body.hpp"
#include "plugin/utils/process_exit.hpp"
#include "plugin/utils/utilities.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using plugin::utils::ResultValue;

struct Outcome {
    int exit = 0;
    std::string out;
    std::string err;
};

class OutputTest : public ::testing::Test {
protected:
    kit::terminal::StringReader in{""};
    kit::terminal::StringWriter out;
    kit::terminal::StringWriter err;
    std::shared_ptr<plugin::utils::Utils> utils =
        plugin::utils::NewUtils(kit::terminal::NewUI(in, out, err));

    // Runs one step; a reported failure ends it as it would end the process.
    template <class F>
    Outcome run(F&& step) {
        Outcome outcome;
        try {
            step();
        } catch (const plugin::utils::ProcessExit& exit) {
            outcome.exit = exit.code;
        }
        outcome.out = out.str();
        outcome.err = err.str();
        return outcome;
    }

    Outcome respond(const ResultValue& result, const std::string& format, const std::string& query) {
        utils->SetOutputFormat(format);
        utils->SetJMESQuery(query);
        auto response = std::make_shared<core::DetailedResponse>();
        response->StatusCode = 200;
        response->Result = result;
        return run([&] { utils->ProcessResponse(response, nullptr); });
    }
};

std::shared_ptr<dbclient::vandrelv1::CapacityThroughputInformation> capacity() {
    using namespace dbclient::vandrelv1;
    auto make = [](std::int64_t blocks) {
        auto t = std::make_shared<ThroughputInformation>();
        t->Blocks = blocks;
        t->Query = blocks * 5;
        t->Read = blocks * 100;
        t->Write = blocks * 50;
        return t;
    };
    auto info = std::make_shared<CapacityThroughputInformation>();
    info->Current = std::make_shared<CapacityThroughputInformationCurrent>();
    info->Current->Throughput = make(1);
    info->Target = std::make_shared<CapacityThroughputInformationTarget>();
    info->Target->Throughput = make(15);
    return info;
}

TEST_F(OutputTest, FormatsAndQueriesOfGenericValues) {
    struct Case {
        const char* name;
        json value;
        const char* format;
        const char* query;
        const char* out;
    };
    const Case cases[] = {
        {"object as JSON, format in any case", json{{"ok", true}}, "JSON", "", "{\n  \"ok\": true\n}\n"},
        {"object as YAML", json{{"ok", true}}, "yaml", "", "ok: true\n\n"},
        {"object as table", json{{"ok", true}}, "table", "", "        \nok   true   \n"},
        {"unknown format is a table", json{{"ok", true}}, "xml", "", "        \nok   true   \n"},
        {"empty format is a table", json{{"ok", true}}, "", "", "        \nok   true   \n"},
        {"escapes in JSON", json("a<b&c"), "json", "", "\"a\\u003cb\\u0026c\"\n"},
        {"plain in YAML", json("a<b&c"), "yaml", "", "a<b&c\n\n"},
        {"million in JSON", json(1000000), "json", "", "1000000\n"},
        {"million in YAML", json(1000000), "yaml", "", "1000000\n\n"},
        {"million in a table", json(1000000), "table", "", "values   \n1e+06   \n"},
        {"tiny in JSON", json(0.0000001), "json", "", "1e-7\n"},
        {"tiny in YAML", json(0.0000001), "yaml", "", "1e-07\n\n"},
        {"fraction in JSON", json(1234567.5), "json", "", "1234567.5\n"},
        {"fraction in YAML", json(1234567.5), "yaml", "", "1.2345675e+06\n\n"},
        {"null as JSON", json(nullptr), "json", "", "null\n"},
        {"null as YAML", json(nullptr), "yaml", "", "null\n\n"},
        {"null as table", json(nullptr), "table", "", "Nothing to show.\n"},
        {"empty array as JSON", json::array(), "json", "", "[]\n"},
        {"empty object as table", json::object(), "table", "", "Nothing to show.\n"},
        {"query of a missing key as JSON", json{{"target", 1}}, "json", "current.throughput", "null\n"},
        {"query of a missing key as table", json{{"target", 1}}, "table", "current.throughput",
         "Nothing to show.\n"},
        {"query names the column", json{{"a", {{"blocks", 15}}}}, "table", "a.blocks", "blocks   \n15   \n"},
        {"array of texts under a query", json{{"types", {"management", "data"}}}, "table", "types",
         "types   \nmanagement   \ndata   \n"},
        {"array of objects as JSON", json::array({json{{"b", 2}, {"a", "x"}}}), "json", "",
         "[\n  {\n    \"a\": \"x\",\n    \"b\": 2\n  }\n]\n"},
        {"array of objects as YAML", json::array({json{{"b", 2}, {"a", "x"}}}), "yaml", "", "- a: x\n  b: 2\n\n"},
        {"array of objects as table", json::parse(R"([{"a":"x","b":2},{"a":"longer"}])"), "table", "",
         "a        b   \nx        2   \nlonger   -   \n"},
        {"array queried to a list as JSON", json::parse(R"([{"a":1},{"a":2}])"), "json", "[*].a", "[\n  1,\n  2\n]\n"},
        {"array queried to a list as YAML", json::parse(R"([{"a":1},{"a":2}])"), "yaml", "[*].a", "- 1\n- 2\n\n"},
        {"array queried to a list as table", json::parse(R"([{"a":1},{"a":2}])"), "table", "[*].a",
         "a   \n1   \n2   \n"},
        {"number made by the query in a table", json{{"a", 1}}, "table", "`1000000`", "`1000000`   \n1e+06   \n"},
        {"number made by the query in YAML", json{{"a", 1}}, "yaml", "`1000000`", "1000000\n\n"},
        {"object queried to a scalar as YAML", json{{"a", {{"b", "text"}}}}, "yaml", "a.b", "text\n\n"},
    };
    for (const auto& c : cases) {
        out.clear();
        err.clear();
        const Outcome got = respond(c.value, c.format, c.query);
        EXPECT_EQ(got.exit, 0) << c.name;
        EXPECT_EQ(got.out, c.out) << c.name;
        EXPECT_EQ(got.err, "") << c.name;
    }
}

TEST_F(OutputTest, ModelsAreWrittenByTheirJsonKeys) {
    Outcome got = respond(ResultValue(capacity()), "json", "target.throughput");
    EXPECT_EQ(got.exit, 0);
    EXPECT_EQ(got.out, "{\n  \"blocks\": 15,\n  \"query\": 75,\n  \"read\": 1500,\n  \"write\": 750\n}\n");

    out.clear();
    got = respond(ResultValue(capacity()), "table", "current.throughput");
    EXPECT_EQ(got.out,
              "            \n"
              "blocks   1   \n"
              "query    5   \n"
              "read     100   \n"
              "write    50   \n");

    out.clear();
    auto ok = std::make_shared<dbclient::vandrelv1::Ok>();
    ok->Ok = true;
    got = respond(ResultValue(ok), "yaml", "");
    EXPECT_EQ(got.out, "ok: true\n\n");

    out.clear();
    got = respond(ResultValue(std::shared_ptr<dbclient::vandrelv1::Ok>()), "json", "");
    EXPECT_EQ(got.out, "null\n");
}

TEST_F(OutputTest, QueryFailuresAreReported) {
    Outcome got = respond(json{{"a", 1}}, "table", "foo[");
    EXPECT_EQ(got.exit, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_TRUE(got.err.starts_with("FAILED\nError compiling the JmesPath query:\n")) << got.err;
    EXPECT_TRUE(got.err.ends_with("\n\n")) << got.err;

    out.clear();
    err.clear();
    got = respond(json{{"a", "text"}}, "json", "abs(a)");
    EXPECT_EQ(got.exit, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_TRUE(got.err.starts_with("FAILED\nError applying the JmesPath query to the result:\n")) << got.err;
}

TEST_F(OutputTest, NumbersJsonCannotCarryAreAFailure) {
    const Outcome nan = respond(ResultValue(std::numeric_limits<double>::quiet_NaN()), "json", "");
    EXPECT_EQ(nan.exit, 1);
    EXPECT_EQ(nan.out, "");
    EXPECT_TRUE(nan.err.starts_with("FAILED\nError converting response object to JSON:\n")) << nan.err;
}

// The raw map or list of a body, as an operation keeps it (empty for null).
template <class Raw>
std::shared_ptr<Raw> RawForm(const std::string& body) {
    auto parsed = Raw::Parse(body);
    if (!parsed.ok() || !parsed.value().has_value()) return nullptr;
    return std::make_shared<Raw>(*parsed.value());
}

TEST_F(OutputTest, AResultWithoutAJsonFormNeverShowsATypeName) {
    struct Opaque {};
    for (const ResultValue& value : {ResultValue(Opaque{}), ResultValue(42), ResultValue(std::make_shared<int>(1))}) {
        out.clear();
        err.clear();
        const Outcome got = respond(value, "json", "");
        EXPECT_EQ(got.exit, 1);
        EXPECT_EQ(got.err, "FAILED\nError converting response object to JSON:\njson: unsupported kind of result\n\n");
    }
}

TEST_F(OutputTest, ErrorOutcomes) {
    auto withBody = [](json body) {
        auto r = std::make_shared<core::DetailedResponse>();
        r->StatusCode = 404;
        r->Result = std::move(body);
        return r;
    };
    auto withRaw = [](std::string raw) {
        auto r = std::make_shared<core::DetailedResponse>();
        r->StatusCode = 500;
        r->RawResult = std::move(raw);
        return r;
    };
    auto bare = [] {
        auto r = std::make_shared<core::DetailedResponse>();
        r->StatusCode = 502;
        return r;
    };
    // What a success answer that does not decode into its model leaves.
    auto undecoded = [](const std::string& body) {
        auto r = std::make_shared<core::DetailedResponse>();
        r->StatusCode = 200;
        if (body.front() == '[') {
            r->Result = RawForm<core::RawList>(body);
        } else {
            r->Result = RawForm<core::PropertyMap>(body);
        }
        return r;
    };
    const auto undecodable = platform::make_error("error unmarshalling vandrelv1.CapacityThroughputInformation");
    const auto failure = platform::make_error("Not Found");
    const std::string body_table = "            \nerror    not_found   \nreason   missing   \n";
    struct Case {
        const char* name;
        core::DetailedResponsePtr response;
        platform::ErrorPtr error;
        bool quiet;
        std::string err;
    };
    const Case cases[] = {
        {"JSON body as a table without the query", withBody({{"error", "not_found"}, {"reason", "missing"}}), failure,
         false, "FAILED\n\n\n" + body_table},
        {"quiet keeps one empty line and the table", withBody({{"error", "not_found"}, {"reason", "missing"}}),
         failure, true, "\n" + body_table},
        {"a body that shows nothing stays on the error side", withBody(json::object()), failure, false,
         "FAILED\n\n\nNothing to show.\n"},
        {"raw body is the error text", withRaw("<html>oops</html>"), failure, false,
         "FAILED\nError processing the response received, most likely an error response:\n<html>oops</html>\n\n"},
        {"no body keeps the error", bare(), failure, false,
         "FAILED\nError processing the response received, most likely an error response:\nNot Found\n\n"},
        {"no response keeps the error", nullptr, platform::make_error("connection refused %s %d"), false,
         "FAILED\nError processing the response received, most likely an error response:\n"
         "connection refused %s %d\n\n"},
        {"neither response nor error", nullptr, nullptr, false,
         "FAILED\nError processing the response received, most likely an error response:\n"
         "No information was returned from the service.\n\n"},
        {"quiet failure has no banner", nullptr, failure, true,
         "Error processing the response received, most likely an error response:\nNot Found\n"},
        {"an answer that does not decode is the error body", undecoded(R"({"current": 5, "target": "x"})"),
         undecodable, false, "FAILED\n\n\n             \ncurrent   5   \ntarget    x   \n"},
        {"so is a list", undecoded(R"([{"a": 1}, {"a": 2}])"), undecodable, false, "FAILED\n\n\na   \n1   \n2   \n"},
        {"an answer of null leaves the error", undecoded("null"), platform::make_error("input to unmarshall is nil"),
         false,
         "FAILED\nError processing the response received, most likely an error response:\n"
         "input to unmarshall is nil\n\n"},
    };
    for (const auto& c : cases) {
        out.clear();
        err.clear();
        utils->ui->SetQuiet(c.quiet);
        utils->SetOutputFormat("json");
        utils->SetJMESQuery("error");
        const Outcome got = run([&] { utils->ProcessResponse(c.response, c.error); });
        EXPECT_EQ(got.exit, 1) << c.name;
        EXPECT_EQ(got.out, "") << c.name;
        EXPECT_EQ(got.err, c.err) << c.name;
    }
}

TEST_F(OutputTest, ProgressLineAndOkOnlyInTableMode) {
    struct Case {
        const char* format;
        bool quiet;
        bool table;
        const char* out;
    };
    const Case cases[] = {
        {"table", false, true, "...\nOK\n"}, {"Table", true, true, ""},  {"json", false, false, ""},
        {"YAML", false, false, ""},          {"", false, true, "...\nOK\n"},
    };
    for (const auto& c : cases) {
        out.clear();
        utils->ui->SetQuiet(c.quiet);
        utils->SetOutputFormat(c.format);
        utils->ConfirmRunningCommand();
        utils->Ok();
        EXPECT_EQ(out.str(), c.out) << c.format;
        EXPECT_EQ(utils->OutputIsNotMachineReadable(), c.table) << c.format;
    }
}

TEST_F(OutputTest, EmptyResponseAndBinaryResponse) {
    auto response = std::make_shared<core::DetailedResponse>();
    response->StatusCode = 200;
    utils->SetOutputFormat("json");
    Outcome got = run([&] { utils->ProcessEmptyResponse(response, nullptr); });
    EXPECT_EQ(got.exit, 0);
    EXPECT_EQ(got.out, "\"\"\n");

    test_support::TempDir dir;
    const std::string target = (dir / "out.bin").string();
    response->Result = platform::http::BodyStreamPtr(std::make_shared<platform::http::MemoryBodyStream>("abc"));
    out.clear();
    utils->SetOutputFormat("table");
    got = run([&] { utils->ProcessBinaryResponse(response, nullptr, target); });
    EXPECT_EQ(got.exit, 0);
    EXPECT_EQ(got.out, "OK\nOutput written to " + target + "\n");
    EXPECT_EQ(test_support::read_file(target), "abc");

    // A value that is no stream is refused and the old file is left as it was.
    response->Result = json{{"a", 1}};
    out.clear();
    got = run([&] { utils->ProcessBinaryResponse(response, nullptr, target); });
    EXPECT_EQ(got.exit, 1);
    EXPECT_EQ(got.err, "FAILED\nError writing response to file '" + target +
                           "':\ninterface conversion: file argument is not platform::http::BodyStream\n\n");
    EXPECT_EQ(test_support::read_file(target), "abc");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Gives some bytes, then fails.
class BrokenStream : public platform::http::BodyStream {
public:
    platform::Result<std::size_t> Read(char* buffer, std::size_t size) override {
        if (sent_) return platform::make_error("connection reset");
        sent_ = true;
        const std::size_t n = std::min<std::size_t>(size, 4);
        std::copy_n("part", n, buffer);
        return n;
    }

private:
    bool sent_ = false;
};

TEST_F(OutputTest, AFailedCopyKeepsTheOldFile) {
    test_support::TempDir dir;
    const auto target = dir.write("out.bin", "old content");
    auto error = utils->WriteFile(platform::http::BodyStreamPtr(std::make_shared<BrokenStream>()), target.string());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "connection reset");
    EXPECT_EQ(test_support::read_file(target), "old content");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ConfirmDeleteTest, AnswersForceAndFailure) {
    struct Case {
        bool force;
        const char* input;
        int exit;
        bool answer;
    };
    const Case cases[] = {
        {true, "", 0, true},
        {false, "y\n", 0, true},
        {false, "no\n", 0, false},
        {false, "", 1, false},
    };
    for (const auto& c : cases) {
        kit::terminal::StringReader in{c.input};
        kit::terminal::StringWriter out;
        kit::terminal::StringWriter err;
        auto utils = plugin::utils::NewUtils(kit::terminal::NewUI(in, out, err));
        int exit = 0;
        bool answer = false;
        try {
            answer = utils->ConfirmDelete(c.force);
        } catch (const plugin::utils::ProcessExit& e) {
            exit = e.code;
        }
        EXPECT_EQ(exit, c.exit) << c.input;
        EXPECT_EQ(answer, c.answer) << c.input;
        if (c.exit == 1) {
            EXPECT_TRUE(err.str().starts_with("FAILED\nCould not resolve confirmation.:\n")) << err.str();
        }
        if (!c.force) {
            EXPECT_NE(out.str().find("Are you sure you want to delete?"), std::string::npos);
        }
    }
}

TEST_F(OutputTest, JsonTextFromAFile) {
    test_support::TempDir dir;
    dir.write("body.json", "{\"a\":1}");
    EXPECT_EQ(utils->GetJsonStringAsBytes("{\"b\":2}"), "{\"b\":2}");
    EXPECT_EQ(utils->GetJsonStringAsBytes(std::string("@").append((dir / "body.json").string())), "{\"a\":1}");
    const std::string missing = (dir / "missing.json").string();
    const Outcome got = run([&] { (void)utils->GetJsonStringAsBytes(std::string("@").append(missing)); });
    EXPECT_EQ(got.exit, 1);
    EXPECT_TRUE(got.err.starts_with("FAILED\nError reading file '" + missing + "':\n")) << got.err;
}

}  // namespace
