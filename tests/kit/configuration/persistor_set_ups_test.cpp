// Saves in the set-ups that users have: a file mounted over the
// configuration (as a container mounts one), a long file name, inode flags,
// a folder its user may write but not list, and a path through a descriptor
// link such as /dev/stdout. On real files; each save runs in a child process
// of its own (as another user where permissions must bite, in a private
// mount namespace where it mounts).

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit/ostrel/terminal/color.hpp"
#include "persistor_fixture.hpp"
#include "support/mounted_file.hpp"
#include "support/temp_dir.hpp"

using namespace persistor_test;
using test_support::names_in;
using test_support::read_file;
using test_support::TempDir;
namespace fs = std::filesystem;

namespace {

// A watch that holds the traced save as it enters its rename, runs
// `change` there, and then kills it (SIGKILL, as a power loss ends it) or
// lets it go on to its end.
Watch at_rename(std::function<void()> change, bool kill) {
    return [change = std::move(change), kill](pid_t pid) {
        bool renamed = false;
        int status = follow_calls(pid, [&](const SystemCallInfo& call) {
            if (call.op != 1 || !is_rename(call.nr)) return true;
            renamed = true;
            change();
            if (kill) ::kill(pid, SIGKILL);
            else ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
            return false;
        });
        if (!renamed) {
            if (WIFEXITED(status) || WIFSIGNALED(status)) ADD_FAILURE() << "the save never renamed";
            return status;
        }
        while (::waitpid(pid, &status, 0) == pid && !WIFEXITED(status) && !WIFSIGNALED(status)) {
        }
        return status;
    };
}

// A watch under which the traced save's every FS_IOC_SETFLAGS fails with
// EPERM, as for a flag that this user may not set.
Watch refusing_flags() {
    return [](pid_t pid) {
        bool refusing = false;
        return follow_calls(pid, [&](const SystemCallInfo& call) {
            if (call.op == 1 && call.nr == SYS_ioctl && call.args[1] == FS_IOC_SETFLAGS) {
                skip_call(pid);
                refusing = true;
            } else if (call.op == 2 && refusing) {
                set_result(pid, EPERM);
                refusing = false;
            }
            return true;
        });
    };
}

// --- A private mount namespace for the child: as root a mount namespace
// alone, otherwise in a user namespace of its own that maps this user to
// root. Empty, or why the machine refuses it.
std::string private_mounts() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("no user and mount namespace: ") + std::strerror(errno);
        const auto put = [](const char* file, const std::string& text) {
            std::ofstream out(file);
            out << text;
            out.flush();
            return static_cast<bool>(out);
        };
        if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "the user namespace's ids could not be mapped";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("the mounts could not be made private: ") + std::strerror(errno);
    return "";
}

std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

// A file mounted over config.json cannot be replaced by name (the rename
// fails with EBUSY), nor can a new file be made in a folder on a read-only
// mount: the save writes the mounted file in place, with its rights, and
// leaves nothing beside it.
TEST(PersistorSetUps, AFileThatCannotBeReplacedByNameIsWrittenInPlace) {
    for (const auto& row : test_support::kMountedFileSetUps) {
        SCOPED_TRACE(row.name);
        TempDir tmp;
        const fs::path file = tmp.write("home/config.json", kOld);
        const fs::path real = tmp.write("store/real.json", kOld);
        set_mode(real, 0640);
        const struct stat before = stat_of(real);

        const Report report = run_child(
            {::geteuid(), ::getegid()},
            [&]() -> std::string {
                if (auto cannot = private_mounts(); !cannot.empty()) return cannot;
                const std::string folder = file.parent_path().string();
                if (row.read_only_folder &&
                    (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                     ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0))
                    return failed("the folder could not be remounted read-only");
                if (::mount(real.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0)
                    return failed("the file could not be mounted");
                return "";
            },
            [&] { return save(file); });
        if (!report.cannot.empty()) GTEST_SKIP() << report.cannot;

        EXPECT_TRUE(report.outcome.ok) << report.outcome.message;
        EXPECT_EQ(read_file(real), kNew);
        const struct stat after = stat_of(real);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        // Outside the namespace the mount point is the file it always was.
        EXPECT_EQ(read_file(file), kOld);
        EXPECT_EQ(names_in(file.parent_path()), std::set<std::string>{"config.json"});
        EXPECT_EQ(names_in(real.parent_path()), std::set<std::string>{"real.json"});
    }
}

// The temporary file's name fits whatever the file's own name is.
TEST(PersistorSetUps, AFileOfTheLongestNameIsSaved) {
    const std::string name_250(250, 'n');
    const std::string name_255(255, 'm');
    const struct {
        const char* name;
        std::string file;    // under the folder
        std::string target;  // of a link at config.json; empty: none
    } rows[] = {
        {"config.json a link to a name of 250 bytes", "config.json", "store/" + name_250},
        {"a name of 255 bytes", name_255, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir tmp;
        fs::path saved_to = tmp / "home" / row.file;
        fs::create_directories(tmp / "home");
        if (!row.target.empty()) {
            saved_to = tmp.write(row.target, kOld);
            fs::create_symlink(saved_to, tmp / "home" / row.file);
        } else {
            tmp.write("home/" + row.file, kOld);
        }

        const Report report = run_child({::geteuid(), ::getegid()}, {}, [&] { return save(tmp / "home" / row.file); });

        EXPECT_TRUE(report.outcome.ok) << report.outcome.message;
        EXPECT_EQ(read_file(saved_to), kNew);
        EXPECT_EQ(names_in(saved_to.parent_path()), std::set<std::string>{saved_to.filename().string()});
        if (!row.target.empty()) {
            EXPECT_TRUE(fs::is_symlink(tmp / "home" / row.file));
        }
    }
}

// A save killed as it renames leaves its temporary file; the next save
// removes it, also in a folder that its user may write and pass through
// but not list.
TEST(PersistorSetUps, ATemporaryFileOfAKilledSaveIsRemovedInAFolderThatCannotBeListed) {
    const Owner u = the_user();
    for (const unsigned folder_mode : {0700u, 0300u}) {
        SCOPED_TRACE(folder_mode);
        OpenTempDir tmp;
        const fs::path file = tmp.write("home/config.json", kOld);
        const fs::path folder = file.parent_path();
        set_owner(folder, u);
        set_owner(file, u);
        set_mode(file, 0600);
        set_mode(folder, folder_mode);

        const Report killed = run_child(u, {}, [&] { return save(file); }, at_rename([] {}, true));
        ASSERT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL) << killed.status;
        set_mode(folder, 0700);
        ASSERT_EQ(names_in(folder).size(), 2u) << "the killed save left no temporary file";
        EXPECT_EQ(read_file(file), kOld);
        set_mode(folder, folder_mode);

        const Report next = run_child(u, {}, [&] { return save(file); });

        EXPECT_TRUE(next.outcome.ok) << next.outcome.message;
        set_mode(folder, 0700);
        EXPECT_EQ(names_in(folder), std::set<std::string>{"config.json"});
        EXPECT_EQ(read_file(file), kNew);
    }
}

namespace {

// The file's inode flags (chattr's); 0 or the errno.
int flags_of(const fs::path& p, unsigned& out) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    int flags = 0;
    const int err = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? 0 : errno;
    ::close(fd);
    out = static_cast<unsigned>(flags);
    return err;
}

// Sets and clears flags on the file or folder; 0 or the errno.
int change_flags(const fs::path& p, unsigned set, unsigned clear = 0) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    int flags = 0;
    int err = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? 0 : errno;
    flags = static_cast<int>((static_cast<unsigned>(flags) | set) & ~clear);
    if (!err && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) err = errno;
    ::close(fd);
    return err;
}

// The flags that the rows are about.
constexpr unsigned kRowFlags = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_SECRM_FL | FS_UNRM_FL | FS_NOTAIL_FL |
                               FS_JOURNAL_DATA_FL;

unsigned row_flags_of(const fs::path& p) {
    unsigned flags = 0;
    EXPECT_EQ(flags_of(p, flags), 0) << p;
    return flags & kRowFlags;
}

// Runs a program (looked for in sbin too); whether it ran and succeeded.
bool run_program(std::vector<std::string> command) {
    std::vector<char*> argv;
    for (auto& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        for (const std::string dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
            ::execv((dir + command[0]).c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder whose files take inode flags: a temporary folder where the file
// system has them, else (as root) an ext4 image of its own, mounted through
// a loop device. `unavailable` says why neither is to be had.
class FlagFolder {
public:
    FlagFolder() {
        if (works(tmp_.path())) {
            path_ = tmp_.path();
            return;
        }
        if (!running_as_root()) {
            unavailable_ = "the temporary folder's file system has no inode flags, and an ext4 image needs root";
            return;
        }
        const fs::path image = tmp_ / "disk.img";
        const fs::path mount_point = tmp_ / "fs";
        fs::create_directory(mount_point);
        if (!run_program({"mkfs.ext4", "-q", "-F", image.string(), "8M"})) {
            unavailable_ = "mkfs.ext4 could not make an image";
            return;
        }
        if (!run_program({"mount", "-o", "loop,nodev", image.string(), mount_point.string()})) {
            unavailable_ = "an ext4 image could not be mounted through a loop device here";
            return;
        }
        mounted_ = mount_point;
        fs::permissions(mount_point, fs::perms(0755), fs::perm_options::replace);
        if (!works(mount_point)) {
            unavailable_ = "inode flags could not be set on an ext4 image";
            return;
        }
        path_ = mount_point;
    }
    ~FlagFolder() {
        if (!mounted_.empty() && ::umount2(mounted_.c_str(), 0) != 0) ::umount2(mounted_.c_str(), MNT_DETACH);
    }
    FlagFolder(const FlagFolder&) = delete;
    FlagFolder& operator=(const FlagFolder&) = delete;

    const fs::path& path() const { return path_; }
    const std::string& unavailable() const { return unavailable_; }

private:
    static bool works(const fs::path& folder) {
        const fs::path probe = folder / "probe";
        { std::ofstream(probe) << "x"; }
        // tmpfs has nodump, say, but not sync.
        const bool set = change_flags(probe, kRowFlags & ~FS_JOURNAL_DATA_FL) == 0;
        fs::remove(probe);
        return set;
    }

    OpenTempDir tmp_;
    fs::path path_;
    fs::path mounted_;
    std::string unavailable_;
};

}  // namespace

namespace {

struct FlagRow {
    const char* name;
    unsigned flags;
    unsigned folder_flags = 0;
    bool set_by_root = false;  // the saver may not set them
    unsigned given_meanwhile = 0;
    unsigned taken_meanwhile = 0;
    const char* error = nullptr;  // after the path, {} the path
    bool in_place = false;
    bool refused = false;  // the saver's every setting of flags fails with EPERM
};

// Saves over a file with each row's flags, and checks what the file has
// after; a row this machine cannot set up is left out and named.
void ExpectFlagRows(std::initializer_list<FlagRow> rows) {
    FlagFolder disk;
    if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
    const Owner u = the_user();
    RowsLeftOut left_out;
    for (const auto& row : rows) {
        if (left_out.leave_out(row.refused && !kCallsCanFail, kFailingCalls, row.name)) continue;
        if (left_out.needs_root(row.set_by_root, row.name)) continue;
        SCOPED_TRACE(row.name);
        const fs::path folder = disk.path() / "home";
        const fs::path file = folder / "config.json";
        fs::remove_all(folder);
        fs::create_directory(folder);
        { std::ofstream(file, std::ios::binary) << kOld; }
        set_owner(folder, u);
        set_owner(file, u);
        set_mode(file, 0600);
        if (const int err = change_flags(file, row.flags); err == EPERM && row.set_by_root) {
            // A container may withhold it even from root.
            left_out.leave_out(true, "CAP_SYS_RESOURCE, to set data journalling", row.name);
            continue;
        } else {
            ASSERT_EQ(err, 0) << std::strerror(err);
        }
        if (row.folder_flags) {
            ASSERT_EQ(change_flags(folder, row.folder_flags), 0);
        }
        ASSERT_EQ(row_flags_of(file), row.flags);
        const ino_t inode = stat_of(file).st_ino;

        const auto run = [&] { return save(file); };
        Watch watch;
        if (row.given_meanwhile || row.taken_meanwhile)
            watch = at_rename([&] { EXPECT_EQ(change_flags(file, row.given_meanwhile, row.taken_meanwhile), 0); },
                              false);
        if (row.refused) watch = refusing_flags();
        const Report report = run_child(u, {}, run, watch);

        if (row.error) {
            std::string expected = file.string() + row.error;
            expected.replace(expected.find("{}"), 2, file.string());
            EXPECT_FALSE(report.outcome.ok);
            EXPECT_EQ(report.outcome.message, expected);
        } else {
            EXPECT_TRUE(report.outcome.ok) << report.outcome.message;
        }
        EXPECT_EQ(read_file(file), kNew);
        EXPECT_EQ(row_flags_of(file), row.flags & ~row.taken_meanwhile);
        EXPECT_EQ(stat_of(file).st_ino == inode, row.in_place);
        EXPECT_EQ(names_in(folder), std::set<std::string>{"config.json"});
        change_flags(folder, 0, kRowFlags);
        change_flags(file, 0, kRowFlags);
    }
    left_out.skip_if_any();
}

}  // namespace

// The inode flags that a user may set go onto the new file with the other
// rights; one that the saver may not give makes it write the old file in
// place, which keeps it. A flag that the folder gives new files and the old
// file lacked is not kept. While the save runs, a flag taken off is taken
// off the new file too, and one given is reported, not given.
TEST(PersistorSetUps, InodeFlagsStayWhatTheyWere) {
    ExpectFlagRows({
        {"nodump, no atime and sync", FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL},
        {"secure deletion, undelete and no tail merging", FS_SECRM_FL | FS_UNRM_FL | FS_NOTAIL_FL},
        {"none, in a folder whose new files take nodump", 0, FS_NODUMP_FL},
        {"nodump, where the saver may not set flags", FS_NODUMP_FL, 0, false, 0, 0, nullptr, true, true},
        {"nodump given while the save runs", FS_NOATIME_FL, 0, false, FS_NODUMP_FL, 0,
         ": saved, but rights given to {} while it was saved were not carried over: inode flag d"},
        {"nodump taken off while the save runs", FS_NODUMP_FL | FS_NOATIME_FL, 0, false, 0, FS_NODUMP_FL},
    });
}

// Data journalling, which only root may set (with CAP_SYS_RESOURCE), is a
// flag the saver cannot give: the old file is written in place.
TEST(PersistorSetUps, AFlagOnlyRootMaySetIsKeptByAWriteInPlace) {
    ExpectFlagRows({
        {"data journalling, which only root may set", FS_JOURNAL_DATA_FL | FS_NODUMP_FL, 0, true, 0, 0, nullptr, true},
    });
}

namespace {

enum class Output { AppendedFile, Pipe };

}  // namespace

// A path through a descriptor link is written through what the descriptor
// holds: the file that standard output was sent to keeps its name and takes
// what is written after the save, and a pipe takes the bytes, after what
// standard output held.
TEST(PersistorSetUps, APathThroughADescriptorLinkIsWrittenThroughWhatItHolds) {
    const struct {
        const char* path;
        Output output;
    } rows[] = {
        {"/dev/stdout", Output::AppendedFile},   {"/proc/self/fd/1", Output::AppendedFile},
        {"/dev/fd/1", Output::AppendedFile},     {"/dev/stdout", Output::Pipe},
        {"/proc/self/fd/1", Output::Pipe},       {"/dev/fd/1", Output::Pipe},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.path) + (row.output == Output::Pipe ? ", a pipe" : ", a file"));
        TempDir tmp;
        const fs::path out = tmp.write("out.txt", kOld);
        const ino_t inode = stat_of(out).st_ino;
        int pipe_fds[2] = {-1, -1};
        if (row.output == Output::Pipe) {
            ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
        }

        const Report report = run_child(
            {::geteuid(), ::getegid()},
            [&]() -> std::string {
                // As a shell's ">>" leaves it.
                const int fd =
                    row.output == Output::Pipe ? pipe_fds[1] : ::open(out.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                if (fd < 0 || ::dup2(fd, STDOUT_FILENO) != STDOUT_FILENO) return failed("standard output");
                return "";
            },
            [&] {
                kit::terminal::Output().Write("before\n");
                Outcome saved = save(row.path);
                if (::write(STDOUT_FILENO, "next\n", 5) != 5) saved = {false, "the write after the save failed"};
                return saved;
            });
        std::string piped;
        if (row.output == Output::Pipe) {
            ::close(pipe_fds[1]);
            char buffer[4096];
            for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
                piped.append(buffer, static_cast<std::size_t>(n));
            ::close(pipe_fds[0]);
        }

        EXPECT_TRUE(report.outcome.ok) << report.outcome.message;
        if (row.output == Output::Pipe) {
            EXPECT_EQ(piped, "before\n" + std::string(kNew) + "next\n");
            EXPECT_EQ(read_file(out), kOld);
        } else {
            EXPECT_EQ(read_file(out), std::string(kNew) + "next\n");
            EXPECT_EQ(stat_of(out).st_ino, inode);
        }
        EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"out.txt"});
    }
}
