// Standard output that cannot take the output, end to end: a full disk, a
// pipe whose reader has gone, a closed descriptor. No such run ends with 0,
// and nothing written for standard output lands anywhere else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "standin/e2e_fixture.hpp"

namespace {

using standin::Host;
using standin::StandinProcess;
using test_support::ChildOptions;
using test_support::Sink;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The failure's lines on standard error, in the form of every other failure.
std::string failure(const std::string& reason) {
    return "FAILED\nError executing command:\nwrite to standard output: " + reason + "\n\n";
}

const std::string kNoSpace = failure("No space left on device");
const std::string kClosed = failure("Bad file descriptor");

// The result of `classic capacity --output json` as it would be printed.
const std::string kCapacityJson = "{\n  \"blocks\": 1,\n  \"query\": 5,\n  \"read\": 100,\n  \"write\": 50\n}\n";

TEST(EndToEndStandardOutput, AFailedWriteToStandardOutputEndsTheRunWithOne) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        Sink out;
        Sink err;
        bool trace;            // ZUZODORORU_TRACE names a file
        std::string err_text;  // standard error, when collected
    };
    const std::vector<std::string> json = {"classic", "capacity", "--output", "json"};
    const std::vector<std::string> failing = {"classic", "capacity", "--output", "json", "-j", "["};
    const std::vector<Case> cases = {
        {"JSON to a full disk", json, Sink::Full, Sink::Collect, false, kNoSpace},
        {"a table to a full disk", {"classic", "throughput"}, Sink::Full, Sink::Collect, false, kNoSpace},
        {"YAML to a full disk", {"classic", "events-config", "--output", "yaml"}, Sink::Full, Sink::Collect, false,
         kNoSpace},
        {"quiet: no banner", {"classic", "throughput", "-q"}, Sink::Full, Sink::Collect, false,
         "Error executing command:\nwrite to standard output: No space left on device\n"},
        {"the metadata to a full disk", {"SendMetadata"}, Sink::Full, Sink::Collect, false, kNoSpace},
        {"help to a full disk", {"classic"}, Sink::Full, Sink::Collect, false, kNoSpace},
        {"the version to a full disk", {"--version"}, Sink::Full, Sink::Collect, false, kNoSpace},
        // A reader that has gone: exit 1 and no message, on every path.
        {"JSON to a pipe without reader", json, Sink::ReaderGone, Sink::Collect, false, ""},
        {"the metadata to a pipe without reader", {"SendMetadata"}, Sink::ReaderGone, Sink::Collect, false, ""},
        {"help to a pipe without reader", {"classic"}, Sink::ReaderGone, Sink::Collect, false, ""},
        {"JSON to a closed standard output", json, Sink::Closed, Sink::Collect, false, kClosed},
        {"the same with a trace file", json, Sink::Closed, Sink::Collect, true, kClosed},
        {"the metadata to a closed standard output", {"SendMetadata"}, Sink::Closed, Sink::Collect, false, kClosed},
        // Nobody can be told; the failing command keeps its code.
        {"standard error closed on a failing command", failing, Sink::Collect, Sink::Closed, false, ""},
        {"standard error closed, with a trace file", failing, Sink::Collect, Sink::Closed, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandinProcess service;
        Host host;
        host.env["VANDREL_URL"] = service.url();
        host.env["VANDREL_AUTH_TYPE"] = "noAuth";
        const auto trace = host.home() / "trace.log";
        if (c.trace) host.env["ZUZODORORU_TRACE"] = trace.string();
        ChildOptions options;
        options.out = c.out;
        options.err = c.err;

        const auto run = host.Run(c.args, options);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exit_code, 1);
        if (c.err == Sink::Collect) {
            EXPECT_EQ(run.err, c.err_text);
        }
        if (c.out == Sink::Collect) {
            EXPECT_EQ(run.out, "");
        }
        if (c.trace) {
            // The trace holds its own lines only: no byte of the result or
            // of the failure reached it.
            const std::string log = host.dir().read("trace.log");
            EXPECT_TRUE(contains(log, "[Debug] Request:")) << log;
            EXPECT_FALSE(contains(log, kCapacityJson)) << log;
            EXPECT_FALSE(contains(log, "FAILED")) << log;
        }
    }
}

}  // namespace
