// scripts/skipped-tests, with which scripts/test names the tests that
// skipped themselves, on the output of a real GoogleTest program: this one,
// run again as a child in which some of its cases skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace {

const char* const kChild = "VANDREL_SKIP_REPORT_CHILD";

// The child's cases: in the suite's own run they pass, doing nothing.
TEST(SkipReportChild, SkipsWithAReasonOverTwoLines) {
    if (!std::getenv(kChild)) return;
    SCOPED_TRACE("a trace, which is no part of the reason");
    GTEST_SKIP() << "the first line\n  and the second";
}

TEST(SkipReportChild, SkipsWithoutAReason) {
    if (!std::getenv(kChild)) return;
    GTEST_SKIP();
}

TEST(SkipReportChild, Passes) {}

TEST(SkipReport, NamesEachCaseThatSkippedWithItsReason) {
    test_support::ChildOptions options;
    options.env[kChild] = "1";
    const auto child = test_support::run_child("/proc/self/exe", {"--gtest_filter=SkipReportChild.*"}, options);
    ASSERT_EQ(child.exit_code, 0) << child.out << child.err;
    const test_support::TempDir dir;
    const auto output = dir.write("output.txt", child.out);

    const auto report = test_support::run_child(std::string(VANDREL_SOURCE_DIR) + "/scripts/skipped-tests",
                                                {output.string(), (dir / "missing.txt").string()});
    EXPECT_EQ(report.exit_code, 0) << report.err;
    EXPECT_EQ(report.out,
              "SkipReportChild.SkipsWithAReasonOverTwoLines (the first line and the second)\n"
              "SkipReportChild.SkipsWithoutAReason (no reason given)\n")
        << child.out;
}

}  // namespace
