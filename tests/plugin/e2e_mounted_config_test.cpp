// The plug-in executable with the host configuration mounted into its
// folder from another file, as a container gets it: a refreshed login is
// saved into the mounted file, in place, also where the folder around it is
// read-only. The mounts are made in a private mount namespace of the run's
// own (unshare); the machine's mounts are never changed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "standin/e2e_fixture.hpp"
#include "support/child_process.hpp"
#include "support/mounted_file.hpp"
#include "support/temp_dir.hpp"
#include "support/token_service.hpp"

namespace {

using nlohmann::json;
using standin::AccessToken;
using standin::Host;
using standin::NowSeconds;
using standin::StandinProcess;
using test_support::names_in;
namespace fs = std::filesystem;

const std::vector<std::string> kUnshare = {"/usr/bin/unshare", "--user", "--map-root-user", "--mount"};

// Why a private mount namespace with a bind mount is not to be had here;
// empty when it is.
std::string mounts_unavailable(const Host& host) {
    const fs::path probe = host.home() / "probe";
    host.dir().write("probe", "");
    std::vector<std::string> words(kUnshare.begin() + 1, kUnshare.end());
    words.insert(words.end(), {"/bin/sh", "-c", "mount --bind \"$0\" \"$0\"", probe.string()});
    const auto run = test_support::run_child(kUnshare.front(), words);
    fs::remove(probe);
    if (run.exit_code == 0) return "";
    return "this machine gives no private mount namespace with a bind mount (unshare: " + run.err + ")";
}

TEST(EndToEndMountedConfig, ARefreshedLoginIsSavedIntoTheMountedFile) {
    for (const auto& row : test_support::kMountedFileSetUps) {
        SCOPED_TRACE(row.name);
        test_support::TokenService tokens;
        StandinProcess service("bearer:new-access");
        Host host;
        if (const auto cannot = mounts_unavailable(host); !cannot.empty()) GTEST_SKIP() << cannot;
        host.LogIn(AccessToken(NowSeconds() + 20), tokens.url(), {{"Region", "us-south"}});
        host.env["VANDREL_URL"] = service.url();
        const std::string stored = host.dir().read("config/config.json");
        const fs::path real = host.dir().write("outside/config.json", stored);
        ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
        struct stat before {};
        ASSERT_EQ(::stat(real.c_str(), &before), 0);

        // $0 the real file, $1 the configuration folder; the plug-in after them.
        std::vector<std::string> wrapper = kUnshare;
        const std::string folder_read_only =
            row.read_only_folder ? "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && " : "";
        const std::string script = folder_read_only + "mount --bind \"$0\" \"$1/config.json\" && shift && exec \"$@\"";
        wrapper.insert(wrapper.end(), {"/bin/sh", "-c", script, real.string(), host.configDir().string()});
        auto run =
            host.RunThrough(wrapper, {"classic", "capacity", "--output", "json", "-j", "current.throughput.blocks"});

        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, "1\n");
        ASSERT_EQ(tokens.request_count(), 1u);
        const json saved = json::parse(host.dir().read("outside/config.json"));
        EXPECT_EQ(saved["IAMToken"], "Bearer new-access");
        EXPECT_EQ(saved["IAMRefreshToken"], "new-refresh");
        EXPECT_EQ(saved["Region"], "us-south");
        struct stat after {};
        ASSERT_EQ(::stat(real.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        // Outside the run's namespace the mount point is as it was.
        EXPECT_EQ(host.dir().read("config/config.json"), stored);
        EXPECT_EQ(names_in(host.configDir()), std::set<std::string>{"config.json"});
        EXPECT_EQ(names_in(real.parent_path()), std::set<std::string>{"config.json"});
    }
}

}  // namespace
