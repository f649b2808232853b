// An interrupt while the plug-in executable saves the host configuration
// with a refreshed login: the folder afterwards holds the configuration
// alone, old or new and whole, with its mode, and the signal then ends the
// process as it would have.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "standin/e2e_fixture.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using standin::AccessToken;
using standin::Host;
using standin::NowSeconds;
using test_support::names_in;
namespace fs = std::filesystem;

const std::string kNewRefresh = "new-refresh-after-the-signal";

// A token service that answers every refresh at once, with a new pair, and
// tells when it has answered.
class AnsweringTokenService {
public:
    explicit AnsweringTokenService(std::string access) {
        const json body = {{"access_token", access},
                           {"refresh_token", kNewRefresh},
                           {"token_type", "Bearer"},
                           {"expires_in", 3600},
                           {"expiration", NowSeconds() + 3600}};
        server_.Handle("POST", "/identity/token",
                       [this, text = body.dump()](const httplib::Request&, httplib::Response& res) {
                           res.set_content(text, "application/json");
                           std::lock_guard<std::mutex> lock(mutex_);
                           answered_ = true;
                           cv_.notify_all();
                       });
    }
    std::string url() const { return server_.url(); }
    // Whether it answered within the time.
    bool WaitForAnswer(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, limit, [this] { return answered_; });
    }

private:
    test_support::HttpServer server_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool answered_ = false;
};

// The host logged in with a token that is about to expire; the service
// never answers, so the process is still running when the signal comes.
struct ExpiringLogin {
    Host host;
    std::string new_access = AccessToken(NowSeconds() + 3600, "refreshed@example.com");
    AnsweringTokenService tokens{new_access};

    explicit ExpiringLogin(const json& unknown) {
        host.LogIn(AccessToken(NowSeconds() + 20), tokens.url(), {{"Region", "us-south"}, {"UnknownKey", unknown}});
        host.env["VANDREL_URL"] = "http://127.0.0.1:" + std::to_string(test_support::Silent().port);
    }
};

// Runs the command, sending `sig` to the process once `moment` returns (on
// a thread of its own; `moment` is told when the process has ended).
test_support::ChildResult RunSignalled(const ExpiringLogin& login, int sig,
                                       const std::function<void(const std::atomic<bool>& ended)>& moment) {
    std::atomic<bool> ended{false};
    std::thread sender;
    test_support::ChildOptions options;
    options.on_start = [&](int pid) {
        sender = std::thread([&, pid] {
            moment(ended);
            if (!ended) ::kill(pid, sig);
        });
    };
    auto run = login.host.Run({"classic", "capacity", "--output", "json"}, std::move(options));
    ended = true;
    if (sender.joinable()) sender.join();
    return run;
}

// What each run must leave: the configuration alone in its folder, whole
// with the old login or the new one, its other keys and its mode kept; the
// process ended by the signal.
void CheckLeftWhole(const ExpiringLogin& login, const json& before, const test_support::ChildResult& run, int sig,
                    unsigned mode) {
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, sig) << "exit code " << run.exit_code << ": " << run.err;
    EXPECT_EQ(names_in(login.host.configDir()), std::set<std::string>{"config.json"});
    struct stat st {};
    ASSERT_EQ(::stat(login.host.configFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    json after;
    ASSERT_NO_THROW(after = login.host.ReadConfig());
    json expected = before;
    if (after.value("IAMRefreshToken", "") == kNewRefresh) {
        expected["IAMToken"] = "Bearer " + login.new_access;
        expected["IAMRefreshToken"] = kNewRefresh;
        // The refresh may set more than the pair: those keys are the
        // refresh's own, and only the host's keys are compared.
        for (auto it = after.begin(); it != after.end(); ++it)
            if (!before.contains(it.key())) expected[it.key()] = it.value();
    }
    EXPECT_TRUE(after == expected) << "keys: " << after.size() << " against " << expected.size();
}

const char* SignalName(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP"; }

}  // namespace

// A refresh's save of a small file, with the signal at moments spread over
// the first 1.5 ms after the token service answered: no temporary file is
// left beside the configuration by any of them.
TEST(EndToEndSaveSignals, ASignalDuringTheSaveLeavesTheConfigurationAloneAndWhole) {
    constexpr int kTries = 14;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        for (int attempt = 0; attempt < kTries; ++attempt) {
            const auto delay = std::chrono::microseconds(1500 * attempt / (kTries - 1));
            SCOPED_TRACE(std::string(SignalName(sig)) + ", " + std::to_string(delay.count()) + " us after the answer");
            ExpiringLogin login({{"kept", "yes"}, {"padding", std::string(700, 'p')}});
            ASSERT_EQ(::chmod(login.host.configFile().c_str(), 0640), 0);
            const json before = login.host.ReadConfig();
            ASSERT_GT(login.host.dir().read("config/config.json").size(), 1000u);

            const auto run = RunSignalled(login, sig, [&](const std::atomic<bool>&) {
                if (login.tokens.WaitForAnswer(std::chrono::seconds(20))) std::this_thread::sleep_for(delay);
            });

            CheckLeftWhole(login, before, run, sig, 0640);
        }
    }
}

// A configuration with a second hard link is written in place; with a large
// key of the host's own the write takes long enough for the signal to come
// once the file has begun to change. The file ends old or new, whole.
TEST(EndToEndSaveSignals, ASignalDuringAWriteInPlaceLeavesTheFileWhole) {
    const json unknown = {{"kept", "yes"}, {"blob", std::string(2 * 1024 * 1024, 'b')}};
    for (const int sig : {SIGTERM, SIGINT}) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            SCOPED_TRACE(std::string(SignalName(sig)) + ", try " + std::to_string(attempt));
            ExpiringLogin login(unknown);
            const fs::path file = login.host.configFile();
            const fs::path link = login.host.home() / "elsewhere" / "config.json";
            fs::create_directories(link.parent_path());
            fs::create_hard_link(file, link);
            ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
            const json before = login.host.ReadConfig();
            // Told of the first change to the file's content or room, as soon
            // as it is made.
            const int watch = ::inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_MODIFY), 0);
            bool changed = false;
            const auto run = RunSignalled(login, sig, [&](const std::atomic<bool>& ended) {
                pollfd ready{watch, POLLIN, 0};
                for (int waited = 0; !ended && !changed && waited < 20000; waited += 10)
                    changed = ::poll(&ready, 1, 10) == 1;
            });
            ::close(watch);

            EXPECT_TRUE(changed) << "the file never began to change";
            CheckLeftWhole(login, before, run, sig, 0600);
            EXPECT_EQ(login.host.dir().read("elsewhere/config.json"), login.host.dir().read("config/config.json"));
        }
    }
}
