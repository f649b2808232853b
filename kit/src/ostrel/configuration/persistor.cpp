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
#include <fcntl.h>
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

ReadStatus read_whole_file(const fs::path& file, std::string& out, platform::ErrorPtr& error) {
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        if (!ec || ec == std::errc::no_such_file_or_directory) return ReadStatus::Missing;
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

#ifdef _WIN32
platform::ErrorPtr write_atomically(const fs::path& target, const std::string& bytes) {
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
platform::ErrorPtr write_atomically(const fs::path& target, const std::string& bytes) {
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string name = ".";
    name.append(target.filename().string()).append(".tmp-XXXXXX");
    std::string temp = (dir / name).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return os_error("create temporary file in " + dir.string(), errno);
    auto fail = [&](const std::string& what, int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        return os_error(what + " " + temp, err);
    };
    if (::fchmod(fd, 0600) != 0) return fail("chmod", errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("write", errno);
        if (n == 0) return fail("write", EIO);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("sync", errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return os_error("close " + temp, err);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return os_error("rename " + temp + " to " + target.string(), err);
    }
    // Make the rename itself durable.
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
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
    if (auto err = write_atomically(save_target(filePath_), *bytes))
        return std::make_shared<const PersistError>(filePath_, err);
    return {};
}

std::shared_ptr<Persistor> NewDiskPersistor(std::string filePath) {
    return std::make_shared<DiskPersistor>(std::move(filePath));
}

}  // namespace kit::configuration
