#pragma once
// A fresh temporary folder, removed with everything in it at scope end.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace test_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // path() / relative
    std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

    // Writes a file (creating its folders) and returns its path.
    std::filesystem::path write(std::string_view relative, std::string_view content) const;
    // The whole content of a file under the folder (or of an absolute path).
    std::string read(std::string_view relative) const;

private:
    std::filesystem::path path_;
};

// The whole content of any file; "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The names of the entries of a folder.
std::set<std::string> names_in(const std::filesystem::path& dir);

}  // namespace test_support
