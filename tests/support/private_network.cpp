/*
 * Runs the current test case a second time in a child process under unshare, with resolver files
 * that the test wrote bind-mounted over the machine's own. The constructor writes the three files,
 * and RunThisTest first probes whether namespaces can be made, then starts this same executable
 * filtered to the one test. An environment variable tells the two processes apart: it is set for
 * the child alone and holds the path of the hosts file, which InPrivateNetwork tests for and
 * RewriteHosts writes to. The remaining helpers act on the child's own loopback.
 */
#include "support/private_network.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/child_process.hpp"

namespace test_support {

namespace {

// Set in the child: the path of the file mounted over its /etc/hosts.
constexpr const char* kMarker = "VANDREL_TEST_PRIVATE_NETWORK_HOSTS";
constexpr const char* kUnshare = "/usr/bin/unshare";

void BringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up && !(request.ifr_flags & IFF_UP)) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    // Kept before close, which may change errno.
    const int error = errno;
    ::close(fd);
    if (!up) throw std::runtime_error(std::string("bringing lo up: ") + std::strerror(error));
}

std::string ThisExecutable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

}  // namespace

bool InPrivateNetwork() {
    if (!std::getenv(kMarker)) return false;
    // The static runs BringLoopbackUp once per process; when it throws, the next call tries again.
    static const bool up = (BringLoopbackUp(), true);
    return up;
}

PrivateNetwork::PrivateNetwork(const std::string& hosts, const std::string& resolv_conf) {
    dir_.write("hosts", "127.0.0.1 localhost\n" + hosts);
    dir_.write("resolv.conf", resolv_conf);
    dir_.write("nsswitch.conf", "hosts: files dns\n");
}

void PrivateNetwork::RunThisTest(std::chrono::milliseconds timeout) {
    // A bind mount needs an existing target, hence the check on the files under /etc too.
    for (const char* needed : {kUnshare, "/bin/sh", "/etc/hosts", "/etc/resolv.conf", "/etc/nsswitch.conf"}) {
        if (!std::filesystem::exists(needed)) GTEST_SKIP() << "a private network needs " << needed << ", which this machine lacks";
    }
    // Being mapped to root inside the user namespace is what permits the mounts, the change to lo
    // and the bind to port 53.
    const std::vector<std::string> namespaces = {"--user", "--map-root-user", "--mount", "--net"};
    std::vector<std::string> probe = namespaces;
    // With sh -c, the first argument after the script is $0, here the hosts file. One trial mount
    // shows whether the real run can work.
    probe.insert(probe.end(), {"/bin/sh", "-c", "mount --bind \"$0\" /etc/hosts", (dir_ / "hosts").string()});
    ChildOptions quick;
    quick.timeout = std::chrono::seconds(20);
    const auto can = run_child(kUnshare, probe, quick);
    if (can.exit_code != 0)
        GTEST_SKIP() << "this machine gives no private user, mount and network namespaces (unshare: " << can.err
                     << ")";

    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> args = namespaces;
    // Here $0 is this executable, $1 to $3 are the files and $4 is the filter. The && chain keeps
    // the test from running after a failed mount, and exec makes the test's exit code the child's.
    args.insert(args.end(), {"/bin/sh", "-c",
                             "mount --bind \"$1\" /etc/hosts && mount --bind \"$2\" /etc/resolv.conf && "
                             "mount --bind \"$3\" /etc/nsswitch.conf && exec \"$0\" \"$4\"",
                             ThisExecutable(), (dir_ / "hosts").string(), (dir_ / "resolv.conf").string(),
                             (dir_ / "nsswitch.conf").string(),
                             std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()});
    ChildOptions options;
    options.env[kMarker] = (dir_ / "hosts").string();
    options.timeout = timeout;
    const auto run = run_child(kUnshare, args, options);
    EXPECT_EQ(run.exit_code, 0) << "inside the private network:\n" << run.out << run.err;
    // Exit code 0 is not enough: a skipped test also gives it, so the output must report one
    // passed test.
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out << run.err;
    EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
}

void RewriteHosts(const std::string& hosts) {
    const char* path = std::getenv(kMarker);
    if (!path) throw std::logic_error("RewriteHosts outside a private network");
    std::ofstream out(path, std::ios::trunc);  // in place: the mount holds this file
    out << "127.0.0.1 localhost\n" << hosts;
    if (!out.flush()) throw std::runtime_error("cannot rewrite the hosts file");
}

void SilentNameServer() {
    static const int fd = [] {
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error(std::string("a name server on 127.0.0.1:53: ") + std::strerror(errno));
        return s;
    }();
    (void)fd;
}

}  // namespace test_support
