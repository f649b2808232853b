#include "support/pouchdb_server.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support {

using namespace std::chrono_literals;

std::string PouchdbServerPath() {
    return std::string(VANDREL_BINARY_DIR) + "/node/node_modules/.bin/pouchdb-server";
}

int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

PouchdbServer::PouchdbServer() {
    const std::string program = PouchdbServerPath();
    if (!std::filesystem::exists(program)) return;
    // A free port can be taken by another test's server before the child
    // binds it: then the child says so or exits, and the start is tried
    // again on another port.
    for (int attempt = 0; attempt < 5 && !ready_; ++attempt) {
        Stop();
        if (!Start(program)) return;
    }
}

bool PouchdbServer::Start(const std::string& program) {
    port_ = FreePort();
    const std::string port = std::to_string(port_);
    std::vector<std::string> args{program, "--in-memory", "--port", port, "--host", "127.0.0.1"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.str().c_str());
    const std::string logFile = (dir_ / "stdout.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (pid_ <= 0) return false;
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(1);
    client.set_read_timeout(2);
    for (int i = 0; i < 400 && !ready_; ++i) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;  // it could not listen
            return true;
        }
        // The port is the child's only once it says that it listens: a probe
        // before then can reach another test's server that took the port, and
        // that server would record the probe as one of its own requests.
        const std::string text = PlainLog();
        if (text.find("is already in use") != std::string::npos) return true;
        if (text.find("pouchdb-server has started on") != std::string::npos) {
            if (auto res = client.Get("/"))
                ready_ = res->status == 200 && res->body.find("PouchDB authors") != std::string::npos;
        }
        if (!ready_) std::this_thread::sleep_for(50ms);
    }
    return true;
}

void PouchdbServer::Stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

PouchdbServer::~PouchdbServer() { Stop(); }

std::string PouchdbServer::why_not_ready() const {
    if (!std::filesystem::exists(PouchdbServerPath()))
        return "pouchdb-server is missing at " + PouchdbServerPath() +
               " (install it with: npm install --no-audit --no-fund --prefix <build dir>/node pouchdb-server@4.2.0)";
    return "pouchdb-server did not start:\n" + log();
}

std::string PouchdbServer::log() const { return read_file(dir_ / "stdout.log"); }

std::string PouchdbServer::PlainLog() const {
    // The server colours its log only where it thinks a terminal is (not
    // under CI=true), so colour sequences are dropped before it is searched.
    std::string text;
    const std::string raw = log();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
            i += 2;
            while (i < raw.size() && !(raw[i] >= '@' && raw[i] <= '~')) ++i;
            continue;
        }
        text += raw[i];
    }
    return text;
}

int PouchdbServer::Logins() const {
    const std::string text = PlainLog();
    int count = 0;
    for (std::size_t at = text.find("POST /_session 200"); at != std::string::npos;
         at = text.find("POST /_session 200", at + 1))
        ++count;
    return count;
}

bool PouchdbServer::WaitForLogins(int n) const {
    // The server logs a login after answering it, at its own pace on a loaded machine.
    for (int i = 0; i < 1500 && Logins() < n; ++i) std::this_thread::sleep_for(20ms);
    return Logins() == n;
}

bool PouchdbServer::AddAdmin(const std::string& name, const std::string& password) const {
    httplib::Client admin("127.0.0.1", port_);
    auto added = admin.Put(("/_config/admins/" + name).c_str(), "\"" + password + "\"", "application/json");
    return added && added->status == 200;
}

PouchdbServer* PouchdbTest::pouch = nullptr;

void PouchdbTest::SetUpTestSuite() { pouch = new PouchdbServer(); }

void PouchdbTest::TearDownTestSuite() {
    delete pouch;
    pouch = nullptr;
}

void PouchdbTest::SetUp() { ASSERT_TRUE(pouch->ready()) << pouch->why_not_ready(); }

}  // namespace test_support
