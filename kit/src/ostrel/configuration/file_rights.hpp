#pragma once
// Who may do what with a file that a save replaces: read, compared, given to
// the new file and taken away from it.
//
// The rule that every step here keeps: a step that changes a file's rights
// on the strength of something it read earlier only ever takes rights away.
// It never adds a permission bit, an ACL entry, an attribute or a capability,
// and never sets a whole mode read before. A stale or half-read view can then
// at worst leave a right out, which the save reports, and never hand one
// out. Two steps give rights, each from a read made just before: the new
// file of a save by rename takes the old file's rights before it has the
// name, and a write in place gives back what it took itself only where the
// file still reads exactly as it left it.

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
    bool operator==(const FileRights&) const = default;
};

// A step that failed: what it did, with the file's path, and its errno (0
// when every call went through but the file did not read back as it should).
struct Failure {
    std::string what;
    int err = 0;
};

// Errors that say this process may not give or read that right, as against
// a step that went wrong (no room, a quota, an I/O error).
bool not_allowed(int err);

// The rights of the file behind `fd`, read again until its status stayed
// the same across the read, so that the mode and the ACL belong together.
// With `unreadable` an attribute this process may not read (a user.* one
// without read permission) is left out and named there instead of failing.
std::optional<Failure> read(int fd, const std::string& shown, FileRights& out,
                            std::set<std::string>* unreadable = nullptr);

enum class Given { Kept, NotAllowed, SetIdBitsLost, Failed };

// Gives the new file of a save by rename, still the saver's own, the rights
// of the file it replaces, read just before; Kept only when they read back
// the same. No write may follow: it would clear set-ID bits and a file
// capability.
Given give(int fd, const FileRights& wanted, const std::string& shown, Failure& failure);

// What the check after a rename found and did.
struct Followed {
    // What the old file gained meanwhile and the new one did not take, by
    // name ("mode 0640", "extended attribute user.x").
    std::vector<std::string> gained;
    std::optional<Failure> failed;
};

// Takes away from the new file (`new_fd`) what the old one lost between
// `before` and `now`, each change computed from a read of the new file made
// just before it; what the old file gained is added to `followed.gained`.
void follow_losses(int new_fd, const FileRights& before, const FileRights& now, const std::string& shown,
                   Followed& followed);

// What a write in place took off the file before it wrote, so that the
// write itself takes nothing, and how the file was left then.
struct TakenForWrite {
    mode_t set_id_bits = 0;            // that the file had
    bool set_id_bits_taken = false;    // by the save itself
    std::optional<std::string> capability;  // that the file had
    int capability_refused = 0;        // errno of taking it, 0: taken
    FileRights left;                   // as read before, less what was taken
};

// A write clears set-ID bits and removes a file capability unless the
// writer may keep them: the save takes them away itself first.
std::optional<Failure> take_before_write(int fd, const std::string& shown, TakenForWrite& taken);

// After the write: gives back what the save took, only where the file still
// has exactly the rights the save left it (anything else is somebody's
// change, which stays as made). What the file lacks then is reported as
// lost: the text of the report, or nothing.
std::optional<std::string> give_back_after_write(int fd, const std::string& shown, const TakenForWrite& taken);

// "mode 2660 cannot be kept on <path>" and its kin.
std::string set_id_bits_lost(const std::string& shown, mode_t mode, bool written);

}  // namespace kit::configuration::rights

#endif
