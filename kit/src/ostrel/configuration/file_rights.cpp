// The rights of a file that a save replaces, as the kernel keeps them: the
// owner, the group, the mode and the extended attributes, the ACL among
// them, read in one consistent view; given to the new file of a save by
// rename; and taken away from it when the old file loses them while the save
// runs.

#include "file_rights.hpp"

#ifndef _WIN32

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <tuple>

#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

namespace kit::configuration::rights {
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kCapability = "security.capability";
constexpr mode_t kSetIdBits = 06000;

std::string octal_mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool same_status(const struct stat& a, const struct stat& b) {
    return a.st_mode == b.st_mode && a.st_uid == b.st_uid && a.st_gid == b.st_gid &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

#ifdef __linux__
// A list or value that the kernel sizes first, `get(buffer, size)` as
// flistxattr and fgetxattr take it; the size may change before the read.
template <class Get>
bool read_sized(std::string& out, Get get) {
    for (;;) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) return false;
        out.resize(static_cast<std::size_t>(size));
        if (size == 0) return true;  // a buffer of size 0 would ask for the size again
        const ssize_t n = get(out.data(), out.size());
        if (n >= 0) {
            out.resize(static_cast<std::size_t>(n));
            return true;
        }
        if (errno != ERANGE) return false;
    }
}

// One attribute's value: 0, ENODATA when it has none, or the errno.
int read_attribute(int fd, const std::string& name, std::string& value) {
    if (read_sized(value, [&](char* buffer, std::size_t size) { return ::fgetxattr(fd, name.c_str(), buffer, size); }))
        return 0;
    return errno == ENOTSUP ? ENODATA : errno;
}
#endif

std::optional<Failure> read_attributes(int fd, const std::string& shown, Attributes& out,
                                      std::set<std::string>* unreadable) {
    out.clear();
#ifdef __linux__
    std::string names;
    if (!read_sized(names, [fd](char* buffer, std::size_t size) { return ::flistxattr(fd, buffer, size); })) {
        const int err = errno;
        if (err == ENOTSUP) return std::nullopt;  // a file system without them has none
        if (unreadable && not_allowed(err)) return std::nullopt;
        return Failure{"read the extended attribute list of " + shown, err};
    }
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        std::string value;
        const int err = read_attribute(fd, name, value);
        if (err == ENODATA) continue;  // removed since it was listed
        if (err && unreadable && not_allowed(err)) {
            unreadable->insert(name);
            continue;
        }
        if (err) return Failure{"read extended attribute " + name + " of " + shown, err};
        out.emplace(name, std::move(value));
    }
#else
    (void)fd;
    (void)shown;
    (void)unreadable;
#endif
    return std::nullopt;
}

// The file's status now; 0 or the errno.
int status_of(int fd, struct stat& st) { return ::fstat(fd, &st) == 0 ? 0 : errno; }

// --- Inode flags, as chattr sets them. Those that the kernel or the file
// system keeps (extents, inline data, encryption...) are left as the new
// file has them.
#ifdef __linux__
struct FlagName {
    unsigned flag;
    char letter;
};
constexpr FlagName kCarriedFlags[] = {
    {FS_SECRM_FL, 's'},        {FS_UNRM_FL, 'u'},   {FS_COMPR_FL, 'c'},  {FS_SYNC_FL, 'S'},  {FS_NODUMP_FL, 'd'},
    {FS_NOATIME_FL, 'A'},      {FS_NOTAIL_FL, 't'}, {FS_NOCOW_FL, 'C'},  {FS_NOCOMP_FL, 'm'},
    {FS_JOURNAL_DATA_FL, 'j'},
};

constexpr unsigned carried_mask() {
    unsigned mask = 0;
    for (const auto& f : kCarriedFlags) mask |= f.flag;
    return mask;
}
constexpr unsigned kCarriedMask = carried_mask();

// All the file's flags; 0 or the errno. A file system without them has none.
int all_flags(int fd, unsigned& out) {
    int flags = 0;
    out = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        out = static_cast<unsigned>(flags);
        return 0;
    }
    return errno == ENOTTY || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS ? 0
                                                                                                            : errno;
}

// Makes the carried flags of the file `carried`, the others as they are;
// 0 or the errno.
int set_carried_flags(int fd, unsigned carried) {
    unsigned have = 0;
    if (const int err = all_flags(fd, have)) return err;
    const unsigned wanted = (have & ~kCarriedMask) | (carried & kCarriedMask);
    if (wanted == have) return 0;
    int value = static_cast<int>(wanted);
    return ::ioctl(fd, FS_IOC_SETFLAGS, &value) == 0 ? 0 : errno;
}

void add_flag_names(std::vector<std::string>& list, unsigned flags) {
    for (const auto& f : kCarriedFlags)
        if (flags & f.flag) list.push_back(std::string("inode flag ") + f.letter);
}
#endif

std::optional<Failure> read_flags(int fd, const std::string& shown, unsigned& out) {
    out = 0;
#ifdef __linux__
    if (const int err = all_flags(fd, out)) return Failure{"read the inode flags of " + shown, err};
    out &= kCarriedMask;
#else
    (void)fd;
    (void)shown;
#endif
    return std::nullopt;
}

// --- ACLs, in the form the kernel keeps them in system.posix_acl_access:
// a version, then entries of tag, permission and id, little-endian.

enum AclTag : std::uint16_t {
    kUserObj = 0x01,
    kUser = 0x02,
    kGroupObj = 0x04,
    kGroup = 0x08,
    kMask = 0x10,
    kOther = 0x20,
};
constexpr std::uint32_t kAclVersion = 2;

struct AclEntry {
    std::uint16_t tag = 0;
    std::uint16_t perm = 0;
    std::uint32_t id = 0;
    // Only the entries of named users and groups tell their id.
    std::tuple<std::uint16_t, std::uint32_t> key() const {
        return {tag, tag == kUser || tag == kGroup ? id : 0u};
    }
};
using Acl = std::vector<AclEntry>;

std::uint32_t little_endian(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

bool parse_acl(const std::string& bytes, Acl& out) {
    out.clear();
    if (bytes.size() < 4 || (bytes.size() - 4) % 8 != 0 || little_endian(bytes, 0, 4) != kAclVersion) return false;
    for (std::size_t at = 4; at < bytes.size(); at += 8)
        out.push_back({static_cast<std::uint16_t>(little_endian(bytes, at, 2)),
                       static_cast<std::uint16_t>(little_endian(bytes, at + 2, 2)), little_endian(bytes, at + 4, 4)});
    return true;
}

std::string format_acl(const Acl& acl) {
    std::string out;
    auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(kAclVersion, 4);
    for (const auto& e : acl) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return out;
}

const AclEntry* find_entry(const Acl& acl, const AclEntry& like) {
    for (const auto& e : acl)
        if (e.key() == like.key()) return &e;
    return nullptr;
}

const AclEntry* find_tag(const Acl& acl, std::uint16_t tag) {
    for (const auto& e : acl)
        if (e.tag == tag) return &e;
    return nullptr;
}

// The ACL of `rights`; false when it has none or one that does not read.
bool acl_of(const FileRights& rights, Acl& out) {
    const auto it = rights.attributes.find(kAccessAcl);
    return it != rights.attributes.end() && parse_acl(it->second, out);
}

// What the owning group may do: its entry within the mask, or the mode's
// group bits without an ACL.
std::uint16_t owning_group_permission(const FileRights& rights) {
    Acl acl;
    if (!acl_of(rights, acl)) return static_cast<std::uint16_t>((rights.mode >> 3) & 07);
    const AclEntry* group = find_tag(acl, kGroupObj);
    const AclEntry* mask = find_tag(acl, kMask);
    std::uint16_t perm = group ? group->perm : 0;
    if (mask) perm &= mask->perm;
    return perm;
}

// The entries of `before` that lost permissions in `now`, or that `now`
// lacks (then all of them are lost).
struct AclLosses {
    std::vector<AclEntry> narrowed;  // perm: the bits lost
    std::vector<AclEntry> removed;
    bool empty() const { return narrowed.empty() && removed.empty(); }
};

AclLosses acl_losses(const Acl& before, const Acl& now) {
    AclLosses losses;
    for (const auto& e : before) {
        const AclEntry* still = find_entry(now, e);
        if (!still) {
            losses.removed.push_back(e);
        } else if (const std::uint16_t lost = e.perm & ~still->perm) {
            AclEntry narrowed = e;
            narrowed.perm = lost;
            losses.narrowed.push_back(narrowed);
        }
    }
    return losses;
}

bool named(const AclEntry& e) { return e.tag == kUser || e.tag == kGroup; }

// The ACL that a mode amounts to.
Acl acl_of_mode(mode_t mode) {
    auto bits = [mode](int shift) { return static_cast<std::uint16_t>((mode >> shift) & 07); };
    return {{kUserObj, bits(6), 0}, {kGroupObj, bits(3), 0}, {kOther, bits(0), 0}};
}

// Whether `now` gives anybody more than `before`. A named entry that
// `before` lacks is judged where it is followed (`add_denials`); a mask that
// it lacks stands where the owning group's entry stood.
bool acl_gained(const Acl& before, const Acl& now) {
    for (const auto& e : now) {
        const AclEntry* was = find_entry(before, e);
        if (!was && named(e)) continue;
        if (!was && e.tag == kMask) was = find_tag(before, kGroupObj);
        if (!was || (e.perm & ~was->perm)) return true;
    }
    return false;
}

// What a file gives, at least and at most, to a user whom it does not name
// and whose groups are not known: what others get, and what any group entry
// gives within the mask.
struct UnnamedShare {
    std::uint16_t least;
    std::uint16_t most;
};

UnnamedShare unnamed_share(const Acl& acl) {
    const AclEntry* mask = find_tag(acl, kMask);
    const AclEntry* other = find_tag(acl, kOther);
    UnnamedShare share{static_cast<std::uint16_t>(other ? other->perm : 0), 0};
    share.most = share.least;
    for (const auto& e : acl) {
        if (e.tag != kGroupObj && e.tag != kGroup) continue;
        const std::uint16_t perm = e.perm & (mask ? mask->perm : 07);
        share.least &= perm;
        share.most |= perm;
    }
    return share;
}

// `acl` with the losses taken away. A mask removed with the named entries
// first narrows the owning group's entry, which the mode's group bits then
// show instead of the mask.
Acl without(const Acl& acl, const AclLosses& losses) {
    Acl out;
    for (AclEntry e : acl) {
        bool removed = false;
        for (const auto& r : losses.removed) removed |= r.key() == e.key() && (r.tag == kUser || r.tag == kGroup);
        if (removed) continue;
        for (const auto& n : losses.narrowed)
            if (n.key() == e.key()) e.perm &= ~n.perm;
        out.push_back(e);
    }
    bool mask_removed = false;
    for (const auto& r : losses.removed) mask_removed |= r.tag == kMask;
    const bool named = find_tag(out, kUser) || find_tag(out, kGroup);
    if (mask_removed && !named) {
        std::uint16_t mask = 07;
        for (const auto& e : out)
            if (e.tag == kMask) mask = e.perm;
        Acl kept;
        for (AclEntry e : out) {
            if (e.tag == kMask) continue;
            if (e.tag == kGroupObj) e.perm &= mask;
            kept.push_back(e);
        }
        out = std::move(kept);
    }
    return out;
}

Failure os_failure(std::string what, int err) { return Failure{std::move(what), err}; }

void add_once(std::vector<std::string>& list, const std::string& item) {
    for (const auto& have : list)
        if (have == item) return;
    list.push_back(item);
}

// What `rights` give the group `gid`: its own share when it owns the file,
// else a named entry for it within the mask, else what others get.
std::uint16_t group_permission(const FileRights& rights, gid_t gid) {
    if (rights.gid == gid) return owning_group_permission(rights);
    Acl acl;
    if (acl_of(rights, acl)) {
        if (const AclEntry* named = find_entry(acl, {kGroup, 0, gid})) {
            const AclEntry* mask = find_tag(acl, kMask);
            return named->perm & (mask ? mask->perm : 07);
        }
    }
    return static_cast<std::uint16_t>(rights.mode & 07);
}

#ifdef __linux__
// The new file's ACL, read just before a step narrows it; `present` false
// when it has none. One that does not read as an ACL cannot be narrowed.
std::optional<Failure> read_acl(int fd, const std::string& shown, Acl& acl, bool& present) {
    std::string value;
    const int err = read_attribute(fd, kAccessAcl, value);
    present = err != ENODATA;
    const std::string what = "read extended attribute " + std::string(kAccessAcl) + " of " + shown;
    if (err && present) return os_failure(what, err);
    if (present && !parse_acl(value, acl)) return Failure{what, 0, "it does not read as an ACL"};
    return std::nullopt;
}

// Narrows the new file's mode by `lost`; when its ACL is about to go, also
// its group bits to what the ACL gave the owning group, so that the mode
// alone grants that group no more than the ACL did.
std::optional<Failure> narrow_mode(int fd, mode_t lost, bool acl_goes, const std::string& shown) {
    mode_t keep = ~lost;
    if (acl_goes) {
        Acl acl;
        bool present = false;
        if (auto f = read_acl(fd, shown, acl, present)) return f;
        if (present) {
            const AclEntry* group = find_tag(acl, kGroupObj);
            const mode_t group_bits = static_cast<mode_t>(group ? group->perm & 07 : 0) << 3;
            keep &= ~(mode_t{070} & ~group_bits);
        }
    }
    struct stat st {};
    if (const int err = status_of(fd, st)) return os_failure("read the status of " + shown, err);
    const mode_t mode = st.st_mode & 07777;
    if ((mode & keep) != mode && ::fchmod(fd, mode & keep) != 0)
        return os_failure("change the mode of " + shown, errno);
    return std::nullopt;
}

std::optional<Failure> narrow_acl(int fd, const AclLosses& losses, bool acl_goes, const std::string& shown) {
    if (acl_goes) {
        if (::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA)
            return os_failure("remove extended attribute " + std::string(kAccessAcl) + " from " + shown, errno);
        return std::nullopt;
    }
    if (losses.empty()) return std::nullopt;
    Acl have;
    bool present = false;
    if (auto f = read_acl(fd, shown, have, present)) return f;
    if (!present) return std::nullopt;  // none left to narrow
    const std::string narrowed = format_acl(without(have, losses));
    if (narrowed != format_acl(have) && ::fsetxattr(fd, kAccessAcl, narrowed.data(), narrowed.size(), 0) != 0)
        return os_failure("set extended attribute " + std::string(kAccessAcl) + " on " + shown, errno);
    return std::nullopt;
}

// Named entries that the old file's ACL gained (`now` has them, `before`
// not) and that may give a user or group less than the new file does: each
// goes onto the new file, read just before, narrowed to what it gives
// everybody it does not name, so that it only ever takes away. What such an
// entry gives beyond that is not carried, and reported.
std::optional<Failure> add_denials(int fd, const Acl& before, const Acl& now, const std::string& shown,
                                   Followed& followed) {
    const AclEntry* mask = find_tag(now, kMask);
    std::vector<AclEntry> added;
    for (AclEntry e : now) {
        if (!named(e) || find_entry(before, e)) continue;
        e.perm &= mask ? mask->perm : 07;
        added.push_back(e);
    }
    if (added.empty()) return std::nullopt;
    Acl acl;
    bool present = false;
    if (auto f = read_acl(fd, shown, acl, present)) return f;
    if (!present) {
        struct stat st {};
        if (const int err = status_of(fd, st)) return os_failure("read the status of " + shown, err);
        acl = acl_of_mode(st.st_mode);
    }
    const UnnamedShare share = unnamed_share(acl);
    bool changed = false;
    for (const auto& e : added) {
        if (e.perm & ~share.least) add_once(followed.gained, "extended attribute " + std::string(kAccessAcl));
        if (!(share.most & ~e.perm) || find_entry(acl, e)) continue;  // it takes nothing away
        acl.push_back({e.tag, static_cast<std::uint16_t>(e.perm & share.least), e.id});
        changed = true;
    }
    if (!changed) return std::nullopt;
    // The mask of an ACL made from the mode keeps the owning group's bits.
    if (!find_tag(acl, kMask)) {
        const AclEntry* group = find_tag(acl, kGroupObj);
        acl.push_back({kMask, static_cast<std::uint16_t>(group ? group->perm : 0), 0});
    }
    std::sort(acl.begin(), acl.end(), [](const AclEntry& a, const AclEntry& b) { return a.key() < b.key(); });
    const std::string value = format_acl(acl);
    if (::fsetxattr(fd, kAccessAcl, value.data(), value.size(), 0) != 0)
        return os_failure("set extended attribute " + std::string(kAccessAcl) + " on " + shown, errno);
    return std::nullopt;
}
#endif

// What the old file lost between `before` and `now`, taken from the new one.
std::optional<Failure> take_away(int new_fd, const FileRights& before, const FileRights& now,
                                 const std::string& shown, Followed& followed) {
    struct stat st {};
    if (const int err = status_of(new_fd, st)) return os_failure("read the status of " + shown, err);
    mode_t lost = before.mode & ~now.mode;
    // The new file's group, the old file's until it moved to another, may
    // do only what the old file now gives it.
    const std::uint16_t group_lost = 07 & ~group_permission(now, st.st_gid);
#ifdef __linux__
    Acl acl_before, acl_now;
    const bool had_acl = acl_of(before, acl_before);
    const bool has_acl = acl_of(now, acl_now);
    const bool acl_goes = had_acl && !now.attributes.count(kAccessAcl);
    if (had_acl && !acl_goes && !has_acl)
        return Failure{"read extended attribute " + std::string(kAccessAcl) + " of the file it replaced", 0,
                       "it does not read as an ACL"};
    // That group's share is the group bits where the new file keeps no ACL,
    // else its owning group's entry.
    AclLosses losses = acl_losses(acl_before, acl_now);
    if (!had_acl || acl_goes)
        lost |= static_cast<mode_t>(group_lost) << 3;
    else if (group_lost && st.st_gid != now.gid)
        losses.narrowed.push_back({kGroupObj, group_lost, 0});
    if (lost || acl_goes) {
        if (auto f = narrow_mode(new_fd, lost, acl_goes, shown)) return f;
    }
    if (had_acl) {
        if (auto f = narrow_acl(new_fd, losses, acl_goes, shown)) return f;
    }
    for (const auto& [name, value] : before.attributes) {
        if (name == kAccessAcl) continue;
        const auto still = now.attributes.find(name);
        // No capability wider than the old file's: one whose value changed
        // at all goes, as no read tells a narrowing from a widening.
        const bool changed = still != now.attributes.end() && still->second != value;
        if (still != now.attributes.end() && !(changed && name == kCapability)) continue;
        if (::fremovexattr(new_fd, name.c_str()) != 0 && errno != ENODATA)
            return os_failure("remove extended attribute " + name + " from " + shown, errno);
        if (changed) add_once(followed.taken_off, "extended attribute " + name);
    }
    if (const unsigned lost_flags = before.flags & ~now.flags) {
        unsigned have = 0;
        if (auto f = read_flags(new_fd, shown, have)) return f;
        if (have & lost_flags) {
            if (const int err = set_carried_flags(new_fd, have & ~lost_flags))
                return os_failure("set the inode flags of " + shown, err);
        }
    }
    if (has_acl) return add_denials(new_fd, acl_before, acl_now, shown, followed);
#else
    (void)followed;
    lost |= static_cast<mode_t>(group_lost) << 3;
    if ((st.st_mode & lost) && ::fchmod(new_fd, st.st_mode & 07777 & ~lost) != 0)
        return os_failure("change the mode of " + shown, errno);
#endif
    return std::nullopt;
}

// The old file went to another owner: the new file follows where this
// process may give it (as root), so that the former owner keeps no right
// that the old file no longer gives it; else that owner is reported.
std::optional<Failure> follow_owner(int new_fd, uid_t owner, const std::string& shown, Followed& followed) {
    struct stat st {};
    if (const int err = status_of(new_fd, st)) return os_failure("read the status of " + shown, err);
    if (st.st_uid == owner || ::fchown(new_fd, owner, static_cast<gid_t>(-1)) == 0) return std::nullopt;
    if (!not_allowed(errno)) return os_failure("change the owner of " + shown, errno);
    add_once(followed.gained, "owner " + std::to_string(owner));
    return std::nullopt;
}

}  // namespace

bool not_allowed(int err) {
    // EINVAL: an owner or an ACL's id that has no meaning here (in a user
    // namespace).
    return err == EPERM || err == EACCES || err == ENOTSUP || err == EOPNOTSUPP || err == EINVAL;
}

std::optional<Failure> read(int fd, const std::string& shown, FileRights& out, std::set<std::string>* unreadable) {
    struct stat first {}, last {};
    if (const int err = status_of(fd, first)) return os_failure("read the status of " + shown, err);
    for (int attempt = 0;; ++attempt) {
        if (unreadable) unreadable->clear();
        if (auto failure = read_attributes(fd, shown, out.attributes, unreadable)) return failure;
        if (auto failure = read_flags(fd, shown, out.flags)) return failure;
        if (const int err = status_of(fd, last)) return os_failure("read the status of " + shown, err);
        // A change between the two reads would pair one mode with another
        // one's ACL.
        if (same_status(first, last)) break;
        if (attempt == 8) return Failure{"read the rights of " + shown, 0, "they changed at every read"};
        first = last;
    }
    out.uid = last.st_uid;
    out.gid = last.st_gid;
    out.mode = last.st_mode & 07777;
    return std::nullopt;
}

// Owner and group first, then the attributes, then the mode: a change of
// owner clears the set-ID bits and a file capability, and an ACL sets the
// group bits. Some of these fail without a word (a chmod drops S_ISGID for
// a group the process is not in), hence the read back.
Given give(int fd, const FileRights& wanted, const std::string& shown, Failure& failure) {
    auto failed = [&](Failure f) {
        failure = std::move(f);
        return not_allowed(failure.err) ? Given::NotAllowed : Given::Failed;
    };
    struct stat st {};
    if (const int err = status_of(fd, st)) return failed(os_failure("stat " + shown, err));
    if ((st.st_uid != wanted.uid || st.st_gid != wanted.gid) && ::fchown(fd, wanted.uid, wanted.gid) != 0)
        return failed(os_failure("change the owner of " + shown, errno));
#ifdef __linux__
    // Read after the change of owner, which may have removed some; the
    // folder's default ACL or a security module may have added others.
    Attributes have;
    if (auto f = read_attributes(fd, shown, have, nullptr)) return failed(std::move(*f));
    for (const auto& [name, value] : have)
        if (!wanted.attributes.count(name) && ::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA)
            return failed(os_failure("remove extended attribute " + name + " from " + shown, errno));
    for (const auto& [name, value] : wanted.attributes) {
        const auto it = have.find(name);
        if ((it == have.end() || it->second != value) &&
            ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            return failed(os_failure("set extended attribute " + name + " on " + shown, errno));
    }
    if (const int err = set_carried_flags(fd, wanted.flags))
        return failed(os_failure("set the inode flags of " + shown, err));
#else
    if (!wanted.attributes.empty()) return failed(os_failure("set extended attributes on " + shown, ENOTSUP));
#endif
    if (::fchmod(fd, wanted.mode) != 0) return failed(os_failure("change the mode of " + shown, errno));
    FileRights made;
    if (auto f = read(fd, shown, made)) return failed(std::move(*f));
    if (made == wanted) return Given::Kept;
    failure = {"give " + shown + " the rights of the file it replaces", 0};
    made.mode = (made.mode & ~kSetIdBits) | (wanted.mode & kSetIdBits);
    return made == wanted ? Given::SetIdBitsLost : Given::NotAllowed;
}

void follow_losses(int new_fd, const FileRights& before, const FileRights& now, const std::string& shown,
                   Followed& followed) {
    if (before == now) return;
    Acl acl_before, acl_now;
    const bool had_acl = acl_of(before, acl_before);
    const bool has_acl = acl_of(now, acl_now);
    const bool acl_goes = had_acl && !now.attributes.count(kAccessAcl);

    if (now.uid != before.uid) {
        if (auto f = follow_owner(new_fd, now.uid, shown, followed)) {
            followed.failed = std::move(f);
            return;
        }
    }

    // Gains, named and left out.
    if (now.gid != before.gid) add_once(followed.gained, "group " + std::to_string(now.gid));
    const bool group_widened = acl_goes && (owning_group_permission(now) & ~owning_group_permission(before));
    if ((now.mode & ~before.mode) || group_widened) add_once(followed.gained, "mode " + octal_mode(now.mode));
    for (const auto& [name, value] : now.attributes) {
        const auto was = before.attributes.find(name);
        bool gained = was == before.attributes.end() || was->second != value;
        if (gained && name == kAccessAcl && has_acl && (had_acl || was == before.attributes.end()))
            gained = acl_gained(had_acl ? acl_before : acl_of_mode(before.mode), acl_now);
        if (name == kCapability && was != before.attributes.end()) gained = false;  // taken off instead
        if (gained) add_once(followed.gained, "extended attribute " + name);
    }
#ifdef __linux__
    add_flag_names(followed.gained, now.flags & ~before.flags);
#endif

    // Losses, taken away: the mode first, which narrows an ACL's mask, then
    // the ACL, then the other attributes.
    followed.failed = take_away(new_fd, before, now, shown, followed);
}

std::optional<std::string> cleared_by_write(int fd, const std::string& shown, const FileRights& before) {
    const bool had_capability = before.attributes.count(kCapability);
    if (!(before.mode & kSetIdBits) && !had_capability) return std::nullopt;
    std::set<std::string> unreadable;
    FileRights after;
    if (auto f = read(fd, shown, after, &unreadable))
        return "the rights of " + shown + " could not be read back: " + f->what + ": " +
               (f->err ? std::strerror(f->err) : f->why);
    std::vector<std::string> lost;
    if (const mode_t bits = before.mode & kSetIdBits & ~after.mode) lost.push_back("mode " + octal_mode(after.mode | bits));
    if (had_capability && !after.attributes.count(kCapability))
        lost.push_back("extended attribute " + std::string(kCapability));
    if (lost.empty()) return std::nullopt;
    const bool both = lost.size() == 2;
    return lost[0] + (both ? " and " + lost[1] : "") + " lost on " + shown + ": a write in place clears " +
           (both ? "them" : "it");
}

std::string set_id_bits_not_kept(const std::string& shown, mode_t mode) {
    return "mode " + octal_mode(mode) + " cannot be kept on " + shown +
           ": this user may not set its set-user-ID or set-group-ID bit";
}

}  // namespace kit::configuration::rights

#endif
