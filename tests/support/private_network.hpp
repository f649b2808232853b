#pragma once
// A network of a test's own, in which it decides what names resolve to and
// how fast: the running test case is run again in a child process with user,
// mount and network namespaces of its own (unshare), whose /etc/hosts,
// /etc/resolv.conf and /etc/nsswitch.conf are files of the test's, and
// whose loopback is the only interface. The machine's own files, names and
// network are never touched. Where the machine allows no such namespaces,
// the test skips and says why.
//
//   TEST(Suite, Case) {
//       if (!test_support::InPrivateNetwork()) {
//           test_support::PrivateNetwork net("127.0.0.2 moved.test\n");
//           net.RunThisTest();  // skips, or expects the child to pass
//           return;
//       }
//       ... the case itself, inside ...
//   }

#include <chrono>
#include <string>

#include "support/temp_dir.hpp"

namespace test_support {

// Whether this process is the child that PrivateNetwork::RunThisTest made;
// its loopback is up then.
bool InPrivateNetwork();

class PrivateNetwork {
public:
    // `hosts`: the lines of the child's /etc/hosts; `resolv_conf`: its
    // resolver configuration (by default a name server on the child's
    // loopback, where nothing answers unless the test puts something there).
    explicit PrivateNetwork(const std::string& hosts,
                            const std::string& resolv_conf = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");

    // Runs the current test case in the child and expects it to pass; skips
    // the test (GTEST_SKIP) with the reason when no namespace can be made.
    void RunThisTest(std::chrono::milliseconds timeout = std::chrono::seconds(120));

private:
    TempDir dir_;
};

// Inside: rewrites the child's /etc/hosts in place (it is a bind mount), so
// that the next lookup of a name sees the new lines.
void RewriteHosts(const std::string& hosts);

// Inside: a UDP socket on 127.0.0.1:53 that takes queries and never
// answers, so that every lookup through DNS waits for the resolver's own
// time-out. Kept open for the process.
void SilentNameServer();

}  // namespace test_support
