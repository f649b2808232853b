// The disk persistor: a record's file read whole, and saved by a new file
// renamed over it, or where that cannot keep the file what it was, by a
// write in place; each save in the folder it opened, with interrupts held
// off until the file is whole.

#include "kit/ostrel/configuration/persistor.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "file_rights.hpp"
#include "save_signals.hpp"
#include "kit/common/file_helpers/file_helpers.hpp"
#include "kit/ostrel/terminal/standard_streams.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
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
    bool path_only = false;  // a folder that cannot be listed, nor synced
    // The name is a descriptor link (/proc/self/fd/N, which /dev/stdout and
    // /dev/fd/N lead to): what it opens is written, never replaced by name,
    // as the name it reads as may be a pipe's, or another process's file.
    bool through_descriptor = false;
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
// through and write but not list still takes a save, opened for its path
// only.
int open_folder(int at, const fs::path& path, bool& path_only) {
    int fd = ::openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    path_only = false;
#ifdef O_PATH
    if (fd < 0 && errno == EACCES) {
        fd = ::openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        path_only = true;
    }
#endif
    return fd;
}

// Whether the folder is in /proc, whose links open what a process holds
// rather than name it.
bool in_proc(int folder) {
#ifdef __linux__
    struct statfs info {};
    return ::fstatfs(folder, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
#else
    (void)folder;
    return false;
#endif
}

// Opens the folder of `file`; a symbolic link at the file itself is
// followed, each hop from the folder reached so far, so the link keeps
// pointing at the file a save replaces.
platform::ErrorPtr open_save_target(const fs::path& file, SaveTarget& target) {
    target.shown = file;
    target.folder.reset(open_folder(AT_FDCWD, folder_of(file), target.path_only));
    if (target.folder.get() < 0) return os_error("open " + folder_of(file).string(), errno);
    target.name = file.filename().string();
    std::string link;
    for (int hops = 0; hops < 40 && read_link_at(target.folder.get(), target.name, link); ++hops) {
        if (in_proc(target.folder.get())) {
            target.through_descriptor = true;
            break;
        }
        const fs::path to(link);
        target.shown = to.is_absolute() ? to : folder_of(target.shown) / to;
        const int next = open_folder(target.folder.get(), folder_of(to), target.path_only);
        if (next < 0) return os_error("open " + folder_of(target.shown).string(), errno);
        target.folder.reset(next);
        target.name = to.filename().string();
    }
    if (target.name.empty() || target.name == "." || target.name == "..")
        return os_error("open " + target.shown.string(), EISDIR);
    return nullptr;
}

// A save's temporary file is ".ostrel-tmp-" and ten letters or digits, a
// name that fits whatever the file's own name is. Its save holds an flock
// on it from creation until the rename, so one that can be locked was left
// by a save that was killed. (flock rather than fcntl locks: those do not
// exclude another descriptor of the same process.) A save first takes the
// file's own temporary name, ten letters or digits drawn from the file's
// name, which the next save can find without listing the folder; one that
// finds it taken (another save of the same file runs, or somebody made the
// name) takes a random name instead. Every temporary file that matches the
// form is removed once it can be locked, whichever file of the folder it
// was for; so are those of the former form ".<name>.tmp-" and six letters
// or digits, of this file only.
constexpr char kTempPrefix[] = ".ostrel-tmp-";
constexpr std::size_t kTempSuffixLength = 10;
constexpr std::size_t kFormerSuffixLength = 6;
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string suffix_of(std::uint64_t bits, std::size_t length) {
    std::string suffix;
    for (std::size_t i = 0; i < length; ++i, bits /= 62) suffix += kLetters[bits % 62];
    return suffix;
}

bool letters_and_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// The file's own temporary name: the same for every save of it (FNV-1a, so
// that another build finds it too).
std::string own_temp_name(const std::string& name) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    return kTempPrefix + suffix_of(hash, kTempSuffixLength);
}

// `prefix` and then exactly `length` letters or digits: a user's file that
// only starts like a temporary (".config.json.tmp-v1.bak") is kept.
bool has_temp_form(std::string_view entry, std::string_view prefix, std::size_t length) {
    return entry.size() == prefix.size() + length && entry.substr(0, prefix.size()) == prefix &&
           letters_and_digits(entry.substr(prefix.size()));
}

bool is_temp_name(std::string_view entry, const std::string& name) {
    return has_temp_form(entry, kTempPrefix, kTempSuffixLength) ||
           has_temp_form(entry, "." + name + ".tmp-", kFormerSuffixLength);
}

// Removes the temporary file `entry` when no save holds it.
void remove_if_abandoned(int folder, const char* entry) {
    const int raw = ::openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (raw < 0) return;
    FileDescriptor fd(raw);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;  // its save is still running
    // The name must still be the file locked: not one renamed away meanwhile.
    struct stat held {}, named {};
    if (::fstat(fd.get(), &held) == 0 && S_ISREG(held.st_mode) &&
        ::fstatat(folder, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(held, named))
        ::unlinkat(folder, entry, 0);
}

// The file's own temporary name is looked up by name: a folder that this
// process may write but not list still gets it back.
void remove_abandoned_temps(int folder, const std::string& name) {
    remove_if_abandoned(folder, own_temp_name(name).c_str());
    const int listing_fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) return;
    DIR* listing = ::fdopendir(listing_fd);
    if (!listing) {
        ::close(listing_fd);
        return;
    }
    while (const dirent* entry = ::readdir(listing))
        if (is_temp_name(entry->d_name, name)) remove_if_abandoned(folder, entry->d_name);
    ::closedir(listing);
}

// A temporary name that nobody can guess, so that nobody can make the
// names a save will take beforehand; empty when no random source works.
std::string random_temp_name() {
    std::uint64_t bits = 0;
    try {
        std::random_device source;
        bits = (std::uint64_t{source()} << 32) | source();
    } catch (const std::exception&) {
        return {};
    }
    return kTempPrefix + suffix_of(bits, kTempSuffixLength);
}

// A new owner-only temporary file in `folder` for the file `target`,
// locked; -1 with errno on failure. O_EXCL: never a file or link that
// somebody put there.
int create_locked_temp(int folder, const std::string& target, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = attempt == 0 ? own_temp_name(target) : random_temp_name();
        if (name.empty()) {
            errno = EIO;
            return -1;
        }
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

platform::ErrorPtr failure_error(const rights::Failure& failure) {
    if (failure.err == 0) return platform::make_error(failure.what + ": " + failure.why);
    return os_error(failure.what, failure.err);
}

// Both reports of one save, the first first.
platform::ErrorPtr joined(const platform::ErrorPtr& first, platform::ErrorPtr second) {
    if (!first) return second;
    if (!second) return first;
    return platform::make_error(first->message() + "; " + second->message());
}

// A sync after the rename, which makes the rename and the new file's rights
// last; its failure leaves the new content under the name all the same.
platform::ErrorPtr sync_failed(const std::string& shown, int err) {
    return platform::make_error("sync " + shown + ": " + std::strerror(err) +
                                ": the new content is in place, but may not last a crash");
}

platform::ErrorPtr sync_after_rename(int fd, const std::string& shown) {
    return ::fsync(fd) == 0 ? nullptr : sync_failed(shown, errno);
}

// The folder's entry for the new name. A folder opened for its path only
// cannot be synced itself: its whole file system is, through the new file.
platform::ErrorPtr sync_folder(const SaveTarget& target, int new_fd) {
    const std::string shown = folder_of(target.shown).string();
    if (!target.path_only) return sync_after_rename(target.folder.get(), shown);
#ifdef __linux__
    return ::syncfs(new_fd) == 0 ? nullptr : sync_failed(shown, errno);
#else
    (void)new_fd;
    return sync_failed(shown, EBADF);
#endif
}

// The file a save replaces, open for writing.
struct OldFile {
    int fd;
    struct stat st;
};

// Right after the rename, and again once it is synced: the new file, which
// has the name now, loses what the old one lost since its rights were read
// (its owner took a right away meanwhile, say). What the old one gained is
// not given; the save says so. A check that failed is tried again from the
// same view.
class RightsFollower {
public:
    RightsFollower(int old_fd, int new_fd, rights::FileRights given, const fs::path& shown)
        : old_fd_(old_fd), new_fd_(new_fd), seen_(std::move(given)), shown_(shown.string()) {}

    void follow() {
        followed_.failed.reset();
        rights::FileRights now;
        std::set<std::string> unreadable;
        if (auto failure = rights::read(old_fd_, "the file it replaced", now, &unreadable)) {
            followed_.failed = std::move(failure);
            return;
        }
        // An attribute that its owner made unreadable to this process since
        // counts as unchanged, so that the rest (the mode) is still followed.
        for (const auto& name : unreadable)
            if (const auto it = seen_.attributes.find(name); it != seen_.attributes.end()) now.attributes.insert(*it);
        rights::follow_losses(new_fd_, seen_, now, shown_, followed_);
        if (!followed_.failed) seen_ = std::move(now);
    }

    platform::ErrorPtr error() const {
        if (followed_.failed)
            return platform::make_error("saved, but the rights of " + shown_ +
                                        " changed while it was saved and could not be taken away from it: " +
                                        failure_error(*followed_.failed)->message());
        platform::ErrorPtr error;
        for (const auto& item : followed_.taken_off)
            error = joined(error, platform::make_error("saved, but " + item + " lost on " + shown_ +
                                                       ": its value changed while it was saved"));
        if (followed_.gained.empty()) return error;
        std::string items;
        for (const auto& item : followed_.gained) items += (items.empty() ? "" : ", ") + item;
        return joined(error, platform::make_error("saved, but rights given to " + shown_ +
                                                  " while it was saved were not carried over: " + items));
    }

private:
    int old_fd_;
    int new_fd_;
    rights::FileRights seen_;
    std::string shown_;
    rights::Followed followed_;
};

enum class Replaced { Done, Failed, NotKept };

// Writes the bytes to a new file in the target's folder and renames it over
// the name, so a crash leaves the old content or the new, whole. The bytes
// stand only in the saver's own owner-only file until they are synced; then
// it takes the old file's rights, read just before, and nothing slow comes
// between that read and the rename. NotKept when this process may not give
// them (nothing then changed).
Replaced replace_by_rename(const SaveTarget& target, const std::string& bytes, const OldFile* old,
                           platform::ErrorPtr& error) {
    const int folder = target.folder.get();
    std::string temp;
    const int raw = create_locked_temp(folder, target.name, temp);
    if (raw < 0) {
        const int err = errno;
        // A folder that takes no new file: one this process may not write,
        // or one on a read-only mount, with the file mounted writable on it.
        if (old && (err == EACCES || err == EPERM || err == EROFS)) return Replaced::NotKept;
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
    auto not_kept = [&] {
        ::unlinkat(folder, temp.c_str(), 0);
        return Replaced::NotKept;
    };
    // 0600 whatever the umask, until it takes the old file's rights.
    if (::fchmod(fd.get(), 0600) != 0) return fail(os_error("chmod " + temp_shown, errno));
    if (const int err = write_all(fd.get(), bytes)) return fail(os_error("write " + temp_shown, err));
    if (::fsync(fd.get()) != 0) return fail(os_error("sync " + temp_shown, errno));
    rights::FileRights given;
    if (old) {
        if (auto failure = rights::read(old->fd, target.shown.string(), given)) {
            if (rights::not_allowed(failure->err)) return not_kept();
            return fail(failure_error(*failure));
        }
        rights::Failure failure;
        switch (rights::give(fd.get(), given, temp_shown, failure)) {
            case rights::Given::Kept: break;
            case rights::Given::NotAllowed: return not_kept();
            case rights::Given::SetIdBitsLost:
                return fail(platform::make_error(rights::set_id_bits_not_kept(target.shown.string(), given.mode)));
            case rights::Given::Failed: return fail(failure_error(failure));
        }
    }
    // Still locked: the descriptor stays open until the name is gone.
    if (::renameat(folder, temp.c_str(), folder, target.name.c_str()) != 0) {
        const int err = errno;
        // EBUSY: the file is a mount point (a file bound over it, as a
        // container mounts one); EXDEV: a file system that will not rename
        // there. Neither name can be replaced: its content can.
        if (old && (err == EACCES || err == EPERM || err == EBUSY || err == EXDEV)) return not_kept();
        return fail(os_error("rename " + temp_shown + " to " + target.shown.string(), err));
    }
    if (!old) {
        error = sync_folder(target, fd.get());
        return error ? Replaced::Failed : Replaced::Done;
    }
    RightsFollower follower(old->fd, fd.get(), std::move(given), target.shown);
    follower.follow();
    // The content is durable already; these make its rights and the rename
    // last. After them a change of the old file that waited for the rename
    // has landed, and is followed too.
    platform::ErrorPtr synced = sync_after_rename(fd.get(), target.shown.string());
    if (auto folder_synced = sync_folder(target, fd.get()); !synced) synced = std::move(folder_synced);
    follower.follow();
    error = joined(synced, follower.error());
    return error ? Replaced::Failed : Replaced::Done;
}

// Room for `size` bytes from the start of the file, taken before a byte of
// the old content is given up, so that a full disk or a quota fails the
// save with the old content whole. False where the file system cannot
// reserve room.
bool reserve_room(int fd, std::size_t size, int& err) {
    err = 0;
#ifdef __linux__
    if (size == 0) return true;
    int done;
    do done = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
    while (done != 0 && errno == EINTR);
    if (done == 0) return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS) err = errno;
#else
    (void)fd;
    (void)size;
#endif
    return false;
}

int write_all_at(int fd, const char* data, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Writes zeros over the holes before `end`, which read as zeros already, so
// that an overwrite there needs no new block; 0 or the errno. A file system
// that shows no holes is taken to have none.
int fill_holes(int fd, off_t end) {
    const std::string zeros(64 * 1024, '\0');
    for (off_t at = 0; at < end;) {
        const off_t hole = ::lseek(fd, at, SEEK_HOLE);
        if (hole < 0) return errno == EINVAL || errno == ENXIO ? 0 : errno;
        if (hole >= end) return 0;
        off_t data = ::lseek(fd, hole, SEEK_DATA);
        if (data < 0 && errno != ENXIO) return errno;
        data = data < 0 ? end : std::min(data, end);  // ENXIO: a hole to the end
        for (at = hole; at < data;) {
            const std::size_t size = std::min<std::size_t>(zeros.size(), static_cast<std::size_t>(data - at));
            if (const int err = write_all_at(fd, zeros.data(), size, at)) return err;
            at += static_cast<off_t>(size);
        }
    }
    return 0;
}

// Room for the new bytes, made sure of before a byte of the old content
// changes: reserved, or where the file system cannot reserve, allocated by
// filling the holes inside the new length and writing what goes past the
// old end. A full disk then fails the save with the file cut back to its
// old length, the old content whole, and the room it took given back: a
// reservation that fails keeps what it got past the end until then.
platform::ErrorPtr make_room(int fd, std::size_t old_size, const std::string& bytes, const fs::path& shown) {
    // A file-size limit would stop the overwrite part-way, the old content
    // half gone: new content past it is refused before a byte changes.
    struct rlimit size_limit {};
    if (::getrlimit(RLIMIT_FSIZE, &size_limit) == 0 && size_limit.rlim_cur != RLIM_INFINITY &&
        bytes.size() > size_limit.rlim_cur)
        return os_error("write " + shown.string(), EFBIG);
    int err = 0;
    const bool reserved = reserve_room(fd, bytes.size(), err);
    const std::string what = err ? "reserve room for " + std::to_string(bytes.size()) + " bytes in " + shown.string()
                                 : "write " + shown.string();
    if (!err && !reserved) err = fill_holes(fd, static_cast<off_t>(std::min(old_size, bytes.size())));
    if (!err && bytes.size() > old_size)
        err = write_all_at(fd, bytes.data() + old_size, bytes.size() - old_size, static_cast<off_t>(old_size));
    if (!err) return nullptr;
    ::ftruncate(fd, static_cast<off_t>(old_size));
    return os_error(what, err);
}

// The file's own content replaced through `fd`: the only way that keeps a
// second name, an owner this process cannot give, or a folder that takes no
// new file. It changes no right: what the kernel clears on the way (set-ID
// bits, a capability) is reported, whether the write went through or not,
// as no read tells its clearing from the owner's. A crash, or an I/O error
// once the old bytes are being overwritten, can leave the content mixed.
platform::ErrorPtr write_in_place(int fd, const fs::path& shown, const std::string& bytes) {
    std::set<std::string> unreadable;
    rights::FileRights before;
    if (auto failure = rights::read(fd, shown.string(), before, &unreadable)) return failure_error(*failure);
    auto ended = [&](platform::ErrorPtr error) {
        const auto lost = rights::cleared_by_write(fd, shown.string(), before);
        if (!lost) return error;
        return platform::make_error((error ? error->message() + "; " : "saved, but ") + *lost);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return os_error("stat " + shown.string(), errno);
    const std::size_t old_size = static_cast<std::size_t>(st.st_size);
    if (auto error = make_room(fd, old_size, bytes, shown)) return ended(std::move(error));
    if (const int head = write_all_at(fd, bytes.data(), std::min(old_size, bytes.size()), 0))
        return ended(os_error("write " + shown.string(), head));
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
        return ended(os_error("truncate " + shown.string(), errno));
    if (::fsync(fd) != 0) return ended(os_error("sync " + shown.string(), errno));
    return ended(nullptr);
}

platform::ErrorPtr save_file(const fs::path& file, const std::string& bytes) {
    SaveTarget target;
    if (auto err = open_save_target(file, target)) return err;
    if (!target.through_descriptor) remove_abandoned_temps(target.folder.get(), target.name);
    // Opening the old file for writing first: a file this process may not
    // write is refused, as a write in place would be, and stays untouched.
    // O_NOFOLLOW: a link put there since it was followed is not followed
    // into another folder; a descriptor link is opened through.
    const int follow = target.through_descriptor ? 0 : O_NOFOLLOW;
    const int raw =
        ::openat(target.folder.get(), target.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow);
    if (raw < 0) {
        const int err = errno;
        if (err != ENOENT || target.through_descriptor) return os_error("open " + target.shown.string(), err);
        const InterruptsHeldOff held;
        platform::ErrorPtr error;
        replace_by_rename(target, bytes, nullptr, error);
        return error;
    }
    FileDescriptor fd(raw);
    // Through a descriptor link the bytes may land in standard output's own
    // stream (/dev/stdout): after what it holds.
    if (target.through_descriptor) kit::terminal::FlushStdout();
    OldFile old{fd.get(), {}};
    if (::fstat(fd.get(), &old.st) != 0) return os_error("stat " + target.shown.string(), errno);
    // O_NONBLOCK only kept the open from waiting on a FIFO.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (S_ISREG(old.st.st_mode)) {
        const InterruptsHeldOff held;
        if (old.st.st_nlink == 1 && !target.through_descriptor) {
            platform::ErrorPtr error;
            if (replace_by_rename(target, bytes, &old, error) != Replaced::NotKept) return error;
        }
        if (auto err = write_in_place(fd.get(), target.shown, bytes)) return err;
    } else if (const int err = write_all(fd.get(), bytes)) {
        // A FIFO or a device takes the bytes as they come, and may wait for
        // a reader as long as it likes: no interrupt waits for it.
        return os_error("write " + target.shown.string(), err);
    }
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
