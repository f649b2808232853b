#include "kit/ostrel/configuration/persistor.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <system_error>
#include <vector>

#include "kit/common/file_helpers/file_helpers.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#endif

namespace fs = std::filesystem;

namespace kit::configuration {
namespace {

platform::ErrorPtr os_error(const std::string& what, int err) {
    return platform::make_error(what + ": " + std::strerror(err));
}

platform::ErrorPtr fs_error(const std::string& what, const std::error_code& ec) {
    return platform::make_error(what + ": " + ec.message());
}

// Creates the missing folders above `file`, each owner-only, whatever the
// umask. Folders that exist are left as they are.
platform::ErrorPtr create_parent_folders(const fs::path& file) {
    const fs::path parent = file.parent_path();
    if (parent.empty()) return nullptr;
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = parent; !p.empty(); p = p.parent_path()) {
        if (fs::exists(p, ec)) break;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!fs::create_directory(*it, ec)) {
            if (ec) return fs_error("mkdir " + it->string(), ec);
            continue;  // someone else made it meanwhile
        }
        fs::permissions(*it, fs::perms::owner_all, fs::perm_options::replace, ec);
        if (ec) return fs_error("chmod " + it->string(), ec);
    }
    return nullptr;
}

enum class ReadStatus { Ok, Missing, Failed };

#ifdef _WIN32
ReadStatus read_whole_file(const fs::path& file, std::string& out, platform::ErrorPtr& error) {
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        if (!ec || ec == std::errc::no_such_file_or_directory) return ReadStatus::Missing;
    }
    if (fs::is_directory(file, ec)) {
        error = platform::make_error("read " + file.string() + ": Is a directory");
        return ReadStatus::Failed;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = os_error("open " + file.string(), errno);
        return ReadStatus::Failed;
    }
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) {
        error = platform::make_error("read " + file.string() + ": read failed");
        return ReadStatus::Failed;
    }
    out = s.str();
    return ReadStatus::Ok;
}
#else
// Plain reads: a stream gives a folder or a failing read back as no bytes,
// which would then be taken for empty content.
ReadStatus read_whole_file(const fs::path& file, std::string& out, platform::ErrorPtr& error) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) return ReadStatus::Missing;
        error = os_error("open " + file.string(), err);
        return ReadStatus::Failed;
    }
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            error = os_error("read " + file.string(), err);
            return ReadStatus::Failed;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    out = std::move(bytes);
    return ReadStatus::Ok;
}
#endif

#ifdef _WIN32
// The file a save really replaces: a symbolic link keeps pointing at it.
fs::path save_target(const fs::path& file) {
    fs::path target = file;
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(target, ec); ++hops) {
        const fs::path link = fs::read_symlink(target, ec);
        if (ec) break;
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    return target;
}

platform::ErrorPtr save_file(const fs::path& file, const std::string& bytes) {
    const fs::path target = save_target(file);
    const fs::path temp = target.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(temp, ec);
            return platform::make_error("write " + temp.string() + ": write failed");
        }
    }
    if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        std::error_code ec;
        fs::remove(temp, ec);
        return platform::make_error("rename " + temp.string() + ": failed");
    }
    return nullptr;
}
#else
// An open descriptor, closed at scope end.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now: 0, or the errno of close.
    int close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

fs::path folder_of(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

// Where a save writes: the folder, opened once so that every step lands in
// it even when its path is swapped meanwhile, and the file's name there.
// `shown` is the file's path for messages.
struct SaveTarget {
    FileDescriptor folder;
    std::string name;
    fs::path shown;
};

// The target of the link `name` in `folder`; false when it is no link.
bool read_link_at(int folder, const std::string& name, std::string& target) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// A folder to work in, relative to `at`; one that this process may pass
// through and write but not list still takes a save.
int open_folder(int at, const fs::path& path) {
    int fd = ::openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
    if (fd < 0 && errno == EACCES) fd = ::openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
    return fd;
}

// Opens the folder of `file`; a symbolic link at the file itself is
// followed, each hop from the folder reached so far, so the link keeps
// pointing at the file a save replaces.
platform::ErrorPtr open_save_target(const fs::path& file, SaveTarget& target) {
    target.shown = file;
    target.folder.reset(open_folder(AT_FDCWD, folder_of(file)));
    if (target.folder.get() < 0) return os_error("open " + folder_of(file).string(), errno);
    target.name = file.filename().string();
    std::string link;
    for (int hops = 0; hops < 40 && read_link_at(target.folder.get(), target.name, link); ++hops) {
        const fs::path to(link);
        target.shown = to.is_absolute() ? to : folder_of(target.shown) / to;
        const int next = open_folder(target.folder.get(), folder_of(to));
        if (next < 0) return os_error("open " + folder_of(target.shown).string(), errno);
        target.folder.reset(next);
        target.name = to.filename().string();
    }
    if (target.name.empty() || target.name == "." || target.name == "..")
        return os_error("open " + target.shown.string(), EISDIR);
    return nullptr;
}

// A save's temporary file is ".<name>.tmp-" and six random letters or
// digits. Its save holds an flock on it from creation until the rename, so
// one that can be locked was left by a save that was killed. (flock rather
// than fcntl locks: those do not exclude another descriptor of the same
// process.)
constexpr std::size_t kTempSuffixLength = 6;

std::string temp_prefix(const std::string& name) { return "." + name + ".tmp-"; }

void remove_abandoned_temps(int folder, const std::string& prefix) {
    const int listing_fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) return;
    DIR* listing = ::fdopendir(listing_fd);
    if (!listing) {
        ::close(listing_fd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name.size() != prefix.size() + kTempSuffixLength || name.substr(0, prefix.size()) != prefix) continue;
        const int raw = ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (raw < 0) continue;
        FileDescriptor fd(raw);
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its save is still running
        // The name must still be the file locked: not one renamed away meanwhile.
        struct stat held {}, named {};
        if (::fstat(fd.get(), &held) == 0 && S_ISREG(held.st_mode) &&
            ::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(held, named))
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(listing);
}

// Six letters or digits that nobody can guess, so that nobody can make
// the names a save will take beforehand; empty when no random source works.
std::string random_suffix() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint64_t bits = 0;
    try {
        std::random_device source;
        bits = (std::uint64_t{source()} << 32) | source();
    } catch (const std::exception&) {
        return {};
    }
    std::string suffix;
    for (std::size_t i = 0; i < kTempSuffixLength; ++i, bits /= 62) suffix += kLetters[bits % 62];
    return suffix;
}

// A new owner-only temporary file in `folder`, locked; -1 with errno on
// failure. O_EXCL: never a file or link that somebody put there.
int create_locked_temp(int folder, const std::string& prefix, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string suffix = random_suffix();
        if (suffix.empty()) {
            errno = EIO;
            return -1;
        }
        name = prefix + suffix;
        const int fd =
            ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        int locked;
        do locked = ::flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) return fd;  // no locks here, so no save removes it either
        // Another save may have taken it for abandoned before the lock was held.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_file(held, named))
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// A file's extended attributes by name; an ACL is one of them.
using Attributes = std::map<std::string, std::string>;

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
#endif

// 0, or the errno of the read that failed.
int read_attributes(int fd, Attributes& out) {
    out.clear();
#ifdef __linux__
    std::string names;
    if (!read_sized(names, [fd](char* buffer, std::size_t size) { return ::flistxattr(fd, buffer, size); }))
        return errno == ENOTSUP ? 0 : errno;  // a file system without them has none
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        std::string value;
        if (!read_sized(value, [&](char* buffer, std::size_t size) {
                return ::fgetxattr(fd, name.c_str(), buffer, size);
            })) {
            if (errno == ENODATA) continue;  // removed since it was listed
            return errno;
        }
        out.emplace(name, std::move(value));
    }
#else
    (void)fd;
#endif
    return 0;
}

// Who may do what with a file: all that a save carries over to the new one.
struct FileRights {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;  // all twelve bits
    Attributes attributes;
    bool operator==(const FileRights&) const = default;
};

// 0, or the errno of the read that failed. `stated` takes the file's
// status too, where given.
int read_rights(int fd, FileRights& out, struct stat* stated = nullptr) {
    struct stat own {};
    struct stat& st = stated ? *stated : own;
    if (::fstat(fd, &st) != 0) return errno;
    out.uid = st.st_uid;
    out.gid = st.st_gid;
    out.mode = st.st_mode & 07777;
    return read_attributes(fd, out.attributes);
}

std::string octal_mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The set-ID bits of a file of another group than this user's (or of
// another owner) cannot be set by this user, and the kernel clears them
// when it writes: no way of saving keeps them.
platform::ErrorPtr set_id_bits_error(const fs::path& shown, mode_t mode, bool written) {
    return platform::make_error(std::string(written ? "saved, but mode " : "mode ") + octal_mode(mode) +
                                (written ? " lost" : " cannot be kept") + " on " + shown.string() +
                                ": this user may not set its set-user-ID or set-group-ID bit");
}

// Errors that say this process may not give a file that right, as against
// those of a step that went wrong (no room, a quota, an I/O error). EINVAL:
// an owner or an ACL's id that has no meaning here (in a user namespace).
bool not_allowed(int err) {
    return err == EPERM || err == EACCES || err == ENOTSUP || err == EOPNOTSUPP || err == EINVAL;
}

enum class Given { Kept, NotAllowed, SetIdBitsLost, Failed };

// The step of giving rights that failed: what it did and its errno (0 when
// every step went through but the file did not read back as it should).
struct GiveFailure {
    std::string what;
    int err = 0;
};

// Makes the file's owner and group, extended attributes and mode those
// wanted, in that order: a change of owner clears the set-ID bits and a
// file capability, and an ACL sets the group bits. Kept only when the file
// then reads back the same in all of them, since some of these changes fail
// without a word (a chmod drops S_ISGID for a group the process is not in).
// No write may follow: it would clear set-ID bits and a file capability.
Given give_rights(int fd, const FileRights& wanted, const std::string& shown, GiveFailure& failure) {
    auto failed = [&](std::string what, int err) {
        failure = {std::move(what), err};
        return not_allowed(err) ? Given::NotAllowed : Given::Failed;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed("stat " + shown, errno);
    if ((st.st_uid != wanted.uid || st.st_gid != wanted.gid) && ::fchown(fd, wanted.uid, wanted.gid) != 0)
        return failed("change the owner of " + shown, errno);
#ifdef __linux__
    // Read after the change of owner, which may have removed some; the
    // folder's default ACL or a security module may have added others.
    Attributes have;
    if (const int err = read_attributes(fd, have)) return failed("read the extended attributes of " + shown, err);
    for (const auto& [name, value] : have)
        if (!wanted.attributes.count(name) && ::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA)
            return failed("remove extended attribute " + name + " from " + shown, errno);
    for (const auto& [name, value] : wanted.attributes) {
        const auto it = have.find(name);
        if ((it == have.end() || it->second != value) &&
            ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            return failed("set extended attribute " + name + " on " + shown, errno);
    }
#else
    if (!wanted.attributes.empty()) return failed("set extended attributes on " + shown, ENOTSUP);
#endif
    if (::fchmod(fd, wanted.mode) != 0) return failed("change the mode of " + shown, errno);
    FileRights made;
    if (const int err = read_rights(fd, made)) return failed("read the rights of " + shown, err);
    if (made == wanted) return Given::Kept;
    failure = {"give " + shown + " the rights of the file it replaces", 0};
    made.mode = (made.mode & ~mode_t{06000}) | (wanted.mode & 06000);
    return made == wanted ? Given::SetIdBitsLost : Given::NotAllowed;
}

platform::ErrorPtr give_error(const GiveFailure& failure) {
    if (failure.err == 0) return platform::make_error(failure.what + ": they did not read back the same");
    return os_error(failure.what, failure.err);
}

// The file a save replaces, open for writing.
struct OldFile {
    int fd;
    struct stat st;
};

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The rights of the old file are read just before the new one takes them.
// When its owner changed them while the save ran (took a right away, say),
// the new file, which now has the name, takes them as they are now: unless
// it was changed itself since the rename, which is newer still.
platform::ErrorPtr follow_rights_changed_meanwhile(int old_fd, int new_fd, const FileRights& given,
                                                   const struct stat& renamed, const fs::path& shown) {
    auto error = [&](platform::ErrorPtr cause) {
        return platform::make_error("saved, but the rights of " + shown.string() +
                                    " changed while it was saved and could not be given to it: " + cause->message());
    };
    FileRights now;
    if (const int err = read_rights(old_fd, now))
        return error(os_error("read the rights of the file it replaced", err));
    if (now == given) return nullptr;
    FileRights have;
    struct stat st {};
    if (const int err = read_rights(new_fd, have, &st))
        return error(os_error("read the rights of " + shown.string(), err));
    if (have != given || !same_time(st.st_ctim, renamed.st_ctim)) return nullptr;
    GiveFailure failure;
    switch (give_rights(new_fd, now, shown.string(), failure)) {
        case Given::Kept: return nullptr;
        case Given::SetIdBitsLost: return error(set_id_bits_error(shown, now.mode, false));
        case Given::NotAllowed:
        case Given::Failed: return error(give_error(failure));
    }
    return nullptr;
}

enum class Replaced { Done, Failed, NotKept };

// Writes the bytes to a new file in the target's folder and renames it over
// the name, so a crash leaves the old content or the new, whole. With an old
// file the new one takes all its rights after its last write; NotKept when
// this process may not give them (nothing then changed). The bytes only ever
// stand in a file that grants what the old one granted, or in the saver's
// own owner-only one.
Replaced replace_by_rename(const SaveTarget& target, const std::string& bytes, const OldFile* old,
                           platform::ErrorPtr& error) {
    const int folder = target.folder.get();
    std::string temp;
    const int raw = create_locked_temp(folder, temp_prefix(target.name), temp);
    if (raw < 0) {
        const int err = errno;
        if (old && (err == EACCES || err == EPERM)) return Replaced::NotKept;
        error = os_error("create temporary file in " + folder_of(target.shown).string(), err);
        return Replaced::Failed;
    }
    FileDescriptor fd(raw);
    const std::string temp_shown = (folder_of(target.shown) / temp).string();
    auto fail = [&](platform::ErrorPtr cause) {
        ::unlinkat(folder, temp.c_str(), 0);
        error = std::move(cause);
        return Replaced::Failed;
    };
    // A new file is 0600 whatever the umask; an old file's rights come last.
    if (!old && ::fchmod(fd.get(), 0600) != 0) return fail(os_error("chmod " + temp_shown, errno));
    if (const int err = write_all(fd.get(), bytes)) return fail(os_error("write " + temp_shown, err));
    FileRights given;
    if (old) {
        GiveFailure failure;
        if (const int err = read_rights(old->fd, given)) {
            if (!not_allowed(err)) return fail(os_error("read the rights of " + target.shown.string(), err));
            ::unlinkat(folder, temp.c_str(), 0);
            return Replaced::NotKept;
        }
        switch (give_rights(fd.get(), given, temp_shown, failure)) {
            case Given::Kept: break;
            case Given::NotAllowed: ::unlinkat(folder, temp.c_str(), 0); return Replaced::NotKept;
            case Given::SetIdBitsLost: return fail(set_id_bits_error(target.shown, given.mode, false));
            case Given::Failed: return fail(give_error(failure));
        }
    }
    if (::fsync(fd.get()) != 0) return fail(os_error("sync " + temp_shown, errno));
    // Still locked: the descriptor stays open until the name is gone.
    if (::renameat(folder, temp.c_str(), folder, target.name.c_str()) != 0) {
        const int err = errno;
        if (old && (err == EACCES || err == EPERM)) {
            ::unlinkat(folder, temp.c_str(), 0);
            return Replaced::NotKept;
        }
        return fail(os_error("rename " + temp_shown + " to " + target.shown.string(), err));
    }
    struct stat renamed {};
    const bool stated = ::fstat(fd.get(), &renamed) == 0;
    ::fsync(folder);  // the rename itself made durable
    // After the sync: a change of the old file that waited for the rename
    // has landed by then.
    if (old && stated) error = follow_rights_changed_meanwhile(old->fd, fd.get(), given, renamed, target.shown);
    return error ? Replaced::Failed : Replaced::Done;
}

// Room for `size` bytes from the start of the file, taken before a byte of
// the old content is given up, so that a full disk or a quota fails the
// save with the old content whole. 0 also where the file system cannot
// reserve room; then the write goes ahead as it would without.
int reserve_room(int fd, std::size_t size) {
#ifdef __linux__
    if (size == 0) return 0;
    int done;
    do done = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
    while (done != 0 && errno == EINTR);
    if (done != 0 && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
#else
    (void)fd;
    (void)size;
#endif
    return 0;
}

// The rights that a write in place checks: attributes that this process
// may not read are left out, as the write leaves them to the kernel.
int read_rights_in_place(int fd, FileRights& out) {
    const int err = read_rights(fd, out);
    if (!err || !not_allowed(err)) return err;
    out.attributes.clear();
    return 0;
}

// A write clears set-ID bits and removes a file capability unless the
// writer may keep them. What it took is given back where this process may,
// and what it cannot give back is reported. A change that is not one a
// write makes was somebody else's, made meanwhile, and stays.
platform::ErrorPtr give_back_what_the_write_took(int fd, const FileRights& before, const fs::path& shown) {
    FileRights after;
    if (const int err = read_rights_in_place(fd, after))
        return os_error("saved, but the rights of " + shown.string() + " could not be read back", err);
    FileRights restored = after;
    restored.mode |= before.mode & 06000;
    for (const auto& attribute : before.attributes) restored.attributes.insert(attribute);
    if (after == before || restored != before) return nullptr;
    if (after.mode != before.mode) ::fchmod(fd, before.mode);
    std::map<std::string, int> refused;
#ifdef __linux__
    for (const auto& [name, value] : before.attributes)
        if (!after.attributes.count(name) && ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            refused.emplace(name, errno);
#endif
    if (const int err = read_rights_in_place(fd, after))
        return os_error("saved, but the rights of " + shown.string() + " could not be read back", err);
    if ((after.mode & 07777) != before.mode) return set_id_bits_error(shown, before.mode, true);
    for (const auto& [name, value] : before.attributes)
        if (!after.attributes.count(name)) {
            const auto it = refused.find(name);
            return os_error("saved, but extended attribute " + name + " lost on " + shown.string(),
                            it == refused.end() ? EIO : it->second);
        }
    return nullptr;
}

// The file's own content replaced through `fd`: the only way that keeps a
// second name, an owner this process cannot give, or a folder that takes no
// new file. Room for the new bytes is reserved first, they are written over
// the old ones from the start and the file is cut to their length: a full
// disk fails it with the old content whole, a crash can leave it mixed.
platform::ErrorPtr write_in_place(int fd, const struct stat& old, const fs::path& shown, const std::string& bytes) {
    if (!S_ISREG(old.st_mode)) {  // a FIFO or a device takes the bytes as they come
        if (const int err = write_all(fd, bytes)) return os_error("write " + shown.string(), err);
        return nullptr;
    }
    // As they are now: a change made since the save began is the owner's.
    FileRights before;
    if (const int err = read_rights_in_place(fd, before)) return os_error("read the rights of " + shown.string(), err);
    if (const int err = reserve_room(fd, bytes.size()))
        return os_error("reserve room for " + std::to_string(bytes.size()) + " bytes in " + shown.string(), err);
    // The descriptor was opened without O_APPEND and has not moved: this
    // writes from the start.
    if (const int err = write_all(fd, bytes)) return os_error("write " + shown.string(), err);
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return os_error("truncate " + shown.string(), errno);
    if (::fsync(fd) != 0) return os_error("sync " + shown.string(), errno);
    return give_back_what_the_write_took(fd, before, shown);
}

platform::ErrorPtr save_file(const fs::path& file, const std::string& bytes) {
    SaveTarget target;
    if (auto err = open_save_target(file, target)) return err;
    remove_abandoned_temps(target.folder.get(), temp_prefix(target.name));
    // Opening the old file for writing first: a file this process may not
    // write is refused, as a write in place would be, and stays untouched.
    // O_NOFOLLOW: a link put there since it was followed is not followed
    // into another folder.
    const int raw = ::openat(target.folder.get(), target.name.c_str(),
                             O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (raw < 0) {
        const int err = errno;
        if (err != ENOENT) return os_error("open " + target.shown.string(), err);
        platform::ErrorPtr error;
        replace_by_rename(target, bytes, nullptr, error);
        return error;
    }
    FileDescriptor fd(raw);
    OldFile old{fd.get(), {}};
    if (::fstat(fd.get(), &old.st) != 0) return os_error("stat " + target.shown.string(), errno);
    if (S_ISREG(old.st.st_mode) && old.st.st_nlink == 1) {
        platform::ErrorPtr error;
        if (replace_by_rename(target, bytes, &old, error) != Replaced::NotKept) return error;
    }
    // O_NONBLOCK only kept the open from waiting on a FIFO.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (auto err = write_in_place(fd.get(), old.st, target.shown, bytes)) return err;
    if (const int err = fd.close()) return os_error("close " + target.shown.string(), err);
    return nullptr;
}
#endif

}  // namespace

PersistError::PersistError(std::string path, platform::ErrorPtr cause)
    : platform::Error(path + ": " + (cause ? cause->message() : std::string("failed"))),
      path_(std::move(path)),
      cause_(std::move(cause)) {}

DiskPersistor::DiskPersistor(std::string filePath) : filePath_(std::move(filePath)) {}

bool DiskPersistor::Exists() const { return file_helpers::FileExists(filePath_); }

platform::Result<void> DiskPersistor::Load(DataInterface& data) {
    auto wrap = [&](platform::ErrorPtr cause) -> platform::Result<void> {
        return std::make_shared<const PersistError>(filePath_, std::move(cause));
    };
    if (auto err = create_parent_folders(filePath_)) return wrap(err);
    std::string bytes;
    platform::ErrorPtr error;
    switch (read_whole_file(filePath_, bytes, error)) {
        case ReadStatus::Missing: return Save(data);
        case ReadStatus::Failed: return wrap(error);
        case ReadStatus::Ok: break;
    }
    if (auto result = data.Unmarshal(bytes); !result) return wrap(result.error());
    return {};
}

platform::Result<void> DiskPersistor::Save(const DataInterface& data) {
    auto bytes = data.Marshal();
    if (!bytes) return std::make_shared<const PersistError>(filePath_, bytes.error());
    if (auto err = save_file(filePath_, *bytes))
        return std::make_shared<const PersistError>(filePath_, err);
    return {};
}

std::shared_ptr<Persistor> NewDiskPersistor(std::string filePath) {
    return std::make_shared<DiskPersistor>(std::move(filePath));
}

}  // namespace kit::configuration
