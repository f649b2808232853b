// What a save keeps of the file it replaces, and how a file that cannot be
// read is reported, on real files. Where permissions must bite, the save
// runs in a child process as another user (this process's own user when it
// is not root: its permissions bite already).

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "kit/ostrel/configuration/persistor.hpp"
#include "kit/plugin/plugin_config.hpp"
#include "persistor_fixture.hpp"
#include "support/temp_dir.hpp"

using namespace persistor_test;
using kit::configuration::DiskPersistor;
using test_support::names_in;
using test_support::read_file;
using test_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Runs `action` in a child process as `who`; its outcome comes back through
// a pipe. With `watch` the child is traced: it stops before it begins, and
// `watch` takes it from there.
Outcome run_as(Owner who, const std::function<Outcome()>& action, const Watch& watch = {}) {
    const Report report = run_child(who, {}, action, watch);
    if (!WIFEXITED(report.status) || WEXITSTATUS(report.status) != 0)
        return {false, "the child did not report (status " + std::to_string(report.status) + ")"};
    return report.outcome;
}

// The error expected of a save or load of `file`: its path, then `after`
// with each {} made `braces` (the file's own path unless given).
std::string error_for(const fs::path& file, const std::string& after, const fs::path& braces) {
    std::string text = file.string() + after;
    for (auto at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + braces.string().size()))
        text.replace(at, 2, braces.string());
    return text;
}
std::string error_for(const fs::path& file, const std::string& after) { return error_for(file, after, file); }

Outcome save_as(Owner who, const fs::path& file, const Watch& watch = {}) {
    return run_as(who, [&] { return save<PaddedSettings>(file); }, watch);
}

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
        EXPECT_EQ(content, kNewPadded);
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
        {"folder that cannot be listed", u, 0300, u, 0600, false, u, nullptr},
        {"folder that can only be passed through", u, 0100, u, 0600, false, u, nullptr},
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

// An ACL in the form the kernel keeps it in system.posix_acl_access.
enum AclTag : std::uint16_t { kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20 };
struct AclEntry {
    std::uint16_t tag;
    std::uint16_t perm;  // 4 read, 2 write, 1 execute
    std::uint32_t id = 0xFFFFFFFF;
};

std::string acl(std::initializer_list<AclEntry> entries) {
    std::string out;
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);  // the format's version
    for (const auto& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return out;
}

const char* const kAccessAcl = "system.posix_acl_access";
const char* const kDefaultAcl = "system.posix_acl_default";
const char* const kCapability = "security.capability";

// Capabilities by their bits.
constexpr std::uint32_t kNetBindService = 1u << 10, kNetAdmin = 1u << 12, kNetRaw = 1u << 13;

// A file capability (effective) as the kernel keeps it in
// security.capability: revision 2, then permitted and inheritable sets of
// 2 x 32 bits.
std::string file_capability(std::uint32_t permitted = kNetBindService) {
    std::string out;
    for (const std::uint32_t word : {0x02000001u, permitted, 0u, 0u, 0u})
        for (int i = 0; i < 4; ++i) out += static_cast<char>((word >> (8 * i)) & 0xFF);
    return out;
}

using Attributes = std::map<std::string, std::string>;

Attributes attributes_of(const fs::path& p) {
    Attributes out;
    std::string names(64 * 1024, '\0');
    const ssize_t n = ::llistxattr(p.c_str(), names.data(), names.size());
    EXPECT_GE(n, 0) << p << ": " << std::strerror(errno);
    for (std::size_t at = 0; n > 0 && at < static_cast<std::size_t>(n);) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        std::string value(64 * 1024, '\0');
        const ssize_t size = ::lgetxattr(p.c_str(), name.c_str(), value.data(), value.size());
        EXPECT_GE(size, 0) << p << " " << name;
        value.resize(static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
        out.emplace(name, value);
    }
    return out;
}

void set_attribute(const fs::path& p, const std::string& name, const std::string& value) {
    ASSERT_EQ(::lsetxattr(p.c_str(), name.c_str(), value.data(), value.size(), 0), 0)
        << p << " " << name << ": " << std::strerror(errno);
}

void remove_attribute(const fs::path& p, const std::string& name) {
    ASSERT_EQ(::lremovexattr(p.c_str(), name.c_str()), 0) << p << " " << name << ": " << std::strerror(errno);
}

// Who may read and who may write the file: for each user, "r" and "w" or
// "-", as opening it really gives.
std::string access_of(const fs::path& file, const std::vector<Owner>& users) {
    std::string out;
    for (const Owner& who : users) {
        const Outcome may = run_as(who, [&] {
            std::string rw;
            for (const int flags : {O_RDONLY, O_WRONLY}) {
                const int fd = ::open(file.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
                rw += fd >= 0 ? (flags == O_RDONLY ? "r" : "w") : "-";
                if (fd >= 0) ::close(fd);
            }
            return Outcome{true, rw};
        });
        out += std::to_string(who.uid) + ":" + std::to_string(who.gid) + " " + may.message + "; ";
    }
    return out;
}

struct RightsCase {
    const char* name;
    bool needs_root;  // other owners, groups or users
    Owner folder_owner;
    unsigned folder_mode;
    std::string folder_default_acl;  // empty: none
    Owner file_owner;
    unsigned file_mode;
    std::string file_acl;  // empty: none; sets the group bits of the mode
    Attributes attributes;
    Owner saver;
    const char* refused = nullptr;  // after the path; nullptr: it saves
};

}  // namespace

// After a save the file has the owner, group, mode (all twelve bits), ACL and
// extended attributes it had, read back from the saved file, and grants no
// user more than it did.
TEST(PersistorFileRules, ASaveKeepsTheAclAndTheExtendedAttributes) {
    const Owner root{0, 0};
    const Owner u = the_user();
    const Owner other_group_user{65534, 1000};
    const std::vector<Owner> probes{{65534, 65534}, {1000, 1000}, {1001, 1000}, {1002, 1002}};
    // The named user 65534 may read and write; the owning group 1000 may
    // not, although ls shows 0660 (the mask).
    const std::string named_user = acl({{kUserObj, 6}, {kUser, 6, 65534}, {kGroupObj, 0}, {kMask, 6}, {kOther, 0}});
    const std::string named_group = acl({{kUserObj, 6}, {kGroupObj, 4}, {kGroup, 4, 1000}, {kMask, 4}, {kOther, 0}});
    const std::string group_default =
        acl({{kUserObj, 7}, {kGroupObj, 5}, {kGroup, 6, 1000}, {kMask, 7}, {kOther, 5}});
    const Attributes user_attributes{
        {"user.origin", "setup"}, {"user.empty", ""}, {"user.bytes", std::string("\0\x01\xff", 3)}};
    const RightsCase rows[] = {
        {"named user, owning group without right, root saves", true, root, 0755, "", {0, 1000}, 0600, named_user,
         {}, root},
        {"named user, owning group without right, the named user saves", true, root, 0755, "", {0, 1000}, 0600,
         named_user, {}, {65534, 65534}},
        {"the user's own attributes", false, u, 0700, "", u, 0600, "", user_attributes, u},
        {"the user's own named-group ACL and attributes", false, u, 0700, "", u, 0640, named_group,
         user_attributes, u},
        {"root saves a user's file with an ACL and attributes", true, u, 0755, "", u, 0640, named_group,
         user_attributes, root},
        // No way of writing keeps that bit: the save is refused.
        {"setgid file in a setgid folder of a group the user is not in", true, other_group_user, 02770, "",
         other_group_user, 02660, "", {}, {65534, 65534},
         ": mode 2660 cannot be kept on {}: this user may not set its set-user-ID or set-group-ID bit"},
        {"set-ID bits given back by root", true, u, 0755, "", u, 06750, "", {}, root},
        // The saver's own write would clear them (and a capability, even
        // root's) if it came after the rights.
        {"the user's own set-user-ID file", false, u, 0700, "", u, 04600, "", {}, u},
        {"the user's own set-user-ID program", false, u, 0700, "", u, 04700, "", {}, u},
        {"the user's own set-group-ID file", false, u, 0700, "", u, 02750, "", {}, u},
        {"the user's own file with both set-ID bits", false, u, 0700, "", u, 06700, "", {}, u},
        {"root keeps a file capability and a user attribute", true, root, 0755, "", root, 0600, "",
         {{kCapability, file_capability()}, {"user.keep", "1"}}, root},
        {"a folder's default ACL does not reach a file without one", false, u, 0755, group_default, u, 0600, "",
         {}, u},
        {"nor one with an ACL of its own", false, u, 0755, group_default, u, 0640, named_group, {}, u},
    };
    RowsLeftOut left_out;
    for (const auto& row : rows) {
        if (left_out.needs_root(row.needs_root, row.name)) continue;
        SCOPED_TRACE(row.name);
        OpenTempDir tmp;
        const fs::path file = tmp.write("home/config.json", kOld);
        const fs::path folder = file.parent_path();
        set_owner(folder, row.folder_owner);
        set_mode(folder, row.folder_mode);
        if (!row.folder_default_acl.empty()) set_attribute(folder, kDefaultAcl, row.folder_default_acl);
        set_owner(file, row.file_owner);
        set_mode(file, row.file_mode);
        if (!row.file_acl.empty()) set_attribute(file, kAccessAcl, row.file_acl);
        for (const auto& [name, value] : row.attributes) set_attribute(file, name, value);
        const struct stat before = stat_of(file);
        const Attributes attributes = attributes_of(file);
        ASSERT_EQ(attributes.size(), row.attributes.size() + !row.file_acl.empty());
        const std::string access = running_as_root() ? access_of(file, probes) : "";

        const Outcome saved = save_as(row.saver, file);

        if (row.refused) {
            EXPECT_FALSE(saved.ok);
            EXPECT_EQ(saved.message, error_for(file, row.refused));
            EXPECT_EQ(read_file(file), kOld);
        } else {
            EXPECT_TRUE(saved.ok) << saved.message;
            EXPECT_EQ(read_file(file), kNewPadded);
        }
        const struct stat after = stat_of(file);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << std::oct << (after.st_mode & 07777);
        EXPECT_EQ(attributes_of(file), attributes);
        if (running_as_root()) {
            EXPECT_EQ(access_of(file, probes), access);
        }
        set_mode(folder, 0700);
        EXPECT_EQ(names_in(folder), std::set<std::string>{"config.json"});
    }
    left_out.skip_if_any();
}

namespace {

enum class Stop {
    Entry,
    Exit,
    EveryEntry,  // the first entry, and every entry after it to the save's end
};

// A point at which a watched save is held while `change` runs on the file:
// its first stop at one of the system calls `calls` after the point before it.
struct HoldPoint {
    std::set<std::uint64_t> calls;
    std::function<void(const fs::path&)> change;
    Stop stop = Stop::Entry;
    int fails_with = 0;  // an errno: the call, held at its entry, is not made and returns it
};

bool fails_a_call(const std::vector<HoldPoint>& holds) {
    for (const auto& hold : holds)
        if (hold.fails_with) return true;
    return false;
}

// A watch counts a write only into the file, which it tells by the saver's
// descriptors (below); those of another user's process are open to this one
// only with CAP_SYS_PTRACE, which root in a container commonly lacks.
const char* const kOtherUsersDescriptors = "CAP_SYS_PTRACE, to see the descriptors of a saver of another user";

bool holds_at_a_write(const std::vector<HoldPoint>& holds) {
    for (const auto& hold : holds)
        if (hold.calls.count(SYS_write) || hold.calls.count(SYS_pwrite64)) return true;
    return false;
}

// Whether this process sees the descriptors of a child that became another
// user, tried once.
bool sees_other_users_descriptors() {
    static const bool sees = [] {
        int ready[2], done[2];
        if (::pipe(ready) != 0) return false;
        if (::pipe(done) != 0) return false;
        const pid_t pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) {
            ::close(ready[0]);
            ::close(done[1]);
            become(Owner{65534, 65534});
            char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
            (void)::read(done[0], &byte, 1);  // until the parent has looked
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        struct stat seen {};
        const bool became = ::read(ready[0], &byte, 1) == 1;
        const bool result =
            became && ::stat(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(done[0])).c_str(), &seen) == 0;
        ::close(done[1]);
        ::close(done[0]);
        ::close(ready[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return result;
    }();
    return sees;
}

// Whether the traced process's call `nr` with first argument `fd` counts: a
// write only into the file (a sanitizer writes into pipes of its own).
bool counts(pid_t pid, std::uint64_t nr, std::uint64_t fd, const fs::path& file) {
    if (nr != SYS_write && nr != SYS_pwrite64) return true;
    struct stat written {}, named {};
    const std::string descriptor = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    return ::stat(descriptor.c_str(), &written) == 0 && ::stat(file.c_str(), &named) == 0 &&
           written.st_dev == named.st_dev && written.st_ino == named.st_ino;
}

// Watches a traced child through its system calls to its end, holding it at
// each point in turn while the point's change runs on `file`.
Watch holding_at(std::vector<HoldPoint> points, fs::path file) {
    return [points = std::move(points), file = std::move(file)](pid_t pid) {
        std::size_t next = 0;
        std::vector<const HoldPoint*> every;  // reached, and held at each entry since
        std::uint64_t entered = ~std::uint64_t{0};  // an exit does not say which call: the last entry's
        int failing = 0;  // the errno that the call entered last is to return
        const int status = follow_calls(pid, [&](const SystemCallInfo& info) {
            if (info.op != 1 && info.op != 2) return true;
            const bool entry = info.op == 1;
            if (entry) entered = counts(pid, info.nr, info.args[0], file) ? info.nr : ~std::uint64_t{0};
            if (!entry && failing) set_result(pid, failing);
            failing = 0;
            auto reach = [&](const HoldPoint& point) {
                point.change(file);
                if (entry && point.fails_with) {
                    skip_call(pid);
                    failing = point.fails_with;
                }
            };
            const HoldPoint* held = nullptr;
            if (next < points.size() && (points[next].stop == Stop::Exit) != entry &&
                points[next].calls.count(entered)) {
                held = &points[next++];
                reach(*held);
                if (held->stop == Stop::EveryEntry) every.push_back(held);
            }
            for (const HoldPoint* point : every)
                if (entry && point != held && point->calls.count(entered)) reach(*point);
            return true;
        });
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            EXPECT_EQ(next, points.size()) << "the save did not reach every point";
        }
        return status;
    };
}

const std::set<std::uint64_t> kRename{
#ifdef SYS_renameat
    SYS_renameat,
#endif
    SYS_renameat2};
const std::set<std::uint64_t> kSync{SYS_fsync};
const std::set<std::uint64_t> kSyncFileSystem{SYS_syncfs};
const std::set<std::uint64_t> kWrite{SYS_pwrite64, SYS_write};
const std::set<std::uint64_t> kListAttributes{SYS_flistxattr};
const std::set<std::uint64_t> kChangeMode{SYS_fchmod};
// Every call by which a save changes a file's rights, and its syncs.
const std::set<std::uint64_t> kRightsChanges{SYS_fchmod, SYS_fsetxattr, SYS_fremovexattr, SYS_fchown, SYS_fsync};

auto chmod_to(unsigned mode) {
    return [mode](const fs::path& p) { set_mode(p, mode); };
}
auto removing(const std::string& name) {
    return [name](const fs::path& p) { remove_attribute(p, name); };
}
void nothing(const fs::path&) {}

}  // namespace

// A write in place (here for a second hard link) clears set-ID bits unless
// the writer may keep them, and removes a file capability: the save gives
// nothing back, as no read tells the kernel's clearing from the owner's, and
// reports what is missing, the content saved. What another process changes
// meanwhile stays as it made it.
TEST(PersistorFileRules, WhatAWriteInPlaceClearsIsReportedNotGivenBack) {
    const Owner root{0, 0};
    const Owner u = the_user();
    const std::string named_user = acl({{kUserObj, 6}, {kUser, 4, 1000}, {kGroupObj, 0}, {kMask, 4}, {kOther, 0}});
    const struct {
        const char* name;
        bool needs_root;  // another group, or a capability to set up
        Owner file_owner;
        unsigned mode;
        Attributes attributes;
        Owner saver;
        const char* error;  // after the path; nullptr: saved
        unsigned mode_after;
        Attributes attributes_after;
        // Another process's changes, at its first write unless said.
        std::vector<HoldPoint> holds = {};
    } rows[] = {
        {"a set-group-ID bit of a group the owner is not in", true, {65534, 1000}, 02670, {}, {65534, 65534},
         ": saved, but mode 2670 lost on {}: a write in place clears it", 0670, {}},
        {"a capability that the owner may not set", true, {65534, 65534}, 0600, {{kCapability, file_capability()}},
         {65534, 65534}, ": saved, but extended attribute security.capability lost on {}: a write in place clears it",
         0600, {}},
        {"root's capability", true, root, 0600, {{kCapability, file_capability()}, {"user.keep", "1"}}, root,
         ": saved, but extended attribute security.capability lost on {}: a write in place clears it", 0600,
         {{"user.keep", "1"}}},
        {"the owner's set-user-ID bit", false, u, 04600, {}, u,
         ": saved, but mode 4600 lost on {}: a write in place clears it", 0600, {}},
        {"an ACL taken off meanwhile", false, u, 0640, {{kAccessAcl, named_user}}, u, nullptr, 0640, {},
         {{kWrite, removing(kAccessAcl)}}},
        {"an attribute removed meanwhile", false, u, 0600, {{"user.secret-ref", "vault:7"}}, u, nullptr, 0600, {},
         {{kWrite, removing("user.secret-ref")}}},
        // The write cleared the bit; its owner sets it again.
        {"a set-user-ID file narrowed after the bytes are written", false, u, 04644, {}, u, nullptr, 04600, {},
         {{kWrite, nothing}, {kSync, chmod_to(04600)}}},
        // The write clears the bit the owner set again: the save cannot tell
        // whose clearing that was.
        {"a set-user-ID file narrowed while the bytes are written", false, u, 04644, {}, u,
         ": saved, but mode 4600 lost on {}: a write in place clears it", 0600, {}, {{kWrite, chmod_to(04600)}}},
        // The next write clears both bits: neither is given back, what the
        // file had before is reported.
        {"both set-ID bits set by the owner after the first write", false, u, 04750, {}, u,
         ": saved, but mode 4750 lost on {}: a write in place clears it", 0750, {},
         {{kWrite, chmod_to(06750), Stop::Exit}}},
        // The next write removes the narrower one: the wider one is never
        // given back.
        {"a capability narrowed by root after the first write", true, root, 0600,
         {{kCapability, file_capability(kNetAdmin | kNetRaw)}}, root,
         ": saved, but extended attribute security.capability lost on {}: a write in place clears it", 0600, {},
         {{kWrite, [](const fs::path& p) { set_attribute(p, kCapability, file_capability(kNetRaw)); }, Stop::Exit}}},
        // A member of the group may write it, not read it: nor read the user
        // attribute, which must not keep the save from the capability.
        {"root's capability on a file that a saver of its group may not read", true, {0, 65534}, 0620,
         {{kCapability, file_capability()}, {"user.note", "1"}}, {65534, 65534},
         ": saved, but extended attribute security.capability lost on {}: a write in place clears it", 0620,
         {{"user.note", "1"}}},
    };
    RowsLeftOut left_out;
    for (const auto& row : rows) {
        if (left_out.needs_root(row.needs_root, row.name)) continue;
        if (left_out.leave_out(holds_at_a_write(row.holds) && row.saver.uid != ::geteuid() &&
                                   !sees_other_users_descriptors(),
                               kOtherUsersDescriptors, row.name))
            continue;
        SCOPED_TRACE(row.name);
        OpenTempDir tmp;
        const fs::path file = tmp.write("home/config.json", kOld);
        fs::create_directory(tmp / "elsewhere");
        fs::create_hard_link(file, tmp / "elsewhere/config.json");
        set_owner(file.parent_path(), row.file_owner);
        set_owner(file, row.file_owner);
        set_mode(file, row.mode);
        for (const auto& [name, value] : row.attributes) set_attribute(file, name, value);

        const Outcome saved =
            row.holds.empty() ? save_as(row.saver, file) : save_as(row.saver, file, holding_at(row.holds, file));

        if (row.error) {
            EXPECT_FALSE(saved.ok);
            EXPECT_EQ(saved.message, error_for(file, row.error));
        } else {
            EXPECT_TRUE(saved.ok) << saved.message;
        }
        EXPECT_EQ(read_file(file), kNewPadded);
        EXPECT_EQ(stat_of(file).st_mode & 07777, row.mode_after) << std::oct << (stat_of(file).st_mode & 07777);
        EXPECT_EQ(attributes_of(file), row.attributes_after);
        EXPECT_EQ(names_in(file.parent_path()), std::set<std::string>{"config.json"});
    }
    left_out.skip_if_any();
}

namespace {

// An old file's content of exactly `size` bytes.
std::string old_content_of(std::size_t size) {
    return "{\"Name\": \"old\", \"Padding\": \"" + std::string(size - 30, 'o') + "\"}";
}

// New settings that save as exactly `size` bytes.
PaddedSettings new_settings_of(std::size_t size) {
    PaddedSettings s;
    s.Name = "new";
    s.Padding.assign(size - 36, 'n');
    return s;
}

// home/config.json on a file system of its own, owner-only with the old
// content, and where a second name for it may go.
struct FileOnDisk {
    fs::path folder;
    fs::path file;
    fs::path link;
};

FileOnDisk old_file_on(const fs::path& disk, const std::string& content) {
    FileOnDisk on{disk / "home", disk / "home" / "config.json", disk / "config-link.json"};
    fs::create_directory(on.folder);
    { std::ofstream(on.file, std::ios::binary) << content; }
    set_mode(on.file, 0600);
    return on;
}

// Takes all the room that is left for file content on the folder's file
// system.
void fill_up(const fs::path& folder) {
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
}

// A tmpfs of its own with the given mount options, mounted for one test
// (which must run as root) and unmounted after it.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& options) : path_(tmp_ / "fs") {
        fs::create_directory(path_);
        if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NODEV, options.c_str()) != 0) error_ = errno;
    }
    ~SmallFileSystem() {
        if (!error_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    int error() const { return error_; }
    const fs::path& path() const { return path_; }

    void fill() const { fill_up(path_); }

private:
    TempDir tmp_;
    fs::path path_;
    int error_ = 0;
};

// The random part of a temporary file's name in a message, made fixed.
std::string without_temp_suffix(std::string message) {
    const std::string marker = ".ostrel-tmp-";
    for (auto at = message.find(marker); at != std::string::npos; at = message.find(marker, at + 1))
        message.replace(at + marker.size(), 10, "XXXXXXXXXX");
    return message;
}

}  // namespace

// A save that finds no room fails with the old file whole and nothing left
// beside it, whether the new file's content or an attribute it must take
// does not fit, or a write in place cannot have the room it needs.
TEST(PersistorFileRules, AFullDiskLeavesTheOldContentWhole) {
    if (!running_as_root()) GTEST_SKIP() << "a file system of its own can only be mounted as root";
    const std::string old_content = old_content_of(4010);
    const PaddedSettings big = new_settings_of(20036);
    const std::string big_value(40000, 'a');
    const struct {
        const char* name;
        const char* options;
        bool hard_link;  // a second name: the save writes in place
        bool big_attribute;
        bool full;
        const PaddedSettings* saved;  // nullptr: the small new content
        const char* error;      // after the path, {} the folder; nullptr: saved
    } rows[] = {
        // nr_inodes bounds a tmpfs's room for attributes: the old file's
        // fits, a copy of it does not.
        {"an attribute that the new file has no room for", "size=1m,nr_inodes=60", false, true, false, nullptr,
         ": set extended attribute user.big on {}/.ostrel-tmp-XXXXXXXXXX: No space left on device"},
        {"an attribute and content that find no room", "size=256k,nr_inodes=60", false, true, true, &big,
         ": write {}/.ostrel-tmp-XXXXXXXXXX: No space left on device"},
        {"content that finds no room", "size=256k", false, false, true, &big,
         ": write {}/.ostrel-tmp-XXXXXXXXXX: No space left on device"},
        {"a second hard link and content that finds no room", "size=256k", true, false, true, &big,
         ": reserve room for 20036 bytes in {}/config.json: No space left on device"},
        {"a second hard link and content that fits where the old was", "size=256k", true, false, true, nullptr,
         nullptr},
    };
    ASSERT_EQ(old_content.size(), 4010u);
    ASSERT_EQ(big.Marshal()->size(), 20036u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SmallFileSystem disk(row.options);
        if (disk.error() == EPERM) GTEST_SKIP() << "this root may not mount a file system";
        ASSERT_EQ(disk.error(), 0) << std::strerror(disk.error());
        const auto [folder, file, link] = old_file_on(disk.path(), old_content);
        if (row.big_attribute) set_attribute(file, "user.big", big_value);
        if (row.hard_link) fs::create_hard_link(file, link);
        if (row.full) disk.fill();
        const Attributes attributes = attributes_of(file);

        PaddedSettings small;
        small.Name = "new";
        const Outcome saved = outcome_of(DiskPersistor(file.string()).Save(row.saved ? *row.saved : small));

        if (row.error) {
            EXPECT_FALSE(saved.ok);
            EXPECT_EQ(without_temp_suffix(saved.message), error_for(file, row.error, folder));
            EXPECT_EQ(read_file(file), old_content);
        } else {
            EXPECT_TRUE(saved.ok) << saved.message;
            EXPECT_EQ(read_file(file), kNewPadded);
        }
        EXPECT_EQ(names_in(folder), std::set<std::string>{"config.json"});
        EXPECT_EQ(attributes_of(file), attributes);
        if (row.hard_link) {
            EXPECT_EQ(read_file(link), read_file(file));
        }
    }
}

// A list of attribute names longer than the kernel hands out in one read
// fails the save before anything replaces the old file.
TEST(PersistorFileRules, AnAttributeListPastTheKernelLimitFailsTheSave) {
    if (!running_as_root()) GTEST_SKIP() << "a file system of its own can only be mounted as root";
    // tmpfs takes more names than a list read may return (64 KiB); a disk
    // file system keeps them in a block or so.
    SmallFileSystem disk("size=1m");
    if (disk.error() == EPERM) GTEST_SKIP() << "this root may not mount a file system";
    ASSERT_EQ(disk.error(), 0) << std::strerror(disk.error());
    const fs::path folder = disk.path() / "home";
    const fs::path file = folder / "config.json";
    fs::create_directory(folder);
    { std::ofstream(file, std::ios::binary) << kOld; }
    set_mode(file, 0600);
    for (int i = 0; i < 400; ++i) {
        std::string name = "user.a-long-attribute-name-" + std::to_string(i) + "-";
        name.resize(200, 'x');
        set_attribute(file, name, "1");
    }
    const ssize_t list_size = ::listxattr(file.c_str(), nullptr, 0);
    ASSERT_GT(list_size, 64 * 1024);

    PaddedSettings s;
    s.Name = "new";
    const Outcome saved = outcome_of(DiskPersistor(file.string()).Save(s));

    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.message, error_for(file, ": read the extended attribute list of {}: Argument list too long"));
    EXPECT_EQ(read_file(file), kOld);
    EXPECT_EQ(::listxattr(file.c_str(), nullptr, 0), list_size);
    EXPECT_EQ(names_in(folder), std::set<std::string>{"config.json"});
}

namespace {

// Runs a program and gives what it printed, or nothing where it could not
// run or failed. Programs that root finds in sbin are looked for there too.
std::optional<std::string> output_of(const std::vector<std::string>& command) {
    std::vector<std::string> programs{command[0], "/usr/sbin/" + command[0], "/sbin/" + command[0]};
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        for (const auto& program : programs) ::execvp(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; pid > 0 && (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

// A small image of its own (ext2 unless said), mounted through a loop
// device for one test (which must run as root), unmounted and detached after
// it. ext2 cannot reserve room for a file: it has no fallocate.
class DiskImage {
public:
    explicit DiskImage(std::string type = "ext2")
        : type_(std::move(type)), image_(tmp_ / "disk.img"), path_(tmp_ / "fs") {
        fs::create_directory(path_);
        made_ = output_of({"mkfs." + type_, "-q", "-m", "0", "-F", image_.string(), "4M"}).has_value();
        if (!made_) return;
        const auto device = output_of({"losetup", "--find", "--show", image_.string()});
        if (!device || device->empty()) {
            unavailable_ = "no loop device could be set up for an " + type_ + " image";
            return;
        }
        device_ = device->substr(0, device->find('\n'));
        mounted_ = ::mount(device_.c_str(), path_.c_str(), type_.c_str(), MS_NODEV, nullptr) == 0;
        if (!mounted_) mount_error_ = errno;
    }
    ~DiskImage() {
        if (mounted_ && ::umount2(path_.c_str(), 0) != 0) ::umount2(path_.c_str(), MNT_DETACH);
        if (!device_.empty()) output_of({"losetup", "--detach", device_});
    }
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;

    // Whether mkfs made the image: a setup without it is a fault, not a
    // reason to skip.
    bool made() const { return made_; }
    // Why no loop device could be had here; empty once it is set up.
    const std::string& unavailable() const { return unavailable_; }
    // The mount's errno; 0 once mounted.
    int mount_error() const { return mount_error_; }
    const fs::path& path() const { return path_; }

private:
    OpenTempDir tmp_;  // a saver of another user's reaches the image
    std::string type_;
    fs::path image_;
    fs::path path_;
    std::string device_;
    bool made_ = false;
    bool mounted_ = false;
    int mount_error_ = 0;
    std::string unavailable_;
};

}  // namespace

// Where no room can be reserved, a write in place fills the old file's
// holes within the new length and writes past the old end first: a full
// disk fails it there and the old content stays whole.
TEST(PersistorFileRules, AFullDiskThatCannotReserveRoomLeavesTheOldContentWhole) {
    if (!running_as_root()) GTEST_SKIP() << "a loop device can only be set up and mounted as root";
    const PaddedSettings big = new_settings_of(40010);
    const PaddedSettings longer = new_settings_of(50010);
    const PaddedSettings shorter = new_settings_of(30010);
    ASSERT_EQ(big.Marshal()->size(), 40010u);
    PaddedSettings small;
    small.Name = "new";
    // 8 KiB of text, a 32 KiB hole, 2 bytes.
    constexpr std::size_t kText = 8192, kHoleEnd = kText + 32768;
    const std::string with_hole = old_content_of(kText) + std::string(kHoleEnd - kText, '\0') + "}\n";
    const struct {
        const char* name;
        const std::string old;
        bool hole;  // the old file has one where its content has zeros
        std::size_t room;  // left free on the full disk
        const PaddedSettings* saved;
        const char* error;  // after the path, {} the path; nullptr: saved
        unsigned mode = 0600;
        Attributes attributes = {};
        std::optional<Owner> saver = {};  // of the folder and the file; none: root, in this process
        unsigned mode_after = 0600;  // with no attribute left
    } rows[] = {
        {"a second hard link and content twice as long", old_content_of(20010), false, 0, &big,
         ": write {}: No space left on device"},
        // The kernel clears them as the write begins, and the failed write
        // says so.
        {"a capability, and content twice as long", old_content_of(20010), false, 0, &big,
         ": write {}: No space left on device; extended attribute security.capability lost on {}: a write in place "
         "clears it",
         0600, {{kCapability, file_capability()}}},
        {"a set-user-ID bit of the saver's, and content twice as long", old_content_of(20010), false, 0, &big,
         ": write {}: No space left on device; mode 4600 lost on {}: a write in place clears it", 04600, {},
         Owner{65534, 65534}},
        {"a second hard link and content that fits where the old was", old_content_of(20010), false, 0, &small,
         nullptr},
        // Room for what goes past the old end, not for the hole.
        {"an old file with a hole, and longer content", with_hole, true, 16384, &longer,
         ": write {}: No space left on device"},
        {"an old file with a hole, and shorter content", with_hole, true, 16384, &shorter,
         ": write {}: No space left on device"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DiskImage disk;
        ASSERT_TRUE(disk.made()) << "mkfs.ext2 (e2fsprogs) could not make an image";
        if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
        if (disk.mount_error() == EPERM || disk.mount_error() == EACCES)
            GTEST_SKIP() << "this root may not mount a file system";
        ASSERT_EQ(disk.mount_error(), 0) << "mount of an ext2 image: " << std::strerror(disk.mount_error());
        {
            // What the rows are about: no room can be reserved here.
            const int fd = ::open((disk.path() / "probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            const int reserved = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 4096);
            const int error = errno;
            ::close(fd);
            fs::remove(disk.path() / "probe");
            ASSERT_EQ(reserved, -1);
            ASSERT_EQ(error, EOPNOTSUPP) << std::strerror(error);
        }
        const auto [folder, file, link] = old_file_on(disk.path(), row.hole ? row.old.substr(0, kText) : row.old);
        if (row.hole) {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::pwrite(fd, row.old.data() + kHoleEnd, 2, kHoleEnd), 2);
            ::close(fd);
            ASSERT_LT(stat_of(file).st_blocks * 512, static_cast<blkcnt_t>(kText + 4096));
        }
        ASSERT_EQ(read_file(file), row.old);
        if (row.saver) {
            set_owner(folder, *row.saver);
            set_owner(file, *row.saver);
        }
        set_mode(file, row.mode);
        for (const auto& [name, value] : row.attributes) set_attribute(file, name, value);
        fs::create_hard_link(file, link);
        const fs::path spare = disk.path() / "spare";
        { std::ofstream(spare, std::ios::binary) << std::string(row.room, 's'); }
        fill_up(disk.path());
        fs::remove(spare);
        // Full but for the row's room, and, where the save fails, less than it
        // must take: the hole within the new length and what goes past the
        // old end.
        const std::size_t new_size = row.saved->Marshal()->size();
        const std::size_t needed = (row.hole ? std::min(new_size, kHoleEnd) - kText : 0) +
                                   (new_size > row.old.size() ? new_size - row.old.size() : 0);
        struct statvfs room {};
        ASSERT_EQ(::statvfs(disk.path().c_str(), &room), 0);
        ASSERT_LT(room.f_bavail * room.f_bsize, row.room + 4096);
        if (row.error) {
            ASSERT_LT(room.f_bavail * room.f_bsize, needed);
        }

        const auto save = [&row, path = file.string()] { return outcome_of(DiskPersistor(path).Save(*row.saved)); };
        const Outcome saved = row.saver ? run_as(*row.saver, save) : save();

        if (row.error) {
            EXPECT_FALSE(saved.ok);
            EXPECT_EQ(saved.message, error_for(file, row.error));
            const std::string content = read_file(file);
            EXPECT_TRUE(content == row.old) << content.size() << " bytes: " << content.substr(0, 40) << "...";
        } else {
            EXPECT_TRUE(saved.ok) << saved.message;
            EXPECT_EQ(read_file(file), kNewPadded);
        }
        EXPECT_EQ(read_file(link), read_file(file));
        EXPECT_EQ(stat_of(file).st_nlink, 2u);
        EXPECT_EQ(stat_of(file).st_mode & 07777, row.mode_after) << std::oct << (stat_of(file).st_mode & 07777);
        EXPECT_EQ(attributes_of(file), Attributes{});
        EXPECT_EQ(names_in(folder), std::set<std::string>{"config.json"});
    }
}

// On a file system that reserves room, a reservation that finds too little
// fails the write in place with the old content whole, and gives back what
// it took past the file's end.
TEST(PersistorFileRules, AReservationThatFailsGivesItsRoomBack) {
    if (!running_as_root()) GTEST_SKIP() << "a loop device can only be set up and mounted as root";
    constexpr std::size_t kRoom = 100 * 1024;
    const PaddedSettings big = new_settings_of(400010);
    DiskImage disk("ext4");
    ASSERT_TRUE(disk.made()) << "mkfs.ext4 (e2fsprogs) could not make an image";
    if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
    if (disk.mount_error() == EPERM || disk.mount_error() == EACCES)
        GTEST_SKIP() << "this root may not mount a file system";
    ASSERT_EQ(disk.mount_error(), 0) << "mount of an ext4 image: " << std::strerror(disk.mount_error());
    const std::string old_content = old_content_of(2000);
    const auto [folder, file, link] = old_file_on(disk.path(), old_content);
    fs::create_hard_link(file, link);
    const fs::path spare = disk.path() / "spare";
    { std::ofstream(spare, std::ios::binary) << std::string(kRoom, 's'); }
    fill_up(disk.path());
    fs::remove(spare);
    const auto free_room = [&] {
        struct statvfs room {};
        EXPECT_EQ(::statvfs(disk.path().c_str(), &room), 0);
        return room.f_bavail * room.f_bsize;
    };
    const auto room_before = free_room();
    ASSERT_GE(room_before, kRoom / 2);
    ASSERT_LT(room_before, big.Marshal()->size());
    const auto blocks_before = stat_of(file).st_blocks;

    const Outcome saved = outcome_of(DiskPersistor(file.string()).Save(big));

    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.message, error_for(file, ": reserve room for 400010 bytes in {}: No space left on device"));
    EXPECT_EQ(read_file(file), old_content);
    EXPECT_EQ(read_file(link), old_content);
    EXPECT_EQ(stat_of(file).st_blocks, blocks_before);
    EXPECT_EQ(free_room(), room_before);
    EXPECT_EQ(names_in(folder), std::set<std::string>{"config.json"});
}

// An owner who changes the file's rights while a save runs finds them as
// made once the save is done: a right taken away stays away, and one given
// is left out and reported, never handed out by the save. The save is held
// at exact calls: the sync of the new content, before the old file's rights
// are read; the rename; the new file's sync after it.
TEST(PersistorFileRules, ARightChangedWhileASaveRunsStaysChanged) {
    const Owner u = the_user();
    // The named user 1000 may read.
    const std::string named_user = acl({{kUserObj, 6}, {kUser, 4, 1000}, {kGroupObj, 0}, {kMask, 4}, {kOther, 0}});
    const std::string owner_only = acl({{kUserObj, 6}, {kGroupObj, 0}, {kOther, 0}});
    // uid 1000 is another user to the file: it must not read it now.
    const auto unreadable = [](const fs::path& p) { EXPECT_EQ(access_of(p, {{1000, 1000}}), "1000:1000 --; "); };
    // The group rows' file is 65534:1000; 1001 is a member of its group.
    const Owner group_member_owner{65534, 1000};
    const auto member_may = [](std::string rw) {
        return [rw](const fs::path& p) { EXPECT_EQ(access_of(p, {{1001, 1000}}), "1001:1000 " + rw + "; "); };
    };
    // The old file given to another owner or group (-1: unchanged).
    const auto chown_to = [](uid_t uid, gid_t gid) {
        return [uid, gid](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), uid, gid), 0); };
    };
    const auto chgrp_to = [&](gid_t gid) { return chown_to(static_cast<uid_t>(-1), gid); };
    const auto given_to_1003 = chown_to(1003, static_cast<gid_t>(-1));
    const std::string group_1000_reads =
        acl({{kUserObj, 6}, {kGroupObj, 6}, {kGroup, 4, 1000}, {kMask, 6}, {kOther, 0}});
    const std::string owning_group_reads =
        acl({{kUserObj, 6}, {kUser, 4, 1002}, {kGroupObj, 4}, {kMask, 4}, {kOther, 0}});
    const std::string owning_group_shut_out =
        acl({{kUserObj, 6}, {kUser, 4, 1002}, {kGroupObj, 0}, {kMask, 4}, {kOther, 0}});
    // The rows of entries added while the save runs: the old file is 0644
    // (0664 in the last), 1000:1000. uid 1001, or group 1005, is shut out.
    const Owner user_1000{1000, 1000};
    const auto setting_acl = [](std::string value) {
        return [value](const fs::path& p) { set_attribute(p, kAccessAcl, value); };
    };
    const std::string user_1001_shut_out =
        acl({{kUserObj, 6}, {kUser, 0, 1001}, {kGroupObj, 4}, {kMask, 4}, {kOther, 4}});
    const std::string user_1002_reads = acl({{kUserObj, 6}, {kUser, 4, 1002}, {kGroupObj, 4}, {kMask, 4}, {kOther, 4}});
    const std::string user_1002_reads_1001_shut_out =
        acl({{kUserObj, 6}, {kUser, 0, 1001}, {kUser, 4, 1002}, {kGroupObj, 4}, {kMask, 4}, {kOther, 4}});
    const std::string group_1005_shut_out =
        acl({{kUserObj, 6}, {kGroupObj, 4}, {kGroup, 0, 1005}, {kMask, 4}, {kOther, 4}});
    // Write only, where others may read: the new file cannot give uid 1001
    // that write without giving it to others, so it gives it nothing.
    const std::string user_1001_writes_only =
        acl({{kUserObj, 6}, {kUser, 2, 1001}, {kGroupObj, 6}, {kMask, 6}, {kOther, 4}});
    const std::string user_1001_given_nothing =
        acl({{kUserObj, 6}, {kUser, 0, 1001}, {kGroupObj, 6}, {kMask, 6}, {kOther, 4}});
    // Who may open the new file just after the rename (before its sync).
    const auto may = [](std::vector<Owner> users, std::string access) {
        return [users, access](const fs::path& p) { EXPECT_EQ(access_of(p, users), access); };
    };
    // A descriptor of the old file, opened at one hold and used at a later
    // one, as a program that keeps the file open could.
    struct Descriptor {
        int fd = -1;
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
    };
    const auto replaced = std::make_shared<Descriptor>();
    const struct {
        const char* name;
        bool needs_root;  // another user's access tried, or another group
        unsigned mode;
        std::string acl;  // empty: none
        std::vector<HoldPoint> holds;  // the owner's changes, and what is tried meanwhile
        const char* error;  // after the path, {} the path; nullptr: saved
        unsigned mode_after;
        std::string acl_after;
        Attributes others_after = {};  // the attributes but the ACL
        std::optional<Owner> owner = {};  // of the folder and the file, and the saver; none: the user
        Attributes others = {};  // the file's attributes but the ACL
        std::optional<Owner> saver = {};  // none: the owner
        std::optional<Owner> owner_after = {};  // none: the owner
    } rows[] = {
        {"a mode that takes a right away", false, 0644, "", {{kRename, chmod_to(0600)}}, nullptr, 0600, ""},
        {"a named user's entry taken away", false, 0640, named_user,
         {{kRename, [&](const fs::path& p) { set_attribute(p, kAccessAcl, owner_only); }}}, nullptr, 0600, ""},
        {"a right given", false, 0600, "", {{kRename, chmod_to(0640)}},
         ": saved, but rights given to {} while it was saved were not carried over: mode 0640", 0600, ""},
        // Changed on the new file after the rename, later still: it stays.
        {"a right given, then taken away again from the new file", false, 0600, "",
         {{kRename, chmod_to(0644)}, {kSync, chmod_to(0600)}},
         ": saved, but rights given to {} while it was saved were not carried over: mode 0644", 0600, ""},
        // The saver's group keeps only what the old file now gives it: what
        // others get.
        {"a group that the saver may not give", true, 0640, "",
         {{kRename, [](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), 65534, 1000), 0); }}},
         ": saved, but rights given to {} while it was saved were not carried over: group 1000", 0600, ""},
        // The new file took the right given before its rights were read; the
        // owner's later change on it must not be undone from the old file.
        {"a right given while the content syncs, taken away from the new file", false, 0600, "",
         {{kSync, chmod_to(0644)}, {kRename, chmod_to(0600), Stop::Exit}}, nullptr, 0600, ""},
        {"a named user's entry given while the content syncs, taken off the new file", false, 0600, "",
         {{kSync, [&](const fs::path& p) { set_attribute(p, kAccessAcl, named_user); }},
          {kRename,
           [](const fs::path& p) {
               set_mode(p, 0600);
               remove_attribute(p, kAccessAcl);
           },
           Stop::Exit}},
         nullptr, 0600, ""},
        // The mask still shows the group bits, but the owning group may no
        // longer read: the new file, without an ACL, narrows its group bits.
        {"an ACL set that takes the owning group's right away", false, 0640, "",
         {{kRename, [&](const fs::path& p) { set_attribute(p, kAccessAcl, named_user); }}},
         ": saved, but rights given to {} while it was saved were not carried over: extended attribute "
         "system.posix_acl_access",
         0600, ""},
        // The owner's own read goes too, and with it the saver's read of the
        // attribute: the mode is still followed and the attribute, unread,
        // stays. (Root reads the result back.)
        {"a right taken away with the saver's own read of an attribute", true, 0640, "",
         {{kSync, [](const fs::path& p) { set_attribute(p, "user.note", "1"); }}, {kRename, chmod_to(0200)}},
         nullptr, 0200, "", {{"user.note", "1"}}},
        // A right taken away at the rename is off the new file before its
        // sync, which may take long.
        {"a right taken away at the rename, tried before the new file's sync", true, 0644, "",
         {{kRename, chmod_to(0600)}, {kSync, unreadable}}, nullptr, 0600, ""},
        // The old file's rights are read after the content's sync: a right
        // taken away during it never reaches the new file.
        {"a right taken away while the content syncs, tried just after the rename", true, 0644, "",
         {{kSync, chmod_to(0600)}, {kRename, unreadable, Stop::Exit}}, nullptr, 0600, ""},
        {"a named user's entry taken away while the content syncs, tried just after the rename", true, 0640,
         named_user,
         {{kSync, [&](const fs::path& p) { set_attribute(p, kAccessAcl, owner_only); }},
          {kRename, unreadable, Stop::Exit}},
         nullptr, 0600, ""},
        // The mode changes between the check's status and its ACL read: the
        // two disagree, and the check reads again rather than mix them.
        {"a right given through a descriptor while the check reads the replaced file", false, 0640, named_user,
         {{kSync,
           [replaced](const fs::path& p) { ASSERT_GE(replaced->fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC), 0); }},
          {kRename, nothing, Stop::Exit},
          {kListAttributes, [replaced](const fs::path&) { EXPECT_EQ(::fchmod(replaced->fd, 0660), 0); }}},
         ": saved, but rights given to {} while it was saved were not carried over: mode 0660, extended attribute "
         "system.posix_acl_access",
         0640, named_user},
        // The old file moved to another group: its old group keeps on the
        // new file only what the old file now gives it (as others, or by a
        // named entry), in the group bits or the owning group's ACL entry.
        // A member of it tries before the new file's sync.
        {"the old file moved to another group", true, 0640, "", {{kRename, chgrp_to(1004)}, {kSync, member_may("--")}},
         ": saved, but rights given to {} while it was saved were not carried over: group 1004", 0600, "", {},
         group_member_owner},
        {"the old file moved to another group, with an entry that lets the old one read", true, 0660, "",
         {{kRename,
           [&](const fs::path& p) {
               chgrp_to(1004)(p);
               set_attribute(p, kAccessAcl, group_1000_reads);
           }},
          {kSync, member_may("r-")}},
         ": saved, but rights given to {} while it was saved were not carried over: group 1004, extended attribute "
         "system.posix_acl_access",
         0640, "", {}, group_member_owner},
        {"the old file with an ACL moved to another group", true, 0640, owning_group_reads,
         {{kRename, chgrp_to(1004)}, {kSync, member_may("--")}},
         ": saved, but rights given to {} while it was saved were not carried over: group 1004", 0640,
         owning_group_shut_out, {}, group_member_owner},
        // No read tells a narrower capability from a wider one.
        {"a capability narrowed", true, 0600, "",
         {{kRename, [](const fs::path& p) { set_attribute(p, kCapability, file_capability(kNetRaw)); }}},
         ": saved, but extended attribute security.capability lost on {}: its value changed while it was saved",
         0600, "", {}, Owner{0, 0}, {{kCapability, file_capability(kNetAdmin | kNetRaw)}}},
        // An entry added to the old file's ACL that gives a user or group
        // less than the new file does is a loss: the new file takes it.
        {"an entry added that shuts a user out", true, 0644, "",
         {{kRename, setting_acl(user_1001_shut_out)},
          {kSync, may({{1001, 1001}, {1002, 1002}}, "1001:1001 --; 1002:1002 r-; ")}},
         nullptr, 0644, user_1001_shut_out, {}, user_1000},
        {"an entry added to an ACL the file had, shutting a user out", true, 0644, user_1002_reads,
         {{kRename, setting_acl(user_1002_reads_1001_shut_out)},
          {kSync, may({{1001, 1001}, {1002, 1002}}, "1001:1001 --; 1002:1002 r-; ")}},
         nullptr, 0644, user_1002_reads_1001_shut_out, {}, user_1000},
        {"an entry added that shuts a group out", true, 0644, "",
         {{kRename, setting_acl(group_1005_shut_out)},
          {kSync, may({{1001, 1005}, {1002, 1002}}, "1001:1005 --; 1002:1002 r-; ")}},
         nullptr, 0644, group_1005_shut_out, {}, user_1000},
        {"an entry added that takes a read away and gives a write", true, 0664, "",
         {{kRename, setting_acl(user_1001_writes_only)}, {kSync, may({{1001, 1001}}, "1001:1001 --; ")}},
         ": saved, but rights given to {} while it was saved were not carried over: extended attribute "
         "system.posix_acl_access",
         0664, user_1001_given_nothing, {}, user_1000},
        // Root follows the old file to its new owner; a saver that may not
        // give the file away reports it.
        {"the old file given to another owner, saved by root", true, 0600, "",
         {{kRename, given_to_1003}, {kSync, may({{1000, 1000}}, "1000:1000 --; ")}}, nullptr, 0600, "", {},
         user_1000, {}, Owner{0, 0}, Owner{1003, 1000}},
        {"the old file given to another owner, saved by its owner", true, 0600, "", {{kRename, given_to_1003}},
         ": saved, but rights given to {} while it was saved were not carried over: owner 1003", 0600, "", {},
         user_1000},
        {"a narrowing that fails once, tried again after the syncs", false, 0644, "",
         {{kRename, chmod_to(0600)}, {kChangeMode, nothing, Stop::Entry, EIO}}, nullptr, 0600, ""},
        {"a narrowing that fails every time", false, 0644, "",
         {{kRename, chmod_to(0600)}, {kChangeMode, nothing, Stop::EveryEntry, EIO}},
         ": saved, but the rights of {} changed while it was saved and could not be taken away from it: change the "
         "mode of {}: Input/output error",
         0644, ""},
    };
    RowsLeftOut left_out;
    for (const auto& row : rows) {
        if (left_out.needs_root(row.needs_root, row.name)) continue;
        if (left_out.leave_out(!kCallsCanFail && fails_a_call(row.holds), kFailingCalls, row.name)) continue;
        SCOPED_TRACE(row.name);
        const Owner who = row.owner.value_or(u);
        OpenTempDir tmp;
        const fs::path file = tmp.write("home/config.json", kOld);
        set_owner(file.parent_path(), who);
        set_owner(file, who);
        set_mode(file, row.mode);
        if (!row.acl.empty()) set_attribute(file, kAccessAcl, row.acl);
        for (const auto& [name, value] : row.others) set_attribute(file, name, value);

        const Outcome saved = save_as(row.saver.value_or(who), file, holding_at(row.holds, file));

        if (row.error) {
            EXPECT_FALSE(saved.ok);
            EXPECT_EQ(saved.message, error_for(file, row.error));
        } else {
            EXPECT_TRUE(saved.ok) << saved.message;
        }
        const struct stat st = stat_of(file);
        EXPECT_EQ(st.st_mode & 07777, row.mode_after) << std::oct << (st.st_mode & 07777);
        const Owner owner_after = row.owner_after.value_or(who);
        EXPECT_EQ(st.st_uid, owner_after.uid);
        EXPECT_EQ(st.st_gid, owner_after.gid);
        Attributes after = attributes_of(file);
        EXPECT_EQ(after.count(kAccessAcl) ? after.at(kAccessAcl) : "", row.acl_after);
        after.erase(kAccessAcl);
        EXPECT_EQ(after, row.others_after);
        EXPECT_EQ(read_file(file), kNewPadded);
        EXPECT_EQ(names_in(file.parent_path()), std::set<std::string>{"config.json"});
    }
    left_out.skip_if_any();
}

namespace {

// Tries the users' access to the file each time it is called, and checks
// that none may open it in a way it could not the time before (the first
// time: as `first` says).
std::function<void(const fs::path&)> access_never_widens(std::vector<Owner> users, std::string first) {
    const auto before = std::make_shared<std::string>(std::move(first));
    return [users = std::move(users), before](const fs::path& p) {
        const std::string now = access_of(p, users);
        ASSERT_EQ(now.size(), before->size()) << now;
        for (std::size_t i = 0; i < now.size(); ++i)
            EXPECT_FALSE((*before)[i] == '-' && now[i] != '-') << "from " << *before << "to " << now;
        *before = now;
    };
}

}  // namespace

// The owner takes an ACL off while a save runs: the new file loses it after
// the rename in steps that never let a user read who could not the step
// before. Its mode narrows first, so that the owning group, which the ACL
// gave nothing, never has the ACL's mask as its own bits.
TEST(PersistorFileRules, AnAclTakenOffWhileASaveRunsIsTakenOffInSafeSteps) {
    if (!running_as_root()) GTEST_SKIP() << "other users' access can only be tried as root";
    const Owner owner{65534, 1000};
    const std::vector<Owner> probes{{1001, 1000}, {1002, 1002}};  // of the owning group; the named user
    const std::string access_before = "1001:1000 --; 1002:1002 r-; ";
    const std::string named_user = acl({{kUserObj, 6}, {kUser, 4, 1002}, {kGroupObj, 0}, {kMask, 4}, {kOther, 0}});
    const struct {
        const char* name;
        std::function<void(const fs::path&)> at_rename;  // the owner's change to the old file
        const char* error;  // after the path, {} the path; nullptr: saved
    } rows[] = {
        {"the mode narrowed, then the ACL taken off",
         [](const fs::path& p) {
             set_mode(p, 0600);
             remove_attribute(p, kAccessAcl);
         },
         nullptr},
        // The old file's group bits, the ACL's mask, are now the owning
        // group's: a right given, left out.
        {"only the ACL taken off", removing(kAccessAcl),
         ": saved, but rights given to {} while it was saved were not carried over: mode 0640"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OpenTempDir tmp;
        const fs::path file = tmp.write("home/config.json", kOld);
        set_owner(file.parent_path(), owner);
        set_owner(file, owner);
        set_mode(file, 0640);
        set_attribute(file, kAccessAcl, named_user);
        ASSERT_EQ(access_of(file, probes), access_before);

        const Outcome saved = save_as(
            owner, file,
            holding_at({{kRename, row.at_rename},
                        {kRightsChanges, access_never_widens(probes, access_before), Stop::EveryEntry}},
                       file));

        if (row.error) {
            EXPECT_FALSE(saved.ok);
            EXPECT_EQ(saved.message, error_for(file, row.error));
        } else {
            EXPECT_TRUE(saved.ok) << saved.message;
        }
        EXPECT_EQ(access_of(file, probes), "1001:1000 --; 1002:1002 --; ");
        EXPECT_EQ(stat_of(file).st_mode & 07777, 0600u) << std::oct << (stat_of(file).st_mode & 07777);
        EXPECT_EQ(attributes_of(file), Attributes{});
        EXPECT_EQ(read_file(file), kNewPadded);
        EXPECT_EQ(names_in(file.parent_path()), std::set<std::string>{"config.json"});
    }
}

// A step that fails once the new content has the name fails the save,
// named, and says that the content may not last a crash; a read of the old
// file's rights that never holds still fails it before anything changes.
TEST(PersistorFileRules, AStepThatFailsOrNeverHoldsFailsTheSaveNamingIt) {
    const Owner u = the_user();
    const auto toggles = std::make_shared<int>(0);
    const auto chmod_every_time = [toggles](const fs::path& p) { set_mode(p, (*toggles)++ % 2 ? 0600 : 0640); };
    const char* const not_lasting = ": sync {}: Input/output error: the new content is in place, but may not last a crash";
    const struct {
        const char* name;
        bool missing;  // no old file
        std::vector<HoldPoint> holds;
        const char* error;  // after the path
        bool braces_folder;  // {} is the folder, else the file
        const char* content;
        unsigned folder_mode = 0700;
    } rows[] = {
        {"the new file's sync after the rename", false,
         {{kRename, nothing, Stop::Exit}, {kSync, nothing, Stop::Entry, EIO}}, not_lasting, false, kNewPadded},
        {"the folder's sync after the rename", false,
         {{kRename, nothing, Stop::Exit}, {kSync, nothing}, {kSync, nothing, Stop::Entry, EIO}}, not_lasting, true,
         kNewPadded},
        {"the folder's sync after a missing file is created", true,
         {{kRename, nothing, Stop::Exit}, {kSync, nothing, Stop::Entry, EIO}}, not_lasting, true, kNewPadded},
        // A folder that may be written and passed through but not read
        // cannot be opened to be synced: its file system is.
        {"the file system's sync after the rename, for a folder that cannot be listed", false,
         {{kRename, nothing, Stop::Exit}, {kSync, nothing}, {kSyncFileSystem, nothing, Stop::Entry, EIO}}, not_lasting,
         true, kNewPadded, 0300},
        {"the file system's sync after a missing file is created in a folder that cannot be listed", true,
         {{kRename, nothing, Stop::Exit}, {kSyncFileSystem, nothing, Stop::Entry, EIO}}, not_lasting, true, kNewPadded,
         0300},
        {"a read of the old file's rights whose status changes at every try", false,
         {{kListAttributes, chmod_every_time, Stop::EveryEntry}}, ": read the rights of {}: they changed at every read",
         false, kOld},
    };
    RowsLeftOut left_out;
    for (const auto& row : rows) {
        if (left_out.leave_out(!kCallsCanFail && fails_a_call(row.holds), kFailingCalls, row.name)) continue;
        SCOPED_TRACE(row.name);
        OpenTempDir tmp;
        const fs::path folder = tmp / "home";
        const fs::path file = folder / "config.json";
        fs::create_directory(folder);
        if (!row.missing) tmp.write("home/config.json", kOld);
        for (const auto& p : row.missing ? std::vector<fs::path>{folder} : std::vector<fs::path>{folder, file})
            set_owner(p, u);
        set_mode(folder, row.folder_mode);

        const Outcome saved = save_as(u, file, holding_at(row.holds, file));

        set_mode(folder, 0700);
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(saved.message, error_for(file, row.error, row.braces_folder ? folder : file));
        EXPECT_EQ(read_file(file), row.content);
        EXPECT_EQ(names_in(folder), std::set<std::string>{"config.json"});
    }
    left_out.skip_if_any();
}

namespace {

// Swaps the folder with a link to another one and back, over and over, as
// the user who owns the folder above them could.
[[noreturn]] void swap_forever(const fs::path& folder, const fs::path& link) {
    const fs::path aside = folder.string() + ".aside";
    for (;;) {
        if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) continue;
        // A file system without the exchange: the same in four steps.
        std::error_code ec;
        const std::string target = fs::read_symlink(link, ec).string();
        ::rename(folder.c_str(), aside.c_str());
        ::symlink(target.c_str(), folder.c_str());
        ::unlink(folder.c_str());
        ::rename(aside.c_str(), folder.c_str());
    }
}

// Puts the folder back after the swapping stopped.
void unswap(const fs::path& folder, const fs::path& link) {
    const fs::path aside = folder.string() + ".aside";
    if (fs::exists(aside)) {
        fs::remove(folder);
        fs::rename(aside, folder);
    } else if (fs::is_symlink(folder)) {
        ASSERT_EQ(::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
    }
}

}  // namespace

// Root saving in a user's folder (sudo keeping HOME) while that user swaps
// the folder for a link to root's own: each save lands in the folder that it
// opened, whole, or fails; neither folder gains a file, and root's file stays
// root's.
TEST(PersistorFileRules, ASaveStaysInTheFolderItOpened) {
    if (!running_as_root()) GTEST_SKIP() << "a user's folder can only be set up for root to save in as root";
    const Owner user{65534, 65534};
    OpenTempDir tmp;
    const fs::path home = tmp / "home";
    const fs::path theirs = tmp / "home/.zuzodororu";
    const fs::path link = tmp / "home/.swap";
    const fs::path file = tmp.write("home/.zuzodororu/config.json", kOld);
    const fs::path roots = tmp.write("root/.zuzodororu/config.json", "{\"Name\": \"root\"}");
    set_mode(roots.parent_path(), 0700);
    set_mode(roots, 0600);
    fs::create_symlink(roots.parent_path(), link);
    for (const auto& p : {home, theirs, link, file}) set_owner(p, user);
    set_mode(theirs, 0700);
    set_mode(file, 0600);

    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        become(user);
        swap_forever(theirs, link);
    }
    int saves = 0, landed = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (; saves < 300 && std::chrono::steady_clock::now() < until; ++saves) {
        PaddedSettings s;
        s.Name = "new";
        landed += DiskPersistor(file.string()).Save(s).ok();
    }
    ::kill(swapper, SIGKILL);
    int status = 0;
    ::waitpid(swapper, &status, 0);
    unswap(theirs, link);
    EXPECT_GT(landed, 0) << saves << " saves";

    EXPECT_EQ(names_in(home), (std::set<std::string>{".swap", ".zuzodororu"}));
    EXPECT_EQ(names_in(theirs), std::set<std::string>{"config.json"});
    EXPECT_EQ(names_in(roots.parent_path()), std::set<std::string>{"config.json"});
    const std::string content = read_file(roots);
    EXPECT_TRUE(content == "{\"Name\": \"root\"}" || content == kNewPadded) << content;
    const struct stat root_file = stat_of(roots);
    EXPECT_EQ(root_file.st_uid, 0u);
    EXPECT_EQ(root_file.st_gid, 0u);
    EXPECT_EQ(root_file.st_mode & 07777, 0600u);
    const std::string user_content = read_file(file);
    EXPECT_TRUE(user_content == kOld || user_content == kNewPadded) << user_content;
    const struct stat user_file = stat_of(file);
    EXPECT_EQ(user_file.st_uid, user.uid);
    EXPECT_EQ(user_file.st_gid, user.gid);
    EXPECT_EQ(user_file.st_mode & 07777, 0600u);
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
        {".ostrel-tmp-Ab12Cd34Ef", Entry::File, true},
        {".ostrel-tmp-Ab12Cd34Ef", Entry::LockedFile, false},  // a save of another process, now
        {".ostrel-tmp-Ab12Cd34E", Entry::File, false},
        {".ostrel-tmp-Ab12Cd34E-", Entry::File, false},
        {".ostrel-tmp-Ab12Cd34Ef", Entry::Symlink, false},
        {".ostrel-tmp-Ab12C.34Ef", Entry::File, false},
        // The former form, which saves before this one left.
        {".config.json.tmp-Ab12Cd", Entry::File, true},
        {".config.json.tmp-Ab12Cd", Entry::LockedFile, false},
        {".config.json.tmp-Ab12", Entry::File, false},
        {".config.json.tmp-Ab12Cd7", Entry::File, false},
        {".other.json.tmp-Ab12Cd", Entry::File, false},
        {"config.json.tmp-Ab12Cd", Entry::File, false},
        {".config.json.tmp-Ab12Cd", Entry::Symlink, false},
        {".config.json.tmp-Ab12Cd", Entry::Folder, false},
        // A user's own files that only start like the former form.
        {".config.json.tmp-v1.bak", Entry::File, false},
        {".config.json.tmp-2024-1", Entry::File, false},
        {".config.json.tmp-ab.cde", Entry::File, false},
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
        EXPECT_EQ(read_file(file), kNewPadded);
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
        for (const auto& name : names_in(tmp.path())) n += name.rfind(".ostrel-tmp-", 0) == 0;
        return n;
    };
    PaddedSettings big;
    big.Padding.assign(1 << 20, 'x');
    const std::string big_content = *big.Marshal();
    int left = 0;
    for (int attempt = 0; attempt < 50 && left == 0; ++attempt) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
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

    // A child may have finished whole saves before the one it was killed in.
    const std::string content = read_file(file);
    EXPECT_TRUE(content == kOld || content == big_content)
        << content.size() << " bytes: " << content.substr(0, 40) << "...";
    PaddedSettings loaded;
    ASSERT_TRUE(DiskPersistor(file.string()).Load(loaded).ok());
    PaddedSettings s;
    s.Name = "new";
    ASSERT_TRUE(DiskPersistor(file.string()).Save(s).ok());
    EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"config.json"});
    EXPECT_EQ(read_file(file), kNewPadded);
}

// An interrupt that comes while a save runs waits for it: the save ends
// whole, leaving nothing beside the file, and the signal then ends the
// process as it would have. Also where another thread could take the signal
// sent to the process.
TEST(PersistorFileRules, AnInterruptWaitsForTheSaveThatRuns) {
    const struct {
        int sig;
        bool other_thread;
    } rows[] = {
        {SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGQUIT, false},
        {SIGINT, true},  {SIGTERM, true},  {SIGHUP, true},  {SIGQUIT, true},
    };
    PaddedSettings big;
    big.Padding.assign(1 << 20, 'x');
    const std::string big_content = *big.Marshal();
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(strsignal(row.sig)) + (row.other_thread ? ", another thread" : ""));
        TempDir tmp;
        const fs::path file = tmp.write("config.json", kOld);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::prctl(PR_SET_DUMPABLE, 0);  // no core for SIGQUIT
            if (row.other_thread) std::thread([] {
                    for (;;) ::pause();
                }).detach();
            DiskPersistor p(file.string());
            for (;;) (void)p.Save(big);
        }
        // Sent once a save has its temporary file.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        bool temp_seen = false;
        while (!temp_seen && std::chrono::steady_clock::now() < until && ::waitpid(pid, &status, WNOHANG) == 0)
            for (const auto& name : names_in(tmp.path())) temp_seen |= name.rfind(".ostrel-tmp-", 0) == 0;
        ::kill(pid, row.sig);
        const auto dead_by = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < dead_by)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the signal did not end the process";
        }
        EXPECT_TRUE(temp_seen);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.sig) << "status " << status;
        EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"config.json"});
        const std::string content = read_file(file);
        EXPECT_TRUE(content == kOld || content == big_content)
            << content.size() << " bytes: " << content.substr(0, 40) << "...";
    }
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
            PaddedSettings s;
            return outcome_of(DiskPersistor(file.string()).Load(s));
        });

        EXPECT_FALSE(loaded.ok);
        EXPECT_EQ(loaded.message, error_for(file, r.error));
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
