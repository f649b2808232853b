// An update that the service redirects, the plug-in executable against
// in-process servers: 307 carries the body to its new place; 301 and 302 are
// no success and send nothing a second time. The new place answers every
// request as done, as a careless server would, so only the plug-in's rule
// keeps a lost update from reading as a success.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "standin/e2e_fixture.hpp"
#include "support/http_server.hpp"

namespace {

using nlohmann::json;

const std::string kCapacity = "/_api/v2/user/capacity/throughput";

TEST(EndToEndRedirects, AnUpdateRedirectedBy302FailsAnd307CarriesItsBody) {
    struct Case {
        int status;
        std::optional<std::string> enableGzip;
        bool followed;
    };
    const Case cases[] = {
        {302, std::nullopt, false}, {302, "false", false}, {301, "false", false},
        {307, std::nullopt, true},  {307, "false", true},
    };
    const std::string done =
        json{{"target", {{"throughput", {{"blocks", 3}, {"query", 15}, {"read", 300}, {"write", 150}}}}}}.dump();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " gzip " + c.enableGzip.value_or("unset"));
        test_support::RawHttpServer moved("HTTP/1.1 202 Accepted\r\nContent-Type: application/json\r\nContent-Length: " +
                                          std::to_string(done.size()) + "\r\nConnection: close\r\n\r\n" + done);
        test_support::HttpServer service;
        service.Reply("PUT", kCapacity, c.status, "", "", {{"Location", moved.url() + "/moved"}});
        standin::Host host;
        host.env["VANDREL_URL"] = service.url();
        host.env["VANDREL_AUTH_TYPE"] = "noAuth";
        if (c.enableGzip) host.env["VANDREL_ENABLE_GZIP"] = *c.enableGzip;

        auto run = host.Run({"classic", "capacity-update", "--blocks", "3", "--output", "json"});
        ASSERT_EQ(service.request_count(), 1u);
        EXPECT_EQ(json::parse(service.last_request().body, nullptr, false), (json{{"blocks", 3}}));
        if (!c.followed) {
            EXPECT_NE(run.exit_code, 0) << run.out;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err.rfind("FAILED\n", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(c.status == 302 ? "Found" : "Moved Permanently"), std::string::npos) << run.err;
            EXPECT_TRUE(moved.requests().empty()) << moved.requests().front();
            continue;
        }
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(json::parse(run.out, nullptr, false)["blocks"], 3) << run.out;
        ASSERT_EQ(moved.requests().size(), 1u);
        const std::string sent = moved.requests()[0];
        EXPECT_EQ(moved.last_request_line(), "PUT /moved HTTP/1.1");
        const bool compressed = !c.enableGzip;  // on unless turned off
        if (compressed) {
            // Chunked: the whole coding, to its last chunk.
            EXPECT_NE(sent.find("Content-Encoding: gzip\r\n"), std::string::npos) << sent;
            EXPECT_EQ(sent.substr(sent.size() - 5), "0\r\n\r\n") << sent;
            EXPECT_GT(sent.size() - sent.find("\r\n\r\n"), 20u) << sent;
        } else {
            EXPECT_NE(sent.find("\r\n\r\n{\"blocks\":3}"), std::string::npos) << sent;
        }
    }
}

// A token request redirected by 307 to another server: its body (the API
// key) goes nowhere else, and the command fails.
TEST(EndToEndRedirects, ALoginOrTokenRequestIsNotResentToAnotherServer) {
    struct Case {
        std::string name;
        std::string path;  // of the token request
        std::map<std::string, std::string> env;
    };
    const std::vector<Case> cases = {
        {"iam", "/identity/token", {{"VANDREL_AUTH_TYPE", "iam"}, {"VANDREL_APIKEY", "SecretKey"}}},
        {"fnwd",
         "/v1/authorize",
         {{"VANDREL_AUTH_TYPE", "fnwd"}, {"VANDREL_USERNAME", "u"}, {"VANDREL_APIKEY", "SecretKey"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::HttpServer other;
        other.Reply("POST", c.path, 200, R"({"access_token":"a","token":"t"})");
        test_support::HttpServer login;
        login.Reply("POST", c.path, 307, "", "",
                    {{"Location", "http://localhost:" + std::to_string(other.port()) + c.path}});
        standin::Host host;
        host.env = c.env;
        host.env["VANDREL_URL"] = "http://127.0.0.1:" + std::to_string(test_support::RefusedPort());
        host.env["VANDREL_AUTH_URL"] = login.url();
        auto run = host.Run({"classic", "capacity"});
        EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
        EXPECT_EQ(login.request_count(), 1u);
        EXPECT_EQ(other.request_count(), 0u);
        EXPECT_EQ(run.err.find("Secret"), std::string::npos) << run.err;
    }
}

}  // namespace
