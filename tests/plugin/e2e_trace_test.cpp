// The trace log end to end: from the host's trace setting (environment or
// host configuration) to standard error or to a file that is appended to,
// owner-only, with secrets masked.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "standin/e2e_fixture.hpp"
#include "support/http_server.hpp"
#include "support/secret_pieces.hpp"

namespace {

using standin::Host;
using standin::StandinProcess;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A host that sends the service's own basic credentials to the stand-in.
struct BasicHost : Host {
    explicit BasicHost(const StandinProcess& service) {
        env["VANDREL_URL"] = service.url();
        env["VANDREL_AUTH_TYPE"] = "basic";
        env["VANDREL_USERNAME"] = "tracer";
        env["VANDREL_PASSWORD"] = "s3cret-pass";
    }
};

const char* kAuth = "basic:tracer:s3cret-pass";

TEST(EndToEndTrace, TheTraceSettingChoosesTheDestination) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> env;
        nlohmann::json hostConfig;
        bool onStandardError;
    };
    const std::vector<Case> cases = {
        {"unset", {}, nlohmann::json::object(), false},
        {"TRUE in the environment", {{"ZUZODORORU_TRACE", "TRUE"}}, nlohmann::json::object(), true},
        {"True in the second variable", {{"OSTREL_TRACE", "True"}}, nlohmann::json::object(), true},
        {"true in the host configuration", {}, {{"Trace", "true"}}, true},
        {"False", {{"ZUZODORORU_TRACE", "False"}}, {{"Trace", "true"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandinProcess service(kAuth);
        BasicHost host(service);
        for (const auto& [k, v] : c.env) host.env[k] = v;
        host.WriteConfig(c.hostConfig);
        auto run = host.Run({"classic", "capacity", "--output", "json"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        if (!c.onStandardError) {
            EXPECT_EQ(run.err, "");
            continue;
        }
        // Date and time, the level, then the masked request and its answer.
        EXPECT_TRUE(std::regex_search(run.err, std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[Debug\] Request:)")))
            << run.err;
        EXPECT_TRUE(contains(run.err, "GET /_api/v2/user/capacity/throughput HTTP/1.1")) << run.err;
        EXPECT_TRUE(contains(run.err, "[Debug] Response:")) << run.err;
        EXPECT_FALSE(contains(run.err, "s3cret-pass"));
        // The trace never reaches standard output.
        EXPECT_EQ(run.out, "{\n  \"blocks\": 1,\n  \"query\": 5,\n  \"read\": 100,\n  \"write\": 50\n}\n");
    }
}

// With both streams on one pipe or one file, as on a terminal: the progress
// line, then the trace of the request and its answer, then the result.
TEST(EndToEndTrace, TheTraceOnStandardErrorKeepsItsPlaceBesideStandardOutput) {
    const struct {
        const char* name;
        bool file;
    } sinks[] = {{"one pipe", false}, {"one file", true}};
    for (const auto& sink : sinks) {
        SCOPED_TRACE(sink.name);
        StandinProcess service(kAuth);
        BasicHost host(service);
        host.env["ZUZODORORU_TRACE"] = "true";
        test_support::ChildOptions options;
        options.merged = true;
        if (sink.file) options.out_file = (host.dir() / "both.txt").string();
        auto run = host.Run({"classic", "capacity"}, options);
        ASSERT_EQ(run.exit_code, 0) << run.out;
        const std::string result = "blocks   1   \nquery    5   \nread     100   \nwrite    50   \n";
        const auto request = run.out.find("[Debug] Request:");
        const auto answer = run.out.rfind("[Debug] Response:");
        ASSERT_NE(answer, std::string::npos) << run.out;
        EXPECT_EQ(run.out.rfind("...\n", 0), 0u) << run.out;
        EXPECT_LT(request, answer);
        EXPECT_GT(run.out.find(result), answer) << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - result.size()), result);
    }
}

TEST(EndToEndTrace, AFileIsAppendedToOwnerOnlyWithSecretsMasked) {
    StandinProcess service(kAuth);
    BasicHost host(service);
    auto path = (host.home() / "trace.log").string();
    host.env["ZUZODORORU_TRACE"] = path;

    for (int i = 0; i < 2; ++i) {
        auto run = host.Run({"classic", "events-config-update", "--types", "management,data", "-q"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto log = test_support::read_file(path);
    std::size_t requests = 0;
    for (auto at = log.find("[Debug] Request:"); at != std::string::npos; at = log.find("[Debug] Request:", at + 1)) {
        ++requests;
    }
    EXPECT_EQ(requests, 2u) << log;
    EXPECT_TRUE(contains(log, "POST /_api/v2/user/auvex/events HTTP/1.1")) << log;
    EXPECT_TRUE(contains(log, "Authorization: [redacted]")) << log;
    EXPECT_FALSE(contains(log, "s3cret-pass"));
    EXPECT_FALSE(contains(log, "dHJhY2VyOnMzY3JldC1wYXNz"));  // the basic credentials in Base64
}

TEST(EndToEndTrace, ACompressedRequestBodyIsTracedAsItWasBeforeCompression) {
    StandinProcess service(kAuth);
    BasicHost host(service);
    host.env["ZUZODORORU_TRACE"] = "true";
    auto run = host.Run({"classic", "capacity-update", "--blocks", "2", "--output", "json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "PUT /_api/v2/user/capacity/throughput HTTP/1.1")) << run.err;
    EXPECT_TRUE(contains(run.err, "Content-Encoding: gzip\r\n")) << run.err;
    EXPECT_TRUE(contains(run.err, "\r\n\r\n{\"blocks\":2}\n")) << run.err;
    EXPECT_FALSE(contains(run.err, std::string("\x1f\x8b", 2))) << "gzip bytes in the trace";
}

TEST(EndToEndTrace, AnExistingFileKeepsItsContent) {
    StandinProcess service(kAuth);
    BasicHost host(service);
    auto path = host.dir().write("old.log", "earlier line\n");
    host.env["ZUZODORORU_TRACE"] = path.string();
    ASSERT_EQ(host.Run({"classic", "throughput", "-q"}).exit_code, 0);
    auto log = test_support::read_file(path);
    EXPECT_EQ(log.rfind("earlier line\n", 0), 0u);
    EXPECT_TRUE(contains(log, "[Debug] Request:")) << log;
}

TEST(EndToEndTrace, AFileThatCannotBeOpenedIsAWarningAndTheTraceGoesToStandardError) {
    struct Case {
        bool quiet;
        bool warned;
    };
    for (const auto& c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.quiet ? "quiet" : "not quiet");
        StandinProcess service(kAuth);
        BasicHost host(service);
        auto path = (host.home() / "no-such-folder" / "trace.log").string();
        host.env["ZUZODORORU_TRACE"] = path;
        std::vector<std::string> args{"classic", "throughput"};
        if (c.quiet) args.push_back("-q");
        auto run = host.Run(args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const std::string warning = "An error occurred when creating log file '" + path + "':\nopen " + path +
                                    ": No such file or directory\n\n\n";
        EXPECT_EQ(run.err.rfind(warning, 0) == 0, c.warned) << run.err;
        EXPECT_TRUE(contains(run.err, "[Debug] Request:")) << run.err;
    }
}

TEST(EndToEndTrace, APercentSignInThePathIsNoFormatDirective) {
    StandinProcess service(kAuth);
    BasicHost host(service);
    auto path = (host.home() / "missing%d" / "t%s.log").string();
    host.env["ZUZODORORU_TRACE"] = path;
    auto run = host.Run({"classic", "throughput", "-q"});
    EXPECT_EQ(run.exit_code, 0);
    run = host.Run({"classic", "throughput"});
    EXPECT_TRUE(contains(run.err, "creating log file '" + path + "'")) << run.err;
}

// An answer's header with an odd number of quotes moves nothing in its
// body: the body's password is masked in the trace, the header shown as sent.
TEST(EndToEndTrace, AQuoteInAnAnswersHeaderLeavesTheBodysPasswordMasked) {
    test_support::HttpServer service;
    service.HandleDefault([](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Note", "said \"hi");
        res.set_content(R"({"current":{"throughput":{"blocks":1}},"password":"Zq7Xw9Kp4Vb",)"
                        R"("pass\u0077ord":["Zq7Xw9Kp4Vb"]})",
                        "application/json");
    });
    Host host;
    host.env = {{"VANDREL_URL", service.url()},
                {"VANDREL_AUTH_TYPE", "basic"},
                {"VANDREL_USERNAME", "tracer"},
                {"VANDREL_PASSWORD", "s3cret-pass"},
                {"ZUZODORORU_TRACE", "true"}};
    auto run = host.Run({"classic", "capacity", "--output", "json"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "X-Note: said \"hi\r\n")) << run.err;
    EXPECT_TRUE(contains(run.err, R"("password":"[redacted]","pass\u0077ord":"[redacted]"})")) << run.err;
    EXPECT_FALSE(contains(run.err, "Zq7Xw9Kp4Vb")) << run.err;
    EXPECT_FALSE(contains(run.out, "Zq7Xw9Kp4Vb")) << run.out;
}

// Answers of every shape, traced to a file: a body that is not one JSON
// value has each of its values masked by its members and the rest by the
// text rules, a URL's password in a JSON string is masked whatever its
// escapes, and the answer's head is masked with its names read without
// blanks and its Location read as one URL. Nothing of the secret reaches
// the trace, nor the command's streams, except where the command reports a
// body it cannot read as it is.
TEST(EndToEndTrace, AnswersOfEveryShapeAreTracedWithoutTheirSecrets) {
    const std::string secret = "Zq7Xw9Kp4Vb";
    const std::string capacity = R"({"current":{"throughput":{"blocks":1}})";
    const std::string deep(10001, '['), closed(10001, ']');
    struct Case {
        std::string name;
        std::string head;  // the answer's own header lines
        std::string body;
        std::vector<std::string> args = {"classic", "capacity", "--output", "json"};
        std::string status = "200 OK";
        bool reported_as_is = false;  // the command shows the body it cannot read
    };
    const std::vector<Case> cases = {
        {"a value, then text", "", capacity + R"(,"password":["Zq7Xw9Kp4Vb"]} and then {"api_key":{"v":"Zq7Xw9Kp4Vb"}})"},
        {"two values", "", capacity + R"(} {"pass\u0077ord":"Zq7Xw9Kp4Vb","api_key":{"v":"Zq7Xw9Kp4Vb"}})"},
        {"lines of JSON", "", capacity + "}\n{\"api_key\":{\"v\":\"Zq7Xw9Kp4Vb\"}}\n{\"password\":[\"Zq7Xw9Kp4Vb\"]}\n"},
        {"a byte order mark", "", "\xEF\xBB\xBF" + capacity + R"(,"pass\u0077ord":["Zq7Xw9Kp4Vb"]})",
         {"classic", "capacity", "--output", "json"}, "200 OK", true},
        {"a secret member past the depth limit", "", deep + R"({"api_key":{"v":"Zq7Xw9Kp4Vb"}})" + closed,
         {"classic", "capacity", "--output", "json"}, "200 OK", true},
        {"URLs in JSON strings", "",
         capacity + R"(,"a":"http:\/\/u:Zq7Xw9Kp4Vb@h\/db","b":"http://u:Zq7Xw9Kp4Vb\u0040h/db",)" +
             R"("c":"http\u003a//u\u003aZq7Xw9Kp4Vb@h/","d":"http://u:Zq7X'w9Kp4Vb@h/"})"},
        {"a header name with blanks", "Set-Cookie : AuthCookie=Zq7Xw9Kp4Vb\r\nSet-Cookie\t: x=Zq7Xw9Kp4Vb\r\n",
         capacity + "}"},
        {"a redirected update", "Location: http://u:Zq7X'w9Kp4Vb@127.0.0.1:1/x\r\n", "",
         {"classic", "capacity-update", "--blocks", "3"}, "302 Found"},
        {"a redirect with a quote in the user name", "Location: http://a'b:Zq7Xw9Kp4Vb@127.0.0.1:1/\r\n", "",
         {"classic", "capacity-update", "--blocks", "3"}, "302 Found"},
        {"a scheme-relative redirect", "Location: //u:Zq7Xw9Kp4Vb@127.0.0.1:1/x\r\n", "",
         {"classic", "capacity-update", "--blocks", "3"}, "302 Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::RawHttpServer service("HTTP/1.1 " + c.status + "\r\nContent-Type: application/json\r\n" + c.head +
                                            "Content-Length: " + std::to_string(c.body.size()) +
                                            "\r\nConnection: close\r\n\r\n" + c.body);
        Host host;
        const std::string trace = (host.home() / "trace.log").string();
        host.env = {{"VANDREL_URL", service.url()}, {"VANDREL_AUTH_TYPE", "noAuth"}, {"ZUZODORORU_TRACE", trace}};
        auto run = host.Run(c.args);
        ASSERT_EQ(service.requests().size(), 1u);
        const std::string log = test_support::read_file(trace);
        EXPECT_TRUE(contains(log, "Response:\n")) << log;
        EXPECT_EQ(test_support::SecretPieces(log, secret), std::vector<std::string>{}) << log;
        if (c.reported_as_is) continue;
        EXPECT_EQ(test_support::SecretPieces(run.err, secret), std::vector<std::string>{}) << run.err;
        EXPECT_EQ(test_support::SecretPieces(run.out, secret), std::vector<std::string>{}) << run.out;
    }
}

}  // namespace
