#pragma once
// Who may do what with a file that a save replaces: read, compared, given to
// the new file and taken away from it.
//
// Only `give` hands out rights: to the new file of a save by rename, from a
// read of the old file made just before, while the new file is still the
// saver's own and before it has the name. Every other step that changes a
// file's rights on the strength of something it read earlier only ever takes
// rights away. The check after the rename (`follow_losses`) narrows
// permission bits and ACL entries, removes attributes, adds an ACL entry
// only where it gives less than the new file did, and hands the new file to
// the owner that the old one went to, who holds the old file's owner rights
// already. It never sets a whole mode or ACL read before. A stale or
// half-read view can then at worst leave a right out, which the save
// reports, and never hand one out. Each step works from a read of the file
// it changes made just before it. A write in place changes no right at all
// and only reports what the kernel cleared (`cleared_by_write`). The inode
// flags count among the rights: given the same way, a flag that the old
// file lost is cleared on the new one, one that it gained is reported.

#ifndef _WIN32

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kit::configuration::rights {

// A file's extended attributes by name; an ACL is one of them.
using Attributes = std::map<std::string, std::string>;

// All that a save carries over from the old file to the new one.
struct FileRights {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;  // all twelve bits
    Attributes attributes;
    // The inode flags (chattr's) that a user may set and a new file can
    // carry: s, u, c, S, d, A, j, t, C, m. Immutable and append-only are not
    // among them: a file with either cannot be opened to be saved.
    unsigned flags = 0;
    bool operator==(const FileRights&) const = default;
};

// A step that failed: what it did, with the file's path, and its errno, or
// when every call went through but the outcome was wrong, why instead.
struct Failure {
    std::string what;
    int err = 0;
    std::string why = "they did not read back the same";
};

// Errors that say this process may not give or read that right, as against
// a step that went wrong (no room, a quota, an I/O error).
bool not_allowed(int err);

// The rights of the file behind `fd`, read again until its status stayed
// the same across the read, so that the mode and the ACL belong together; a
// failure when it never did. With `unreadable` an attribute this process
// may not read (a user.* one without read permission) is left out and named
// there instead of failing.
std::optional<Failure> read(int fd, const std::string& shown, FileRights& out,
                            std::set<std::string>* unreadable = nullptr);

enum class Given { Kept, NotAllowed, SetIdBitsLost, Failed };

// Gives the new file of a save by rename, still the saver's own, the rights
// of the file it replaces, read just before; Kept only when they read back
// the same. No write may follow: it would clear set-ID bits and a file
// capability.
Given give(int fd, const FileRights& wanted, const std::string& shown, Failure& failure);

// What the checks after a rename found and did.
struct Followed {
    // What the old file gained meanwhile and the new one did not take, by
    // name ("mode 0640", "extended attribute user.x").
    std::vector<std::string> gained;
    // What the new file lost because the old one's changed in a way that
    // cannot be followed by narrowing (a file capability's value).
    std::vector<std::string> taken_off;
    std::optional<Failure> failed;
};

// Takes away from the new file (`new_fd`) what the old one lost between
// `before` and `now`, each change computed from a read of the new file made
// just before it: its mode, ACL and attributes; what a named ACL entry that
// the old file gained denies a user or group; and, when the old file moved
// to another group, what the new file's group may do beyond what the old
// file now gives that group. A changed capability is taken off. When the old
// file went to another owner, the new one follows where this process may
// give it. What the old file gained, and what could not be followed, is
// added to `followed.gained`.
void follow_losses(int new_fd, const FileRights& before, const FileRights& now, const std::string& shown,
                   Followed& followed);

// After a write in place, whether it succeeded or not: what the file had in
// `before`, read just before the write, that a write clears (set-ID bits, a
// file capability) and that it lacks now, as the text of a report ("mode
// 4600 lost on <path>: ..."); nothing when nothing is missing.
std::optional<std::string> cleared_by_write(int fd, const std::string& shown, const FileRights& before);

// "mode 2660 cannot be kept on <path>": set-ID bits that no way of saving
// keeps.
std::string set_id_bits_not_kept(const std::string& shown, mode_t mode);

}  // namespace kit::configuration::rights

#endif
