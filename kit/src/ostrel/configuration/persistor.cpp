#include "kit/ostrel/configuration/persistor.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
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
platform::ErrorPtr save_file(const fs::path& target, const std::string& bytes) {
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
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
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

// A save's temporary file is ".<name>.tmp-" and mkstemp's six characters.
// Its save holds an flock on it from creation until the rename, so one that
// can be locked was left by a save that was killed. (flock rather than fcntl
// locks: those do not exclude another descriptor of the same process.)
constexpr std::size_t kTempSuffixLength = 6;

std::string temp_prefix(const fs::path& target) { return "." + target.filename().string() + ".tmp-"; }

void remove_abandoned_temps(const fs::path& dir, const std::string& prefix) {
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return;
    const int dir_fd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name.size() != prefix.size() + kTempSuffixLength || name.substr(0, prefix.size()) != prefix) continue;
        const int raw = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (raw < 0) continue;
        FileDescriptor fd(raw);
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its save is still running
        // The name must still be the file locked: not one renamed away meanwhile.
        struct stat held {}, named {};
        if (::fstat(fd.get(), &held) == 0 && S_ISREG(held.st_mode) &&
            ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(held, named))
            ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::closedir(listing);
}

// A new temporary file in `dir`, locked; -1 with errno on failure.
int create_locked_temp(const fs::path& dir, const std::string& prefix, std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = (dir / (prefix + "XXXXXX")).string();
        const int fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        int locked;
        do locked = ::flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) return fd;  // no locks here, so no save removes it either
        // Another save may have taken it for abandoned before the lock was held.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && same_file(held, named)) return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

enum class Replaced { Done, Failed, NotKept };

// Writes the bytes to a new file in the same folder and renames it over
// `target`, so a crash leaves the old content or the new, whole. With an old
// file the new one takes its mode, owner and group; NotKept when it cannot
// (nothing then changed).
Replaced replace_by_rename(const fs::path& target, const std::string& bytes, const struct stat* old,
                           platform::ErrorPtr& error) {
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string temp;
    const int raw = create_locked_temp(dir, temp_prefix(target), temp);
    if (raw < 0) {
        const int err = errno;
        if (old && (err == EACCES || err == EPERM)) return Replaced::NotKept;
        error = os_error("create temporary file in " + dir.string(), err);
        return Replaced::Failed;
    }
    FileDescriptor fd(raw);
    auto fail = [&](const std::string& what, int err) {
        ::unlink(temp.c_str());
        error = os_error(what, err);
        return Replaced::Failed;
    };
    auto not_kept = [&] {
        ::unlink(temp.c_str());
        return Replaced::NotKept;
    };
    struct stat made {};
    if (::fstat(fd.get(), &made) != 0) return fail("stat " + temp, errno);
    if (old && (made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
        ::fchown(fd.get(), old->st_uid, old->st_gid) != 0)
        return not_kept();
    if (const int err = write_all(fd.get(), bytes)) return fail("write " + temp, err);
    if (::fchmod(fd.get(), old ? old->st_mode & 07777 : 0600) != 0) return fail("chmod " + temp, errno);
    if (::fsync(fd.get()) != 0) return fail("sync " + temp, errno);
    // Still locked: the descriptor stays open until the name is gone.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        if (old && (err == EACCES || err == EPERM)) return not_kept();
        return fail("rename " + temp + " to " + target.string(), err);
    }
    // Make the rename itself durable.
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return Replaced::Done;
}

// The file's own content replaced through `fd`: the only way that keeps a
// second name, an owner this process cannot give, or a folder that takes no
// new file. A crash can leave it cut short.
platform::ErrorPtr write_in_place(int fd, const struct stat& old, const fs::path& target, const std::string& bytes) {
    const bool regular = S_ISREG(old.st_mode);
    if (regular && ::ftruncate(fd, 0) != 0) return os_error("truncate " + target.string(), errno);
    if (const int err = write_all(fd, bytes)) return os_error("write " + target.string(), err);
    if (regular && ::fsync(fd) != 0) return os_error("sync " + target.string(), errno);
    return nullptr;
}

platform::ErrorPtr save_file(const fs::path& target, const std::string& bytes) {
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    remove_abandoned_temps(dir, temp_prefix(target));
    // Opening the old file for writing first: a file this process may not
    // write is refused, as a write in place would be, and stays untouched.
    const int raw = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (raw < 0) {
        const int err = errno;
        if (err != ENOENT) return os_error("open " + target.string(), err);
        platform::ErrorPtr error;
        replace_by_rename(target, bytes, nullptr, error);
        return error;
    }
    FileDescriptor fd(raw);
    struct stat old {};
    if (::fstat(fd.get(), &old) != 0) return os_error("stat " + target.string(), errno);
    if (S_ISREG(old.st_mode) && old.st_nlink == 1) {
        platform::ErrorPtr error;
        if (replace_by_rename(target, bytes, &old, error) != Replaced::NotKept) return error;
    }
    // O_NONBLOCK only kept the open from waiting on a FIFO.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (auto err = write_in_place(fd.get(), old, target, bytes)) return err;
    if (const int err = fd.close()) return os_error("close " + target.string(), err);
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
    if (auto err = save_file(save_target(filePath_), *bytes))
        return std::make_shared<const PersistError>(filePath_, err);
    return {};
}

std::shared_ptr<Persistor> NewDiskPersistor(std::string filePath) {
    return std::make_shared<DiskPersistor>(std::move(filePath));
}

}  // namespace kit::configuration
