// The shared test fixtures themselves: other suites rely on them.
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace test_support;

namespace {

TEST(ChildProcess, CapturesOutputsExitCodeAndInput) {
    ChildOptions options;
    options.stdin_text = "from stdin";
    options.env.emplace("FOUND_TEST_VAR", std::string("value"));
    // cat copies stdin, which has no newline, so echo's leading space joins both on one line:
    // "from stdin" + " value\n". The odd exit code 3 can't be mistaken for success or a shell
    // failure.
    auto r = run_child("/bin/sh", {"-c", "cat; echo \" $FOUND_TEST_VAR\"; echo oops >&2; exit 3"}, options);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "from stdin value\n");
    EXPECT_EQ(r.err, "oops\n");
    EXPECT_FALSE(r.timed_out);
}

TEST(ChildProcess, CleanEnvironmentAndWorkingDirectory) {
    TempDir tmp;
    ChildOptions options;
    options.clean_env = true;
    options.env.emplace("ONLY", std::string("1"));
    options.cwd = tmp.str();
    auto r = run_child("/usr/bin/env", {}, options);
    EXPECT_EQ(r.exit_code, 0);
    // env prints its whole environment, so the exact match fails if even one variable of the
    // parent's leaks in.
    EXPECT_EQ(r.out, "ONLY=1\n");
    auto pwd = run_child("/bin/pwd", {}, options);
    // The child reports its directory with symbolic links resolved, so the expected path must be
    // canonical too, or a linked temp root would fail here.
    EXPECT_EQ(pwd.out, std::filesystem::canonical(tmp.path()).string() + "\n");
}

TEST(ChildProcess, TimeoutKillsTheChild) {
    ChildOptions options;
    options.timeout = std::chrono::milliseconds(200);
    const auto start = std::chrono::steady_clock::now();
    auto r = run_child("/bin/sleep", {"120"}, options);
    EXPECT_TRUE(r.timed_out);
    // A child killed at the timeout has no exit code of its own; -1 stands in for it.
    EXPECT_EQ(r.exit_code, -1);
    // Far below the child's own time, far above what a loaded machine needs.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(ChildProcess, MissingProgram) {
    auto r = run_child("/nonexistent/program", {});
    EXPECT_EQ(r.exit_code, 127);
}

TEST(ScopedEnv, RestoresValuesInReverseOrder) {
    ::setenv("FOUND_SCOPED", "orig", 1);
    {
        ScopedEnv env;
        // The same name is set twice on purpose: undone newest first it goes two, one, orig;
        // oldest first it would end at "one".
        env.set("FOUND_SCOPED", "one").set("FOUND_SCOPED", "two").unset("FOUND_OTHER");
        EXPECT_STREQ(std::getenv("FOUND_SCOPED"), "two");
    }
    EXPECT_STREQ(std::getenv("FOUND_SCOPED"), "orig");
    {
        // With nullopt the variable is unset for the scope, not set to empty.
        ScopedEnv env("FOUND_SCOPED", std::nullopt);
        EXPECT_EQ(std::getenv("FOUND_SCOPED"), nullptr);
    }
    EXPECT_STREQ(std::getenv("FOUND_SCOPED"), "orig");
    ::unsetenv("FOUND_SCOPED");
}

TEST(TempDir, IsRemovedWithEverythingInIt) {
    std::filesystem::path kept;
    {
        TempDir tmp;
        kept = tmp.path();
        tmp.write("a/b/c.txt", "content");
        EXPECT_EQ(tmp.read("a/b/c.txt"), "content");
        // Without write permission on a, an ordinary user can't delete b from it, so the removal
        // at scope end has to cope with that; root isn't held back.
        std::filesystem::permissions(tmp / "a", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::replace);
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
