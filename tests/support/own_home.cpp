// Every test program runs with a home of its own: a fresh empty folder as
// HOME and USERPROFILE, and none of the variables that would send the host's
// configuration or locale elsewhere. What the code under test reads from or
// writes to the home (the host configuration, its locale) is then the
// test's, never that of whoever runs the tests, however the program is
// started. Linked into every test program; a test that sets HOME itself
// still does so on top of this.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/temp_dir.hpp"

namespace test_support {
namespace {

class OwnHome : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = std::make_unique<TempDir>();
        const std::string home = home_->str();
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("USERPROFILE", home.c_str(), 1);
        for (const char* name : {"HOMEDRIVE", "HOMEPATH", "ZUZODORORU_HOME", "OSTREL_HOME",
                                 "ZUZODORORU_CONFIG_HOME", "LC_ALL", "LC_MESSAGES", "LANG"})
            ::unsetenv(name);
    }

    // The variables are not put back: what runs at exit (a token renewal
    // saving the configuration) must not reach the real home either.
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<TempDir> home_;
};

[[maybe_unused]] ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new OwnHome);

}  // namespace
}  // namespace test_support
