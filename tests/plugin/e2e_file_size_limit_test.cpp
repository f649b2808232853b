// The plug-in executable under a file-size limit of its own (the test's
// process keeps its own): a write past the limit is a failed write, handled
// where the program writes, never the end of the process.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "standin/e2e_fixture.hpp"
#include "support/http_server.hpp"
#include "support/token_service.hpp"

namespace {

using standin::AccessToken;
using standin::Host;
using standin::NowSeconds;
using standin::StandinProcess;

// Lowers RLIMIT_FSIZE for the child through Host::limits and drives one of its writes into that
// limit: first the save of a refreshed login, then the trace file. On Linux such a write raises
// SIGXFSZ, which by default ends the process, and fails with EFBIG only if the signal is ignored,
// blocked or handled; hence the checks that no signal ended the run. EntriesOf lists a folder as a
// set, since directory iteration has no fixed order, so that listings from before and after a run
// can be compared.
std::set<std::string> EntriesOf(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

TEST(EndToEndFileSizeLimit, TheRefreshsSaveFailsAsAWriteAndLeavesTheOldFileWhole) {
    test_support::TokenService tokens;
    test_support::HttpServer service;
    Host host;
    // 20 KB: the refreshed file cannot be written within the limit.
    host.LogIn(AccessToken(NowSeconds() + 5), tokens.url(), {{"Padding", std::string(20 * 1024, 'x')}});
    host.env["VANDREL_URL"] = service.url();
    host.limits[RLIMIT_FSIZE] = 8192;
    // Contents and folder listing are taken before the run, so that the end of the test can show
    // both a file unchanged to the byte and no temporary file left beside it.
    const std::string before = host.dir().read("config/config.json");
    const auto entries = EntriesOf(host.configDir());

    auto run = host.Run({"classic", "throughput", "--output", "json"});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("configuration error: ", 0), 0u) << run.err;
    // The system's text for EFBIG, which ties the failure to the limit and not to some other
    // trouble with the file.
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    // The refresh itself succeeded; the program stopped at its save.
    EXPECT_EQ(tokens.request_count(), 1u);
    EXPECT_EQ(service.request_count(), 0u);
    EXPECT_EQ(host.dir().read("config/config.json"), before);
    EXPECT_EQ(EntriesOf(host.configDir()), entries);
}

// Runs each command twice, without and then with the trace, and requires the same exit status and
// output from both.
TEST(EndToEndFileSizeLimit, ATraceFileAtTheLimitLeavesTheCommandAsWithoutTheTrace) {
    constexpr std::size_t kLimit = 4096;
    struct Case {
        std::string name;
        std::string password;
        std::size_t traceBefore;  // bytes in the trace file before the run
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"a result, the file past the limit", "s3cret-pass", 5 * 1024, 0},
        {"a failure report, the file past the limit", "wrong", 5 * 1024, 1},
        {"a result, the file filled up to the limit", "s3cret-pass", 0, 0},
    };
    StandinProcess service("basic:tracer:s3cret-pass");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        host.env["VANDREL_URL"] = service.url();
        host.env["VANDREL_AUTH_TYPE"] = "basic";
        host.env["VANDREL_USERNAME"] = "tracer";
        host.env["VANDREL_PASSWORD"] = c.password;
        const std::vector<std::string> command = {"classic", "capacity", "--output", "json"};
        // The baseline has to come before the trace and the limit are set on this same host.
        auto untraced = host.Run(command);
        ASSERT_EQ(untraced.exit_code, c.exitCode) << untraced.err;

        // 5 * 1024 is 5120 bytes, already past the limit of 4096, so the first traced write fails;
        // from 0 bytes the trace gets some lines in first.
        host.dir().write("trace.log", std::string(c.traceBefore, 't'));
        host.env["ZUZODORORU_TRACE"] = (host.home() / "trace.log").string();
        host.limits[RLIMIT_FSIZE] = kLimit;
        auto traced = host.Run(command);
        EXPECT_EQ(traced.signal, 0);
        EXPECT_EQ(traced.exit_code, untraced.exit_code) << traced.err;
        EXPECT_EQ(traced.out, untraced.out);
        EXPECT_EQ(traced.err, untraced.err);
        const std::string trace = host.dir().read("trace.log");
        if (c.traceBefore >= kLimit) {
            // The old contents must be neither extended nor truncated.
            EXPECT_EQ(trace, std::string(c.traceBefore, 't'));
        } else {
            EXPECT_LE(trace.size(), kLimit);
            // Shows that tracing was really at work, as an empty file would also pass the size
            // check.
            EXPECT_NE(trace.find("[Debug] Request:"), std::string::npos);
        }
    }
}

}  // namespace
