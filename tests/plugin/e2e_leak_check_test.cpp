// The executable under valgrind's leak check, which looks after the C
// library has closed its streams at exit (the address sanitizer looks
// before, and so misses what that closing leaves unreferenced): a run that
// writes to standard output loses no memory, whether standard output is
// stdio's own stream or the kit's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/e2e_fixture.hpp"

namespace {

using standin::Host;
using standin::StandinProcess;
using test_support::ChildOptions;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(EndToEndLeakCheck, ARunThatWritesToStandardOutputLosesNoMemory) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool nonblocking;  // the kit's own stream stands in for stdio's
        int exit_code;
        std::string out;  // a piece of standard output
    } rows[] = {
        {"help", {"classic"}, false, 0, "USAGE:"},
        {"help, non-blocking", {"classic"}, true, 0, "USAGE:"},
        {"a result", {"classic", "capacity", "--output", "json"}, false, 0, "\"blocks\": 1"},
        {"a failing request", {"classic", "capacity", "--output", "json", "-j", "["}, false, 1, ""},
    };
    StandinProcess service;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Host host;
        host.env["VANDREL_URL"] = service.url();
        host.env["VANDREL_AUTH_TYPE"] = "noAuth";
        ChildOptions options;
        options.nonblocking = row.nonblocking;
        // valgrind runs a program some thirty times slower.
        options.timeout = std::chrono::seconds(240);
        // RE2 reads memory it never set by design (its sparse sets), which
        // valgrind would count as errors: only the leak check counts here.
        const auto run = host.RunThrough({"/usr/bin/valgrind", "--leak-check=full", "--error-exitcode=99",
                                          "--errors-for-leak-kinds=definite", "--undef-value-errors=no"},
                                         row.args, options);
        ASSERT_NE(run.exit_code, -1) << "valgrind (a Debian package, installed by scripts/setup) did not run";
        EXPECT_EQ(run.exit_code, row.exit_code) << run.err.substr(0, 6000);
        EXPECT_TRUE(contains(run.err, "definitely lost: 0 bytes") || contains(run.err, "All heap blocks were freed"))
            << run.err.substr(0, 6000);
        EXPECT_TRUE(contains(run.out, row.out)) << run.out.substr(0, 2000);
    }
}

}  // namespace
