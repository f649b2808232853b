// YAML output end to end: the plug-in executable prints the document and
// then a line break of its own; a last text that keeps its final line
// breaks must not take that one in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/e2e_fixture.hpp"
#include "support/http_server.hpp"

namespace {

using standin::Host;

TEST(EndToEndYaml, ALastTextEndingInLineBreaksKeepsJustThose) {
    struct Case {
        std::string answer;  // the service's events configuration
        std::vector<std::string> query;
        std::string yaml;
        std::string json;
    };
    const std::vector<Case> cases = {
        {R"({"types":["x\n\n"]})", {"-j", "types[0]"}, "|+\n  x\n\n...\n\n", "\"x\\n\\n\"\n"},
        {R"({"types":["\n"]})", {"-j", "types[0]"}, "|2+\n\n...\n\n", "\"\\n\"\n"},
        {R"({"types":["a","x\n\n"]})", {}, "- a\n- |+\n  x\n\n...\n\n", "[\n  \"a\",\n  \"x\\n\\n\"\n]\n"},
        {R"({"types":["a","x\n\n"]})", {"-j", "{a: types[0], k: types[1]}"}, "a: a\nk: |+\n  x\n\n...\n\n",
         "{\n  \"a\": \"a\",\n  \"k\": \"x\\n\\n\"\n}\n"},
        // Followed by another item, the text needs no end marker.
        {R"({"types":["x\n\n","z"]})", {}, "- |+\n  x\n\n- z\n\n", "[\n  \"x\\n\\n\",\n  \"z\"\n]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        test_support::HttpServer service;
        service.Reply("GET", "/_api/v2/user/auvex/events", 200, c.answer);
        Host host;
        host.env["VANDREL_URL"] = service.url();
        host.env["VANDREL_AUTH_TYPE"] = "noAuth";
        for (const auto& [format, expected] : {std::pair{"yaml", c.yaml}, std::pair{"json", c.json}}) {
            std::vector<std::string> args = {"classic", "events-config", "--output", format};
            args.insert(args.end(), c.query.begin(), c.query.end());
            auto run = host.Run(args);
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(run.out, expected) << format;
            EXPECT_EQ(run.err, "");
        }
    }
}

}  // namespace
