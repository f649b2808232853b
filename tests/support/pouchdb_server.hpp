#pragma once
// pouchdb-server 4.2.0, the CouchDB-compatible server of the database tests:
// in memory, on a free port of 127.0.0.1, in a folder of its own (it writes
// its configuration and log there); stopped at scope end. It answers JSON
// only to requests that accept application/json.
//
//   test_support::PouchdbServer pouch;
//   ASSERT_TRUE(pouch.ready()) << pouch.why_not_ready();
//
// A suite that shares one server derives its fixture from PouchdbTest.

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>

#include "support/temp_dir.hpp"

namespace test_support {

// Where the test build installs it (npm, under the build folder).
std::string PouchdbServerPath();

class PouchdbServer {
public:
    PouchdbServer();
    ~PouchdbServer();
    PouchdbServer(const PouchdbServer&) = delete;
    PouchdbServer& operator=(const PouchdbServer&) = delete;

    bool ready() const { return ready_; }
    // Why it is not ready: missing program (and how to install it), or its log.
    std::string why_not_ready() const;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    std::string log() const;
    // The log without its colour sequences.
    std::string PlainLog() const;
    // Successful logins so far, as its request log shows them.
    int Logins() const;
    bool WaitForLogins(int n) const;

    // Makes an admin through the server's configuration endpoint.
    bool AddAdmin(const std::string& name, const std::string& password) const;

private:
    // One start on a free port; false when the program cannot be started.
    bool Start(const std::string& program);
    void Stop();

    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool ready_ = false;
};

// One server for all the tests of a suite (starting one takes seconds); each
// test fails, never skips, when it did not start.
class PouchdbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static PouchdbServer* pouch;
};

// A port that was free a moment ago (bound to port 0, then closed).
int FreePort();

}  // namespace test_support
