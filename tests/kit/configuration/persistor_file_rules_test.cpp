// What a save keeps of the file it replaces, and how a file that cannot be
// read is reported, on real files. Where permissions must bite, the save
// runs in a child process as another user (this process's own user when it
// is not root: its permissions bite already).

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit/ostrel/configuration/persistor.hpp"
#include "kit/plugin/plugin_config.hpp"
#include "platform/json/record.hpp"
#include "support/temp_dir.hpp"

using kit::configuration::DiskPersistor;
using test_support::read_file;
using test_support::TempDir;
namespace fs = std::filesystem;

namespace {

struct Settings : kit::configuration::DataInterface {
    std::string Name = "default";
    std::string Padding;

    static constexpr auto json_fields() {
        using platform::json::field;
        return std::tuple{field("Name", &Settings::Name), field("Padding", &Settings::Padding)};
    }
    platform::Result<std::string> Marshal() const override {
        return platform::json::encode_indented(*this, "  ");
    }
    platform::Result<void> Unmarshal(std::string_view bytes) override {
        return platform::json::decode_record(bytes, *this);
    }
};

const char* const kOld = "{\"Name\": \"old\"}";
const char* const kNew = "{\n  \"Name\": \"new\",\n  \"Padding\": \"\"\n}";

struct Owner {
    uid_t uid;
    gid_t gid;
};

bool running_as_root() { return ::geteuid() == 0; }

// The user whose files the saves work on: as root an unprivileged uid that
// need not exist, otherwise this process's own.
Owner the_user() {
    if (running_as_root()) return {65534, 65534};
    return {::geteuid(), ::getegid()};
}

struct Outcome {
    bool ok = false;
    std::string message;
};

// Runs `action` in a child process as `who`; its outcome comes back through
// a pipe.
Outcome run_as(Owner who, const std::function<Outcome()>& action) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {false, "pipe failed"};
    const pid_t pid = ::fork();
    if (pid < 0) return {false, "fork failed"};
    if (pid == 0) {
        ::close(pipe_fds[0]);
        if (who.uid != ::geteuid() || who.gid != ::getegid()) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0) ::_exit(3);
        }
        const Outcome outcome = action();
        const std::string report = (outcome.ok ? "1" : "0") + outcome.message;
        std::size_t done = 0;
        while (done < report.size()) {
            const ssize_t n = ::write(pipe_fds[1], report.data() + done, report.size() - done);
            if (n <= 0) ::_exit(4);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.empty())
        return {false, "the child did not report (status " + std::to_string(status) + ")"};
    return {report[0] == '1', report.substr(1)};
}

Outcome outcome_of(const platform::Result<void>& result) {
    if (result.ok()) return {true, ""};
    return {false, result.error()->message()};
}

Outcome save_as(Owner who, const fs::path& file, const std::string& name = "new") {
    return run_as(who, [&] {
        Settings s;
        s.Name = name;
        return outcome_of(DiskPersistor(file.string()).Save(s));
    });
}

struct stat stat_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

void set_owner(const fs::path& p, Owner o) { ASSERT_EQ(::lchown(p.c_str(), o.uid, o.gid), 0) << p; }
void set_mode(const fs::path& p, unsigned mode) { ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p; }

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// A temporary folder that other users may pass through.
struct OpenTempDir : TempDir {
    OpenTempDir() { fs::permissions(path(), fs::perms(0755), fs::perm_options::replace); }
};

struct FileCase {
    const char* name;
    Owner folder_owner;
    unsigned folder_mode;
    Owner file_owner;
    unsigned file_mode;
    bool hard_link;  // a second name for the file, in another folder
    Owner saver;
    const char* refused;  // the error of the refused open; nullptr: it saves
};

// The file at home/config.json as the row sets it up, saved by the row's
// saver. Whatever the outcome, the file keeps its owner and mode and the
// folder gains nothing; a refused save leaves the content as it was.
void check(const FileCase& c) {
    SCOPED_TRACE(c.name);
    OpenTempDir tmp;
    const fs::path file = tmp.write("home/config.json", kOld);
    const fs::path link = tmp / "elsewhere/config.json";
    if (c.hard_link) {
        fs::create_directory(tmp / "elsewhere");
        fs::create_hard_link(file, link);
    }
    set_owner(file.parent_path(), c.folder_owner);
    set_owner(file, c.file_owner);
    set_mode(file, c.file_mode);
    set_mode(file.parent_path(), c.folder_mode);

    const Outcome saved = save_as(c.saver, file);

    const std::string content = read_file(file);
    if (c.refused) {
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(saved.message, file.string() + ": open " + file.string() + ": " + c.refused);
        EXPECT_EQ(content, kOld);
    } else {
        EXPECT_TRUE(saved.ok) << saved.message;
        EXPECT_EQ(content, kNew);
    }
    const struct stat st = stat_of(file);
    EXPECT_EQ(st.st_mode & 07777, c.file_mode);
    EXPECT_EQ(st.st_uid, c.file_owner.uid);
    EXPECT_EQ(st.st_gid, c.file_owner.gid);
    if (c.hard_link) {
        EXPECT_EQ(read_file(link), content);
        EXPECT_EQ(st.st_nlink, 2u);
    }
    set_mode(file.parent_path(), 0700);
    EXPECT_EQ(names_in(file.parent_path()), std::set<std::string>{"config.json"});
}

const char* const kDenied = "Permission denied";

}  // namespace

TEST(PersistorFileRules, ASaveKeepsWhatTheUserSetOnTheFile) {
    const Owner u = the_user();
    const FileCase rows[] = {
        {"mode kept", u, 0700, u, 0640, false, u, nullptr},
        {"wider mode kept", u, 0755, u, 0664, false, u, nullptr},
        {"read-only file refused", u, 0700, u, 0400, false, u, kDenied},
        {"read-only file in a read-only folder refused", u, 0500, u, 0400, false, u, kDenied},
        {"folder without write permission, file writable", u, 0500, u, 0600, false, u, nullptr},
        {"second hard link gets the content", u, 0700, u, 0640, true, u, nullptr},
        {"second hard link, read-only file refused", u, 0700, u, 0440, true, u, kDenied},
    };
    for (const auto& row : rows) check(row);
}

TEST(PersistorFileRules, AnOwnerIsGivenBackWhereTheProcessMay) {
    if (!running_as_root()) GTEST_SKIP() << "files of other owners can only be set up as root";
    const Owner root{0, 0};
    const Owner user{65534, 65534};
    const Owner other{1000, 1000};
    const Owner user_in_other_group{65534, 1000};
    const FileCase rows[] = {
        // A root run in a user's folder, as sudo keeping HOME makes it.
        {"root gives the owner and group back", other, 0700, other, 0640, false, root, nullptr},
        {"root on a read-only file of the user", other, 0700, other, 0400, false, root, nullptr},
        // Someone else's writable file: a new file would be the saver's own.
        {"owner that cannot be given back", root, 0777, other, 0666, false, user, nullptr},
        {"group that cannot be given back", user, 0700, user_in_other_group, 0660, false, user, nullptr},
        {"someone else's file that is not writable", user, 0700, other, 0644, false, user, kDenied},
    };
    for (const auto& row : rows) check(row);
}

namespace {

enum class Entry { File, LockedFile, Symlink, Folder };

// Holds an flock on a file, as a save that is still running does.
class HeldLock {
public:
    explicit HeldLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_GE(fd_, 0) << file;
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    ~HeldLock() { ::close(fd_); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int fd_;
};

}  // namespace

TEST(PersistorFileRules, ATemporaryFileOfAKilledSaveIsRemovedByTheNextSave) {
    const Owner u = the_user();
    const struct {
        const char* name;
        Entry kind;
        bool removed;
    } rows[] = {
        {".config.json.tmp-Ab12Cd", Entry::File, true},
        {".config.json.tmp-Ab12Cd", Entry::LockedFile, false},  // a save of another process, now
        {".config.json.tmp-Ab12", Entry::File, false},
        {".config.json.tmp-Ab12Cd7", Entry::File, false},
        {".other.json.tmp-Ab12Cd", Entry::File, false},
        {"config.json.tmp-Ab12Cd", Entry::File, false},
        {".config.json.tmp-Ab12Cd", Entry::Symlink, false},
        {".config.json.tmp-Ab12Cd", Entry::Folder, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " kind " + std::to_string(static_cast<int>(r.kind)));
        OpenTempDir tmp;
        const fs::path file = tmp.write("home/config.json", kOld);
        const fs::path outside = tmp.write("outside.json", "keep");
        const fs::path entry = tmp / "home" / r.name;
        switch (r.kind) {
            case Entry::File:
            case Entry::LockedFile: tmp.write(fs::path("home").append(r.name).string(), R"({"token": 1})"); break;
            case Entry::Symlink: fs::create_symlink(outside, entry); break;
            case Entry::Folder: fs::create_directory(entry); break;
        }
        for (const auto& p : {file.parent_path(), file, entry}) set_owner(p, u);
        std::optional<HeldLock> running;
        if (r.kind == Entry::LockedFile) running.emplace(entry);

        const Outcome saved = save_as(u, file);

        EXPECT_TRUE(saved.ok) << saved.message;
        EXPECT_EQ(read_file(file), kNew);
        std::set<std::string> expected{"config.json"};
        if (!r.removed) expected.insert(r.name);
        EXPECT_EQ(names_in(file.parent_path()), expected);
        EXPECT_EQ(read_file(outside), "keep");
    }
}

// A save killed at any point leaves the old file or the new one, and the
// next save leaves nothing else behind.
TEST(PersistorFileRules, KilledSavesLeaveNothingAfterTheNextSave) {
    TempDir tmp;
    const fs::path file = tmp.write("config.json", kOld);
    auto temps_in = [&] {
        std::size_t n = 0;
        for (const auto& name : names_in(tmp.path())) n += name.rfind(".config.json.tmp-", 0) == 0;
        return n;
    };
    int left = 0;
    for (int attempt = 0; attempt < 50 && left == 0; ++attempt) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            Settings big;
            big.Padding.assign(1 << 20, 'x');
            DiskPersistor p(file.string());
            for (;;) (void)p.Save(big);
        }
        int status = 0;
        while (temps_in() == 0 && ::waitpid(pid, &status, WNOHANG) == 0) std::this_thread::yield();
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself: " << status;
        left = static_cast<int>(temps_in());
    }
    ASSERT_EQ(left, 1) << "no kill left a temporary file behind";

    Settings s;
    ASSERT_TRUE(DiskPersistor(file.string()).Load(s).ok());  // old or new, whole
    s.Name = "new";
    ASSERT_TRUE(DiskPersistor(file.string()).Save(s).ok());
    EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"config.json"});
    EXPECT_EQ(read_file(file), kNew);
}

TEST(PersistorFileRules, AFileThatCannotBeReadIsNamed) {
    const Owner u = the_user();
    const struct {
        const char* name;
        bool folder;
        const char* error;  // after the path
    } rows[] = {
        {"a folder", true, ": read {}: Is a directory"},
        {"a file without read permission", false, ": open {}: Permission denied"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        OpenTempDir tmp;
        const fs::path file = tmp / "home/config.json";
        if (r.folder) {
            fs::create_directories(file);
        } else {
            tmp.write("home/config.json", kOld);
            set_mode(file, 0200);
        }
        set_owner(file.parent_path(), u);
        set_owner(file, u);

        const Outcome loaded = run_as(u, [&] {
            Settings s;
            return outcome_of(DiskPersistor(file.string()).Load(s));
        });

        EXPECT_FALSE(loaded.ok);
        std::string expected = file.string() + r.error;
        expected.replace(expected.find("{}"), 2, file.string());
        EXPECT_EQ(loaded.message, expected);
        if (r.folder) {
            EXPECT_TRUE(fs::is_directory(file));
            EXPECT_TRUE(fs::is_empty(file));
        } else {
            set_mode(file, 0600);
            EXPECT_EQ(read_file(file), kOld);
        }
    }
}

// The plug-in's own store saves through the same persistor.
TEST(PersistorFileRules, ThePluginStoreKeepsTheSameRules) {
    const Owner u = the_user();
    const struct {
        unsigned mode;
        bool saved;
    } rows[] = {{0640, true}, {0400, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.mode);
        OpenTempDir tmp;
        const fs::path file = tmp.write("plugins/demo/config.json", "{\"a\": 1}");
        set_owner(file.parent_path(), u);
        set_owner(file, u);
        set_mode(file, r.mode);

        const Outcome set = run_as(u, [&] {
            auto store = kit::plugin::loadPluginConfigFromPath(file.string());
            auto result = store->Set("b", 2);
            if (result.ok()) return Outcome{true, ""};
            return Outcome{false, result.error()->message()};
        });

        EXPECT_EQ(set.ok, r.saved) << set.message;
        if (!r.saved) {
            EXPECT_EQ(set.message, "Unable to save plugin config: " + file.string() + ": open " + file.string() +
                                       ": " + kDenied);
        }
        EXPECT_EQ(read_file(file), r.saved ? "{\n  \"a\": 1,\n  \"b\": 2\n}" : "{\"a\": 1}");
        EXPECT_EQ(stat_of(file).st_mode & 07777, r.mode);
    }

    // A folder where the store's file should be.
    OpenTempDir tmp;
    const fs::path file = tmp / "plugins/demo/config.json";
    fs::create_directories(file);
    std::vector<std::string> errors;
    auto store = kit::plugin::loadPluginConfigFromPath(file.string(),
                                                       [&](const platform::ErrorPtr& e) { errors.push_back(e->message()); });
    EXPECT_FALSE(store->Exists("a"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], file.string() + ": read " + file.string() + ": Is a directory");
}
