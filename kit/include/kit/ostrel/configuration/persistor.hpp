#pragma once
// Loading a record from its JSON file and saving it back.

#include <memory>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kit::configuration {

// What a record offers the persistor: its stored bytes and how to read them.
class DataInterface {
public:
    virtual ~DataInterface() = default;
    virtual platform::Result<std::string> Marshal() const = 0;
    virtual platform::Result<void> Unmarshal(std::string_view bytes) = 0;
};

class Persistor {
public:
    virtual ~Persistor() = default;
    virtual bool Exists() const = 0;
    // Fills the record from the file; a missing file is created from the
    // record's current content.
    virtual platform::Result<void> Load(DataInterface& data) = 0;
    virtual platform::Result<void> Save(const DataInterface& data) = 0;
};

// A failure of loading or saving one file; the text starts with the path.
class PersistError : public platform::Error {
public:
    PersistError(std::string path, platform::ErrorPtr cause);
    const std::string& path() const { return path_; }
    // The underlying error (a parse error of the record, an OS error...).
    const platform::ErrorPtr& cause() const { return cause_; }

private:
    std::string path_;
    platform::ErrorPtr cause_;
};

// The persistor over one file. Saving is atomic where it can be: the bytes
// go to a new file in the same folder, are synced, then renamed over the old
// file, so a failed save leaves the old content whole. A save opens the
// folder once and does every step in it, so it lands in the folder it opened
// or fails; a symbolic link at the file itself is followed. Once its bytes
// are synced, the new file takes the old one's owner, group, extended
// attributes (an ACL is one), inode flags (chattr's; immutable and
// append-only refuse the save) and mode, and must read them back the same; a
// file this process may not write is refused and left as it is. What the
// old file's rights lose while the save runs is taken from the new file
// after the rename, and a new owner is followed where this process may give
// it; what they gain is not given, and the save reports it. A sync that fails
// after the rename fails the save, with the new content in place but maybe
// not lasting a crash. Where this process may not make the new file what the
// old one was (a second hard link, an owner or mode it cannot give,
// attributes or flags it cannot set, a folder that takes no new file, as a
// read-only mount with the file mounted writable on it does, a name that
// cannot be replaced, as a file mounted over it is), or where the path leads
// through a descriptor link (/proc/self/fd/N, which /dev/stdout and /dev/fd/N
// lead to: written through what it opens, never replaced by name), the old file
// is rewritten in place instead: its room for the new bytes is made sure of
// first, so that no room fails the save with the old content whole, though
// an I/O error once the old bytes are being overwritten can leave them
// mixed. A write in place changes no right: set-ID bits or a file capability
// that the kernel clears on the way are reported, whether the write went
// through or not. From its first change on disk until the file is whole and
// synced, or the save has failed and cleaned up, a save holds off SIGINT,
// SIGTERM, SIGHUP and SIGQUIT; one that came meanwhile then acts as it would
// have. A missing file is created 0600 and its folders 0700, whatever the
// umask. A temporary file left by a killed save (SIGKILL, a power loss) is
// removed by the next save; in a folder that this process may write but not
// list, only the one under the file's own temporary name, which a save takes
// unless another save of the same file holds it. That name, and the random
// ones, are short whatever the file's own name is.
class DiskPersistor : public Persistor {
public:
    explicit DiskPersistor(std::string filePath);

    bool Exists() const override;
    platform::Result<void> Load(DataInterface& data) override;
    platform::Result<void> Save(const DataInterface& data) override;

    const std::string& FilePath() const { return filePath_; }

private:
    std::string filePath_;
};

std::shared_ptr<Persistor> NewDiskPersistor(std::string filePath);

}  // namespace kit::configuration
