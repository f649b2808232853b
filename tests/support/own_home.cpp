// Every test program runs with a home of its own: a fresh empty folder as
// HOME, and none of the variables that would send the home, the host's
// configuration or the locale elsewhere (USERPROFILE among them: it comes
// before HOME, and a test that sets HOME alone must still be heard). What
// the code under test reads from or writes to the home is then the test's,
// never that of whoever runs the tests, however the program is started.
// Nor does the runner's choice of trusted certificates (SSL_CERT_FILE,
// SSL_CERT_DIR) play a part: a test that trusts its own CA says so.
// Linked into every test program; a test that sets HOME itself still can.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "support/temp_dir.hpp"

namespace test_support {
namespace {

class OwnHome : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = std::make_unique<TempDir>();
        ::setenv("HOME", home_->str().c_str(), 1);
        for (const char* name : {"USERPROFILE", "HOMEDRIVE", "HOMEPATH", "ZUZODORORU_HOME", "OSTREL_HOME",
                                 "ZUZODORORU_CONFIG_HOME", "LC_ALL", "LC_MESSAGES", "LANG", "SSL_CERT_FILE",
                                 "SSL_CERT_DIR"})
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
